// DOS paths on the host: a DOS path taken apart against the current drive and directory
// and walked down, one folder table at a time, to the host path it names; and back, the
// DOS form of a host path.
//
// Names through DOS eyes (dos_names.cpp): valid 8.3 names upper-cased, others as aliases
// NAME~1.EXT given out in the host's byte order, so the same folder always shows the same
// aliases. Names that begin with "." are hidden entirely, and so are links that lead
// nowhere; other links show as what they lead to. Lookups take DOS names only, in any
// case; a component longer than 8.3 is not cut down as DOS did but simply not found.
// Paths take "\\" or "/" between components.
//
// An entry means the file that was listed. Each find first keeps the table it listed
// from, with every name's inode as readdir gives it, among the searches of the folder's
// last listing, and a name in that folder resolves against the table of the search that
// showed it: a file created or removed since cannot move an alias onto another file.
// Each find first keeps the path to its folder too, the host folder of every step, so a
// path through it means those folders while they are there. When the file or folder
// listed under the name is gone or another took its place (a folder or a link in a
// file's place counts, a file saved anew under a plain name does not), or a name the
// listing lacked now names a file it showed under another name, the path names nothing,
// and one line on standard error says why. A listing forgotten at the bound serves again
// while its folder is unchanged; after a change its aliases are refused.
#include "platform/dos/dos_paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "platform/dos/dos_fs_state.h"
#include "platform/dos/folder_tables.h"
#include "platform/machine/machine_state.h"

namespace dosfs {

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string join_host(const std::string& root, const std::vector<std::string>& parts, size_t count) {
    std::string path = root;
    for (size_t i = 0; i < count; ++i) {
        if (path.empty() || path.back() != '/') path += '/';
        path += parts[i];
    }
    return path;
}

std::string join_host(const std::string& root, const std::vector<std::string>& parts) {
    return join_host(root, parts, parts.size());
}

std::string join_dos(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '\\';
        out += p;
    }
    return out;
}

