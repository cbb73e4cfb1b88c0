// The emulated VGA through int 10h: modes, the bank window, the DAC, text and fonts,
// and the picture files made of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/bios/conio.h"
#include "platform/machine/machine.h"
#include "platform/hardware/rom_font.h"
#include "platform/host/screen_capture.h"
#include "platform/hardware/vga.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

// The machine and its settings are global, so each test first puts both back to their defaults;
// otherwise modes, fonts and DAC entries would leak from one test into the next.
class Vga : public ::testing::Test {
protected:
    void SetUp() override {
        pc::settings() = pc::Settings{};
        pc::reset_machine();
    }
    // Runs one BIOS video call from bare register values. What the call returns in registers is
    // lost with the local Regs, so tests that need an answer fill a Regs of their own.
    static void int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, void* buffer = nullptr) {
        Regs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        r.buffer = buffer;
        bios_int10(r);
    }
    static std::vector<uint8_t> read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // The empty braces make the end-of-stream iterator. A file that cannot be opened gives an
        // empty vector, which the size checks in the callers then catch.
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(Vga, PowerOnIsTextMode3WithTheRomFont) {
    Regs r;
    // Function 0Fh reports the current mode in AL and the number of columns in AH.
    r.ax = 0x0F00;
    bios_int10(r);
    EXPECT_EQ(r.al(), 3);
    EXPECT_EQ(r.ah(), 80);
    EXPECT_EQ(vga::text_rows(), 25);
    EXPECT_EQ(vga::char_height(), 16);
    EXPECT_FALSE(vga::user_font_loaded());
}

TEST_F(Vga, ModeGeometries) {
    struct Case {
        uint16_t mode;
        vga::Kind kind;
        int width, height, refresh_hz;
    };
    const Case cases[] = {{0x03, vga::Kind::text, 80, 25, 70}, {0x01, vga::Kind::text, 40, 25, 70},
                          {0x13, vga::Kind::graphics, 320, 200, 70}, {0x12, vga::Kind::graphics, 640, 480, 60},
                          {0x2E, vga::Kind::graphics, 640, 480, 60}, {0x5F, vga::Kind::graphics, 640, 480, 60},
                          {0x101, vga::Kind::graphics, 640, 480, 60}, {0x6A, vga::Kind::graphics, 640, 480, 60}};
    for (const Case& c : cases) {
        // A mode number above FFh does not fit in AL, so it goes through the VESA call 4F02h,
        // which takes the mode in BX.
        if (c.mode > 0xFF) int10(0x4F02, c.mode);
        else int10(c.mode);
        vga::Geometry g = vga::geometry();
        EXPECT_EQ(g.kind, c.kind) << c.mode;
        EXPECT_EQ(g.width, c.width) << c.mode;
        EXPECT_EQ(g.height, c.height) << c.mode;
        EXPECT_EQ(g.refresh_hz, c.refresh_hz) << c.mode;
    }
}

TEST_F(Vga, ModeSetClearsTheFrameAndLoadsTheDefaultDac) {
    int10(0x0013);
    auto default_dac = vga::dac();
    // Frame and DAC are both dirtied, then the mode already in force is set again: even that has
    // to clear the picture and restore the colours.
    vga::frame()[123] = 9;
    vga::dac()[0] = 63;
    int10(0x0013);
    EXPECT_EQ(vga::frame()[123], 0);
    EXPECT_EQ(vga::dac(), default_dac);
    // Entry 15 is white, entry 1 blue: the EGA colours come first.
    EXPECT_EQ(vga::dac()[45], 63);
    // An entry is three bytes, red, green and blue: 3 + 2 is the blue of entry 1, as 45 = 15 * 3
    // is the red of entry 15.
    EXPECT_EQ(vga::dac()[3 + 2], 42);
    for (int v : vga::dac()) EXPECT_LE(v, 63);
}

