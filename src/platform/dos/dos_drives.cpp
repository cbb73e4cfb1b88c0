// DOS drives and current directories on the host's file system. The paths are
// dos_paths.cpp's, the names themselves dos_names.cpp's, the reading of files
// dos_files.cpp's, find first/next dos_find.cpp's.
//
// INT 21h functions served, under the names of the C library the program called them by:
//   0Eh  select disk             dos_setdisk    an unmounted drive leaves the current one
//   19h  get current disk        dos_getdisk    0 = A
//   3Bh  change directory        dos_chdir      a drive in the path changes that drive's directory
//   47h  get current directory   dos_getcurdir  64 bytes: no drive, no leading backslash, "" at root
//
// Drives: C: is the start folder, D: the host's "/" with its current directory at the start
// folder (at its root when that path would not fit DOS's 63 characters), more by mount().
// A program folder (set_program_folder) backs the start folder for opening files only.
// A change of directory that would pass 63 characters fails, as DOS refused it; ".." at a
// root fails too.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_fs.h"
#include "platform/dos/dos_fs_state.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/folder_tables.h"
#include "platform/machine/host_text.h"
#include "platform/machine/machine_state.h"

namespace dosfs {

void StateDeleter::operator()(State* state) const { delete state; }
std::unique_ptr<State, StateDeleter> power_on_state() { return std::unique_ptr<State, StateDeleter>(new State); }

void init(const std::string& start_dir) {
    State& s = state();
    s = State{};
    Drive& c = s.drives[DRIVE_C];
    c.mounted = true;
    c.root = real_path(start_dir).value_or(start_dir);
    Drive& d = s.drives[DRIVE_D];
    d.mounted = true;
    d.root = "/";
    std::vector<std::string> parts = split(c.root, false);
    if (auto names = dos_names("/", parts, 0); names && join_dos(*names).size() <= MAX_CURDIR_CHARS) {
        d.cwd_host = parts;
        d.cwd_dos = *names;
    }
    s.at_start = s.drives;
}

void reset() {
    State& s = state();
    std::array<Drive, DRIVE_COUNT> drives = s.at_start;
    std::string program_folder = std::move(s.program_folder);
    s = State{};
    s.drives = s.at_start = std::move(drives);
    s.program_folder = std::move(program_folder);
}

bool set_program_folder(const std::string& host_dir) {
    struct stat st;
    if (host_dir.empty() || stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    auto real = real_path(host_dir);
    if (!real) return false;
    state().program_folder = *real;
    return true;
}

std::optional<std::string> program_file(const std::string& dos_path) {
    State& s = state();
    if (s.program_folder.empty()) return std::nullopt;
    size_t cut = dos_path.find_last_of("\\/");
    std::string dir_part = ".", name = dos_path;
    if (cut != std::string::npos) {
        dir_part = dos_path.substr(0, cut + 1);
        name = dos_path.substr(cut + 1);
    } else if (dos_path.size() >= 2 && dos_path[1] == ':') {
        dir_part = dos_path.substr(0, 2);
        name = dos_path.substr(2);
    }
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    auto dir = resolve(dir_part, false);
    const std::string& start = s.at_start[DRIVE_C].root;
    if (!dir || !dir->is_dir || host_of(*dir) != start) return std::nullopt;
    name = upper(name);
    // The start folder answers for a name it has or listed, even when that answer is no.
    FolderKey key;
    if (TablePtr here = folder_table(start, &key)) {
        if (here->by_dos(name)) return std::nullopt;
        auto folder = s.cache.find(key);
        if (folder != s.cache.end() &&
            std::any_of(folder->second.passes.begin(), folder->second.passes.end(),
                        [&](const ListingSearch& p) { return p.table->by_dos(name); }))
            return std::nullopt;
    }
    TablePtr own = folder_table(s.program_folder);
    if (!own) return std::nullopt;
    const Entry* found = own->by_dos(name);
    if (!found || found->is_dir) return std::nullopt;
    return join_host(s.program_folder, {std::string(found->host)});
}

bool mount(char letter, const std::string& host_dir) {
    char drive_letter = upper(letter);
    if (drive_letter < 'A' || drive_letter > 'Z') return false;
    struct stat st;
    if (host_dir.empty() || stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    auto root = real_path(host_dir);
    if (!root) return false;
    Drive& drive = state().drives[size_t(drive_letter - 'A')];
    drive = Drive{};
    drive.mounted = true;
    drive.root = *root;
    state().at_start[size_t(drive_letter - 'A')] = drive;
    return true;
}

void mount_list(const std::string& spec) {
    size_t start = 0;
    std::array<bool, DRIVE_COUNT> given{};
    while (start <= spec.size()) {
        size_t end = spec.find(';', start);
        if (end == std::string::npos) end = spec.size();
        std::string entry = spec.substr(start, end - start);
        start = end + 1;
        size_t first = entry.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
        bool shaped = entry.size() >= 3 && entry[1] == '=' &&
                      ((entry[0] >= 'a' && entry[0] <= 'z') || (entry[0] >= 'A' && entry[0] <= 'Z'));
        int drive = shaped ? upper(entry[0]) - 'A' : -1;
        const char* why = nullptr;
        if (!shaped) why = "not letter=folder";
        else if (drive == DRIVE_C || drive == DRIVE_D) why = "C: is the start folder and D: the host's /";
        else if (given[size_t(drive)]) why = "that drive letter was given before";
        else if (!mount(entry[0], entry.substr(2))) why = "no such folder";
        if (why) std::fprintf(stderr, "QVEL_DRIVES: \"%s\" skipped: %s\n", entry.c_str(), why);
        if (drive >= 0 && !why) given[size_t(drive)] = true;
    }
}

}  // namespace dosfs

using dosfs::drive_mounted;
using dosfs::join_dos;
using dosfs::MAX_CURDIR_CHARS;
using dosfs::state;

int dos_getdisk() { return state().current; }

void dos_setdisk(int drive) {
    if (drive_mounted(drive)) state().current = drive;
}

int dos_getcurdir(int drive, char* dir) {
    if (!dir) return -1;
    int index = drive == 0 ? state().current : drive - 1;
    if (!drive_mounted(index)) return -1;
    std::string path = join_dos(state().drives[size_t(index)].cwd_dos);
    path.resize(std::min(path.size(), MAX_CURDIR_CHARS));
    std::memcpy(dir, path.c_str(), path.size() + 1);
    return 0;
}

namespace dosfs {

int change_dir(const std::string& path) {
    if (path.empty()) return -1;
    auto r = resolve(path, false);
    if (!r || !r->is_dir || join_dos(r->dos).size() > MAX_CURDIR_CHARS) return -1;
    Drive& drive = state().drives[size_t(r->drive)];
    drive.cwd_host = std::move(r->host);
    drive.cwd_dos = std::move(r->dos);
    return 0;
}

namespace {

// Why `path` names no folder to enter, and where its drive stays.
std::string why_not_entered(std::string_view path) {
    const State& s = state();
    int letter = s.current;
    if (path.size() >= 2 && path[1] == ':') {
        letter = upper(path[0]) - 'A';
        path.remove_prefix(2);
    }
    if (!drive_mounted(letter)) return "cannot enter this folder (there is no such drive)";
    const Drive& drive = s.drives[size_t(letter)];
    const std::string root = std::string(1, char('A' + letter)) + ":\\";
    long depth = path.empty() || !is_separator(path[0]) ? long(drive.cwd_dos.size()) : 0;
    bool climbs = false;
    for (const std::string& part : split(path, true)) {
        if (part == "..") climbs = climbs || --depth < 0;
        else if (part != ".") ++depth;
    }
    std::string why = climbs ? "it climbs above " + root : "there is no such folder";
    return "cannot enter this folder (" + why + "); staying in " + root + join_dos(drive.cwd_dos) + " (" +
           pc::printable(join_host(drive.root, drive.cwd_host)) + ")";
}

}  // namespace

}  // namespace dosfs

// A folder that cannot be entered is said on standard error (unless a refused name in its
// path was said already): a module whose folder is not there is then looked for where
// the drive stays, as on DOS, and the line tells which folder that is.
int dos_chdir(const char* path) {
    if (!path || !*path) return -1;
    const std::string said_before = state().last_refusal;
    int result = dosfs::change_dir(path);
    if (result != 0 && state().last_refusal == said_before)
        std::fprintf(stderr, "%s: %s: %s\n", pc::settings().program.c_str(), pc::printable(path).c_str(),
                     dosfs::why_not_entered(path).c_str());
    return result;
}
