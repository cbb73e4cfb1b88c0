// What the browser tells the host that it never told DOS: an entry it could not hand on,
// a folder it could not list whole. The DOS program let these pass in silence; the host
// says each in one line on standard error, as it does for a file that cannot be played,
// and nothing changes on the screen or in what the program does next.
#pragma once
#include <cstddef>

// The list of `slots` entries (`folder_slots` of them at most directories) may be full
// after listing `dos_folder` ("c:\\MODS\\"): its directories, then the files of each
// pattern, `listed` entries in all. The host counts by the folder's names what the
// listing would have held without a limit, and names what was left out, if anything.
void host_note_list_full(const char* dos_folder, const char* const* patterns, int pattern_count, int listed,
                         int slots, int folder_slots);
// The entry `name` of `dos_folder` was chosen to play, but its DOS path would pass the
// `limit` characters of the program's module name.
void host_note_path_too_long(const char* dos_folder, const char* name, size_t limit);
// The outside command for the entry would pass the `limit` characters of the program's line.
void host_note_command_too_long(const char* dos_folder, const char* name, size_t limit);