std::vector<std::string> split(std::string_view path, bool dos) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (dos ? is_separator(path[i]) : path[i] == '/')) {
            if (i > start) parts.emplace_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::optional<std::string> real_path(const std::string& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

bool drive_mounted(int drive) { return drive >= 0 && drive < DRIVE_COUNT && state().drives[size_t(drive)].mounted; }

std::string host_file(const std::string& dir, std::string_view name) {
    return (dir.empty() || dir.back() != '/' ? dir + "/" : dir) + std::string(name);
}

void refuse(const std::string& dos_name, const char* why, const std::string& host_path) {
    State& s = state();
    if (s.refusals_held) {
        if (!s.held_refusal) s.held_refusal = dosfs::Refusal{host_path, why};
        return;
    }
    std::string line = pc::settings().program + ": " + dos_name + ": " + why;
    if (line == s.last_refusal) return;
    s.last_refusal = line;
    std::fprintf(stderr, "%s\n", line.c_str());
}

void out_of_memory(const std::string& what, const char* why) {
    give_back_memory();
    refuse(what, why);
}

namespace {

constexpr const char* LISTING_LET_GO =
    "its listing was let go for memory, and the folder may have changed since; not used";

// Whether a folder whose listing was forgotten at the bound may have changed since: read
// again, it gives the listing back only when it has not.
bool changed_since_forgotten(const State& s, const FolderKey& key, const KeptFolder& dir) {
    auto gone = s.forgotten.find(key);
    if (gone == s.forgotten.end()) return false;
    return !(gone->second.sure && dir.settled && ns_of(gone->second.mtime) == ns_of(dir.mtime));
}

// Why the entry listed as `then` is not the one now under its host name (`there`).
const char* why_replaced(const Entry& then, const Entry& there) {
    if (then.is_dir) return "another folder has taken the place of the one listed under this name; not used";
    if (there.is_dir) return "a folder has taken the place of the file listed under this name; not used";
    if (there.is_link) return "a link has taken the place of the file listed under this name; not used";
    return "another file has taken the place of the one listed under this name; not used";
}

// The entry that `dos_name` means in the host folder `host_dir`: the one that the
// folder's last listing showed under it while that very file is still there, else as the
// folder is now; null when there is none or the listing's meaning cannot be kept. `hold`
// keeps the entry alive.
const Entry* lookup(const std::string& host_dir, const std::string& dos_name, TablePtr& hold, bool& refused) {
    refused = false;
    FolderKey key;
    TablePtr now = folder_table(host_dir, &key);
    if (!now) return nullptr;
    hold = now;
    const Entry* current = now->by_dos(dos_name);
    State& s = state();
    auto folder = s.cache.find(key);
    if (folder == s.cache.end()) return current;
    const KeptFolder& dir = folder->second;
    auto refusing = [&](const char* why, const std::string& host_path = {}) -> const Entry* {
        refuse(dos_name, why, host_path);
        refused = true;
        return nullptr;
    };
    if (dir.passes.empty()) {
        // The listing was forgotten at the bound: an alias is not looked up afresh in a
        // folder that may have changed since.
        if (current && is_alias(*current) && changed_since_forgotten(s, key, dir)) return refusing(LISTING_LET_GO);
        return current;
    }
    if (dir.listed_only_from(now)) return current;
    const Entry* shown = nullptr;
    const ListingSearch* pass = search_that_showed(dir, dos_name, &shown);
    if (!pass) {
        if (current && std::any_of(dir.passes.begin(), dir.passes.end(),
                                   [&](const auto& p) { return p.table->by_host(current->host) != nullptr; }))
            return refusing("the name now means another file than the one listed under it; not used",
                            host_file(host_dir, current->host));
        if (current && dir.passes_cut && is_alias(*current)) return refusing(LISTING_LET_GO);
        return current;
    }
    const Entry& then = *shown;
    // The folder as it is now was read the same way as the listing: the same inode under
    // the same name is the same file.
    const Entry* there = now->by_host(then.host);
    if (!there) return refusing(then.is_dir ? "the folder listed under this name is gone; not used"
                                            : "the file listed under this name is gone; not used",
                                host_file(host_dir, then.host));
    // An inode freed and taken at once by what replaced it is the same number, not the same kind.
    if (there->ino == then.ino && there->is_dir == then.is_dir && there->is_link == then.is_link) {
        hold = pass->table;
        return &then;
    }
    // A name that is the host's own (no alias) cannot move onto another file: a file saved
    // anew under it (an editor writes a new file and renames it over the old) is that name's
    // file. A folder or a link in its place is not, nor another folder in a folder's place.
    // An alias is only as good as the listing that made it.
    if (!is_alias(then) && current == there && !then.is_dir && !there->is_dir && !there->is_link) return current;
    return refusing(why_replaced(then, *there), then.is_dir ? std::string() : host_file(host_dir, then.host));
}

// The folder that a listing reached under the DOS name `name` below where `r` has come to,
// when one did: the last listed folder on whose path it lies.
const ListedFolder* listed_folder(const Resolved& r, const std::string& name) {
    size_t depth = r.dos.size();
    const auto& folders = state().listed_folders;
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) {
        if (f->drive != r.drive || f->dos.size() <= depth || f->dos[depth] != name) continue;
        if (std::equal(r.dos.begin(), r.dos.end(), f->dos.begin()) && std::equal(r.host.begin(), r.host.end(), f->host.begin()))
            return &*f;
    }
    return nullptr;
}

}  // namespace

void note_listed(const Resolved& dir) {
    State& s = state();
    ListedFolder listed{dir.drive, dir.dos, dir.host, {}};
    std::string path = s.drives[size_t(dir.drive)].root;
    for (const std::string& part : dir.host) {
        if (path.back() != '/') path += '/';
        path += part;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return;
        listed.ids.emplace_back(st.st_dev, st.st_ino);
    }
    auto& folders = s.listed_folders;
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [&](const ListedFolder& f) {
                                     return f.drive == listed.drive && f.dos.size() >= listed.dos.size() &&
                                            std::equal(listed.dos.begin(), listed.dos.end(), f.dos.begin());
                                 }),
                  folders.end());
    if (listed.dos.empty()) return;   // a drive's root: no name leads there
    folders.push_back(std::move(listed));
    if (folders.size() > MAX_LISTED_FOLDERS) folders.pop_front();
}

namespace {

// Where a DOS path begins: its drive (the current one unless it names one) and, unless it
// begins at the root, that drive's current directory; nothing on a drive not mounted.
std::optional<Resolved> path_start(std::string_view& path) {
    const State& s = state();
    Resolved r;
    r.drive = s.current;
    if (path.size() >= 2 && path[1] == ':') {
        char letter = upper(path[0]);
        if (letter < 'A' || letter > 'Z') return std::nullopt;
        r.drive = letter - 'A';
        path.remove_prefix(2);
    }
    if (!drive_mounted(r.drive)) return std::nullopt;
    if (path.empty() || !is_separator(path[0])) {
        const Drive& drive = s.drives[size_t(r.drive)];
        r.host = drive.cwd_host;
        r.dos = drive.cwd_dos;
    }
    return r;
}

// One step into the folder a listing reached under `name`, as the listing reached it,
// while that very folder is there; false, said why, when it is gone or another took its place.
bool step_into_listed(Resolved& r, const Drive& drive, const ListedFolder& listed, const std::string& name) {
    size_t depth = r.host.size();
    struct stat st;
    if (stat(join_host(drive.root, listed.host, depth + 1).c_str(), &st) != 0) {
        refuse(name, "the folder listed under this name is gone; not used");
        return false;
    }
    if (std::make_pair(st.st_dev, st.st_ino) != listed.ids[depth]) {
        refuse(name, "another folder has taken the place of the one listed under this name; not used");
        return false;
    }
    r.host.push_back(listed.host[depth]);
    r.dos.push_back(name);
    return true;
}

// One step to the entry `part` names in the folder `r` has come to: a folder unless it is
// the `last` part; a new leaf when that may be and the name is a valid 8.3 one.
bool step_by_name(Resolved& r, const Drive& drive, const std::string& part, bool last, bool allow_new_leaf) {
    TablePtr table;
    bool refused = false;
    const Entry* found = lookup(join_host(drive.root, r.host), upper(part), table, refused);
    if (!table || refused) return false;
    if (found) {
        if (!last && !found->is_dir) return false;
        r.host.emplace_back(found->host);
        r.dos.emplace_back(found->dos());
        return true;
    }
    if (!last || !allow_new_leaf || !is_valid_83(part)) return false;
    r.host.push_back(part);
    r.dos.push_back(upper(part));
    r.exists = false;
    return true;
}

}  // namespace

