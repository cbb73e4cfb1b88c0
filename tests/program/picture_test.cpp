// The BMP picture renderer: scale and centring, the three decoders, the max edition's
// window runs, refused headers and files that end early. Pictures are written byte by
// byte into the temporary drive C:.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "control/config_file.h"
#include "control/play_settings.h"
#include "gfx/picture.h"
#include "gfx/picture_internal.h"
#include "gfx/video.h"
#include "support/bmp_fixture.h"
#include "platform/hardware/vga.h"
#include "support/program_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

using bmp_fixture::table_bytes;

// A picture with a full colour table of zeros (or black and white for 1 bit), its rows
// given bottom row first, each already padded.
Bytes bmp_file(uint32_t width, uint32_t height, uint16_t bits, const Bytes& rows) {
    Bytes b = bmp_fixture::header(width, height, bits, 54 + table_bytes(bits));
    b.resize(54 + table_bytes(bits), 0);
    if (bits == 1) std::fill(b.begin() + 58, b.begin() + 61, 0xFF);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// Rows of 8-bit pixels, bottom row first, from a colour per (x, y) with y from the top.
template <typename Colour>
Bytes rows_8bpp(uint32_t width, uint32_t height, Colour colour) {
    Bytes rows;
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t x = 0; x < width; ++x) rows.push_back(colour(x, height - 1 - r));
        while (rows.size() % 4) rows.push_back(0);
    }
    return rows;
}

class PictureTest : public test_support::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        set_video_mode(graphics_video_mode());
    }

    int16_t show(const std::string& name) {
        std::strncpy(play_settings.picture_name, name.c_str(), NAME_FIELD - 1);
        return show_picture();
    }
    int16_t show_bytes(const Bytes& file) {
        folder.write("PIC.BMP", file);
        return show("PIC.BMP");
    }

    static int width() { return vga::geometry().width; }
    static uint8_t& pixel(int x, int y) { return vga::frame()[size_t(y) * size_t(width()) + size_t(x)]; }
    static void fill_frame(uint8_t colour) {
        auto f = vga::frame();
        std::fill(f.begin(), f.end(), colour);
    }
    // Where source pixel (x, y) of a picture small enough for double size (max edition)
    // or 1:1 (standard edition) lands.
    static int screen_x(int x) { return picture_x0 + (edition::IS_MAX ? 2 * x : x); }
    static int screen_y(int y) { return picture_y0 + (edition::IS_MAX ? 2 * y : y); }
    static uint8_t source_pixel(int x, int y) { return pixel(screen_x(x), screen_y(y)); }

    static void set_known_palette() {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) main_palette.rgb[i][c] = uint8_t((i + 11 * c) % 64);
        write_palette(&main_palette);
    }
    static uint8_t known_component(int i, int c) { return uint8_t((i + 11 * c) % 64); }
};

// ---- scale and centring ----

struct ScaleCase {
    uint32_t width, height;
    uint16_t divisor;
    int16_t x0, y0;
    int size_w, size_h;  // on the screen
};

// The worked values of both editions.
const ScaleCase MAX_SCALES[] = {
    {320, 200, 4, 0, 40, 640, 400},     {320, 240, 4, 0, 0, 640, 480},    {400, 300, 8, 120, 90, 400, 300},
    {640, 480, 8, 0, 0, 640, 480},      {700, 500, 8, -30, -10, 700, 500}, {800, 600, 10, 0, 0, 640, 480},
    {1024, 768, 12, -21, -16, 682, 512}, {100, 50, 4, 220, 190, 200, 100},
};
const ScaleCase STANDARD_SCALES[] = {
    {320, 200, 16, 0, 0, 320, 200},     {320, 240, 19, 26, -1, 269, 202}, {400, 300, 24, 27, 0, 266, 200},
    {640, 480, 38, 26, -1, 269, 202},   {700, 500, 40, 20, 0, 280, 200},  {800, 600, 48, 27, 0, 266, 200},
    {1024, 768, 61, 26, 0, 268, 201},   {100, 50, 16, 110, 75, 100, 50},
};

