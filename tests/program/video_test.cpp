// Video and palette primitives on the emulated VGA, for the edition under test.
#include <gtest/gtest.h>

#include <cstring>

#include "control/start_values.h"
#include "gfx/video.h"
#include "platform/machine/machine.h"
#include "platform/hardware/vga.h"

namespace {

// Each test starts from default settings, a reset machine and the edition's graphics mode, set in
// that order because the mode has to be set on the machine after its reset. Tests draw through
// put_pixel and check through get_pixel, or against the emulated VGA's own frame and DAC.
class Video : public ::testing::Test {
protected:
    void SetUp() override {
        pc::settings() = pc::Settings{};
        pc::reset_machine();
        set_video_mode(graphics_video_mode());
    }
};

TEST_F(Video, PixelBoundsOfTheFrame) {
    const int16_t W = edition::FRAME_WIDTH, H = edition::FRAME_HEIGHT;
    put_pixel(0, 0, 7);
    put_pixel(W - 1, H - 1, 9);
    // With plain y * W + x addressing, (W, 0) and (0, 1) share index W, so a read without a bounds
    // check would return this 3 instead of 0.
    put_pixel(0, 1, 3);
    struct Case {
        int16_t x, y, colour;
    };
    const Case reads[] = {{-1, 0, 0}, {0, -1, 0}, {W, 0, 0}, {0, H, 0}, {0, 0, 7}, {int16_t(W - 1), int16_t(H - 1), 9}};
    for (const Case& c : reads) EXPECT_EQ(get_pixel(c.x, c.y), c.colour) << c.x << "," << c.y;
    // Past the right edge is not the next row's first pixel.
    EXPECT_EQ(get_pixel(W, 0), 0);
}

TEST_F(Video, WritesOutsideTheFrameChangeNothing) {
    auto frame = vga::frame();
    std::vector<uint8_t> before(frame.begin(), frame.end());
    for (auto [x, y] : {std::pair<int16_t, int16_t>{-1, 0}, {0, -1}, {edition::FRAME_WIDTH, 10}, {10, edition::FRAME_HEIGHT},
                        {int16_t(-32768), int16_t(-32768)}})
        put_pixel(x, y, 5);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), frame.begin()));
}

TEST_F(Video, ColourTakesTheLowEightBits) {
    // 273 is 0x111, whose low byte 0x11 is 17.
    put_pixel(3, 4, 256 + 17);
    EXPECT_EQ(get_pixel(3, 4), 17);
}

TEST_F(Video, LastPixelOfTheFrame) {
    put_pixel(max_x, max_y, 200);
    size_t last = size_t(edition::FRAME_WIDTH) * size_t(edition::FRAME_HEIGHT) - 1;
    EXPECT_EQ(vga::frame()[last], 200);
    if constexpr (edition::IS_STANDARD) EXPECT_EQ(last, 63999u);
}

TEST_F(Video, PaletteRoundTripThroughTheDac) {
    Palette out, in;
    // The mask keeps each component within the DAC's six bits, 0..63: entry 30, component 2 gives
    // 90 + 34 = 124, stored as 60.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) out.rgb[i][c] = uint8_t((i * 3 + c * 17) & 63);
    write_palette(&out);
    read_palette(&in);
    EXPECT_EQ(std::memcmp(&out, &in, sizeof out), 0);
    // A round trip alone would also pass if writing and reading shared the same mistake, so the
    // DAC's 768 bytes (256 * 3) are compared directly.
    EXPECT_EQ(std::memcmp(vga::dac().data(), &out, 768), 0);
}

TEST_F(Video, ModeChangeStoresTheFrameBaseAndClears) {
    // Zeroed first, so the segment checked below can only come from the mode change, even one to
    // text mode 3.
    frame_base = FarPtr{};
    put_pixel(10, 10, 4);
    set_video_mode(3);
    EXPECT_EQ(frame_base.segment, 0xA000);
    EXPECT_EQ(frame_base.offset, 0);
    set_video_mode(graphics_video_mode());
    EXPECT_EQ(get_pixel(10, 10), 0);
}

TEST_F(Video, StartModeIsReadFromTheBios) {
    // Leaves the fixture's graphics mode, so 3 must be the mode current at the call.
    set_video_mode(3);
    get_video_mode();
    EXPECT_EQ(start_video_mode, 3);
}

TEST_F(Video, ClearFrameKeepsTheDac) {
    if constexpr (edition::IS_MAX) GTEST_SKIP() << "the standard edition's call";
    for (int16_t y = 0; y < 200; y += 7)
        for (int16_t x = 0; x < 320; x += 3) put_pixel(x, y, 99);
    auto dac_before = vga::dac();
    clear_frame();
    // ASSERT stops at the first wrong pixel instead of reporting up to 64000 failures.
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(vga::frame()[i], 0) << i;
    EXPECT_EQ(vga::dac(), dac_before);
}

TEST_F(Video, MaxEditionDrawsInItsConfiguredMode) {
    if constexpr (edition::IS_STANDARD) GTEST_SKIP() << "the max edition's modes";
    for (uint16_t mode : {0x2E, 0x5F, 0x101}) {
        set_video_mode(mode);
        EXPECT_EQ(vga::geometry().width, 640) << mode;
        // The last pixel of a 640 by 480 frame has index 479 * 640 + 639 = 307199, beyond a 16-bit
        // offset.
        put_pixel(639, 479, 77);
        EXPECT_EQ(get_pixel(639, 479), 77) << mode;
    }
}

}  // namespace
