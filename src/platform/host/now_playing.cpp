// The window's title and the terminal's line per module (now_playing.h).
//   browsing   dream fighter.mod - C:\MODS\ (/home/user/mods) - q-vel
//              (the entry under the cursor first, a folder with "/", ".." as it is;
//              nothing of it while the list is empty)
//   playing    1:02 / 3:45 - Dream Fighter - /home/user/mods/dream fighter.mod - q-vel
//   paused     [paused] 1:02 / 3:45 - Dream Fighter - /home/user/mods/dream fighter.mod - q-vel
//   terminal   q-vel: playing /home/user/mods/dream fighter.mod: "Dream Fighter", 4 channels, 22096 Hz, 3:45
// by itself; a host volume below full or a mute is said there too ("[volume 50%]",
// "[muted]"), so that a quiet device is not taken for a fault.
// The terminal line is written once and never rewritten: other lines (a screenshot's, the
// program's own output) must not run into it.
#include "platform/host/now_playing.h"
#include "platform/machine/host_text.h"

#include <errno.h>  // program_invocation_short_name
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/host/audio_out.h"
#include "platform/host/display.h"
#include "platform/host/module_playing.h"
#include "platform/dos/dos_fs.h"
#include "platform/machine/machine.h"

namespace now_playing {
namespace {

struct Shown {
    std::string dos_dir, host_dir;   // the folder last listed
    std::string pointed;             // the DOS name last written of an entry there
    bool title_due = false;          // pointed changed: the title follows at the next refresh
    ModulePlaying module;
    bool paused = false;
    std::chrono::steady_clock::time_point title_set{};   // when the time in it was last set
    bool listening = false;   // the machine's time listener added (until its power-on)
};

constexpr auto TIME_UPDATE_EVERY = std::chrono::seconds(1);

Shown& shown() {
    static Shown s;
    return s;
}

std::string program() {
    const std::string& name = pc::settings().program;
    return name.empty() ? program_invocation_short_name : name;
}

void update_window() {
    shown().title_due = false;
    if (display::is_open()) display::set_title(title().c_str());
}

// A redraw writes every entry's name, one after another, with no time passing: the title
// is made once, when time moves on.
void title_at_next_refresh() {
    shown().title_due = true;
    if (shown().listening) return;
    shown().listening = true;
    pc::add_time_listener([](uint64_t) {
        if (shown().title_due) update_window();
    });
}

// The name of an entry, as find next gives it: an 8.3 name, no path, no wildcard.
bool could_name_entry(std::string_view text) {
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (uint8_t(c) <= 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') return false;
    return true;
}

// The host name of the entry under the cursor; empty when the text last written named none.
std::string pointed_entry(const Shown& s) {
    if (s.pointed.empty()) return "";
    if (s.pointed == "..") return "..";
    std::optional<dosfs::ListedEntry> entry = dosfs::listed_entry(s.host_dir, s.pointed);
    if (!entry) return "";
    return entry->is_dir ? entry->host_name + "/" : entry->host_name;
}


}  // namespace

std::string clock_text(uint32_t ms) {
    uint32_t seconds = ms / 1000, minutes = seconds / 60, hours = minutes / 60;
    char text[32];
    if (hours > 0) std::snprintf(text, sizeof text, "%u:%02u:%02u", unsigned(hours), unsigned(minutes % 60), unsigned(seconds % 60));
    else std::snprintf(text, sizeof text, "%u:%02u", unsigned(minutes), unsigned(seconds % 60));
    return text;
}

std::string title() {
    const Shown& s = shown();
    std::string name = program();
    if (pc::settings().at_end == pc::AtEnd::next) name += " [QVEL_AT_END=next]";
    if (audio_out::muted()) name += " [muted]";
    else if (audio_out::volume() < audio_out::VOLUME_MAX) name += " [volume " + std::to_string(audio_out::volume()) + "%]";
    std::string what;
    if (s.module.playing) {
        what = s.module.title.empty() ? s.module.file : s.module.title + " - " + s.module.file;
    } else if (!s.dos_dir.empty()) {
        what = s.dos_dir + " (" + s.host_dir + ")";
        if (std::string entry = pointed_entry(s); !entry.empty()) what = entry + " - " + what;
    }
    std::string text = what.empty() ? name : pc::printable(what) + " - " + name;
    if (s.module.playing)
        text = clock_text(s.module.played_ms / 1000 * 1000) + " / " + clock_text(s.module.length_ms) + " - " + text;
    return s.paused ? "[paused] " + text : text;
}

// A new listing: no entry of it is drawn yet.
void listed(const std::string& dos_dir, const std::string& host_dir) {
    Shown& s = shown();
    bool pointed = !s.pointed.empty();
    s.pointed.clear();
    if (s.dos_dir == dos_dir && s.host_dir == host_dir && !pointed) return;
    s.dos_dir = dos_dir;
    s.host_dir = host_dir;
    if (!s.module.playing) update_window();
}

void written(std::string_view text) {
    Shown& s = shown();
    std::string_view name = could_name_entry(text) ? text : std::string_view();
    if (s.module.playing || s.dos_dir.empty() || name == s.pointed) return;
    s.pointed = name;
    if (display::is_open()) title_at_next_refresh();
}

void started(const std::string& file, const std::string& title, int channels, uint32_t rate_hz, uint32_t length_ms) {
    Shown& s = shown();
    s.module = ModulePlaying{true, file, title, length_ms, 0};
    s.title_set = std::chrono::steady_clock::now();
    update_window();
    if (isatty(STDERR_FILENO))
        std::fprintf(stderr, "%s: playing %s: \"%s\", %d channels, %u Hz, %s\n", program().c_str(),
                     pc::printable(file).c_str(), pc::printable(title).c_str(), channels, unsigned(rate_hz),
                     clock_text(length_ms).c_str());
}

void played(uint32_t played_ms) {
    Shown& s = shown();
    if (!s.module.playing || played_ms / 1000 == s.module.played_ms / 1000) return;
    auto now = std::chrono::steady_clock::now();
    if (now - s.title_set < TIME_UPDATE_EVERY) return;
    s.module.played_ms = played_ms;
    s.title_set = now;
    update_window();
}

void paused(bool paused) {
    shown().paused = paused;
    update_window();
}

void volume_changed() { update_window(); }

void stopped() {
    Shown& s = shown();
    if (!s.module.playing) return;
    s.module.playing = false;
    update_window();
}

void reset() { shown() = Shown{}; }

}  // namespace now_playing
