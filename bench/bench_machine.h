// Benchmark support: the emulated PC at power-on with a temporary host folder as C:, and
// the files the hot procedures read (BMP pictures, a module header, folders of names),
// written byte by byte.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/play_settings.h"
#include "platform/dos/dos_fs.h"
#include "platform/machine/machine.h"
#include "platform/host/script.h"

namespace bench {

using Bytes = std::vector<uint8_t>;

// The quickest of the repetitions: on a shared machine the least disturbed, so the best
// estimate of a procedure's own cost. Reports give it beside the median.
inline double quickest(const std::vector<double>& times) {
    return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
}

// A folder under /tmp for the life of the object. "QV" + 6 characters is an 8.3 name, so
// it reads the same from D: as from C:.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/qvXXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        char real[PATH_MAX];
        path_ = realpath(pattern, real) ? real : pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    void write(const std::string& relative, const Bytes& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(*this / relative).parent_path());
        std::ofstream out(*this / relative, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + relative);
    }

private:
    std::string path_;
};

// One machine per benchmark run, as the program finds it at start: headless, silent,
// paced, C: at a fresh folder, the play settings as start-up leaves them.
class Machine {
public:
    Machine() {
        pc::settings() = pc::Settings{};
        pc::reset_machine();
        dosfs::init(folder.path());
        pc::start_clock();
        play_settings = PlaySettings{};
    }
    ~Machine() {
        pc::run_shutdown_hooks();
        script::clear();
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The overlay the build made, into C: where play_file looks for it.
    void install_built_overlay() const {
        std::ifstream in(std::string(QVEL_DIST) + "/Q-VEL.OVL", std::ios::binary);
        if (!in) throw std::runtime_error("the build makes " QVEL_DIST "/Q-VEL.OVL");
        folder.write("Q-VEL.OVL", Bytes(std::istreambuf_iterator<char>(in), {}));
    }

    TempFolder folder;
};

// The program's standard output (or standard error, given its descriptor) goes to
// /dev/null for the life of the object: what list_directory prints is written as it
// would be to a terminal, without filling the benchmark's own report.
class QuietStdout {
public:
    explicit QuietStdout(int fd = STDOUT_FILENO) : fd_(fd) {
        std::fflush(stdout);
        saved_ = dup(fd_);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, fd_);
            close(null);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, fd_);
            close(saved_);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int fd_;
    int saved_ = -1;
};

inline void put_le16(Bytes& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
inline void put_le32(Bytes& out, size_t at, uint32_t v) {
    put_le16(out, at, v);
    put_le16(out, at + 2, v >> 16);
}

// An uncompressed BMP of 1, 4 or 8 bits per pixel, bottom row first, rows padded to 4
// bytes. The pixels are a pattern with detail in both directions, so that no run of
// equal bytes makes a size cheaper than another.
inline Bytes bmp_picture(uint32_t width, uint32_t height, int bits) {
    const uint32_t table_entries = bits == 8 ? 256 : bits == 4 ? 16 : 2;
    const uint32_t row_bytes = (width * uint32_t(bits) + 31) / 32 * 4;
    const uint32_t pixel_offset = 14 + 40 + 4 * table_entries;
    Bytes out(pixel_offset + row_bytes * height, 0);
    out[0] = 'B';
    out[1] = 'M';
    put_le32(out, 2, uint32_t(out.size()));
    put_le32(out, 10, pixel_offset);
    put_le32(out, 14, 40);
    put_le32(out, 18, width);
    put_le32(out, 22, height);
    put_le16(out, 26, 1);  // planes
    put_le16(out, 28, uint32_t(bits));
    put_le32(out, 34, row_bytes * height);
    put_le32(out, 38, 2835);  // 72 dots an inch
    put_le32(out, 42, 2835);
    put_le32(out, 46, table_entries);
    for (uint32_t i = 0; i < table_entries; ++i) {
        size_t at = 54 + 4 * i;
        out[at] = uint8_t(i * 255 / (table_entries - 1));        // blue
        out[at + 1] = uint8_t(255 - i * 255 / (table_entries - 1));  // green
        out[at + 2] = uint8_t(i * 97);                             // red
    }
    const uint32_t levels = 1u << bits;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = &out[pixel_offset + y * row_bytes];
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t value = (x * 7 + y * 13 + ((x * y) >> 5)) % levels;
            uint32_t bit = x * uint32_t(bits);
            row[bit / 8] |= uint8_t(value << (8 - bits - bit % 8));
        }
    }
    return out;
}

// A 4-channel "M.K." module with a title and 31 named samples of no length: the part of
// the file that the module information shows, and one empty pattern.
inline Bytes module_header() {
    constexpr size_t HEADER_BYTES = 1084, PATTERN_BYTES = 1024;
    Bytes out(HEADER_BYTES + PATTERN_BYTES, 0);
    const std::string title = "benchmark tune";
    std::copy(title.begin(), title.end(), out.begin());
    for (int n = 0; n < 31; ++n) {
        char name[23];
        std::snprintf(name, sizeof name, "sample %02d of the set", n + 1);
        std::copy(name, name + std::string(name).size(), out.begin() + 20 + 30 * n);
        out[20 + 30 * n + 25] = 64;  // volume
    }
    out[950] = 1;    // song length
    out[951] = 127;
    out[1080] = 'M', out[1081] = '.', out[1082] = 'K', out[1083] = '.';
    return out;
}

}  // namespace bench