TEST_F(Vga, WritePixelSelectsTheBankTheWindowShows) {
    int10(0x4F02, 0x101);
    // Pixel (0, 200) lies at 128,000: bank 1, offset 62,464.
    int10(0x0C00 | 42, 0, 0, 200);
    EXPECT_EQ(vga::bank(), 1);
    EXPECT_EQ(MK_FP(0xA000, 0)[62464], 42);
    MK_FP(0xA000, 0)[62465] = 43;  // a direct store lands in the same bank
    Regs r;
    r.ax = 0x0D00;
    // Function 0Dh reads back pixel (1, 200), the one the direct store reached at offset 62,465.
    r.cx = 1;
    r.dx = 200;
    bios_int10(r);
    EXPECT_EQ(r.al(), 43);
    // The last pixel lies at 479 * 640 + 639 = 307,199. Divided by 65,536 that gives bank 4.
    int10(0x0C00 | 7, 0, 639, 479);
    EXPECT_EQ(vga::bank(), 4);
    EXPECT_EQ(vga::frame()[307199], 7);
}

TEST_F(Vga, PixelsOutsideTheModeAreIgnored) {
    int10(0x0013);
    // Without a check on x, pixel (320, 0) would land at index 320, which is pixel (0, 1). The
    // read below tries the first row past the bottom, where the answer is 0.
    int10(0x0C00 | 5, 0, 320, 0);
    int10(0x0C00 | 5, 0, 0xFFFF, 0);
    EXPECT_EQ(vga::frame()[320], 0);
    Regs r;
    r.ax = 0x0D00;
    r.cx = 0;
    r.dx = 200;
    bios_int10(r);
    EXPECT_EQ(r.al(), 0);
}

TEST_F(Vga, DacTakesSixBitsAndShowsThemAsEight) {
    uint8_t block[6] = {63, 0, 32, 0xFF, 1, 2};
    // BX is the first entry and CX the count, so the six bytes fill entries 10 and 11, DAC bytes
    // 30 to 35. The FFh is the fourth of them and arrives at 33 as 63.
    int10(0x1012, 10, 2, 0, block);
    EXPECT_EQ(vga::dac()[30], 63);
    EXPECT_EQ(vga::dac()[33], 63);  // only six bits reach the DAC
    // The scaling uses the full range and rounds down: 32 gives 8160 / 63 = 129, and 63 gives 255,
    // where a plain shift by two would stop at 252.
    for (int v = 0; v < 64; ++v) EXPECT_EQ(vga::dac_to_8bit(uint8_t(v)), v * 255 / 63) << v;
    EXPECT_EQ(vga::dac_to_8bit(63), 255);
}

TEST_F(Vga, UserFontOfEightLinesGivesFiftyRows) {
    std::vector<uint8_t> font(256 * 8, 0x81);
    // BH holds the glyph height, 8, CX the number of glyphs and DX the first character code.
    // Glyphs half as high as the usual 16 lines turn 25 rows into 50.
    int10(0x1110, 0x0800, 256, 0, font.data());
    EXPECT_TRUE(vga::user_font_loaded());
    EXPECT_EQ(vga::text_rows(), 50);
    EXPECT_EQ(vga::glyph('A')[3], 0x81);
    con_textmode(C80);
    EXPECT_EQ(vga::text_rows(), 25);
    EXPECT_FALSE(vga::user_font_loaded());
    // Fifty rows again, but now from the ROM's 8x8 font: the glyph check would fail if the user's
    // 81h pattern had survived the mode sets.
    con_textmode(C4350);
    EXPECT_EQ(vga::text_rows(), 50);
    EXPECT_EQ(vga::glyph('A')[0], rom_font::GLYPHS_8X8['A' * 8]);
}

TEST_F(Vga, TeletypeScrollsAtTheBottom) {
    for (int i = 0; i < 30; ++i) {
        vga::teletype(uint8_t('A' + i % 26));
        vga::teletype('\r');
        vga::teletype('\n');
    }
    EXPECT_EQ(vga::cursor_row(), 24);
    EXPECT_EQ(vga::cell(0, 23).ch, 'A' + 29 % 26);
    EXPECT_EQ(vga::cell(0, 0).ch, 'A' + 6);
}

