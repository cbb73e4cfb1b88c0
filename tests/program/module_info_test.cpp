// The module information display: 8x8 text on the graphics screen, the choice of the two
// text colours, the title and its underline, the sample names per edition, and the
// standard edition's text-mode variant. MOD headers are written byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "control/config_file.h"
#include "control/play_settings.h"
#include "gfx/font8x8.h"
#include "gfx/module_info.h"
#include "gfx/video.h"
#include "platform/bios/conio.h"
#include "platform/hardware/vga.h"
#include "platform/machine/machine.h"
#include "support/program_fixture.h"
#include "support/tracker_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A palette index that is neither DARK nor BRIGHT, so a pixel that still holds it after a drawing
// call was not touched.
constexpr uint8_t MARKER = 77;
// SetUp makes these two palette entries black and white and leaves the rest grey, so the search
// for the darkest and the brightest colour has just one right answer each.
constexpr int16_t DARK = 9, BRIGHT = 200;
// The full block of code page 437 sets all 64 pixels of its cell, so a test may probe any pixel of
// a character without looking into the font.
const char BLOCK = '\xDB';

// 950 bytes: the title, then 31 records of a 22-byte name and 8 bytes that are skipped.
Bytes mod_header(const std::string& title, const std::vector<std::string>& names) {
    // 20 title bytes and 31 records of 30 make 950. The zero fill ends each text that is shorter
    // than its field.
    Bytes b(950, 0);
    std::copy_n(title.begin(), std::min<size_t>(title.size(), 20), b.begin());
    for (size_t i = 0; i < 31; ++i) {
        // Longer names are cut at 22 bytes so they cannot run into the skipped bytes; record 3,
        // for example, starts at 20 + 90 = 110. Samples without a name keep zeros.
        if (i < names.size()) std::copy_n(names[i].begin(), std::min<size_t>(names[i].size(), 22), b.begin() + 20 + 30 * i);
        // The name of record i ends at 42 + 30 * i. DBh would draw as full blocks, so a routine
        // that took these bytes for text would leave visible marks.
        std::fill_n(b.begin() + 42 + 30 * i, 8, uint8_t(0xDB));  // lengths, volumes: never shown
    }
    return b;
}

class ModuleInfo : public test_support::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The mode is set before the fill, because setting a mode afterwards could replace the
        // markers in the frame.
        set_video_mode(graphics_video_mode());
        fill_frame(MARKER);
        // Grey everywhere, one black entry and one white entry.
        for (auto& entry : main_palette.rgb) entry[0] = entry[1] = entry[2] = 30;
        // 0 and 63 are the ends of the 6-bit VGA colour range, so the component sums are 0 for
        // DARK, 189 for BRIGHT and 90 for the grey rest.
        for (int c = 0; c < 3; ++c) {
            main_palette.rgb[DARK][c] = 0;
            main_palette.rgb[BRIGHT][c] = 63;
        }
    }

    // show_module_info takes no argument: it finds its file through play_settings, so the file and
    // the setting have to be changed together.
    void use_module(const Bytes& file) {
        folder.write("SONG.MOD", file);
        std::strcpy(play_settings.module_name, "SONG.MOD");
    }

    static int width() { return vga::geometry().width; }
    // One byte per pixel, row after row, with no range check: an x of -1 gives the last pixel of
    // the row above, and an x equal to the width gives the first of the row below.
    static uint8_t pixel(int x, int y) { return vga::frame()[size_t(y) * size_t(width()) + size_t(x)]; }
    static void fill_frame(uint8_t colour) {
        auto f = vga::frame();
        std::fill(f.begin(), f.end(), colour);
    }

    // A name of `blocks` full-block characters in raised text at (x, y): the bright copy
    // on top, the right shadow one column past it, nothing beyond.
    static void expect_blocks_at(int x, int y, int blocks) {
        // Three blocks at x 20 give bright pixels from 20 to 43, a dark one at 44 and the marker
        // again at 45. A failed ASSERT leaves only this helper, and the calling test goes on with
        // the next name.
        SCOPED_TRACE("name at " + std::to_string(x) + "," + std::to_string(y));
        for (int dx = 0; dx < 8 * blocks; ++dx) ASSERT_EQ(pixel(x + dx, y + 3), BRIGHT) << dx;
        EXPECT_EQ(pixel(x, y), BRIGHT);
        EXPECT_EQ(pixel(x + 8 * blocks, y + 3), DARK);
        EXPECT_EQ(pixel(x + 8 * blocks + 1, y + 3), MARKER);
        // At x 0 there is no left neighbour; the index would land on the end of the row above.
        if (x > 0) {
            EXPECT_EQ(pixel(x - 1, y + 3), MARKER);
        }
    }
};

