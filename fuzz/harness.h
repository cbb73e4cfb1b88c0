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
#include "platform/dos.h"
#include "platform/dos_fs.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace fuzz_harness {

// The temporary host folder of the DOS file tests, one for the whole process.
using Folder = host_folder::Folder;

inline const Folder& folder() {
    static Folder the_folder;
    return the_folder;
}

inline std::string host_path(std::string_view relative) { return folder().path() + "/" + std::string(relative); }

// The machine at power-on, headless and silent, and the DOS drives, set up on the first
// call; every call puts C: back as the current drive at its root. A second dosfs::init
// would only repeat the walk down from "/". Targets whose procedure shows something reset
// the machine themselves (pc::reset_machine, or the mode set that clears the screen): a
// reset costs more than most of the parsers under test.
inline void start() {
    static bool ready = [] {
        pc::settings() = pc::Settings{};
        pc::reset_machine();
        dosfs::init(folder().path());
        return true;
    }();
    (void)ready;
    dos_setdisk(2);
    dos_chdir("C:\\");
}

// The caller's mode set before the procedure runs, through `set` (the program's own, or
// the console's). Setting the mode it already has only clears the frame and loads the
// mode's palette again, which is all a mode set would change, at a fraction of its cost.
inline void set_mode(uint16_t mode, void (*set)(uint16_t)) {
    static int current = -1;
    static std::array<uint8_t, 768> mode_dac;
    if (int(mode) != current) {
        set(mode);
        current = mode;
        mode_dac = vga::dac();
        return;
    }
    const bool keep_memory = mode < 0x100 && (mode & 0x80);
    if (!keep_memory) std::memset(vga::frame().data(), 0, vga::frame().size());
    vga::select_bank(0);
    vga::dac() = mode_dac;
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