TEST_F(Vga, CputsUsesTheCurrentColours) {
    con_textcolor(14 | BLINK);
    con_textbackground(1 + 8);  // only three bits of a background count
    // con_gotoxy counts from 1 and vga::cell from 0, so (5, 3) is cell (4, 2). Two characters
    // later con_wherex gives 7.
    con_gotoxy(5, 3);
    con_cputs("Hi");
    EXPECT_EQ(vga::cell(4, 2).ch, 'H');
    EXPECT_EQ(vga::cell(5, 2).ch, 'i');
    EXPECT_EQ(vga::cell(4, 2).attr, 0x80 | 0x10 | 14);
    EXPECT_EQ(con_wherex(), 7);
}

TEST_F(Vga, FrameFileOfAGraphicsScreen) {
    int10(0x0013);
    vga::frame()[0] = 1;
    vga::frame()[319 + 199 * 320] = 255;
    std::string path = testing::TempDir() + "/g.frm";
    ASSERT_TRUE(screen_capture::save_frame(path));
    auto bytes = read_file(path);
    // The file is an 8-byte mark, four 16-bit words, 768 DAC bytes and then one byte for each of
    // the 320 * 200 pixels.
    ASSERT_EQ(bytes.size(), 8u + 8 + 768 + 64000);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "QVELFRM1");
    // Reads the words after the mark, low byte first. Word 1 is 0 for a graphics screen and 1 for
    // a text screen.
    auto word = [&](int i) { return bytes[8 + 2 * i] | bytes[9 + 2 * i] << 8; };
    EXPECT_EQ(word(0), 0x13);
    EXPECT_EQ(word(1), 0);
    EXPECT_EQ(word(2), 320);
    EXPECT_EQ(word(3), 200);
    EXPECT_TRUE(std::equal(vga::dac().begin(), vga::dac().end(), bytes.begin() + 16));
    EXPECT_EQ(bytes[16 + 768], 1);
    EXPECT_EQ(bytes.back(), 255);
}

TEST_F(Vga, FrameFileOfATextScreen) {
    con_textmode(C4350);
    con_textcolor(3);
    con_gotoxy(79, 50);
    con_putch('Z');
    std::string path = testing::TempDir() + "/t.frm";
    ASSERT_TRUE(screen_capture::save_frame(path));
    auto bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 8u + 8 + 768 + 80 * 50 * 2);
    EXPECT_EQ(bytes[10] | bytes[11] << 8, 1);
    EXPECT_EQ(bytes[12], 80);
    EXPECT_EQ(bytes[14], 50);
    // Each cell is two bytes, character then attribute, row by row. Position (79, 50) is column 78
    // of row 49, so its bytes start at 784 + 2 * 3998 = 8780.
    size_t cell = 16 + 768 + 2 * (49 * 80 + 78);
    EXPECT_EQ(bytes[cell], 'Z');
    EXPECT_EQ(bytes[cell + 1], 3);
}

TEST_F(Vga, PngOfTheTextScreenIs640x400InTheDacColours) {
    con_textmode(C4350);
    // After the con_putch the cursor stands in cell (1, 0), the very cell tested for black below,
    // so it is switched off.
    con_setcursortype(NOCURSOR);
    con_textbackground(1);
    con_textcolor(15);
    con_gotoxy(1, 1);
    con_putch(0xDB);  // full block: every pixel in the foreground
    std::string path = testing::TempDir() + "/t.png";
    ASSERT_TRUE(screen_capture::save_png(path));
    int w = 0, h = 0, n = 0;
    // The last argument asks for three bytes a pixel whatever the file holds; n receives the
    // file's own channel count.
    uint8_t* px = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 400);
    // Cells are 8 by 8 pixels here, so (12, 4) falls in cell (1, 0). Its blue byte would show if
    // the current background had spread beyond the written cell.
    auto at = [&](int x, int y) { return px + 3 * (y * w + x); };
    // Cell (0, 0): the ROM font's full block in white when the font has one.
    if (rom_font::GLYPHS_8X8[0xDB * 8] == 0xFF) EXPECT_EQ(at(0, 0)[0], 255);
    // Cell (1, 0) is blank in the attribute of a cleared screen: black.
    EXPECT_EQ(at(12, 4)[2], 0);
    // The pixel buffer belongs to the caller and has to go back through stb's own free function.
    stbi_image_free(px);
}

}  // namespace
