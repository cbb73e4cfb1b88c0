// The configuration file: video mode (max edition), colours, masks up to the "-" line and
// the command templates, read line by line with the reader's 79-character limit.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "control/config_file.h"
#include "gfx/video.h"
#include "edition.h"
#include "platform/bios/conio.h"
#include "platform/machine/machine.h"
#include "platform/player/player_engine.h"
#include "platform/hardware/vga.h"
#include "support/program_fixture.h"

namespace {

// The max edition's file opens with the video-mode line; the standard edition has none.
std::string mode_line() { return edition::IS_MAX ? "13\n" : ""; }
const std::string COLOURS = "0\n2\n4\n15\n1\n15\n";
const std::string UNUSUAL_COLOURS = "1\n7\n3\n0\n1\n14\n";  // none at its initial value

std::string numbered_lines(const char* stem, int count, int first = 1) {
    std::string text;
    for (int i = first; i < first + count; ++i) text += stem + std::to_string(i) + "\n";
    return text;
}

class ConfigFile : public test_support::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        std::strcpy(current_path, "c:\\");
    }
    void read(const std::string& body) {
        folder.write(edition::THIS.config_file, body);
        read_config_file();
    }
    static std::string mask(int i) { return file_masks[i].pattern; }
    static std::string line(int slot) { return command_templates[slot].line; }
    static int filled_templates() {
        int filled = 0;
        for (int slot = 1; slot < TEMPLATE_SLOTS; ++slot) filled += command_templates[slot].line[0] != 0;
        return filled;
    }
    static bool slot_is_empty(int slot) {
        for (char c : command_templates[slot].line)
            if (c != 0) return false;
        return true;
    }
};

TEST_F(ConfigFile, VideoModeIsTwoDigitsConvertedWithoutRejection) {
    if constexpr (!edition::IS_MAX) GTEST_SKIP() << "the standard edition has no video-mode line";
    struct Case {
        const char* first_line;
        uint16_t mode;
    };
    const Case cases[] = {
        {"6a\n", 0x6A}, {"6A\n", 0x6A}, {"13\n", 0x13},  {"2E\n", 0x2E},       {"5f graphics\n", 0x5F},
        {"3\n", 0x3A},   // the line end counts as the second digit: 10
        {"G0\n", 0x100}, {" 1\n", 0x201}, {"zz\n", 35 * 16 + 35},
    };
    for (const Case& c : cases) {
        read(std::string(c.first_line) + COLOURS + "-\n");
        EXPECT_EQ(graphics_mode, c.mode) << c.first_line;
        EXPECT_EQ(browser_colours.normal_foreground, 2) << c.first_line;  // the colours follow the mode line
    }
}