// ---- text drawing ----

TEST_F(ModuleInfo, EveryGlyphDrawsItsBits) {
    // Code 0 ends a string, so it cannot be drawn. Codes from 80h up may be negative as char,
    // which catches a font lookup that does not treat them as unsigned.
    for (int code = 1; code < 256; ++code) {
        fill_frame(0);
        const char text[] = {char(code), char(code), 0};
        draw_text(16, 8, 5, text);
        for (int cell = 0; cell < 2; ++cell)
            for (int j = 0; j < 8; ++j)
                for (int k = 0; k < 8; ++k) {
                    // The top bit of a font byte is the leftmost pixel, and the 8 rows of a glyph
                    // lie together from code * 8. Drawing the character twice also checks the step
                    // of 8 pixels to the next cell.
                    const bool set = font8x8[code * 8 + j] & (0x80 >> k);
                    ASSERT_EQ(pixel(16 + 8 * cell + k, 8 + j), set ? 5 : 0) << "code " << code << " row " << j << " bit " << k;
                }
        ASSERT_EQ(pixel(32, 8), 0);
    }
}

TEST_F(ModuleInfo, TallGlyphsHaveDoubleRowsAndAGap) {
    // Each font row j fills the two screen rows 8 + 2 * j and 9 + 2 * j, and cells are 10 pixels
    // apart, so the second glyph starts at x 26.
    for (int code : {0x41, 0x84, 0xDB}) {
        fill_frame(0);
        const char text[] = {char(code), char(code), 0};
        draw_text_tall(16, 8, 5, text);
        for (int cell = 0; cell < 2; ++cell)
            for (int j = 0; j < 8; ++j)
                for (int k = 0; k < 8; ++k) {
                    const int expected = (font8x8[code * 8 + j] & (0x80 >> k)) ? 5 : 0;
                    ASSERT_EQ(pixel(16 + 10 * cell + k, 8 + 2 * j), expected) << code;
                    ASSERT_EQ(pixel(16 + 10 * cell + k, 9 + 2 * j), expected) << code;
                }
        // Columns 24 and 25 are the gap after the first glyph. Even the full block must leave them
        // empty over all 16 rows.
        for (int y = 8; y < 24; ++y) {
            EXPECT_EQ(pixel(24, y), 0);
            EXPECT_EQ(pixel(25, y), 0);
        }
    }
}

TEST_F(ModuleInfo, TextEndsAfter256Characters) {
    const std::string long_text(300, BLOCK);
    // The 256th character lands at x 0, the 257th would follow it.
    fill_frame(0);
    // Character number 256 has index 255 and starts at -2040 + 2040 = 0, so it covers x 0 to 7.
    // Everything before it lies left of the screen, so the drawing must cope with a negative x.
    draw_text(-255 * 8, 0, 5, long_text.c_str());
    EXPECT_EQ(pixel(7, 0), 5);
    EXPECT_EQ(pixel(8, 0), 0);
    fill_frame(0);
    draw_text_tall(-255 * 10, 0, 5, long_text.c_str());
    EXPECT_EQ(pixel(7, 0), 5);
    // In tall text the next character would start at x 10; columns 8 and 9 are gap and would prove
    // nothing.
    EXPECT_EQ(pixel(10, 0), 0);
}

