// The column plasma: one smoothing step of a column, its wrap-around and clamp, the
// spectrum palette, and the whole frame (standard edition).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "control/play_settings.h"
#include "gfx/column_plasma.h"
#include "gfx/video.h"
#include "platform/machine/clock.h"
#include "platform/hardware/vga.h"
#include "support/program_fixture.h"

namespace {

constexpr int16_t L = 300, R = 600;

class ColumnPlasma : public test_support::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        set_noise(0);
        rt_srand(1);
        set_video_mode(graphics_video_mode());
    }
    static void set_noise(int16_t factor) {
        play_settings.noise_factor = factor;
        play_settings.noise_half = int16_t(factor / 2);
    }
};

// With noise factor 0 the jitter is 0..4, which a multiple of 5 does not feel: one value
// of 250 spreads to exactly its two neighbours on each side, across the ends.
TEST_F(ColumnPlasma, StepSpreadsOverFiveRowsWrappingAtTheEnds) {
    struct Case {
        int peak;
        int rows[5];
    };
    const Case cases[] = {
        {0, {198, 199, 0, 1, 2}},
        {199, {197, 198, 199, 0, 1}},
        {1, {199, 0, 1, 2, 3}},
        {100, {98, 99, 100, 101, 102}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peak);
        std::fill(std::begin(column_buffer), std::end(column_buffer), 0);
        column_buffer[R + c.peak] = 250;
        column_step(R);
        for (int row = 0; row < 200; ++row) {
            const bool near = std::find(std::begin(c.rows), std::end(c.rows), row) != std::end(c.rows);
            EXPECT_EQ(column_buffer[R + row], near ? 50 : 0) << row;
        }
        // The other column and the words between columns are left alone.
        EXPECT_EQ(std::count(column_buffer + L, column_buffer + L + 200, 0), 200);
        EXPECT_EQ(column_buffer[R + 200], 0);
    }
}

TEST_F(ColumnPlasma, ValuesStayWithin0To255UnderLargeNoise) {
    set_noise(8190);
    std::fill(std::begin(column_buffer), std::end(column_buffer), 100);
    int16_t lowest = 255, highest = 0;
    for (int step = 0; step < 20; ++step) {
        column_step(R);
        for (int row = 0; row < 200; ++row) {
            lowest = std::min(lowest, column_buffer[R + row]);
            highest = std::max(highest, column_buffer[R + row]);
        }
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 255);
}

TEST_F(ColumnPlasma, ColumnOverlappingTheWorkAreaIsLeftAlone) {
    std::fill(std::begin(column_buffer), std::end(column_buffer), 7);
    for (int16_t base : {int16_t(-1), int16_t(0), int16_t(150), int16_t(801), int16_t(32000)}) column_step(base);
    EXPECT_EQ(std::count(std::begin(column_buffer), std::end(column_buffer), 7), COLUMN_BUFFER_WORDS);
}

TEST_F(ColumnPlasma, SpectrumPalette) {
    if constexpr (edition::IS_MAX) GTEST_SKIP() << "standard edition only";
    draw_column_plasma();
    EXPECT_EQ(main_palette.rgb[100][0], 0);
    EXPECT_EQ(main_palette.rgb[100][1], 35);
    EXPECT_EQ(main_palette.rgb[100][2], 27);
    EXPECT_EQ(main_palette.rgb[64][2], 63);
    EXPECT_EQ(main_palette.rgb[128][1], 63);
    EXPECT_EQ(main_palette.rgb[192][0], 63);
    for (int i = 0; i < 256; ++i) {
        const bool black = main_palette.rgb[i][0] == 0 && main_palette.rgb[i][1] == 0 && main_palette.rgb[i][2] == 0;
        EXPECT_EQ(black, i == 0 || i == 1 || i == 255) << i;
    }
    EXPECT_EQ(std::memcmp(vga::dac().data(), main_palette.rgb, 768), 0);
}

// Noise 0 keeps a column of 100 at 100, and every pixel of the frame is written.
TEST_F(ColumnPlasma, NoiseZeroPaintsColour100Everywhere) {
    if constexpr (edition::IS_MAX) GTEST_SKIP() << "standard edition only";
    auto frame = vga::frame();
    std::fill(frame.begin(), frame.begin() + FRAME_BYTES_13H, 7);
    draw_column_plasma();
    EXPECT_EQ(std::count(frame.begin(), frame.begin() + FRAME_BYTES_13H, 100), FRAME_BYTES_13H);
}

// Screen column 160 + k shows the right column after 50 + k steps, 159 - k the left one
// after k + 1 steps from the warmed-up start; the generator is drawn in that order.
TEST_F(ColumnPlasma, ColumnsOutwardsFromTheMiddle) {
    if constexpr (edition::IS_MAX) GTEST_SKIP() << "standard edition only";
    set_noise(40);
    rt_srand(77);
    draw_column_plasma();
    const auto frame = vga::frame();
    auto screen_column = [&](int x, int row) { return frame[size_t(row) * 320 + size_t(x)]; };

    rt_srand(77);
    std::fill(std::begin(column_buffer), std::end(column_buffer), 100);
    for (int n = 0; n < 50; ++n) column_step(R);
    std::copy_n(column_buffer + R, 200, column_buffer + L);
    int mismatches = 0;
    for (int k = 0; k < 160; ++k) {
        for (int row = 0; row < 200; ++row) mismatches += screen_column(160 + k, row) != column_buffer[R + row];
        column_step(L);
        column_step(R);
        for (int row = 0; row < 200; ++row) mismatches += screen_column(159 - k, row) != column_buffer[L + row];
    }
    EXPECT_EQ(mismatches, 0);
    // The halves drift apart: the edges differ though the middle began alike.
    int differ = 0;
    for (int row = 0; row < 200; ++row) differ += screen_column(0, row) != screen_column(319, row);
    EXPECT_GT(differ, 0);
}

}  // namespace