// The graphics are drawn in the mode the file names, 00 included; only a run that read no
// video-mode line (direct play, or an empty file) draws in the 640x480x256 default. Bit 7
// of a BIOS mode keeps the memory: 93 is 13h, 83 text mode 3.
TEST_F(ConfigFile, GraphicsAreDrawnInTheModeTheFileNames) {
    if constexpr (!edition::IS_MAX) GTEST_SKIP() << "the standard edition always draws in 13h";
    struct Case {
        bool file;
        std::string body;
        uint16_t shown;
    };
    const Case cases[] = {
        {false, "", 0x101}, {true, "", 0x101},      {true, "00\n" + COLOURS + "-\n", 0},
        {true, "13\n" + COLOURS + "-\n", 0x13}, {true, "2E\n" + COLOURS + "-\n", 0x2E},
        {true, "93\n" + COLOURS + "-\n", 0x13}, {true, "83\n" + COLOURS + "-\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? "file: " + c.body.substr(0, 2) : "no file");
        if (c.file) read(c.body);
        set_video_mode(graphics_video_mode());
        EXPECT_EQ(vga::mode(), c.shown);
    }
}

TEST_F(ConfigFile, ColourLinesReadAsDecimalLowSixteenBits) {
    struct Case {
        const char* text;
        int16_t value;
    };
    const Case cases[] = {
        {"  14", 14}, {"-1", -1}, {"x", 0}, {"", 0}, {"7 light grey", 7}, {"+3", 3}, {"70000", 4464}, {"143", 143},
    };
    for (const Case& c : cases) {
        std::string colours;
        for (int i = 0; i < 6; ++i) colours += std::string(c.text) + "\n";
        read(mode_line() + colours + "-\n");
        const BrowserColours& b = browser_colours;
        for (int16_t v : {b.normal_background, b.normal_foreground, b.marked_background, b.marked_foreground,
                          b.directory_background, b.directory_foreground})
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
}

TEST_F(ConfigFile, ColoursInFileOrderAndTheConsoleTakesTheNormalPair) {
    read(mode_line() + "3\n14\n5\n12\n6\n11\n-\n");
    EXPECT_EQ(browser_colours.normal_background, 3);
    EXPECT_EQ(browser_colours.normal_foreground, 14);
    EXPECT_EQ(browser_colours.marked_background, 5);
    EXPECT_EQ(browser_colours.marked_foreground, 12);
    EXPECT_EQ(browser_colours.directory_background, 6);
    EXPECT_EQ(browser_colours.directory_foreground, 11);
    con_gotoxy(1, 1);
    con_putch('x');
    EXPECT_EQ(vga::cell(0, 0).attr, 0x3E);
}

TEST_F(ConfigFile, MasksUpToTheDashLineThenTemplates) {
    struct Case {
        const char* name;
        std::string after_colours;
        int masks;
        int templates;
    };
    const Case cases[] = {
        {"dash right after the colours", "-\nq-vel % 4000 6\n", 0, 1},
        {"dash with more text", "*.MOD\n-- masks end here\ncopy % a:\\\n", 1, 1},
        {"no dash line", "*.MOD\n*.NST\n*.BMP\n", 3, 0},
        {"empty and blank masks stay", "\n *.MOD\n-\n", 2, 0},
    };
    for (const Case& c : cases) {
        read(mode_line() + COLOURS + c.after_colours);
        EXPECT_EQ(mask_count, c.masks) << c.name;
        int filled = 0;
        for (int slot = 1; slot < TEMPLATE_SLOTS; ++slot) filled += slot_is_empty(slot) ? 0 : 1;
        EXPECT_EQ(filled, c.templates) << c.name;
    }
    read(mode_line() + COLOURS + "\n *.MOD\n-\n");
    EXPECT_EQ(mask(0), "");
    EXPECT_EQ(mask(1), " *.MOD");
}

TEST_F(ConfigFile, FiftyMasksFillTheTableAndTheNextLineIsTemplateOne) {
    read(mode_line() + COLOURS + numbered_lines("*.M", 51) + "-\n");
    EXPECT_EQ(mask_count, 50);
    EXPECT_EQ(mask(0), "*.M1");
    EXPECT_EQ(mask(49), "*.M50");
    EXPECT_EQ(line(1), "*.M51\n");
    EXPECT_EQ(line(2), "-\n");
}

// A mask line that does not fit is refused alone, whatever follows it: another mask, the
// "-" line, or a line longer than the reader's limit.
TEST_F(ConfigFile, AMaskLongerThanItsSlotIsRefusedWhole) {
    const std::string fifteen = "ABCDEFGH.MOD***";
    const std::string sixteen = "ABCDEFGH.MOD****";
    struct Case {
        std::string refused;  // the line after *.MOD and the fifteen-character mask
        std::string next;     // the line after it
        int masks;            // stored in all
    };
    const Case cases[] = {
        {sixteen, "*.NST", 4},
        {sixteen, "-", 2},
        {"THIS_IS_TOO_LONG.MOD", "-", 2},
        {std::string(78, 'L'), "-", 2},  // the longest line the reader takes whole
        {std::string(79, 'L'), "-", 2},  // its line end comes as a line of its own
        {std::string(85, 'L'), "*.NST", 4},  // split by the reader at 79
        {std::string(200, 'L'), "-", 2},
        {sixteen, std::string(85, 'L'), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused.substr(0, 20) + " then " + c.next.substr(0, 20));
        read(mode_line() + COLOURS + "*.MOD\n" + fifteen + "\n" + c.refused + "\n" + c.next + "\n*.NST\n-\necho T1 %\n");
        EXPECT_EQ(mask_count, c.masks);
        EXPECT_EQ(mask(0), "*.MOD");
        EXPECT_EQ(mask(1), fifteen);
        for (int i = 2; i < mask_count; ++i) EXPECT_EQ(mask(i), "*.NST");
        EXPECT_EQ(line(1), c.next == "-" ? "*.NST\n" : "echo T1 %\n");
    }
}

TEST_F(ConfigFile, TemplatesAreKeptWithTheirLineEnds) {
    read(mode_line() + COLOURS + "*.MOD\n-\nq-vel % 4000 6 /S100C\ncopy % a:\\\nlast without end");
    EXPECT_EQ(line(1), "q-vel % 4000 6 /S100C\n");
    EXPECT_EQ(line(2), "copy % a:\\\n");
    EXPECT_EQ(line(3), "last without end");
    for (int slot = 4; slot < TEMPLATE_SLOTS; ++slot) EXPECT_TRUE(slot_is_empty(slot)) << slot;
    EXPECT_STREQ(current_path, "c:\\");  // slot 0 is the browser's path, not a template
}

TEST_F(ConfigFile, ALongTemplateLineIsSplitAtSeventyNineCharacters) {
    std::string hundred(100, 'x');
    hundred[0] = 'a';
    hundred[78] = 'b';
    hundred[79] = 'c';
    read(mode_line() + COLOURS + "-\nfirst\n" + hundred + "\n");
    EXPECT_EQ(line(2), hundred.substr(0, 79));
    EXPECT_EQ(line(3), hundred.substr(79) + "\n");
    EXPECT_EQ(line(3).size(), 22u);
}

TEST_F(ConfigFile, TenTemplatesAtMost) {
    read(mode_line() + COLOURS + "-\n" + numbered_lines("t", 12));
    EXPECT_EQ(line(1), "t1\n");
    EXPECT_EQ(line(10), "t10\n");
}

TEST_F(ConfigFile, CarriageReturnsAreDroppedAndCtrlZEndsTheFile) {
    std::string body = mode_line() + COLOURS + "*.MOD\n-\nq-vel % 4000 6\n\x1A" + "copy % a:\\\n";
    std::string crlf;
    for (char c : body) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    read(crlf);
    EXPECT_EQ(mask_count, 1);
    EXPECT_EQ(mask(0), "*.MOD");
    EXPECT_EQ(line(1), "q-vel % 4000 6\n");
    EXPECT_TRUE(slot_is_empty(2));
}

// A file that ends early keeps the initial values for every line it lacks.
TEST_F(ConfigFile, AShortFileKeepsTheInitialValues) {
    read(mode_line() + "5\n9\n");
    EXPECT_EQ(browser_colours.normal_background, 5);
    EXPECT_EQ(browser_colours.normal_foreground, 9);
    EXPECT_EQ(browser_colours.marked_background, 4);
    EXPECT_EQ(browser_colours.marked_foreground, 15);
    EXPECT_EQ(browser_colours.directory_background, 1);
    EXPECT_EQ(browser_colours.directory_foreground, 15);
    EXPECT_EQ(mask_count, 0);

    read("");
    EXPECT_EQ(graphics_mode, 0);
    EXPECT_EQ(browser_colours.normal_background, 0);
    EXPECT_EQ(browser_colours.normal_foreground, 2);
    EXPECT_EQ(mask_count, 0);
    EXPECT_TRUE(slot_is_empty(1));
}

TEST_F(ConfigFile, AMissingFileEndsTheProgramWithItsMessage) {
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        read_config_file();
    } catch (const pc::ProgramEnd& end) {
        status = end.status;
    }
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, edition::IS_MAX ? "\nERROR: Can't find Q-VELMAX.INI\n" : "\nERROR: Can't find Q-VEL.INI\n");
}

