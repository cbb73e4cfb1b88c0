// The recording's canvas: where each mode's picture lands for each canvas size (whole
// multiples of its 4:3 pixel where they fill most of the picture, else the 4:3 picture
// by nearest neighbour; bars around, at even offsets), and the pixels it becomes.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <cstdint>
#include <vector>

#include "platform/host/canvas.h"
#include "platform/host/record_settings.h"
#include "platform/host/recorder_backend.h"

namespace {

struct FitCase {
    int src_w, src_h, canvas_w, canvas_h;
    canvas::Rect want;
};

TEST(Canvas, FitsEveryModeToEveryCanvas) {
    const FitCase cases[] = {
        {320, 200, 1280, 960, {0, 0, 1280, 960}},      // 4 x 4.8: no whole 5x6 block fits
        {640, 480, 1280, 960, {0, 0, 1280, 960}},      // 2x2
        {640, 400, 1280, 960, {0, 0, 1280, 960}},      // text: 2 x 2.4
        {320, 200, 1920, 1440, {160, 120, 1600, 1200}},   // 5x6 blocks fill 5/6 of the height
        {320, 200, 1920, 1080, {240, 0, 1440, 1080}},  // 16:9: the 4:3 picture, bars at the sides
        {640, 480, 1920, 1080, {320, 60, 1280, 960}},  // 2x2 fills 8/9 of the height
        {640, 480, 1280, 720, {160, 0, 960, 720}},     // 1x1 would fill 2/3: 1.5 instead
        {640, 480, 1290, 960, {4, 0, 1280, 960}},      // the offset kept even
        {640, 480, 7680, 4320, {960, 0, 5760, 4320}},  // 9x9
        {320, 200, 160, 120, {0, 0, 160, 120}},        // smaller than the source
        {320, 200, 160, 200, {0, 40, 160, 120}},       // a tall canvas: bars above and below
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(canvas::fit(c.src_w, c.src_h, c.canvas_w, c.canvas_h), c.want)
            << c.src_w << "x" << c.src_h << " on " << c.canvas_w << "x" << c.canvas_h;
}

TEST(Canvas, SourceMapsPutBarsAroundThePicture) {
    EXPECT_EQ(canvas::source_map(2, 1, 2, 4), (std::vector<int>{-1, 0, 1, -1}));
    EXPECT_EQ(canvas::source_map(2, 0, 5, 5), (std::vector<int>{0, 0, 0, 1, 1}));
    EXPECT_EQ(canvas::source_map(4, 0, 2, 2), (std::vector<int>{0, 2}));
}

// Palette entries 0..3 black, white, red, blue.
std::array<uint32_t, 256> colours() {
    std::array<uint32_t, 256> c{};
    c.fill(0xFF000000u);
    c[1] = 0xFFFFFFFFu;
    c[2] = 0xFFFF0000u;
    c[3] = 0xFF0000FFu;
    return c;
}

TEST(Canvas, PaletteIsStudioRangeBt601) {
    canvas::Palette p(colours());
    EXPECT_EQ((std::array<int, 3>{p.y[0], p.u[0], p.v[0]}), (std::array<int, 3>{16, 128, 128}));
    EXPECT_EQ((std::array<int, 3>{p.y[1], p.u[1], p.v[1]}), (std::array<int, 3>{235, 128, 128}));
    EXPECT_EQ((std::array<int, 3>{p.y[2], p.u[2], p.v[2]}), (std::array<int, 3>{81, 90, 240}));
    EXPECT_EQ((std::array<int, 3>{p.y[3], p.u[3], p.v[3]}), (std::array<int, 3>{41, 240, 110}));
}

// A 4x3 picture (square pixels) on an 8x8 canvas: 2x2 blocks, and the bar of two rows
// below it (the offset kept even).
TEST(Canvas, PaintsBlocksAndBars) {
    const uint8_t src[12] = {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1};
    canvas::Palette p(colours());
    canvas::Painter painter(8, 8);
    painter.layout(4, 3);
    std::vector<uint32_t> rgb(64);
    painter.rgb32(src, p, reinterpret_cast<uint8_t*>(rgb.data()), 8 * 4);
    std::vector<uint8_t> y(64), y4(64), u4(64), v4(64), u(16), v(16);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int pitches[3] = {8, 4, 4};
    painter.yuv420(src, p, planes, pitches);
    uint8_t* planes444[3] = {y4.data(), u4.data(), v4.data()};
    const int pitches444[3] = {8, 8, 8};
    painter.yuv444(src, p, planes444, pitches444);
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            bool bar = row >= 6;
            int s = bar ? -1 : src[row / 2 * 4 + col / 2];
            size_t at = size_t(row * 8 + col);
            EXPECT_EQ(rgb[at], bar ? 0xFF000000u : p.argb[size_t(s)]) << row << "," << col;
            EXPECT_EQ(y[at], bar ? 16 : p.y[size_t(s)]) << row << "," << col;
            EXPECT_EQ(y4[at], y[at]);
            EXPECT_EQ(u4[at], bar ? 128 : p.u[size_t(s)]);
            EXPECT_EQ(v4[at], bar ? 128 : p.v[size_t(s)]);
        }
    // Each chroma sample covers one block: its colour's, 128 in the bar.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            size_t at = size_t(row * 4 + col);
            EXPECT_EQ(u[at], row == 3 ? 128 : p.u[src[row * 4 + col]]) << row << "," << col;
            EXPECT_EQ(v[at], row == 3 ? 128 : p.v[src[row * 4 + col]]) << row << "," << col;
        }
}

