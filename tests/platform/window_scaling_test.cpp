// The window's own scaling: whatever the source and the scale, each window pixel is the
// source pixel a nearest-neighbour 4:3 fit picks, the border is black. Read back from the
// window surface of SDL's offscreen driver, so every straight path is held to one rule.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/bios/conio.h"
#include "platform/host/display.h"
#include "platform/host/scaler.h"
#include "platform/machine/machine.h"
#include "platform/hardware/vga.h"

namespace {

// Shows four test pictures at scales 1 to 5 and compares the window surface, pixel by pixel, with
// a fit worked out here in integer arithmetic from what vga::render returns. Each round resets the
// machine, fills the screen, opens and presents the display, and closes it again; the picture must
// be in place before it is presented. The window is found by trying SDL's ids in turn, the highest
// live one winning.
SDL_Window* the_window() {
    SDL_Window* found = nullptr;
    for (Uint32 id = 1; id < 4096; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) found = w;
    return found;
}

// A picture whose every pixel differs from its neighbours, in colours of its own.
void fill(uint16_t mode) {
    // Modes below 0x13 are treated as text, which holds for the modes 1 and 3 that the test
    // passes.
    if (mode < 0x13) {
        if (mode == 3) con_textmode(C4350);
        else vga::set_mode(mode);
        // Characters run from 33 to 122, so no cell is a space.
        for (int row = 0; row < vga::text_rows(); ++row)
            for (int column = 0; column < vga::geometry().width; ++column)
                vga::cell(column, row) = vga::Cell{uint8_t(33 + (row * 80 + column) % 90), uint8_t(0x17 + row % 4)};
        vga::set_cursor_shape(0x20, 0);  // no cursor: its blink is not the scaling's business
        return;
    }
    vga::set_mode(mode);
    const auto g = vga::geometry();
    auto frame = vga::frame();
    // The index changes by 7 to the right and by 13 downwards, modulo 256, so a picture shifted by
    // one pixel shows up.
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) frame[size_t(y) * size_t(g.width) + size_t(x)] = uint8_t(x * 7 + y * 13);
    // Red moves by 23 per entry modulo 64, so index steps of 7 and 13 always change the colour,
    // though entries 64 apart share one.
    for (int i = 0; i < 768; ++i) vga::dac()[size_t(i)] = uint8_t((i * 29) & 63);
}

TEST(WindowScaling, EveryPixelIsTheNearestSourcePixel) {
    if (access("/dev/dri", F_OK) == 0 || access("/dev/nvidia0", F_OK) == 0)
        GTEST_SKIP() << "with a GPU the window presents through a renderer, not its surface";
    // SDL reads this variable when its video starts, so it must be set before the first
    // display::open.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    pc::settings() = pc::Settings{};
    struct Source {
        const char* what;
        uint16_t mode;
    };
    const Source sources[] = {{"320x200", 0x13}, {"640x480", 0x101}, {"text 80x50", 3}, {"text 40x25", 1}};
    for (const Source& s : sources) {
        for (int scale = 1; scale <= 5; ++scale) {
            std::string what = std::string(s.what) + " at scale " + std::to_string(scale);
            pc::reset_machine();
            fill(s.mode);
            ASSERT_TRUE(display::open(scale)) << what;
            display::present();
            SDL_Window* window = the_window();
            SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
            ASSERT_NE(surface, nullptr) << what;
            ASSERT_EQ(surface->format->BytesPerPixel, 4) << what;
            std::vector<uint32_t> source;
            int w = 0, h = 0;
            vga::render(source, w, h, true);
            // The largest 4:3 rectangle, centred.
            int pw = surface->w, ph = surface->w * 3 / 4;
            // When the full width would make the picture too tall, the height decides: a 640x400
            // surface gives 533x400 with 53 black columns on the left.
            if (ph > surface->h) {
                ph = surface->h;
                pw = surface->h * 4 / 3;
            }
            const int px = (surface->w - pw) / 2, py = (surface->h - ph) / 2;
            int wrong = 0, first_x = -1, first_y = -1;
            for (int y = 0; y < surface->h; ++y) {
                // The pitch is in bytes and may exceed the width times four, so the row address is
                // worked out in bytes.
                const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                                    size_t(y) * size_t(surface->pitch));
                for (int x = 0; x < surface->w; ++x) {
                    bool inside = x >= px && x < px + pw && y >= py && y < py + ph;
                    // Multiplying before dividing keeps the fraction until the end: with h 200 and
                    // ph 480, row 5 takes source row 1000 / 480 = 2. Inside the picture the result
                    // stays below h and w.
                    uint32_t want = inside ? source[size_t((y - py) * h / ph) * size_t(w) + size_t((x - px) * w / pw)] : 0;
                    // The top byte carries no colour and is masked off. The counter moves only on
                    // a mismatch, so the position kept is the first one.
                    if ((row[x] & 0xFFFFFF) != (want & 0xFFFFFF) && wrong++ == 0) {
                        first_x = x;
                        first_y = y;
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << what << ": " << wrong << " pixels differ, the first at " << first_x << "," << first_y;
            display::close();
        }
    }
}

// What a recording needs: the same picture into a buffer of its own whose rows are longer
// than the picture, every straight path and both tables, the bytes past each row untouched.
TEST(WindowScaling, IntoABufferOfItsOwnEachPixelIsTheNearestAndThePitchIsKept) {
    std::array<uint32_t, 256> colours{};
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = 0xFF000000u | uint32_t(i * 0x010305u);
    const palette_rows::Palette palette(colours);
    struct Size {
        int in_w, in_h, out_w, out_h;
    };
    const Size sizes[] = {{320, 200, 320, 240}, {320, 200, 640, 480}, {320, 200, 960, 720}, {320, 200, 1280, 960},
                          {640, 480, 320, 240}, {320, 200, 480, 360}, {320, 200, 500, 375}, {640, 400, 1000, 750},
                          {320, 200, 2000, 1500}, {7, 5, 3, 2}, {3, 2, 7, 5}};
    scaler::Scaler s;  // one for all: each size must lay its columns out anew
    for (const Size& z : sizes) {
        std::string what = std::to_string(z.in_w) + "x" + std::to_string(z.in_h) + " into " +
                           std::to_string(z.out_w) + "x" + std::to_string(z.out_h);
        std::vector<uint8_t> in(size_t(z.in_w) * size_t(z.in_h));
        for (int y = 0; y < z.in_h; ++y)
            for (int x = 0; x < z.in_w; ++x) in[size_t(y) * size_t(z.in_w) + size_t(x)] = uint8_t(x * 7 + y * 13);
        const int stride = z.out_w + 5;
        const uint32_t untouched = 0x12345678u;
        std::vector<uint32_t> out(size_t(stride) * size_t(z.out_h), untouched);
        s.scale(scaler::Indices{in.data(), z.in_w, z.in_h}, palette,
                scaler::Target{out.data(), stride * 4, z.out_w, z.out_h});
        int wrong = 0, first_x = -1, first_y = -1;
        for (int y = 0; y < z.out_h; ++y)
            for (int x = 0; x < stride; ++x) {
                uint32_t want = x < z.out_w ? colours[in[size_t(y * z.in_h / z.out_h) * size_t(z.in_w) +
                                                         size_t(x * z.in_w / z.out_w)]]
                                            : untouched;
                if (out[size_t(y) * size_t(stride) + size_t(x)] != want && wrong++ == 0) {
                    first_x = x;
                    first_y = y;
                }
            }
        EXPECT_EQ(wrong, 0) << what << ": " << wrong << " pixels differ, the first at " << first_x << "," << first_y;
    }
}

}  // namespace
