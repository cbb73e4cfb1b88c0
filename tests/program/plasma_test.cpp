// The plasma fractal: its 16-bit displacement, its rainbow and each edition's last pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "control/config_file.h"
#include "control/play_settings.h"
#include "gfx/plasma.h"
#include "gfx/video.h"
#include "platform/machine/clock.h"
#include "platform/hardware/vga.h"
#include "support/program_fixture.h"

namespace {

// Checks the plasma from the bottom up: the noise term for one step and draw, the clamped colour
// between two neighbours, then whole pictures. The picture tests set the video mode before
// draw_plasma, and read the result back from the frame, the DAC and main_palette. Those and the
// play settings are global state, so each test sets what it depends on. Expected values that
// differ by edition are chosen through the edition constants.
class Plasma : public test_support::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
    }
    void TearDown() override {
        // The mode 13h test changes this global; left set, it would choose the video mode of later
        // tests.
        graphics_mode = 0;
        ProgramTest::TearDown();
    }
    void noise(int16_t factor) {
        play_settings.noise_factor = factor;
        // The half must follow the factor: it centres the noise on zero, so changing one alone
        // would shift every displacement.
        play_settings.noise_half = int16_t(factor / 2);
    }
    std::vector<uint8_t> frame_copy() {
        auto f = vga::frame();
        return std::vector<uint8_t>(f.begin(), f.end());
    }
};

TEST_F(Plasma, NoiseTermOfWorkedCases) {
    struct Case {
        int16_t noise, step, r, d;
    };
    // First row: t = 10 * 256 + 1 = 2561, q = 32767 * 2561 / 32768 = 2560, u = 2560 - 5 * 256 =
    // 1280, and a quarter of that is 320. The third row pins the 16-bit wraparound, so wider
    // arithmetic would fail it.
    const Case cases[] = {
        {10, 256, 32767, 320},    // t 2561, q 2560, u 1280
        {10, 256, 0, -320},       // q 0, u -1280
        {200, 256, 32767, 6400},  // t wraps to -14335, u wraps from -39934 to 25602
        {0, 256, 32767, 0},       // t 1: no noise at all
        {0, 2, 12345, 0},
    };
    for (const Case& c : cases) {
        noise(c.noise);
        EXPECT_EQ(plasma_noise(c.step, c.r), c.d) << c.noise << " " << c.step << " " << c.r;
    }
}

TEST_F(Plasma, NoiseRangeOverEveryDraw) {
    struct Case {
        int16_t noise, step, low, high;
    };
    // For 50 and 2, t is 101, so q runs from 0 to 100 and u from -50 to 50; quartering truncates
    // toward zero, which gives 12 on both sides.
    const Case cases[] = {
        {50, 2, -12, 12},          // the finest standard level
        {200, 256, -8192, 8191},   // wrapped: the whole 16-bit range, quartered
        {10, 256, -320, 320},
    };
    for (const Case& c : cases) {
        noise(c.noise);
        int16_t low = 32767, high = -32768;
        for (int r = 0; r <= RAND_LIMIT; ++r) {
            int16_t d = plasma_noise(c.step, int16_t(r));
            low = std::min(low, d);
            high = std::max(high, d);
        }
        EXPECT_EQ(low, c.low) << c.noise << " " << c.step;
        EXPECT_EQ(high, c.high) << c.noise << " " << c.step;
    }
}

TEST_F(Plasma, DisplaceClampsToTheEditionsBounds) {
    const int16_t lower = edition::IS_MAX ? 2 : 0;
    struct Case {
        int16_t noise, step, a, b, r, v;
    };
    // The noise term is added before halving: (255 + 255 + 320) / 2 = 415, while the last row
    // gives (200 + 101) / 2 = 150.
    const Case cases[] = {
        {10, 256, 255, 255, 32767, 255},  // 415 held to 255
        {10, 256, 0, 0, 0, lower},        // -160 held to the lower bound
        {0, 64, 3, 4, 999, 3},            // no noise: the floor of the mean
        {0, 64, 1, 0, 999, lower},
        {0, 64, 200, 101, 0, 150},
    };
    for (const Case& c : cases) {
        noise(c.noise);
        EXPECT_EQ(plasma_displace_by(c.step, c.a, c.b, c.r), c.v) << c.a << " " << c.b << " " << c.r;
    }
    noise(0);
    EXPECT_EQ(plasma_displace(16, 9, 20), 14);  // the drawn r cannot matter without noise
}

