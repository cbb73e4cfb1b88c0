// The DOS drives on the host: mounts, current directories, short-name aliases and the
// translation between DOS and host paths. Behind dos.h; host_main and tests use it.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct DosFile;

namespace dosfs {

// Begins reading the start folder in the background, before the machine is made, so that
// a big one is read while the window opens; the first table made of that folder is that
// reading, when the folder is unchanged since it began.
void read_ahead(const std::string& start_dir);
// Forgets every mount and search; C: = start_dir, D: = "/" with its current directory at
// start_dir (its root when that path is deeper than DOS allows); C: is current.
void init(const std::string& start_dir);
// The drives at power-on: mounted as init and mount left them, each at its first current
// directory, C: current; no searches, no folder tables. Part of pc::reset_machine.
void reset();
// Mounts a host directory as drive letter (a..z, either case); false when it is no directory.
bool mount(char letter, const std::string& host_dir);
// The folder whose files back the start folder when a file is opened for reading: a name
// the start folder neither has nor listed is opened from there, never listed. False when
// it is no folder.
bool set_program_folder(const std::string& host_dir);
// QVEL_DRIVES: "e=/some/dir;f=/other"; bad entries are reported on standard error and skipped.
void mount_list(const std::string& spec);

// The host path that a DOS path names (relative to the current drive and directory,
// aliases and case resolved), or nothing when a component does not exist. For a path
// whose last component does not exist yet, `allow_new_leaf` gives the host path it would have.
std::optional<std::string> to_host(const std::string& dos_path, bool allow_new_leaf = false);
// For a DOS path in the start folder naming a file it lacks, that file of the program
// folder; nothing otherwise.
std::optional<std::string> program_file(const std::string& dos_path);
// The DOS form of an existing host path, as the command line shows it: relative DOS names
// inside the start folder, an absolute path on the drive that holds it elsewhere.
std::optional<std::string> from_host(const std::string& host_path);

// A name refused since the listing (its file gone or replaced) is said on standard error,
// unless refusals are held: then the first is kept for the caller to say in its own line,
// as the player does with the module's host path.
struct Refusal {
    std::string host_path;   // the file the name stood for; empty when there is none to name
    std::string why;
};
void hold_refusals();
// Ends the hold; the first refusal held, if any.
std::optional<Refusal> release_refusals();

// dos_chdir without its line on standard error, for the interpreter's CD, which answers
// "Invalid directory" on the screen itself.
int change_dir(const std::string& dos_path);

// A file opened for reading in binary mode that holds `bytes` and lies in no folder:
// what the host gives the program in place of a file's own bytes (formats.h).
DosFile* open_bytes(std::string bytes);

// What the folder tables kept between listings hold, by the tables' own estimate.
size_t folder_table_bytes();

// For tests: called at the end of each find first with its pattern, so that a folder can
// change between the searches of one listing, as it may while a user lists it.
void set_find_first_hook(std::function<void(const std::string& pattern)> hook);
// What the last listing of a host folder (its last find first) showed, by names alone,
// for what the host says around the screen: the entry a DOS name stood for, and how many
// entries the browser's listing would give without a limit: every folder ("." and ".."
// not among them), then each pattern's files in turn (a file two patterns match, twice).
// Nothing, or 0, when the folder was not listed.
struct ListedEntry {
    std::string host_name;
    bool is_dir = false;
};
std::optional<ListedEntry> listed_entry(const std::string& host_dir, const std::string& dos_name);
size_t listed_count(const std::string& host_dir, const std::vector<std::string>& patterns);

}  // namespace dosfs
