// The browser's notes to the host (host_notes.h), one line each on standard error:
//   q-vel: /home/user/mods (C:\MODS\): 50 of 350 entries left out of the list (it holds 300,
//          220 of them folders at most)
//   q-vel: /home/user/a long way/song.mod: DOS path too long to play (C:\...\SONG.MOD: 60 characters, 59 at most)
//   q-vel: /home/user/mods/song.mod: outside command too long to run (over 159 characters)
// The counts come from the folder's last listing, by names alone: nothing is looked at
// on the disk again.
#include "platform/host/host_notes.h"

#include <errno.h>  // program_invocation_short_name

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_fs.h"
#include "platform/dos/dos_names.h"
#include "platform/machine/machine.h"
#include "platform/machine/host_text.h"

namespace {

std::string program() {
    const std::string& name = pc::settings().program;
    return name.empty() ? program_invocation_short_name : name;
}

// The host path a DOS path stands for; the DOS path itself when it names nothing.
std::string host_path(const std::string& dos_path) {
    std::optional<std::string> host = dosfs::to_host(dos_path);
    return pc::printable(host ? *host : dos_path);
}

void say(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "%s: %s: %s\n", program().c_str(), what.c_str(), why.c_str());
}

}  // namespace

void host_note_list_full(const char* dos_folder, const char* const* patterns, int pattern_count, int listed,
                         int slots, int folder_slots) {
    if (!dos_folder || listed < 0) return;
    std::optional<std::string> folder = dosfs::to_host(dos_folder);
    if (!folder) return;
    // As the listing goes: every directory but "." and "..", then each pattern's files
    // (a file two patterns match is listed twice).
    std::vector<std::string> masks;
    for (int i = 0; i < pattern_count; ++i)
        if (patterns && patterns[i]) masks.emplace_back(patterns[i]);
    size_t all = dosfs::listed_count(*folder, masks);
    if (dos_folder[0] && dos_folder[1] == ':' && dos_folder[2] == '\\' && dos_folder[3] != 0) ++all;   // ".."

    if (all <= size_t(listed)) return;
    say(pc::printable(*folder) + " (" + pc::printable(dosnames::upper(dos_folder)) + ")",
        std::to_string(all - size_t(listed)) + " of " + std::to_string(all) +
            " entries left out of the list (it holds " + std::to_string(slots) + ", " +
            std::to_string(folder_slots) + " of them folders at most)");
}

void host_note_path_too_long(const char* dos_folder, const char* name, size_t limit) {
    if (!dos_folder || !name) return;
    std::string dos_path = dosnames::upper(std::string(dos_folder) + name);
    say(host_path(dos_path), "DOS path too long to play (" + pc::printable(dos_path) + ": " +
                                 std::to_string(dos_path.size()) + " characters, " + std::to_string(limit) +
                                 " at most)");
}

void host_note_command_too_long(const char* dos_folder, const char* name, size_t limit) {
    if (!dos_folder || !name) return;
    say(host_path(std::string(dos_folder) + name),
        "outside command too long to run (over " + std::to_string(limit) + " characters)");
}