// A header with no data after it: every pixel reads past the end and shows colour 255,
// so the lit area is the picture's place on the screen.
TEST_F(PictureTest, DivisorCentringAndPlaceOnTheScreen) {
    const auto& cases = edition::IS_MAX ? MAX_SCALES : STANDARD_SCALES;
    const int W = edition::FRAME_WIDTH, H = edition::FRAME_HEIGHT;
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        set_video_mode(graphics_video_mode());
        ASSERT_EQ(show_bytes(bmp_fixture::header(c.width, c.height, 8, 1078)), 0);
        EXPECT_EQ(picture_divisor, c.divisor);
        EXPECT_EQ(picture_x0, c.x0);
        EXPECT_EQ(picture_y0, c.y0);
        int left = W, right = -1, top = H, bottom = -1;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (pixel(x, y) == 255) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        EXPECT_EQ(left, std::max(0, int(c.x0)));
        EXPECT_EQ(top, std::max(0, int(c.y0)));
        // The last source pixel lands within two pixels of the stated size (double size
        // leaves every second column; a fractional scale rounds down).
        EXPECT_GE(right, std::min(W - 1, c.x0 + c.size_w - 2));
        EXPECT_LE(right, std::min(W - 1, c.x0 + c.size_w));
        EXPECT_GE(bottom, std::min(H - 1, c.y0 + c.size_h - 2));
        EXPECT_LE(bottom, std::min(H - 1, c.y0 + c.size_h));
    }
}

TEST_F(PictureTest, FullScreenPictureIsDrawnPixelForPixel) {
    const uint32_t w = edition::IS_MAX ? 640 : 320, h = edition::IS_MAX ? 480 : 200;
    auto colour = [](uint32_t x, uint32_t y) { return uint8_t((x * 7 + y * 13) & 0xFF); };
    ASSERT_EQ(show_bytes(bmp_file(w, h, 8, rows_8bpp(w, h, colour))), 0);
    EXPECT_EQ(picture_x0, 0);
    EXPECT_EQ(picture_y0, 0);
    size_t wrong = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) wrong += pixel(int(x), int(y)) != colour(x, y);
    EXPECT_EQ(wrong, 0u);
}

// ---- rows ----

struct PadCase {
    uint16_t bits;
    uint32_t width;
    int16_t pad;
};
const PadCase PADS[] = {{1, 1, 3}, {1, 7, 3}, {1, 8, 3}, {1, 31, 0}, {1, 32, 0}, {1, 33, 3}, {4, 1, 3},
                        {4, 2, 3}, {4, 7, 0}, {4, 8, 0}, {8, 1, 3},  {8, 3, 1},  {8, 4, 0}};

// Two rows whose pad bytes hold a value that would show if it were read as pixels: the
// top row must come out in its own colour only.
TEST_F(PictureTest, RowsArePaddedToFourBytes) {
    for (const PadCase& c : PADS) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, width " + std::to_string(c.width));
        EXPECT_EQ(picture_row_pad(c.width, int16_t(c.bits)), c.pad);
        const uint32_t row_bytes = (c.width * c.bits + 7) / 8;
        EXPECT_EQ((row_bytes + uint32_t(c.pad)) % 4, 0u);
        // Bottom row, then top row; 1 bit: ones then zeros, pads with bit 7 set.
        const uint8_t bottom = c.bits == 1 ? 0xFF : c.bits == 4 ? 0x11 : 10;
        const uint8_t top = c.bits == 1 ? 0x00 : c.bits == 4 ? 0x22 : 11;
        const uint8_t marker = c.bits == 1 ? 0xAA : 0xEE;
        Bytes rows;
        for (uint8_t fill : {bottom, top}) {
            rows.insert(rows.end(), row_bytes, fill);
            rows.insert(rows.end(), size_t(c.pad), marker);
        }
        set_video_mode(graphics_video_mode());
        ASSERT_EQ(show_bytes(bmp_file(c.width, 2, c.bits, rows)), 0);
        const uint8_t bottom_colour = c.bits == 1 ? 1 : c.bits == 4 ? 1 : 10;
        const uint8_t top_colour = c.bits == 1 ? 0 : c.bits == 4 ? 2 : 11;
        for (int x = 0; x < int(c.width); ++x) {
            EXPECT_EQ(source_pixel(x, 1), bottom_colour) << "x " << x;
            EXPECT_EQ(source_pixel(x, 0), top_colour) << "x " << x;
        }
    }
}

