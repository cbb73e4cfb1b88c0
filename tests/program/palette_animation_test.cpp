// Colour cycling and volume colouring, through the DAC the screen shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "control/play_settings.h"
#include "gfx/palette_animation.h"
#include "gfx/stars.h"
#include "gfx/video.h"
#include "platform/hardware/vga.h"
#include "playback/overlay.h"
#include "support/program_fixture.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// Setup fills main_palette in memory only and keeps a copy in original. The tests then compare
// three things: that copy, the palette after a call, and the DAC, which shows what was really sent
// to the screen.
class PaletteAnimation : public test_support::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        set_video_mode(graphics_video_mode());
        // Every entry different: (i mod 64, i / 64, 63 - i mod 64).
        for (int i = 0; i < 256; ++i) {
            // Values stay within the DAC's range of 0 to 63; entry 130, for example, is (2, 2,
            // 61).
            main_palette.rgb[i][0] = uint8_t(i % 64);
            main_palette.rgb[i][1] = uint8_t(i / 64);
            main_palette.rgb[i][2] = uint8_t(63 - i % 64);
        }
        original = main_palette;
    }
    // The DAC is a flat run of bytes, three to an entry in the order red, green, blue.
    static Rgb dac_entry(int i) { return {vga::dac()[3 * i], vga::dac()[3 * i + 1], vga::dac()[3 * i + 2]}; }
    static Rgb entry(const Palette& p, int i) { return {p.rgb[i][0], p.rgb[i][1], p.rgb[i][2]}; }
    Palette original;
};

TEST_F(PaletteAnimation, OneTurnMovesEveryColourDownOneEntry) {
    play_settings.colour_cycling = 1;
    cycle_colours();
    for (int i = 0; i < 255; ++i) {
        if (edition::IS_MAX && i == 0) continue;
        EXPECT_EQ(dac_entry(i), entry(original, i + 1)) << i;
    }
    // The last entry takes the colour that left the front of the rotated range: old entry 1 in the
    // max edition, old entry 0 otherwise.
    if constexpr (edition::IS_MAX) {
        EXPECT_EQ(dac_entry(0), entry(original, 0));    // entry 0 takes no part
        EXPECT_EQ(dac_entry(255), entry(original, 1));
    } else {
        EXPECT_EQ(dac_entry(255), entry(original, 0));
    }
    EXPECT_TRUE(std::equal(vga::dac().begin(), vga::dac().end(), &main_palette.rgb[0][0]));
}

TEST_F(PaletteAnimation, FullCycleComesBackToTheStart) {
    play_settings.colour_cycling = 1;
    // One turn moves one entry, so a full cycle takes as many turns as entries take part: 255
    // without entry 0. The check one turn earlier proves that the palette was really changing.
    const int turns = edition::IS_MAX ? 255 : 256;
    for (int t = 0; t < turns - 1; ++t) cycle_colours();
    EXPECT_NE(std::memcmp(&main_palette, &original, sizeof original), 0);
    cycle_colours();
    EXPECT_EQ(std::memcmp(&main_palette, &original, sizeof original), 0);
}

TEST_F(PaletteAnimation, WithVolumeColouringOnCyclingLeavesTheDacAlone) {
    play_settings.colour_cycling = 1;
    play_settings.volume_colouring = 1;
    auto before = vga::dac();
    cycle_colours();
    EXPECT_EQ(vga::dac(), before);
    // The palette keeps turning in memory while the DAC is left to the volume colours, so cycling
    // does not lose its place.
    EXPECT_EQ(entry(main_palette, 10), entry(original, 11));  // rotated all the same
}

TEST_F(PaletteAnimation, CyclingOffMovesOnlyTheStars) {
    play_settings.starfield = 1;
    play_settings.star_count = 20;
    init_stars();
    star_backgrounds(1);
    // Cycling is not switched on here, yet cycle_colours is still called, since it moves the stars
    // as well. With starfield at 0 the same call leaves star 0 where it was.
    auto before = vga::dac();
    int16_t fx = star_fx[0], fy = star_fy[0];
    cycle_colours();
    EXPECT_EQ(vga::dac(), before);
    EXPECT_EQ(std::memcmp(&main_palette, &original, sizeof original), 0);
    EXPECT_TRUE(star_fx[0] != fx || star_fy[0] != fy);
    play_settings.starfield = 0;
    fx = star_fx[0], fy = star_fy[0];
    cycle_colours();
    EXPECT_EQ(star_fx[0], fx);
    EXPECT_EQ(star_fy[0], fy);
}

TEST_F(PaletteAnimation, VolumeScalingOfWorkedCases) {
    struct Case {
        int16_t levels[4];
        Rgb from, to;
    };
    // A is the sum of levels 1 and 4 and scales red, B of 2 and 3 and scales blue, and C is half
    // of A + B and scales green. Each result is colour x factor / 50, rounded down and held to
    // 0..63. In the first case red is 50 x 60 / 50 = 60 and green 40 x 30 / 50 = 24.
    const Case cases[] = {
        {{30, 0, 0, 30}, {50, 40, 63}, {60, 24, 0}},   // A 60, B 0, C 30
        {{30, 0, 0, 30}, {63, 63, 63}, {63, 37, 0}},   // red held from 75
        {{25, 25, 25, 25}, {17, 42, 63}, {17, 42, 63}},  // factor = divisor: unchanged
        {{50, 50, 50, 50}, {20, 31, 40}, {40, 62, 63}},  // twice: doubled, held at 63
        {{0, 0, 0, 0}, {63, 63, 63}, {0, 0, 0}},
        {{0, 10, 15, 0}, {40, 40, 40}, {0, 9, 20}},    // A 0, B 25, C 12
        {{-20, 0, 0, 0}, {40, 40, 40}, {0, 0, 0}},     // below zero held at 0
    };
    for (const Case& c : cases) {
        main_palette.rgb[77][0] = c.from[0];
        main_palette.rgb[77][1] = c.from[1];
        main_palette.rgb[77][2] = c.from[2];
        scale_volume_palette(c.levels, 50);
        EXPECT_EQ(entry(volume_palette, 77), c.to) << c.levels[0] << " " << c.levels[1] << " " << c.levels[2]
                                                   << " " << c.levels[3];
    }
}

TEST_F(PaletteAnimation, LargeLevelsWrapAsSixteenBitProducts) {
    // 63 x 1040 = 65520 wraps to -16, giving 0; 63 x 1050 = 66150 wraps to 614, giving 12.
    const int16_t levels[4] = {520, 0, 0, 520};
    main_palette.rgb[5][0] = 63;
    // Without the wrap both results would be far above 63 and held there: 63 x 1040 / 50 is 1310.
    // A wider product type would therefore change these colours.
    scale_volume_palette(levels, 50);
    EXPECT_EQ(volume_palette.rgb[5][0], 0);
    const int16_t levels2[4] = {525, 0, 0, 525};
    scale_volume_palette(levels2, 50);
    EXPECT_EQ(volume_palette.rgb[5][0], 12);
}

TEST_F(PaletteAnimation, WithoutAnOverlayEveryChannelIsSilentSoTheScreenIsBlack) {
    // channel_level gives 0 while no overlay is loaded, so all three factors are 0. Only the DAC
    // goes black; main_palette must stay whole, as it is the source for later scaling.
    EXPECT_EQ(apply_volume_colouring(50), 0);
    EXPECT_TRUE(std::all_of(vga::dac().begin(), vga::dac().end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(std::memcmp(&main_palette, &original, sizeof original), 0);
}

}  // namespace
