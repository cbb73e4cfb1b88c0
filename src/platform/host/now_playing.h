// What the host shows around the DOS screen, as other players on the host do: the
// window's title names the folder last listed (its DOS drive and directory and its host
// folder) with the host name of the entry under the browser's cursor, or the module that
// plays (the engine's title and its host file, long name and all), with the time played
// and the song's length ("1:02 / 3:45", anew at most once a second), "[paused]" while the
// machine stands still (Pause) and the host's volume when it is not full; when standard
// error is a terminal, one line there per module that starts, with the song's length.
// It learns this only from the DOS services (find first), the console library (cputs)
// and the player engine; headless runs have no title. Only the platform uses it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace now_playing {

// Find first opened a folder: "C:\\MODS\\" and its host folder.
void listed(const std::string& dos_dir, const std::string& host_dir);
// The console library wrote `text` (cputs). The browser draws every entry's name so, the
// entry under the cursor last (the cursor bar after a redraw, the entry it lands on after
// a move), so when the last text written names an entry of the folder listed, that is
// the entry under the cursor. Cheap: the name is looked up only when the title is made.
void written(std::string_view text);
// A module starts playing: its host path (or the name the program gave, when it has no
// host path), the engine's title of it, its channels, the card's rate and the song's length.
void started(const std::string& file, const std::string& title, int channels, uint32_t rate_hz,
             uint32_t length_ms = 0);
// Where the song is now; the title shows a new second at most once a second.
void played(uint32_t played_ms);
// The machine stands still (Pause) or goes on.
void paused(bool paused);
// The host's output volume changed (audio_out.h).
void volume_changed();
// The module stopped: the title names the folder again.
void stopped();
// The title as it stands (the program's name while nothing was listed or played).
std::string title();
// Nothing listed or played; part of pc::reset_machine.
void reset();

// A time as a player shows it: "3:45", "0:07", "1:02:03".
std::string clock_text(uint32_t ms);

}  // namespace now_playing
