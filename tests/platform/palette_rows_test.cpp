// The window's rows through the palette: the 64-at-a-time path gives exactly the pixels
// of the one-at-a-time path, at every width (whole vectors, their ends, short rows) and
// for every index, including those past 127 that come from the table's upper half.
#include "platform/host/palette_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(PaletteRows, TheQuickPathGivesThePlainPathsPixels) {
    if (!palette_rows::vectorised()) GTEST_SKIP() << "this CPU has only the plain path";
    std::mt19937 random(7);
    std::array<uint32_t, 256> colours{};
    for (auto& c : colours) c = 0xFF000000u | (random() & 0xFFFFFF);
    const palette_rows::Palette palette(colours);
    using Row = void (*)(const uint8_t*, int, uint32_t*, const palette_rows::Palette&);
    struct Path {
        const char* what;
        Row quick, plain;
        int read_per_pixel, out_per_in;   // source bytes read, pixels written, for each of n
    };
    const Path paths[] = {{"same", palette_rows::same, palette_rows::same_plain, 1, 1},
                          {"doubled", palette_rows::doubled, palette_rows::doubled_plain, 1, 2},
                          {"halved", palette_rows::halved, palette_rows::halved_plain, 2, 1}};
    std::vector<int> widths;
    for (int n = 0; n <= 200; ++n) widths.push_back(n);
    for (int n : {255, 256, 257, 319, 320, 321, 400, 639, 640, 641, 1280}) widths.push_back(n);
    for (const Path& path : paths) {
        for (int n : widths) {
            std::vector<uint8_t> in(size_t(n) * size_t(path.read_per_pixel) + 1);
            for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i % 256 == 0 ? random() : (i * 37 + n) % 256);
            // A marker past the row's end: neither path may write there.
            std::vector<uint32_t> quick(size_t(n) * size_t(path.out_per_in) + 1, 0x12345678u), plain = quick;
            path.quick(in.data(), n, quick.data(), palette);
            path.plain(in.data(), n, plain.data(), palette);
            EXPECT_EQ(quick, plain) << path.what << ", " << n << " pixels";
        }
    }
}

}  // namespace
