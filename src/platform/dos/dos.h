// DOS services on the host's file system: drives, directories, find first/next, reading
// files, the command interpreter, standard output and the program's end.
//
// Drives: C: is the host folder the program was started in; D: is the host's "/" with its
// current directory at the same place; QVEL_DRIVES mounts more. QVEL_PROGRAM_FOLDER backs
// the start folder: dos_fopen reads a file it lacks from there. Host names are seen
// through DOS eyes: valid 8.3 names upper-cased, others as stable aliases NAME~1.EXT.
#pragma once
#include <cstddef>
#include <cstdint>

// Attribute bits of a directory entry.
inline constexpr uint8_t FA_RDONLY = 0x01, FA_HIDDEN = 0x02, FA_SYSTEM = 0x04, FA_LABEL = 0x08,
                         FA_DIREC = 0x10, FA_ARCH = 0x20;

// The disk transfer area that find first/next fill.
struct DosFindData {
    char name[13] = {};      // 8.3 name as DOS shows it, NUL-terminated
    uint8_t attrib = 0;
    uint32_t size = 0;
    uint32_t search = 0;     // the platform's search handle
};

int dos_getdisk();                          // current drive, 0 = A
void dos_setdisk(int drive);                // 0 = A; an unmounted drive changes nothing
int dos_getcurdir(int drive, char* dir);    // drive 0 = current, 1 = A; dir (64 bytes) gets the
                                            // directory without drive and leading backslash,
                                            // "" at the root; 0 or -1
int dos_chdir(const char* path);            // 0 or -1; a drive in the path changes that drive's
                                            // directory, not the current drive; a folder
                                            // that cannot be entered is said on stderr
int dos_findfirst(const char* pattern, DosFindData* found, int attrib);  // 0, or -1 when none
int dos_findnext(DosFindData* found);       // 0, or -1 when no more

struct DosFile;
DosFile* dos_fopen(const char* name, const char* mode);  // "r" text (CR dropped, Ctrl-Z ends), "rb"
int dos_fgetc(DosFile* file);                             // the byte, or -1 at the end
char* dos_fgets(char* buffer, int size, DosFile* file);  // keeps the line end; null at the end
size_t dos_fread(void* buffer, size_t size, size_t count, DosFile* file);
int dos_fclose(DosFile* file);
long dos_filelength(DosFile* file);                       // bytes, or -1

int dos_system(const char* command_line);   // the command interpreter: 0, or -1 when not run
void dos_print(const char* text);           // standard output: the screen through the BIOS,
                                            // and the host's standard output
[[noreturn]] void dos_exit(int status);     // ends the program at once
