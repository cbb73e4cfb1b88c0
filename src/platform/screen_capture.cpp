// PNG screenshots and raw frame files of the emulated screen (formats in screen_capture.h).
#include "platform/screen_capture.h"

#include <cstdio>
#include <vector>

#include "platform/machine.h"
#include "platform/vga.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace screen_capture {

bool save_png(const std::string& path) {
    std::vector<uint32_t> argb;
    int width = 0, height = 0;
    vga::render(argb, width, height, pc::blink_phase());
    std::vector<uint8_t> rgb(argb.size() * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        // Red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7; the top byte is dropped, so
        // 0xFFAA5500 becomes AA 55 00.
        rgb[3 * i] = uint8_t(argb[i] >> 16);
        rgb[3 * i + 1] = uint8_t(argb[i] >> 8);
        rgb[3 * i + 2] = uint8_t(argb[i]);
    }
    return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

// The whole file is built in memory before the path is opened, so one write decides success.
bool save_frame(const std::string& path) {
    vga::Geometry g = vga::geometry();
    std::vector<uint8_t> out = {'Q', 'V', 'E', 'L', 'F', 'R', 'M', '1'};
    // Low byte first whatever the host's byte order: 320 goes out as 40 01.
    auto word = [&](int v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    word(vga::mode());
    word(g.kind == vga::Kind::text ? 1 : 0);
    // In text mode these count columns and rows of cells, as the loops below use them.
    word(g.width);
    word(g.height);
    out.insert(out.end(), vga::dac().begin(), vga::dac().end());
    if (g.kind == vga::Kind::graphics) {
        auto frame = vga::frame();
        // The frame must hold at least width times height bytes; any beyond are left out.
        out.insert(out.end(), frame.begin(), frame.begin() + size_t(g.width) * size_t(g.height));
    } else {
        for (int row = 0; row < g.height; ++row)
            for (int col = 0; col < g.width; ++col) {
                out.push_back(vga::cell(col, row).ch);
                out.push_back(vga::cell(col, row).attr);
            }
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // Closing comes first so that a short write still releases the file; buffered bytes may fail
    // only here.
    return std::fclose(f) == 0 && ok;
}

}  // namespace screen_capture