TEST_F(ConfigFile, TheNameIsFoundWhateverItsCase) {
    std::string upper = edition::IS_MAX ? "Q-VELMAX.INI" : "Q-VEL.INI";
    folder.write(upper, mode_line() + "6\n-\n");
    read_config_file();
    EXPECT_EQ(browser_colours.normal_background, 6);
}

// ---- hard files ----

TEST_F(ConfigFile, OnlyColourLines) {
    read(mode_line() + UNUSUAL_COLOURS);
    const BrowserColours& c = browser_colours;
    EXPECT_EQ(c.normal_background, 1);
    EXPECT_EQ(c.normal_foreground, 7);
    EXPECT_EQ(c.marked_background, 3);
    EXPECT_EQ(c.marked_foreground, 0);
    EXPECT_EQ(c.directory_background, 1);
    EXPECT_EQ(c.directory_foreground, 14);
    EXPECT_EQ(mask_count, 0);
    EXPECT_EQ(filled_templates(), 0);
    if constexpr (edition::IS_MAX) EXPECT_EQ(graphics_mode, 0x13);
}

// 50 masks fill the table; the next ten lines are the templates, whatever they hold.
TEST_F(ConfigFile, SixtyMasksAndFifteenTemplates) {
    read(mode_line() + UNUSUAL_COLOURS + numbered_lines("*.M", 60, 1) + "-\n" + numbered_lines("q-vel % 4000 6 /S", 15, 1));
    EXPECT_EQ(mask_count, 50);
    EXPECT_EQ(mask(49), "*.M50");
    for (int slot = 1; slot < TEMPLATE_SLOTS; ++slot) EXPECT_EQ(line(slot), "*.M" + std::to_string(50 + slot) + "\n");
}