// A 4x3 picture filling a 10x8 picture on a 12x8 canvas by nearest neighbour (columns
// 0,0,0,1,1,2,2,2,3,3): a chroma sample over two source columns is their mean.
TEST(Canvas, ChromaOfTwoSourcePixelsIsTheirMean) {
    const uint8_t src[12] = {2, 3, 0, 2, 2, 3, 0, 2, 2, 3, 0, 2};   // red, blue, black, red
    canvas::Palette p(colours());
    canvas::Painter painter(12, 8);
    painter.layout(4, 3);
    ASSERT_EQ(canvas::fit(4, 3, 12, 8), (canvas::Rect{0, 0, 10, 8}));
    std::vector<uint8_t> y(96), u(24), v(24);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int pitches[3] = {12, 6, 6};
    painter.yuv420(src, p, planes, pitches);
    EXPECT_EQ(u[0], p.u[2]);                              // columns 0 and 1: both red
    EXPECT_EQ(u[1], (2 * p.u[2] + 2 * p.u[3] + 2) / 4);   // columns 2 and 3: red and blue
    EXPECT_EQ(v[1], (2 * p.v[2] + 2 * p.v[3] + 2) / 4);
    EXPECT_EQ(v[4], p.v[2]);                              // columns 8 and 9: both red
    EXPECT_EQ(v[5], 128);                                 // columns 10 and 11: the bar
}

TEST(Canvas, EveryContainerHasItsEncodersAndALackingOneIsNamed) {
    using recorder::Container, recorder::Quality;
    std::unique_ptr<recorder::Backend> backend(qvel_recorder_backend());
    for (auto [container, quality] : {std::pair{Container::mkv, Quality::good}, {Container::mkv, Quality::lossless},
                                      {Container::mp4, Quality::small}, {Container::webm, Quality::good}}) {
        recorder::Codecs c = recorder::codecs(container, quality);
        EXPECT_EQ(backend->missing_encoder({c.video, c.audio}), std::nullopt) << c.video << " " << c.audio;
    }
    EXPECT_EQ(backend->missing_encoder({"flac", "no-such-encoder", "aac"}), "no-such-encoder");
}

}  // namespace
