// What every fuzz target shares: the emulated PC at power-on, headless and silent, with
// drive C: at a temporary host folder made once per process and removed at its end. The
// targets write their input there as the file the procedure under test reads.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/host_folder.h"
#include "control/power_on.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fs.h"
#include "platform/machine/machine.h"

namespace fuzz_harness {

// The temporary host folder of the DOS file tests, one for the whole process.
using Folder = host_folder::Folder;

inline const Folder& folder() {
    static Folder the_folder;
    return the_folder;
}

inline std::string host_path(std::string_view relative) { return folder().path() + "/" + std::string(relative); }

// The machine at power-on, headless and silent, with C: at the folder, current and at
// its root: the drives are set up on the first call, and every call is a power-on.
inline void start() {
    static bool ready = [] {
        pc::settings() = pc::Settings{};
        pc::reset_machine();
        dosfs::init(folder().path());
        return true;
    }();
    (void)ready;
    pc::reset_machine();
}

// A power-on of the machine and of the program's globals, for the program's targets.
inline void start_program() {
    start();
    power_on_program();
}

inline void write_file(std::string_view relative, const uint8_t* data, size_t size) {
    std::FILE* out = std::fopen(host_path(relative).c_str(), "wb");
    if (!out) std::abort();
    if (size && std::fwrite(data, 1, size, out) != size) std::abort();
    if (std::fclose(out) != 0) std::abort();
}

inline void write_file(std::string_view relative, std::string_view bytes) {
    write_file(relative, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A property the procedure promises and the input broke: reported as a crash.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

inline void check(bool holds, const char* what) {
    if (!holds) fail(what);
}

}  // namespace fuzz_harness