std::optional<Resolved> resolve(std::string_view path, bool allow_new_leaf) {
    std::optional<Resolved> r = path_start(path);
    if (!r) return std::nullopt;
    const Drive& drive = state().drives[size_t(r->drive)];
    std::vector<std::string> parts = split(path, true);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == ".") continue;
        if (part == "..") {
            if (r->host.empty()) return std::nullopt;
            r->host.pop_back();
            r->dos.pop_back();
            continue;
        }
        std::string name = upper(part);
        const ListedFolder* listed = listed_folder(*r, name);
        bool stepped = listed ? step_into_listed(*r, drive, *listed, name)
                              : step_by_name(*r, drive, part, i + 1 == parts.size(), allow_new_leaf);
        if (!stepped) return std::nullopt;
    }
    if (r->exists) {
        struct stat st;
        if (stat(join_host(drive.root, r->host).c_str(), &st) != 0) return std::nullopt;
        r->is_dir = S_ISDIR(st.st_mode);
    }
    return r;
}

std::string host_of(const Resolved& r) { return join_host(state().drives[size_t(r.drive)].root, r.host); }

std::optional<std::vector<std::string>> dos_names(std::string dir, const std::vector<std::string>& parts, size_t from) {
    std::vector<std::string> names;
    for (size_t i = from; i < parts.size(); ++i) {
        TablePtr table = folder_table(dir);
        if (!table) return std::nullopt;
        const Entry* found = table->by_host(parts[i]);
        if (!found) return std::nullopt;
        names.emplace_back(found->dos());
        if (dir.back() != '/') dir += '/';
        dir += parts[i];
    }
    return names;
}

std::optional<std::string> to_host(const std::string& dos_path, bool allow_new_leaf) {
    if (dos_path.empty()) return std::nullopt;
    try {
        auto r = resolve(dos_path, allow_new_leaf);
        if (!r) return std::nullopt;
        return host_of(*r);
    } catch (const std::bad_alloc&) {
        out_of_memory(dos_path, "not enough memory to look this name up; not used");
        return std::nullopt;
    }
}

std::optional<std::string> from_host(const std::string& host_path) {
    if (host_path.empty()) return std::nullopt;
    std::string absolute = host_path;
    if (absolute[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return std::nullopt;
        absolute = std::string(cwd) + '/' + absolute;
    }
    // Only what the kernel itself would open: "song.mod/" or "song.mod/.." name nothing,
    // although the walk below would make them the file or its folder.
    struct stat st;
    if (stat(absolute.c_str(), &st) != 0) return std::nullopt;
    // ".." goes up from where the path so far really leads, as the kernel takes it.
    std::vector<std::string> parts;
    for (const std::string& part : split(absolute, false)) {
        if (part == ".") continue;
        if (part == "..") {
            auto real = real_path(join_host("/", parts));
            if (!real) return std::nullopt;
            parts = split(*real, false);
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (stat(join_host("/", parts).c_str(), &st) != 0) return std::nullopt;

    std::vector<std::string> prefix_real(parts.size() + 1);
    for (size_t k = 0; k <= parts.size(); ++k) prefix_real[k] = real_path(join_host("/", parts, k)).value_or("");

    // Inside the current directory of the current drive: the relative form.
    State& s = state();
    const Drive& current = s.drives[size_t(s.current)];
    std::string current_real = real_path(join_host(current.root, current.cwd_host)).value_or("");
    for (size_t k = parts.size() + 1; k-- > 0;) {
        if (current_real.empty() || prefix_real[k] != current_real) continue;
        if (auto names = dos_names(join_host("/", parts, k), parts, k)) return names->empty() ? "." : join_dos(*names);
    }
    // Elsewhere: absolute, on the drive whose root lies deepest on the way.
    for (size_t k = parts.size() + 1; k-- > 0;) {
        for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
            const Drive& d = s.drives[size_t(drive)];
            if (!d.mounted || prefix_real[k] != d.root) continue;
            if (auto names = dos_names(join_host("/", parts, k), parts, k))
                return std::string(1, char('A' + drive)) + ":\\" + join_dos(*names);
        }
    }
    return std::nullopt;
}

void hold_refusals() {
    state().refusals_held = true;
    state().held_refusal.reset();
}

std::optional<Refusal> release_refusals() {
    State& s = state();
    s.refusals_held = false;
    return std::exchange(s.held_refusal, std::nullopt);
}

}  // namespace dosfs