TEST_F(ModuleInfo, BlankGlyphsAndTheEnd) {
    fill_frame(0);
    // Codes FFh and 20h have no pixels set in the font, and the empty string draws none either, so
    // colour 5 may not appear anywhere in the frame.
    draw_text(0, 0, 5, "\xFF\x20\xFF");
    draw_text(0, 8, 5, "");
    EXPECT_EQ(std::count(vga::frame().begin(), vga::frame().end(), 5), 0);
}

// ---- colours ----

TEST_F(ModuleInfo, DarkestAndBrightestWithTiesToTheLowestIndex) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> sums;  // entry, grey level; others at 30
        int grey_rest;
        int16_t dark, bright;
    };
    // In the first case entries 3 and 7 share the darkest level and 10 and 12 the brightest, so 3
    // and 10 win. When all are black every entry ties, and both searches give entry 0.
    const Case cases[] = {
        {"ties", {{3, 2}, {7, 2}, {10, 60}, {12, 60}}, 30, 3, 10},
        {"extremes at the ends", {{0, 0}, {255, 63}}, 30, 0, 255},
        {"all black", {}, 0, 0, 0},
    };
    use_module(mod_header("A", {}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill_frame(MARKER);
        // The whole palette is rewritten for each case, which also removes the black and white
        // entries from SetUp; the listed entries then replace the common level.
        for (auto& entry : main_palette.rgb) entry[0] = entry[1] = entry[2] = uint8_t(c.grey_rest);
        for (auto [entry, level] : c.sums) main_palette.rgb[entry][0] = main_palette.rgb[entry][1] = main_palette.rgb[entry][2] = uint8_t(level);
        show_module_info();
        // Both probes sit on the title's underline, whose bright row starts at (25, 28) and whose
        // dark row starts one pixel right and down. It is drawn for any title length, so it shows
        // the chosen colours directly.
        EXPECT_EQ(pixel(25, 28), c.bright);
        EXPECT_EQ(pixel(26, 29), c.dark);
    }
}

// ---- the title ----

TEST_F(ModuleInfo, UnderlineFollowsTheTitleLength) {
    struct Case {
        std::string title;
        int last_bright;  // row 28 from x 25; row 29 one further right
    };
    // The last bright x is 34 + 10 * length: the line is one tall cell longer than the title.
    // HELLO gives 34 + 50 = 84, and an empty title still gets 10 pixels, from 25 to 34.
    for (const Case& c : {Case{"", 34}, Case{"HELLO", 84}, Case{std::string(20, 'T'), 234}}) {
        SCOPED_TRACE("title length " + std::to_string(c.title.size()));
        fill_frame(MARKER);
        use_module(mod_header(c.title, {}));
        show_module_info();
        // The scan covers x on both sides of the line, so a line that starts early or runs on
        // fails as well as one that is too short.
        for (int x = 0; x < 300; ++x) {
            ASSERT_EQ(pixel(x, 28), x >= 25 && x <= c.last_bright ? BRIGHT : MARKER) << x;
            ASSERT_EQ(pixel(x, 29), x >= 26 && x <= c.last_bright + 1 ? DARK : MARKER) << x;
        }
    }
}

TEST_F(ModuleInfo, TitleIsTallRaisedText) {
    use_module(mod_header(std::string(1, BLOCK), {}));
    show_module_info();
    // One tall block at (30, 10) covers x 30 to 37 and y 10 to 25. It must be wholly bright, so
    // the bright copy has to be drawn after the shadows that overlap it.
    for (int y = 10; y < 26; ++y)
        for (int x = 30; x < 38; ++x) ASSERT_EQ(pixel(x, y), BRIGHT) << x << "," << y;
    EXPECT_EQ(pixel(38, 11), DARK);  // right and down
    EXPECT_EQ(pixel(30, 26), DARK);  // down
    EXPECT_EQ(pixel(38, 26), DARK);
    EXPECT_EQ(pixel(38, 10), DARK);  // right
    // The shadow is one pixel wide and falls only to the right and down, so x 29 and x 39 keep the
    // marker.
    EXPECT_EQ(pixel(29, 10), MARKER);
    EXPECT_EQ(pixel(39, 10), MARKER);
}

