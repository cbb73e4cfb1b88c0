// DOS paths taken apart and resolved to host paths against the drives, the current
// directories and the folders' last listings; the refusals of names whose listing no
// longer holds. Private to dos/.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dosfs {

bool is_separator(char c);
std::string join_host(const std::string& root, const std::vector<std::string>& parts, size_t count);
std::string join_host(const std::string& root, const std::vector<std::string>& parts);
std::string join_dos(const std::vector<std::string>& parts);
std::vector<std::string> split(std::string_view path, bool dos);
std::optional<std::string> real_path(const std::string& path);
bool drive_mounted(int drive);

struct Resolved {
    int drive = 0;
    std::vector<std::string> host;   // below the drive's root
    std::vector<std::string> dos;
    bool exists = true;
    bool is_dir = false;
};

std::string host_file(const std::string& dir, std::string_view name);
// A name refused: said once on standard error, or held for the caller (hold_refusals).
// `host_path`: the file the name stood for, when there is one to name.
void refuse(const std::string& dos_name, const char* why, const std::string& host_path = {});
// Memory ran out while a folder was listed or a name looked up: said once, and the
// listing or the name is refused, as for a folder that cannot be read.
void out_of_memory(const std::string& what, const char* why);
// A folder listed keeps the path that led there; a listing of a folder on that path
// gives the names below it their meaning anew.
void note_listed(const Resolved& dir);
// A DOS path taken apart against the current drive and directory: "name", "dir\\name",
// "\\abs", "c:name", "c:\\x", "." and "..". DOS had no parent above a root.
std::optional<Resolved> resolve(std::string_view path, bool allow_new_leaf);
std::string host_of(const Resolved& r);
// The DOS names of `parts`, walked down from the host folder `dir`; nothing when one of
// them has no DOS name (a hidden dot-file).
std::optional<std::vector<std::string>> dos_names(std::string dir, const std::vector<std::string>& parts, size_t from);

}  // namespace dosfs
