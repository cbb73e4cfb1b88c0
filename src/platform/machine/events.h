// What the machine's services announce for the host to show or act on, and the one thing
// they ask of it. The services (find first, cputs, the player engine) call these; the
// host room defines them (host/events.cpp): the window's title, the terminal's line per
// module, the key a song's end presses. So no service reaches into the window.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pc::events {

// Find first opened a folder: "C:\\MODS\\" and its host folder.
void folder_listed(const std::string& dos_dir, const std::string& host_dir);
// The console library wrote `text` (cputs).
void text_written(std::string_view text);
// A module starts playing: its host path (or the name the program gave), the engine's
// title of it, its channels, the card's rate and the song's length.
void module_started(const std::string& file, const std::string& title, int channels, uint32_t rate_hz,
                    uint32_t length_ms);
// Where the playing song is now.
void module_played(uint32_t played_ms);
void module_stopped();
// The song reached its end (on the main thread).
void song_ended();
// The monitor refreshed at machine time `us`: every refresh, whether the picture changed or not.
void refreshed(uint64_t us);
// The card's output as it was rendered, from machine time `start_us` on (unsigned 8-bit,
// mono or interleaved stereo): the same samples a WAV file gets. Or, with `start_us`
// FOR_THE_DEVICE, what was rendered for the sound device, on its audio thread, following
// on from the device's last.
inline constexpr uint64_t FOR_THE_DEVICE = UINT64_MAX;
void sound_played(std::span<const uint8_t> samples, uint32_t rate_hz, int channels, uint64_t start_us);
// How much of what was rendered for the sound device has been heard: its first `frames`
// frames (on the main thread, as time passes and as the playback ends). What was
// rendered beyond them at the end is never heard: the device lets it go.
void sound_heard(uint64_t frames);
// Whether the host is playing a list it handed over (a song then plays once).
bool list_running();

}  // namespace pc::events
