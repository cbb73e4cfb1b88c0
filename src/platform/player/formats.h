// Which files are modules: the host's player engine plays every format libopenmpt knows,
// where the DOS overlay played MOD and NST (QVEL_FORMATS all, the default, or dos).
//
// The program keeps its own test of a name (MOD, NST and the like by their last three
// characters) and asks the host only about a name that test gives no kind; the host
// looks at the host file's own extension (a long one such as .mptm stands behind the
// alias's .MPT), so the engine's list decides, asked at run time.
//
// The module information reads the MOD header of the file it shows: a 20-byte title and
// 31 records of 30 bytes, each a 22-byte name and 8 bytes of figures. A module of
// another format has no such header; for it the host gives the program a file of those
// 950 bytes, made of the title and the instrument names (sample names when it has no
// instruments) as the engine reads them, in code page 437, the figures zero. A name the
// DOS program played always reads the file's own bytes.
#pragma once

struct DosFile;

// True when the host's engine plays the file named `name` (a DOS name) although its name
// is none the DOS program played; false for every name with QVEL_FORMATS=dos.
bool host_module_name(const char* name);
// For a file host_module_name takes: the MOD-style header described above, read like a
// file (dos_fgetc, dos_fclose); null for any other name, and for a file the engine cannot
// read (cut short, or no module at all), of which nothing is shown.
DosFile* host_module_header(const char* name);
// The program plays nothing for `name`: one line on standard error naming its host file
// and why (another format with QVEL_FORMATS=dos, or no module or picture at all).
void host_name_not_played(const char* name);