// ---- sample names ----

// Sample i is named with (i mod 3) + 1 blocks, so each row shows its own record.
std::vector<std::string> block_names() {
    std::vector<std::string> names;
    for (int i = 0; i < 31; ++i) names.push_back(std::string(size_t(i % 3 + 1), BLOCK));
    return names;
}

TEST_F(ModuleInfo, SampleNamesInTheirEditionsPlaces) {
    use_module(mod_header("T", block_names()));
    show_module_info();
    // The max edition has one column with rows 12 apart, the last at 35 + 360 = 395. The standard
    // edition has two columns with rows 10 apart: sample 15 stands at (0, 185), and sample 16
    // starts again at (160, 35).
    for (int i = 0; i < 31; ++i) {
        if constexpr (edition::IS_MAX) {
            expect_blocks_at(20, 35 + 12 * i, i % 3 + 1);
        } else {
            expect_blocks_at(i < 16 ? 0 : 160, 35 + 10 * (i % 16), i % 3 + 1);
        }
    }
}

TEST_F(ModuleInfo, Mode13hShowsTheFirst21Names) {
    if constexpr (!edition::IS_MAX) GTEST_SKIP() << "max edition only";
    // SetUp has already set the default graphics mode, so the mode is set again here and the frame
    // refilled with markers before anything is drawn.
    graphics_mode = MODE_13H;
    set_video_mode(MODE_13H);
    fill_frame(MARKER);
    use_module(mod_header("T", block_names()));
    show_module_info();
    // Rows 8 apart: each name's bright top row and its right shadow below it.
    for (int i = 0; i < 21; ++i) {
        // The last name starts at 32 + 160 = 192 and fills rows 192 to 199, the end of the 200-row
        // screen, so a 22nd would not fit.
        const int y = 32 + 8 * i, blocks = i % 3 + 1;
        for (int dx = 0; dx < 8 * blocks; ++dx) ASSERT_EQ(pixel(20 + dx, y), BRIGHT) << i;
        // The shadow is probed on the second row, because the first can hold the downward shadow
        // of a longer name above: sample 3 has one block, sample 2 has three.
        EXPECT_EQ(pixel(20 + 8 * blocks, y + 1), DARK) << i;
        EXPECT_EQ(pixel(21 + 8 * blocks, y + 1), MARKER) << i;
    }
}

TEST_F(ModuleInfo, MissingFileDrawsNothing) {
    std::strcpy(play_settings.module_name, "NONE.MOD");
    show_module_info();
    // Not even the underline appears, which an empty title would still have drawn.
    EXPECT_EQ(std::count(vga::frame().begin(), vga::frame().end(), MARKER), long(vga::frame().size()));
}

// Bytes past the end are FFh: they count for the title's length but draw blank.
TEST_F(ModuleInfo, ShortFileReadsAsFFh) {
    struct Case {
        Bytes file;
        int last_bright;
    };
    // The first title counts as 20 characters, so its line ends at 34 + 200 = 234. The second has
    // its NUL at byte 5, and the FFh bytes that follow from byte 10 no longer matter: 34 + 50 =
    // 84.
    const Case cases[] = {
        {{'A', 'B', 'C'}, 234},                              // "ABC" and 17 FFh
        {{'H', 'E', 'L', 'L', 'O', 0, 0, 0, 0, 0}, 84},      // its own NUL ends it
    };
    for (const Case& c : cases) {
        fill_frame(MARKER);
        use_module(c.file);
        show_module_info();
        EXPECT_EQ(pixel(c.last_bright, 28), BRIGHT);
        EXPECT_EQ(pixel(c.last_bright + 1, 28), MARKER);
        // Every name is FFh throughout: nothing below the underline changes.
        const int H = vga::geometry().height;
        long changed = 0;
        // The count starts at row 30 because the underline takes rows 28 and 29.
        for (int y = 30; y < H; ++y)
            for (int x = 0; x < width(); ++x) changed += pixel(x, y) != MARKER;
        EXPECT_EQ(changed, 0);
    }
}

