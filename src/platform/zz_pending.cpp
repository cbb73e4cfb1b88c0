// TEMPORARY: weak stand-ins so the machine links while its other devices are written.
#include <optional>
#include <string>
#include "platform/dos.h"
#include "platform/dos_fs.h"
// An ordinary definition of the same function elsewhere in the link replaces a weak one without a
// duplicate-symbol error.
#define W __attribute__((weak))
namespace dosfs {
W void init(const std::string&) {}
W bool mount(char, const std::string&) { return false; }
W void mount_list(const std::string&) {}
W std::optional<std::string> to_host(const std::string&, bool) { return std::nullopt; }
W std::optional<std::string> from_host(const std::string&) { return std::nullopt; }
}
// Drives count from 0 for A, as in load_module's letter - 'A', so 2 is C.
W int dos_getdisk() { return 2; }
W void dos_setdisk(int) {}
// Success is reported, so d must hold a terminated string, here an empty one.
W int dos_getcurdir(int, char* d) { d[0] = 0; return 0; }
W int dos_chdir(const char*) { return -1; }
// Null makes load_overlay print its can't-find message and exit with status 1.
W DosFile* dos_fopen(const char*, const char*) { return nullptr; }
W int dos_fgetc(DosFile*) { return -1; }
W char* dos_fgets(char*, int, DosFile*) { return nullptr; }
W size_t dos_fread(void*, size_t, size_t, DosFile*) { return 0; }
W int dos_fclose(DosFile*) { return 0; }