TEST_F(PictureTest, PixelsArePackedFromTheHighBits) {
    // 1 bit: 10110000 gives 1 0 1 1 0; 4 bits: 0x3C 0x5? gives 3 12 5.
    Bytes one = {0xB0, 0, 0, 0};
    ASSERT_EQ(show_bytes(bmp_file(5, 1, 1, one)), 0);
    const uint8_t expected_1[] = {1, 0, 1, 1, 0};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(source_pixel(x, 0), expected_1[x]) << x;

    set_video_mode(graphics_video_mode());
    Bytes four = {0x3C, 0x5F, 0, 0};
    ASSERT_EQ(show_bytes(bmp_file(3, 1, 4, four)), 0);
    const uint8_t expected_4[] = {3, 12, 5};
    for (int x = 0; x < 3; ++x) EXPECT_EQ(source_pixel(x, 0), expected_4[x]) << x;
    // The unused low nibble of the last byte draws nothing beside the picture.
    EXPECT_EQ(pixel(screen_x(3), screen_y(0)), 0);
}

// ---- palettes ----

TEST_F(PictureTest, OneBitPictureIsBlackAndWhiteWhateverItsTable) {
    set_known_palette();
    Bytes file = bmp_file(8, 1, 1, {0x0F, 0, 0, 0});
    std::fill(file.begin() + 54, file.begin() + 62, 0x80);  // a grey table, never read
    ASSERT_EQ(show_bytes(file), 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(main_palette.rgb[0][c], 0);
        EXPECT_EQ(main_palette.rgb[1][c], 63);
    }
    for (int i = 2; i < 256; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(main_palette.rgb[i][c], known_component(i, c)) << i;
    EXPECT_EQ(std::memcmp(vga::dac().data(), main_palette.rgb, 768), 0);
    EXPECT_EQ(source_pixel(0, 0), 0);
    EXPECT_EQ(source_pixel(7, 0), 1);
}

TEST_F(PictureTest, FourBitTableSetsSixteenEntries) {
    set_known_palette();
    Bytes file = bmp_fixture::header(2, 1, 4, 118);
    for (int i = 0; i < 16; ++i) {
        const uint8_t entry[] = {uint8_t(4 * i + 3), uint8_t(8 * i + 1), uint8_t(255 - i), 77};
        file.insert(file.end(), entry, entry + 4);
    }
    file.insert(file.end(), {0xF0, 0, 0, 0});
    ASSERT_EQ(show_bytes(file), 0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(main_palette.rgb[i][0], (255 - i) / 4) << i;
        EXPECT_EQ(main_palette.rgb[i][1], (8 * i + 1) / 4) << i;
        EXPECT_EQ(main_palette.rgb[i][2], (4 * i + 3) / 4) << i;
    }
    for (int i = 16; i < 256; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(main_palette.rgb[i][c], known_component(i, c)) << i;
    EXPECT_EQ(std::memcmp(vga::dac().data(), main_palette.rgb, 768), 0);
    EXPECT_EQ(source_pixel(0, 0), 15);
    EXPECT_EQ(source_pixel(1, 0), 0);
}

TEST_F(PictureTest, EightBitTableIsTheKilobyteBeforeThePixels) {
    // 245 entries after the headers: the table taken in front of the pixel data begins
    // 10 bytes into the file, inside the headers.
    Bytes file = bmp_fixture::header(1, 1, 8, 1034);
    file.resize(1034, 0);
    const uint8_t first_entry[] = {200, 100, 40, 0};  // the file's entry 0 is palette entry 11
    std::copy(first_entry, first_entry + 4, file.begin() + 54);
    file.insert(file.end(), {11, 0, 0, 0});
    ASSERT_EQ(show_bytes(file), 0);
    // Entry 0 from bytes 10..12: the pixel-data offset 1034 = 0Ah 04h 00h.
    EXPECT_EQ(main_palette.rgb[0][2], 0x0A / 4);
    EXPECT_EQ(main_palette.rgb[0][1], 0x04 / 4);
    EXPECT_EQ(main_palette.rgb[0][0], 0);
    EXPECT_EQ(main_palette.rgb[11][0], 10);
    EXPECT_EQ(main_palette.rgb[11][1], 25);
    EXPECT_EQ(main_palette.rgb[11][2], 50);
    EXPECT_EQ(std::memcmp(vga::dac().data(), main_palette.rgb, 768), 0);
    EXPECT_EQ(source_pixel(0, 0), 11);
}

// ---- the max edition's window runs ----

enum class Path { bios, direct, dropped };

struct RunStep {
    int16_t x, y;
    Path path;
};

// Before each pixel the window is moved to a bank no test pixel lies in: a BIOS write
// still lands in place (and selects its own bank), a direct store lands in the wrong
// bank at the pixel's window offset, a dropped pixel lands nowhere.
void check_run(uint16_t divisor, const std::vector<RunStep>& steps) {
    constexpr int AWAY_BANK = 4;
    picture_divisor = divisor;
    picture_x0 = 0;
    picture_y0 = 0;
    start_picture_plot();
    int colour = 1;
    for (const RunStep& s : steps) {
        const int factor = divisor == 4 ? 2 : 1;
        const uint32_t linear = uint32_t(s.y * factor) * 640u + uint32_t(s.x * factor);
        const uint16_t o = uint16_t(linear);
        auto frame = vga::frame();
        const uint8_t before_in_place = frame[linear];
        frame[AWAY_BANK * vga::BANK_BYTES + o] = 0;
        vga::select_bank(AWAY_BANK);
        plot_picture_pixel(s.x, s.y, int16_t(colour));
        SCOPED_TRACE("source " + std::to_string(s.x) + "," + std::to_string(s.y));
        switch (s.path) {
            case Path::bios:
                EXPECT_EQ(frame[linear], colour);
                EXPECT_EQ(vga::bank(), int(linear >> 16));
                EXPECT_EQ(last_window_offset, o);
                break;
            case Path::direct:
                EXPECT_EQ(frame[AWAY_BANK * vga::BANK_BYTES + o], colour);
                EXPECT_EQ(frame[linear], before_in_place);
                EXPECT_EQ(last_window_offset, o);
                break;
            case Path::dropped:
                EXPECT_EQ(frame[linear], before_in_place);
                EXPECT_EQ(frame[AWAY_BANK * vga::BANK_BYTES + o], 0);
                break;
        }
        ++colour;
    }
}

TEST_F(PictureTest, OneToOneRunsStoreDirectlyUntilABankEnds) {
    if constexpr (!edition::IS_MAX) GTEST_SKIP() << "max edition only";
    check_run(8, {
                     {0, 0, Path::bios},       // offset 0: a bank's first pixel
                     {1, 0, Path::direct},     // next offset
                     {2, 0, Path::direct},
                     {5, 0, Path::bios},       // a gap
                     {5, 0, Path::dropped},    // the same screen pixel again
                     {6, 0, Path::direct},
                     {639, 10, Path::bios},    // a new row starts with the BIOS
                     {255, 102, Path::bios},   // offset FFFFh
                     {256, 102, Path::bios},   // offset 0 of bank 1
                     {257, 102, Path::direct},
                 });
    // A picture's first pixel at offset FFFFh is no repeat of the start value.
    check_run(8, {{255, 102, Path::bios}, {256, 102, Path::bios}, {257, 102, Path::direct}});
}

TEST_F(PictureTest, DoubleSizeRunsStepByTwo) {
    if constexpr (!edition::IS_MAX) GTEST_SKIP() << "max edition only";
    check_run(4, {
                     {0, 0, Path::bios},      // offset 0
                     {1, 0, Path::bios},      // offset 2: below 4
                     {2, 0, Path::direct},    // offset 4 = 2 + 2
                     {3, 0, Path::direct},
                     {10, 0, Path::bios},
                     {10, 0, Path::dropped},
                     {127, 51, Path::bios},   // offset FFFEh
                     {128, 51, Path::bios},   // offset 0 of bank 1
                     {129, 51, Path::bios},   // offset 2
                     {130, 51, Path::direct},
                 });
}

// A picture's first pixel at window offset FFFFh is not a repeat of the start value:
// 193x69 at double size begins at (127, 307), 3 * 65536 - 1 into the frame.
TEST_F(PictureTest, FirstPixelAtTheLastWindowOffsetIsDrawn) {
    if constexpr (!edition::IS_MAX) GTEST_SKIP() << "max edition only";
    ASSERT_EQ(show_bytes(bmp_file(193, 69, 8, rows_8bpp(193, 69, [](uint32_t, uint32_t) { return uint8_t(5); }))), 0);
    ASSERT_EQ(picture_x0, 127);
    ASSERT_EQ(picture_y0, 171);
    EXPECT_EQ(pixel(127, 307), 5);
    int missing = 0;
    for (int y = 0; y < 69; ++y)
        for (int x = 0; x < 193; ++x) missing += source_pixel(x, y) != 5;
    EXPECT_EQ(missing, 0);
}

TEST_F(PictureTest, DoubleSizeLeavesThePixelsBetween) {
    if constexpr (!edition::IS_MAX) GTEST_SKIP() << "max edition only";
    fill_frame(77);
    ASSERT_EQ(show_bytes(bmp_file(320, 200, 8, rows_8bpp(320, 200, [](uint32_t x, uint32_t y) {
                                      return uint8_t(1 + (x + y) % 200);
                                  }))),
              0);
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool lit = x % 2 == 0 && y % 2 == 0 && y >= 40 && y <= 438;
            const uint8_t expected = lit ? uint8_t(1 + (x / 2 + (y - 40) / 2) % 200) : 77;
            wrong += pixel(x, y) != expected;
        }
    EXPECT_EQ(wrong, 0);
}

// Mode 13h shows the 640x400 band from plane row 40 at half resolution.
TEST_F(PictureTest, DoubleSizePictureFillsMode13h) {
    if constexpr (!edition::IS_MAX) GTEST_SKIP() << "max edition only";
    graphics_mode = MODE_13H;
    struct Case {
        uint32_t height;
        int16_t y0;
        int first_row;
    };
    for (const Case& c : {Case{200, 40, 0}, Case{199, 41, 0}}) {
        SCOPED_TRACE(c.height);
        set_video_mode(MODE_13H);
        fill_frame(77);
        auto colour = [](uint32_t x, uint32_t y) { return uint8_t(1 + (x * 3 + y) % 250); };
        ASSERT_EQ(show_bytes(bmp_file(320, c.height, 8, rows_8bpp(320, c.height, colour))), 0);
        EXPECT_EQ(picture_divisor, 4);
        EXPECT_EQ(picture_y0, c.y0);
        int wrong = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const uint8_t expected = uint32_t(y) < c.height ? colour(uint32_t(x), uint32_t(y)) : 77;
                wrong += pixel(x, y) != expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Other divisors in mode 13h go through the same band, so the picture is seen whole
// across the screen instead of scattered over 640-byte rows.
TEST_F(PictureTest, OneToOnePictureInMode13hUsesTheBand) {
    if constexpr (!edition::IS_MAX) GTEST_SKIP() << "max edition only";
    graphics_mode = MODE_13H;
    set_video_mode(MODE_13H);
    ASSERT_EQ(show_bytes(bmp_file(640, 480, 8, rows_8bpp(640, 480, [](uint32_t x, uint32_t y) {
                                      return uint8_t((x / 2 + y / 2) & 0xFF);
                                  }))),
              0);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) wrong += pixel(x, y) != uint8_t((x + y + 20) & 0xFF);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(std::count(vga::frame().begin() + FRAME_BYTES_13H, vga::frame().end(), 0),
              long(vga::frame().size()) - FRAME_BYTES_13H);
}

// A shrunk picture keeps the first of the source pixels that land on one screen pixel in
// every mode, 12h (every pixel through the BIOS) as in the packed modes. 800x600 has
// divisor 10: source columns 0 and 1 land on column 0, 5 and 6 on 4, and so on; of two
// rows the upper, drawn last, stays. At window offset 0 a bank starts, the repeat goes
// through the BIOS as well, and the last one stays.
TEST_F(PictureTest, ShrunkPictureKeepsTheFirstPixelOfARepeatInEveryMode) {
    if constexpr (!edition::IS_MAX) GTEST_SKIP() << "max edition only";
    auto colour = [](uint32_t x, uint32_t y) { return uint8_t((x + 3 * y) % 16); };
    const Bytes picture = bmp_file(800, 600, 8, rows_8bpp(800, 600, colour));
    for (uint16_t mode : {uint16_t(0x101), uint16_t(0x2E), uint16_t(0x12)}) {
        SCOPED_TRACE(mode);
        graphics_mode = mode;
        set_video_mode(graphics_video_mode());
        ASSERT_EQ(show_bytes(picture), 0);
        ASSERT_EQ(picture_divisor, 10);
        int wrong = 0;
        for (uint32_t sy = 0; sy < 480; ++sy)
            for (uint32_t sx = 0; sx < 640; ++sx) {
                const bool bank_start = (sy * 640 + sx) % 65536 == 0;
                const uint32_t x = bank_start ? (10 * sx + 9) / 8 : (10 * sx + 7) / 8;
                wrong += pixel(int(sx), int(sy)) != colour(x, (10 * sy + 7) / 8);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// ---- refused pictures ----

struct RefusedCase {
    const char* what;
    uint32_t width, height;
    uint16_t bits;
    uint32_t pixel_offset;
};

TEST_F(PictureTest, RefusedPicturesChangeNothing) {
    const uint32_t limit = PICTURE_SIDE_LIMIT;
    const RefusedCase cases[] = {
        {"24 bits", 4, 4, 24, 54},
        {"16 bits", 4, 4, 16, 54},
        {"0 bits", 4, 4, 0, 54},
        {"width 0", 0, 4, 8, 1078},
        {"height 0", 4, 0, 8, 1078},
        {"width above 32767", 40000, 4, 8, 1078},
        {"negative width", 0xFFFFFFF0u, 4, 8, 1078},
        {"height above 32767", 4, 40000, 8, 1078},
        {"top-down height above 32767", 4, uint32_t(-40000), 8, 1078},
        {"height 80000000h", 4, 0x80000000u, 8, 1078},
        {"width past the 16-bit product", limit + 1, 4, 8, 1078},
        {"height past the 16-bit product", 4, limit + 1, 8, 1078},
        {"8 bits: table before the file", 4, 4, 8, 1023},
        {"8 bits: skip above 32767", 4, 4, 8, 1024 + 32768},
        {"4 bits: table before the file", 4, 4, 4, 63},
        {"4 bits: skip above 32767", 4, 4, 4, 64 + 32768},
        {"1 bit: pixels inside the headers", 4, 4, 1, 53},
        {"1 bit: skip above 32767", 4, 4, 1, 32768},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        set_video_mode(graphics_video_mode());
        set_known_palette();
        fill_frame(77);
        Bytes file = bmp_fixture::header(c.width, c.height, c.bits, c.pixel_offset);
        file.resize(2000, 0x42);
        EXPECT_EQ(show_bytes(file), 1);
        EXPECT_EQ(std::count(vga::frame().begin(), vga::frame().end(), 77), long(vga::frame().size()));
        for (int i = 0; i < 256; ++i)
            for (int c3 = 0; c3 < 3; ++c3) ASSERT_EQ(main_palette.rgb[i][c3], known_component(i, c3)) << i;
        EXPECT_EQ(std::memcmp(vga::dac().data(), main_palette.rgb, 768), 0);
    }
}

TEST_F(PictureTest, LimitsThemselvesAreDrawn) {
    const uint32_t limit = PICTURE_SIDE_LIMIT;
    const RefusedCase cases[] = {
        {"widest", limit, 1, 8, 1078},
        {"highest", 1, limit, 8, 1078},
        {"8 bits: table right after the start", 4, 4, 8, 1024},
        {"8 bits: skip 32767", 4, 4, 8, 1024 + 32767},
        {"4 bits: table from the start", 4, 4, 4, 64},
        {"1 bit: pixels right after the headers", 4, 4, 1, 54},
        {"1 bit: skip 32767", 4, 4, 1, 32767},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        set_video_mode(graphics_video_mode());
        EXPECT_EQ(show_bytes(bmp_fixture::header(c.width, c.height, c.bits, c.pixel_offset)), 0);
    }
}

TEST_F(PictureTest, SignatureIsNotLookedAt) {
    Bytes file = bmp_file(4, 1, 8, {9, 9, 9, 9});
    file[0] = 'X';
    file[1] = 'Y';
    ASSERT_EQ(show_bytes(file), 0);
    EXPECT_EQ(source_pixel(3, 0), 9);
}

// Stored top row first: drawn the right way up, the same as the bottom-up file.
TEST_F(PictureTest, TopDownPictureIsDrawnUpright) {
    auto colour = [](uint32_t x, uint32_t y) { return uint8_t(10 * y + x + 1); };
    Bytes bottom_up = rows_8bpp(3, 4, colour);
    Bytes top_down;
    for (int r = 3; r >= 0; --r) top_down.insert(top_down.end(), bottom_up.begin() + 4 * r, bottom_up.begin() + 4 * r + 4);
    ASSERT_EQ(show_bytes(bmp_file(3, uint32_t(-4), 8, top_down)), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(source_pixel(x, y), colour(uint32_t(x), uint32_t(y))) << x << "," << y;
}

// ---- files that end early ----

TEST_F(PictureTest, MissingRowsShowTheAllOnesColour) {
    struct Case {
        uint16_t bits;
        uint8_t first_row_byte, first_row_colour, missing_colour;
    };
    for (const Case& c : {Case{1, 0x00, 0, 1}, Case{4, 0x33, 3, 15}, Case{8, 7, 7, 255}}) {
        SCOPED_TRACE(c.bits);
        set_video_mode(graphics_video_mode());
        // Four rows of 4 pixels stated, only the bottom row present.
        const uint32_t row_bytes = (4 * c.bits + 7) / 8;
        Bytes row(row_bytes, c.first_row_byte);
        row.resize(4, 0);
        ASSERT_EQ(show_bytes(bmp_file(4, 4, c.bits, row)), 0);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(source_pixel(x, 3), c.first_row_colour);
            for (int y = 0; y < 3; ++y) EXPECT_EQ(source_pixel(x, y), c.missing_colour) << x << "," << y;
        }
    }
}

TEST_F(PictureTest, MissingColourBytesAreDark) {
    Bytes file = bmp_fixture::header(2, 2, 8, 1078);
    for (int i = 0; i < 25; ++i) file.insert(file.end(), {252, 252, 252, 0});  // 25 of 256 entries
    file.push_back(252);                                                       // and one blue byte
    ASSERT_EQ(show_bytes(file), 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(main_palette.rgb[24][c], 63);
    EXPECT_EQ(main_palette.rgb[25][2], 63);
    EXPECT_EQ(main_palette.rgb[25][1], 0);
    EXPECT_EQ(main_palette.rgb[25][0], 0);
    for (int i = 26; i < 256; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(main_palette.rgb[i][c], 0) << i;
    EXPECT_EQ(source_pixel(0, 0), 255);
    EXPECT_EQ(source_pixel(1, 1), 255);
}

// ---- names ----

TEST_F(PictureTest, NameOpensWithBmpAppended) {
    folder.write("SUNSET.BMP", bmp_file(4, 1, 8, {3, 3, 3, 3}));
    EXPECT_EQ(show("SUNSET"), 0);
    EXPECT_STREQ(play_settings.picture_name, "SUNSET.BMP");
    EXPECT_EQ(source_pixel(0, 0), 3);
    // The appended text stays: the next call opens it at once.
    set_video_mode(graphics_video_mode());
    EXPECT_EQ(show_picture(), 0);
    EXPECT_STREQ(play_settings.picture_name, "SUNSET.BMP");
}

TEST_F(PictureTest, MissingNameGetsBmpOnlyWhileItFits) {
    set_known_palette();
    const std::string fits(55, 'A');     // 55 + 4 = 59 characters
    const std::string too_long(56, 'B');
    EXPECT_EQ(show(fits), 1);
    EXPECT_EQ(std::string(play_settings.picture_name), fits + ".BMP");
    EXPECT_EQ(show_picture(), 1);  // 59 characters: no room for another ".BMP"
    EXPECT_EQ(std::string(play_settings.picture_name), fits + ".BMP");
    EXPECT_EQ(show(too_long), 1);
    EXPECT_EQ(std::string(play_settings.picture_name), too_long);
    EXPECT_EQ(std::memcmp(vga::dac().data(), main_palette.rgb, 768), 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(main_palette.rgb[1][c], known_component(1, c));
}

}  // namespace