TEST_F(Plasma, RainbowPaletteReachesTheDac) {
    set_video_mode(graphics_video_mode());
    noise(10);
    draw_plasma();
    struct Entry {
        int index;
        uint8_t r, g, b;
    };
    // The entries sit on both sides of each ramp's joint, where an off-by-one would show: blue
    // climbs by 2 per entry to 62 at 31, then starts the next ramp at 63.
    const Entry entries[] = {
        {0, 0, 0, 0},     {31, 0, 0, 62},   {32, 0, 0, 63},   {95, 0, 63, 0},
        {96, 0, 63, 0},   {127, 62, 63, 0}, {128, 63, 63, 0}, {191, 63, 0, 63},
        {192, 63, 0, 62}, {223, 63, 0, 0},  {224, 62, 0, 0},  {255, 0, 0, 0},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(main_palette.rgb[e.index][0], e.r) << e.index;
        EXPECT_EQ(main_palette.rgb[e.index][1], e.g) << e.index;
        EXPECT_EQ(main_palette.rgb[e.index][2], e.b) << e.index;
    }
    EXPECT_TRUE(std::equal(vga::dac().begin(), vga::dac().end(), &main_palette.rgb[0][0]));
}

TEST_F(Plasma, LastPassOfTheEdition) {
    set_video_mode(graphics_video_mode());
    noise(10);
    rt_srand(7);
    draw_plasma();
    if constexpr (edition::IS_MAX) {
        EXPECT_EQ(get_pixel(1, 0), 0);
        EXPECT_EQ(get_pixel(0, 1), 0);
        EXPECT_EQ(get_pixel(3, 3), 0);
        EXPECT_EQ(get_pixel(2, 0), get_pixel(0, 0));
        EXPECT_EQ(get_pixel(0, 2), get_pixel(0, 0));
        EXPECT_EQ(get_pixel(2, 2), get_pixel(0, 0));
        // The whole frame: dots two pixels apart, each 4x4 cell in one colour.
        int odd_written = 0, cells_split = 0, lattice_zero = 0;
        for (int16_t y = 0; y < 480; ++y)
            for (int16_t x = 0; x < 640; ++x) {
                int16_t c = get_pixel(x, y);
                // An odd x or y must hold 0. Other dots are compared with their cell's top left
                // dot, so (6, 2) is checked against (4, 0).
                if ((x | y) & 1) odd_written += c != 0;
                else if (c != get_pixel(int16_t(x & ~3), int16_t(y & ~3))) ++cells_split;
                else lattice_zero += c == 0;
            }
        EXPECT_EQ(odd_written, 0);
        EXPECT_EQ(cells_split, 0);
        // A quarter of the dots, 76800, have both coordinates even; fewer than 7680 of them may be
        // 0.
        EXPECT_LT(lattice_zero, 640 * 480 / 4 / 10);  // a field, not a blank screen
    } else {
        for (int16_t y = 0; y < 200; ++y) EXPECT_EQ(get_pixel(319, y), 0) << y;
    }
}

// Standard edition: nothing of the previous picture may show through, so the same draws
// over two different old pictures must give the same field.
TEST_F(Plasma, StandardFieldCoversWhateverWasThere) {
    if constexpr (edition::IS_MAX) GTEST_SKIP() << "the max edition draws on the mode change's 0";
    set_video_mode(graphics_video_mode());
    noise(50);
    // Reseeding before each draw makes the old picture the only difference between two runs. The
    // fills use colours 7 to 13 and 201 to 207, which do not overlap, so a dot left undrawn would
    // differ.
    auto draw_over = [&](uint8_t old_colour) {
        for (uint32_t i = 0; i < 64000; ++i) frame_base[i] = uint8_t(old_colour + i % 7);
        rt_srand(99);
        draw_plasma();
        return frame_copy();
    };
    auto first = draw_over(7);
    auto second = draw_over(201);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 64000, second.begin()));
    int distinct = 0;
    std::vector<bool> seen(256);
    for (uint32_t i = 0; i < 64000; ++i)
        if (!seen[first[i]]) seen[first[i]] = true, ++distinct;
    // Two blank pictures would also be equal, so the field must show real variety.
    EXPECT_GT(distinct, 50);
}

TEST_F(Plasma, MaxEditionInMode13hKeepsTheBiosPalette) {
    if constexpr (!edition::IS_MAX) GTEST_SKIP() << "only the max edition has a configured mode";
    graphics_mode = MODE_13H;
    set_video_mode(MODE_13H);
    for (uint32_t i = 0; i < 64000; ++i) frame_base[i] = uint8_t(i % 251);
    auto before = frame_copy();
    // 0x55 is 85, above the 63 a VGA DAC component can hold, so the match below needs draw_plasma
    // to replace these marks.
    std::fill(&main_palette.rgb[0][0], &main_palette.rgb[0][0] + 768, uint8_t(0x55));
    draw_plasma();
    EXPECT_TRUE(std::equal(vga::dac().begin(), vga::dac().end(), &main_palette.rgb[0][0]));
    EXPECT_EQ(frame_copy(), before);
}

}  // namespace
