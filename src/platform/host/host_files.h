// The host's list of files to play: the files named on the installed command's line and
// the files dropped on the window. The host checks each (it must exist, be a file and be a
// module the engine knows, and its DOS path must fit the program's name field) and names
// the ones it leaves out on standard error; the program takes the rest one by one and
// plays each through template 1, as the browser plays marked entries.
//
// A drop replaces what is left of the list and ends a playing module as a key that is no
// effect key would (left Shift, like QVEL_AT_END=next). A module played from the list goes
// on to the next at its end unless QVEL_AT_END says otherwise; Esc ends the list.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// ---- What the program calls ----

// Files are waiting in the list.
bool host_file_waiting();
// The next file's DOS path, into `name` (`size` bytes with the terminator); false when the
// list is done or the key that ended the last playback from it was Esc, which empties it.
bool next_host_file(char* name, size_t size);

// ---- What the host calls ----

namespace host_files {

enum class From { command_line, drop };

// The program's field for a DOS path, with its terminator.
void set_name_field(size_t size);
// The host paths that play: each that does not (missing, no file, no module) gives its
// line; from the command line a folder gives its modules in name order, dropped it gives
// only its line.
std::vector<std::string> playable(const std::vector<std::string>& paths, From from);
// Queues those files by their DOS paths (one too long for the program's field gives its
// line instead), in place of the list; a drop ends a playing module. Returns how many were
// queued; none queued leaves the list as it was. DOS drives must be set up.
size_t queue(const std::vector<std::string>& files, From from);
// Both.
size_t offer(const std::vector<std::string>& paths, From from);
// One file of a drop in progress (SDL sends them one by one), and the drop's end.
void dropped(const std::string& path);
void drop_complete();
// A module handed out by next_host_file is playing or about to.
bool list_running();

}  // namespace host_files