// Lines of 500 characters are read 79 at a time (the max edition's first line 149).
TEST_F(ConfigFile, LinesOfFiveHundredCharacters) {
    const std::string long_mask(500, 'M');
    std::string long_template(500, 't');
    long_template.replace(0, 6, "copy %");
    read(mode_line() + UNUSUAL_COLOURS + "*.MOD\n" + long_mask + "\n*.NST\n-\n" + long_template + "\nlast\n");
    EXPECT_EQ(mask_count, 2);  // the long mask is refused whole
    EXPECT_EQ(mask(0), "*.MOD");
    EXPECT_EQ(mask(1), "*.NST");
    for (int slot = 1; slot <= 6; ++slot) EXPECT_EQ(line(slot), long_template.substr(size_t(slot - 1) * 79, 79)) << slot;
    EXPECT_EQ(line(7), long_template.substr(6 * 79) + "\n");
    EXPECT_EQ(line(8), "last\n");
    EXPECT_EQ(filled_templates(), 8);

    if constexpr (edition::IS_MAX) {
        // The rest of a long first line becomes the colour lines.
        read("13" + std::string(148, 'x') + std::string(4 * 79, ' ') + "9\n" + "5\n-\n");
        EXPECT_EQ(graphics_mode, 0x13);
        EXPECT_EQ(browser_colours.normal_background, 0);
        EXPECT_EQ(browser_colours.directory_background, 9);
        EXPECT_EQ(browser_colours.directory_foreground, 5);
    }
}

// A Ctrl-Z ends the file wherever it stands, in the middle of a line too.
TEST_F(ConfigFile, CtrlZInTheMiddleOfALine) {
    struct Case {
        const char* what;
        std::string after_mode;
        int masks;
        std::string last_mask;
        std::string template_1;
        int16_t directory_foreground;
    };
    const Case cases[] = {
        {"in a colour line", "1\n7\n3\n0\n1\n1\x1A" "4\n*.MOD\n-\nq-vel % 4000 6\n", 0, "", "", 1},
        {"in a mask", UNUSUAL_COLOURS + "*.MOD\n*.N\x1AST\n-\nq-vel % 4000 6\n", 2, "*.N", "", 14},
        {"in a template", UNUSUAL_COLOURS + "*.MOD\n-\nq-vel % 40\x1A" "00 6\ncopy % a:\\\n", 1, "*.MOD", "q-vel % 40", 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        read(mode_line() + c.after_mode);
        EXPECT_EQ(browser_colours.directory_foreground, c.directory_foreground);
        EXPECT_EQ(mask_count, c.masks);
        if (c.masks > 0) EXPECT_EQ(mask(c.masks - 1), c.last_mask);
        EXPECT_EQ(line(1), c.template_1);
        EXPECT_EQ(filled_templates(), c.template_1.empty() ? 0 : 1);
    }
}

// The shipped file lists every format the engine plays by its DOS extension (the first
// three letters of a longer one, as the alias shows it), MOD and NST first as on DOS and
// pictures last, and still ends its masks with the "-" line. PPM is left out: it is the
// Portable Pixmap picture's extension too.
TEST_F(ConfigFile, TheShippedFileListsEveryFormatOfTheEngine) {
    std::ifstream in(std::string(QVEL_DIST) + "/" + edition::THIS.config_file, std::ios::binary);
    ASSERT_TRUE(in) << "the build puts " << edition::THIS.config_file << " into " QVEL_DIST;
    read(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    ASSERT_LT(mask_count, MASK_SLOTS);
    EXPECT_EQ(line(1).rfind(std::string(edition::THIS.program_name) + " % ", 0), 0u) << line(1);
    std::set<std::string> masks;
    for (int i = 0; i < mask_count; ++i) EXPECT_TRUE(masks.insert(mask(i)).second) << mask(i) << " twice";
    const std::vector<std::string> engine = player_engine::extensions();
    ASSERT_FALSE(engine.empty());
    std::set<std::string> formats{"*.BMP"};
    for (const std::string& extension : engine) {
        std::string dos = extension.substr(0, 3);
        for (char& c : dos) c = char(std::toupper(uint8_t(c)));
        if (dos == "PPM") continue;
        EXPECT_EQ(masks.count("*." + dos), 1u) << extension;
        formats.insert("*." + dos);
    }
    EXPECT_TRUE(masks == formats);
    EXPECT_EQ(mask(0), "*.MOD");
    EXPECT_EQ(mask(1), "*.NST");
    EXPECT_EQ(mask(mask_count - 1), "*.BMP");
}

}  // namespace
