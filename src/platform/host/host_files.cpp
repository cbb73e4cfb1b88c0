// The host's list of files to play (host_files.h). The paths are checked when they are
// offered, so that every file left out is named at once, and handed to the program as DOS
// paths it can open from any current directory: a name inside the start folder as a C:
// path, any other on the drive that holds it.
#include "platform/host/host_files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/dos/dos_fs.h"
#include "platform/hardware/kbc.h"
#include "platform/machine/machine_state.h"
#include "platform/machine/host_text.h"
#include "platform/player/player_engine.h"

namespace host_files {
namespace {

// 59 characters, as the program's module_name holds them; the program says its own.
size_t name_field = 60;

State& state() { return pc::machine().host_files; }

void say(const std::string& path, const char* why) {
    std::fprintf(stderr, "%s: %s: %s\n", pc::settings().program.c_str(), pc::printable(path).c_str(), why);
}

// The DOS path of a module file, or nothing (and its line) when it will not do.
std::optional<std::string> dos_path_of(const std::string& path) {
    std::optional<std::string> dos = dosfs::from_host(path);
    if (!dos) {
        say(path, "not on a DOS drive");
        return std::nullopt;
    }
    if (dos->size() < 2 || (*dos)[1] != ':') *dos = "C:\\" + *dos;
    if (dos->size() >= name_field) {
        say(path, "its DOS path is too long for the program");
        return std::nullopt;
    }
    return dos;
}

// The folder's files in name order (dot-files hidden, as DOS lists them).
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    // As DOS shows them, upper-cased: the case of a name does not move it.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int c = strcasecmp(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : a < b;
    });
    std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (auto& n : names) n = base + n;
    return names;
}

bool is_regular(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A folder's modules: the other files in it (covers, texts) are no fault of the list.
void add_folder(const std::string& folder, std::vector<std::string>& out) {
    size_t before = out.size();
    for (const auto& file : files_in(folder))
        if (is_regular(file) && player_engine::knows_module(file)) out.push_back(file);
    if (out.size() == before) say(folder, "a folder with no modules in it");
}

}  // namespace

void set_name_field(size_t size) { name_field = size; }

std::vector<std::string> playable(const std::vector<std::string>& paths, From from) {
    std::vector<std::string> files;
    for (const auto& path : paths) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) say(path, "no such file");
        else if (S_ISDIR(st.st_mode) && from == From::command_line) add_folder(path, files);
        else if (S_ISDIR(st.st_mode)) say(path, "a folder; drop the files in it to play them");
        else if (!S_ISREG(st.st_mode)) say(path, "not a file");
        else if (!player_engine::knows_module(path)) say(path, "not a module that can be played");
        else files.push_back(path);
    }
    return files;
}

size_t queue(const std::vector<std::string>& files, From from) {
    std::vector<std::string> dos_paths;
    for (const auto& file : files)
        if (auto dos = dos_path_of(file)) dos_paths.push_back(*dos);
    if (dos_paths.empty()) return 0;
    State& s = state();
    s.list.assign(dos_paths.begin(), dos_paths.end());
    // The playing module ends as on a key that is no effect key; the list takes over.
    if (from == From::drop && player_engine::is_playing()) {
        kbc::press(kbc::SCAN_LSHIFT);
        kbc::release(kbc::SCAN_LSHIFT);
    }
    return dos_paths.size();
}

size_t offer(const std::vector<std::string>& paths, From from) { return queue(playable(paths, from), from); }

void dropped(const std::string& path) { state().drop.push_back(path); }

void drop_complete() {
    std::vector<std::string> paths = std::move(state().drop);
    state().drop.clear();
    if (!paths.empty()) offer(paths, From::drop);
}

bool list_running() { return state().running; }

}  // namespace host_files

bool host_file_waiting() { return !host_files::state().list.empty(); }

bool next_host_file(char* name, size_t size) {
    host_files::State& s = host_files::state();
    uint8_t ended_by = kbc::take_last_make_read();
    if (s.running && ended_by == kbc::SCAN_ESC) s.list.clear();
    if (s.list.empty() || size == 0) {
        s.running = false;
        return false;
    }
    std::string next = s.list.front();
    s.list.pop_front();
    std::snprintf(name, size, "%s", next.c_str());
    s.running = true;
    return true;
}