// ---- the standard edition's text mode ----

class ModuleInfoText : public ModuleInfo {
protected:
    void SetUp() override {
        ModuleInfo::SetUp();
        con_textmode(C4350);
        // The dot with attribute 4Eh differs in both character and colour from what the tests
        // expect to be written, so untouched cells can be told apart.
        for (int row = 0; row < 50; ++row)
            for (int col = 0; col < 80; ++col) vga::cell(col, row) = vga::Cell{'.', 0x4E};
        // Background 1 is the high digit of the attributes 17h and 12h that the tests expect.
        con_textbackground(1);
    }
    // Console positions from 1, as the routine uses them.
    static std::string text_at(int x, int y, int length) {
        std::string s;
        for (int i = 0; i < length; ++i) s += char(vga::cell(x - 1 + i, y - 1).ch);
        return s;
    }
    static uint8_t attr_at(int x, int y) { return vga::cell(x - 1, y - 1).attr; }
    // Both character and attribute must match, so a cell that was only recoloured counts as
    // written.
    static bool untouched(int x, int y) { return vga::cell(x - 1, y - 1).ch == '.' && attr_at(x, y) == 0x4E; }
};

TEST_F(ModuleInfoText, TitleLineAndNonEmptyNames) {
    if constexpr (edition::IS_MAX) GTEST_SKIP() << "standard edition only";
    // Names go to row 10 + index, and an empty one keeps its row free: KICK is on row 10, SNARE
    // with index 3 on row 13.
    use_module(mod_header("SONG", {"KICK", "", "", "SNARE"}));
    show_module_info_text();
    EXPECT_EQ(text_at(22, 7, 4), "SONG");
    EXPECT_EQ(attr_at(22, 7), 0x17);
    EXPECT_TRUE(untouched(21, 7));
    // The line is two characters longer than the title and starts one column before it: 4 + 2 = 6
    // cells, columns 21 to 26.
    EXPECT_EQ(text_at(21, 8, 6), std::string(6, '\xC4'));
    EXPECT_EQ(attr_at(26, 8), 0x17);
    EXPECT_TRUE(untouched(27, 8));
    EXPECT_TRUE(untouched(20, 8));
    EXPECT_EQ(text_at(21, 10, 4), "KICK");
    EXPECT_EQ(attr_at(21, 10), 0x12);
    EXPECT_TRUE(untouched(21, 11));
    EXPECT_TRUE(untouched(21, 12));
    EXPECT_EQ(text_at(21, 13, 5), "SNARE");
    for (int row = 14; row <= 50; ++row) EXPECT_TRUE(untouched(21, row)) << row;
    EXPECT_FALSE(vga::cursor_visible());
}

TEST_F(ModuleInfoText, ShortFileFillsEveryRowWithFFh) {
    if constexpr (edition::IS_MAX) GTEST_SKIP() << "standard edition only";
    use_module({'A', 'B', 'C'});
    show_module_info_text();
    EXPECT_EQ(text_at(22, 7, 20), "ABC" + std::string(17, '\xFF'));
    EXPECT_EQ(text_at(21, 8, 22), std::string(22, '\xC4'));
    EXPECT_TRUE(untouched(43, 8));
    // FFh does not end a name, so all 31 names count as 22 characters and fill rows 10 to 40,
    // columns 21 to 42.
    for (int row = 10; row <= 40; ++row) {
        EXPECT_EQ(text_at(21, row, 22), std::string(22, '\xFF')) << row;
        EXPECT_TRUE(untouched(43, row)) << row;
    }
    EXPECT_TRUE(untouched(21, 41));
}

// ---- modules of other formats ----

