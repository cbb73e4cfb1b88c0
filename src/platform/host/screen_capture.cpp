// PNG screenshots and raw frame files of the emulated screen (formats in screen_capture.h).
#include "platform/host/screen_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/machine/machine_state.h"
#include "platform/hardware/vga.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace screen_capture {

namespace {

// Renders the screen as it is now and sets width and height from the renderer. The alpha byte is
// dropped, so the result holds three bytes a pixel with no padding between rows, which is why the
// PNG calls pass width * 3 as the row length.
std::vector<uint8_t> screen_rgb(int& width, int& height) {
    std::vector<uint32_t> argb;
    vga::render(argb, width, height, pc::blink_phase());
    std::vector<uint8_t> rgb(argb.size() * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        // Shifts give R, G, B order whatever the machine's byte order: 0x00102030 becomes 10 20 30
        // in hex.
        rgb[3 * i] = uint8_t(argb[i] >> 16);
        rgb[3 * i + 1] = uint8_t(argb[i] >> 8);
        rgb[3 * i + 2] = uint8_t(argb[i]);
    }
    return rgb;
}

// Callback for stbi_write_png_to_func: context is the vector being filled. It appends, so the
// encoder may deliver the PNG in one piece or several.
void append_bytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// A single write may take only part of the bytes, so the loop goes on from what was taken, and a
// call interrupted by a signal is repeated.
bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

bool save_png(const std::string& path) {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb = screen_rgb(width, height);
    return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

namespace {

// The first free numbered name in `folder` ("" for the current one), written; false with
// `error` set when the folder takes no file.
bool write_numbered(const std::string& folder, const std::vector<uint8_t>& png, std::string& name, std::string& error) {
    char file[16];
    for (int n = 1; n < 10000; ++n) {
        std::snprintf(file, sizeof file, "QVEL%04d.PNG", n);
        name = folder.empty() ? file : folder + "/" + file;
        // O_EXCL makes the test for a free name and the creation one step. Only EEXIST moves on to
        // the next number; another error ends the search in this folder.
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
        bool written = write_all(fd, png);
        // Kept at once, since close and unlink may change errno before the message is made.
        int saved_errno = errno;
        // Some write errors show only at close. An earlier write error keeps its own reason.
        if (close(fd) != 0 && written) {
            written = false;
            saved_errno = errno;
        }
        if (!written) {
            unlink(name.c_str());   // ours: made just now
            error = std::strerror(saved_errno);
            return false;
        }
        return true;
    }
    error = "QVEL0001.PNG to QVEL9999.PNG are all taken";
    return false;
}

}  // namespace

// The screen is rendered and encoded once, before any folder is tried, so each attempt writes the
// same picture.
std::string save_numbered_png(std::string& error) {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb = screen_rgb(width, height);
    std::vector<uint8_t> png;
    if (!stbi_write_png_to_func(append_bytes, &png, width, height, 3, rgb.data(), width * 3)) {
        error = "the picture could not be encoded";
        return {};
    }
    char cwd[4096];
    std::string here = getcwd(cwd, sizeof cwd) ? cwd : ".";
    std::string name, why;
    // The file is created by its relative name; here serves only the returned path and the
    // message.
    if (write_numbered("", png, name, why)) return here + "/" + name;
    error = here + ": " + why;
    for (const char* setting : {"XDG_PICTURES_DIR", "HOME"}) {
        const char* folder = std::getenv(setting);
        // An unset or relative folder is passed over and leaves no entry in the error.
        if (!folder || folder[0] != '/') continue;
        if (write_numbered(folder, png, name, why)) return name;
        error += std::string("; ") + folder + ": " + why;
    }
    return {};
}

bool save_frame(const std::string& path) {
    vga::Geometry g = vga::geometry();
    std::vector<uint8_t> out = {'Q', 'V', 'E', 'L', 'F', 'R', 'M', '1'};
    // Low byte first, and only the low 16 bits are kept: 320 (0x0140) is stored as 40 01 in hex.
    auto word = [&](int v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    word(vga::mode());
    word(g.kind == vga::Kind::text ? 1 : 0);
    word(g.width);
    word(g.height);
    out.insert(out.end(), vga::dac().begin(), vga::dac().end());
    if (g.kind == vga::Kind::graphics) {
        auto frame = vga::frame();
        out.insert(out.end(), frame.begin(), frame.begin() + size_t(g.width) * size_t(g.height));
    } else {
        // Here width and height count cells, two bytes each: 80 by 25 gives 4000 bytes.
        for (int row = 0; row < g.height; ++row)
            for (int col = 0; col < g.width; ++col) {
                out.push_back(vga::cell(col, row).ch);
                out.push_back(vga::cell(col, row).attr);
            }
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // fclose comes first in the test so that the file is closed even after a short write; it also
    // reports a failure to flush buffered bytes.
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace screen_capture