// An XM, S3M or IT module shows what a MOD of the same title and names shows, pixel for
// pixel and cell for cell: the host hands the engine's names over as a MOD header. A name
// the DOS program played reads its file's own bytes, whatever format they are.
class ModuleInfoOfFormats : public ModuleInfoText {
protected:
    struct Shown {
        std::vector<uint8_t> frame;
        std::string text;   // rows 7 to 12 of the text-mode variant, columns 21 to 48
    };
    void SetUp() override {
        ModuleInfoText::SetUp();
        pc::settings().formats = pc::Formats::all;
    }
    Shown show(const std::string& file_name, const Bytes& file) {
        folder.write(file_name, file);
        std::strcpy(play_settings.module_name, file_name.c_str());
        Shown shown;
        set_video_mode(graphics_video_mode());
        fill_frame(MARKER);
        show_module_info();
        shown.frame.assign(vga::frame().begin(), vga::frame().end());
        if constexpr (edition::IS_STANDARD) {
            con_textmode(C4350);
            show_module_info_text();
            for (int row = 7; row <= 12; ++row) shown.text += text_at(21, row, 28) + "\n";
        }
        return shown;
    }
};

TEST_F(ModuleInfoOfFormats, TitleAndInstrumentNamesAsAModHeaderShowsThem) {
    tracker_fixture::Song song = tracker_fixture::chord_song("a title of twenty-six chars");
    song.instruments[1].name = "an instrument name of twenty-six";
    const Bytes mod = mod_header("a title of twenty-si", {"square lead", "an instrument name of ", "third voice"});
    const Shown expected = show("SAME.MOD", mod);
    ASSERT_NE(std::count(expected.frame.begin(), expected.frame.end(), uint8_t(BRIGHT)), 0);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"SONG.XM", tracker_fixture::build_xm(song)},
        {"SONG.S3M", tracker_fixture::build_s3m(song)},
        {"SONG.IT", tracker_fixture::build_it(song)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shown shown = show(c.name, c.file);
        EXPECT_TRUE(shown.frame == expected.frame);
        EXPECT_EQ(shown.text, expected.text);
        if constexpr (edition::IS_STANDARD) EXPECT_EQ(text_at(22, 7, 20), "a title of twenty-si");
    }
}

TEST_F(ModuleInfoOfFormats, NamesInCodePage437) {
    if constexpr (edition::IS_MAX) GTEST_SKIP() << "standard edition only";
    tracker_fixture::Song song = tracker_fixture::chord_song("M\x84" "dchen");  // a-umlaut in code page 437
    song.instruments[0].name = "Stra\xE1" "e";                                  // sharp s
    show("SONG.IT", tracker_fixture::build_it(song));
    EXPECT_EQ(text_at(22, 7, 7), "M\x84" "dchen");
    EXPECT_EQ(text_at(21, 10, 6), "Stra\xE1" "e");
}

TEST_F(ModuleInfoOfFormats, NamesTheDosProgramPlayedReadTheFileItself) {
    const Bytes xm = tracker_fixture::build_xm(tracker_fixture::chord_song("chords"));
    const Shown as_mod = show("XM.MOD", xm);
    const Shown as_header = show("RAW.MOD", Bytes(xm.begin(), xm.begin() + 950));
    EXPECT_TRUE(as_mod.frame == as_header.frame);
    if constexpr (edition::IS_STANDARD) EXPECT_EQ(text_at(22, 7, 20), "Extended Module: cho");
}

// With QVEL_FORMATS=dos the host gives no header: the information, were it asked for,
// reads the file's bytes as the DOS program would.
TEST_F(ModuleInfoOfFormats, WithTheDosFormatsTheFileItself) {
    pc::settings().formats = pc::Formats::dos;
    const Bytes xm = tracker_fixture::build_xm(tracker_fixture::chord_song("chords"));
    const Shown shown = show("SONG.XM", xm);
    const Shown raw = show("RAW.MOD", Bytes(xm.begin(), xm.begin() + 950));
    EXPECT_TRUE(shown.frame == raw.frame);
}

}  // namespace
