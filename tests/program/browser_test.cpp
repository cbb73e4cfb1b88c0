// The browser screen: entries in columns with their colours, the cursor rules of the arrow
// keys, marks, the blink on a marked entry, the mouse, drive letters, F1 and the empty list.
// Keys and mouse come from input scripts carried out in virtual time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "control/start_up.h"
#include "edition.h"
#include "mouse/mouse.h"
#include "platform/dos/dos_fs.h"
#include "platform/machine/machine.h"
#include "platform/bios/conio.h"
#include "platform/hardware/vga.h"
#include "support/browser_fixture.h"

namespace {

constexpr uint8_t FILE_ATTR = 0x02, MARKED_ATTR = 0x4F, DIRECTORY_ATTR = 0x1E, BLANK_ATTR = 0x02;

class Browser : public test_support::BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        browser_colours = BrowserColours{0, 2, 4, 15, 1, 14};
        std::strcpy(type_command, "type c:\\");
        std::strcat(type_command, edition::THIS.config_file);
    }
    // Directories DIR00.., then files F000.MOD..: the list shows them in that order.
    void populate(int directories, int files) {
        char name[16];
        for (int i = 0; i < directories; ++i) {
            std::snprintf(name, sizeof name, "DIR%02d", i);
            folder.make_folder(name);
        }
        for (int i = 0; i < files; ++i) {
            std::snprintf(name, sizeof name, "F%03d.MOD", i);
            folder.write(name, "x");
        }
    }
    static const vga::Cell& cell_of(int entry) { return vga::cell(entry / 50 * 13, entry % 50); }
    static uint8_t attr_of(int entry) { return cell_of(entry).attr; }
    static std::string text_at(int column, int row, int length) {
        std::string text;
        for (int i = 0; i < length; ++i) text += char(vga::cell(column + i, row).ch);
        return text;
    }
    static std::string screen_text() {
        std::string text;
        for (int row = 0; row < vga::text_rows(); ++row) text += text_at(0, row, vga::text_columns());
        return text;
    }
    // The attribute of a cell in a frame file saved by the script.
    static uint8_t frame_attr(const std::string& path, int column, int row) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = 8 + 8 + 768 + (size_t(row) * 80 + size_t(column)) * 2 + 1;
        return at < bytes.size() ? uint8_t(bytes[at]) : 0;
    }
};

TEST_F(Browser, EntriesInColumnsOfFiftyWithTheirColoursAndTheCursorOnTheFirst) {
    populate(2, 58);
    open();
    EXPECT_EQ(vga::text_rows(), 50);
    EXPECT_TRUE(vga::user_font_loaded());
    EXPECT_FALSE(vga::cursor_visible());
    EXPECT_EQ(text_at(0, 0, 6), "DIR00 ");
    EXPECT_EQ(attr_of(0), MARKED_ATTR);  // the cursor
    EXPECT_EQ(text_at(0, 1, 5), "DIR01");
    EXPECT_EQ(attr_of(1), DIRECTORY_ATTR);
    EXPECT_EQ(text_at(0, 2, 8), "F000.MOD");
    EXPECT_EQ(attr_of(2), FILE_ATTR);
    EXPECT_EQ(text_at(13, 0, 8), "F048.MOD");  // entry 50 heads the second column
    EXPECT_EQ(attr_of(50), FILE_ATTR);
    EXPECT_EQ(text_at(13, 9, 8), "F057.MOD");
    EXPECT_EQ(text_at(13, 10, 8), "        ");
    EXPECT_EQ(vga::cell(8, 2).attr, BLANK_ATTR);  // the rest of a column is the cleared screen
    EXPECT_EQ(vga::cell(26, 0).ch, ' ');
}

TEST_F(Browser, ArrowKeysStayInsideTheListAndNeverWrapToTheNextColumn) {
    populate(0, 60);
    struct Case {
        const char* keys;
        int column, row;
    };
    const Case cases[] = {
        {"key up", 0, 0},
        {"key left", 0, 0},
        {"key down; key down", 0, 2},
        {"key down; key up", 0, 0},
        {"key right", 1, 0},
        {"key right; key right", 1, 0},               // no third column
        {"key right; key down; key down", 1, 2},
        {"key right; key left", 0, 0},
        {"key down; key down; key right", 1, 2},
        {"type 0000000000; key right", 1, 0},          // digits without templates do nothing
    };
    for (const Case& c : cases) {
        open();
        run(c.keys);
        EXPECT_EQ(cursor_column, c.column) << c.keys;
        EXPECT_EQ(cursor_row, c.row) << c.keys;
        EXPECT_EQ(attr_of(c.column * 50 + c.row), MARKED_ATTR) << c.keys;
    }
    open();
    std::string downs;
    for (int i = 0; i < 49; ++i) downs += "key down;";
    run(downs + "key down; key right");  // row 49 is the bottom; entry 99 is past the list
    EXPECT_EQ(cursor_column, 0);
    EXPECT_EQ(cursor_row, 49);
    EXPECT_EQ(attr_of(48), FILE_ATTR);
}

TEST_F(Browser, UpAtTheTopDoesNothingDownPastTheEndDrawsTheCursorAgain) {
    populate(0, 3);
    open();
    vga::cell(0, 0).ch = '#';
    run("key up; key left");
    EXPECT_EQ(vga::cell(0, 0).ch, '#');
    run("key down; key down");
    vga::cell(0, 2).ch = '#';
    run("key down");  // entry 3 does not exist: the cursor stays and is drawn in place
    EXPECT_EQ(cursor_row, 2);
    EXPECT_EQ(vga::cell(0, 2).ch, 'F');
    EXPECT_EQ(attr_of(2), MARKED_ATTR);
}

TEST_F(Browser, SpaceMarksAFileAndMovesOnAcrossTheColumnBoundary) {
    populate(1, 59);
    open();
    run("key space");  // on the directory: nothing
    EXPECT_EQ(entry_state[0], ENTRY_DIRECTORY);
    EXPECT_EQ(cursor_row, 0);
    std::string downs;
    for (int i = 0; i < 49; ++i) downs += "key down;";
    run(downs + "key space");
    EXPECT_EQ(entry_state[49], ENTRY_MARKED);
    EXPECT_EQ(cursor_column, 1);
    EXPECT_EQ(cursor_row, 0);
    EXPECT_EQ(attr_of(49), MARKED_ATTR);  // marked entries look like the cursor
    EXPECT_EQ(attr_of(50), MARKED_ATTR);
    run("key space");
    EXPECT_EQ(entry_state[50], ENTRY_MARKED);
    EXPECT_EQ(cursor_row, 1);
    run("key up; key space");  // back onto 50 and unmark it
    EXPECT_EQ(entry_state[50], ENTRY_FILE);
    EXPECT_EQ(attr_of(50), FILE_ATTR);
    EXPECT_EQ(entry_state[49], ENTRY_MARKED);
    EXPECT_EQ(cursor_row, 1);
    EXPECT_EQ(attr_of(51), MARKED_ATTR);
}

TEST_F(Browser, SpaceOnTheLastEntryTogglesItAndLeavesItInItsOwnColours) {
    populate(0, 2);
    open();
    run("key down; key space");
    EXPECT_EQ(entry_state[1], ENTRY_MARKED);
    EXPECT_EQ(cursor_row, 1);
    EXPECT_EQ(attr_of(1), MARKED_ATTR);
    run("key space");
    EXPECT_EQ(entry_state[1], ENTRY_FILE);
    EXPECT_EQ(cursor_row, 1);
    EXPECT_EQ(attr_of(1), FILE_ATTR);  // no highlight although the cursor is there
}

TEST_F(Browser, TheCursorBlinksOnceInTheNormalColoursOnAMarkedEntry) {
    populate(0, 3);
    open();
    // Down to entry 1, mark it (the cursor moves on to 2), then up onto the marked entry.
    run("key down; key space; key up; wait 100; frame " + (folder / "during.frm") + "; wait 300; frame " +
        (folder / "after.frm"));
    EXPECT_EQ(frame_attr(folder / "during.frm", 0, 1), FILE_ATTR);
    EXPECT_EQ(frame_attr(folder / "after.frm", 0, 1), MARKED_ATTR);
    EXPECT_EQ(cursor_row, 1);
}

TEST_F(Browser, TheMouseTakesColumnsAsOneHundredUnitsWideAndStopsAtTheLastEntry) {
    populate(0, 120);
    struct Case {
        int x, y;
        int entry;
    };
    const Case cases[] = {
        {0, 8, 1},     {99, 16, 2},    {100, 0, 50},  {103, 16, 52},  // x 100..103 is still text column 0
        {199, 392, 99}, {200, 8, 101}, {639, 0, 119}, {250, 392, 119},
    };
    for (const Case& c : cases) {
        open();
        run("mouse " + std::to_string(c.x) + " " + std::to_string(c.y) + "; wait 50");
        EXPECT_EQ(pointer_entry, c.entry) << c.x << "," << c.y;
        EXPECT_EQ(cursor_column * 50 + cursor_row, c.entry) << c.x << "," << c.y;
        EXPECT_EQ(attr_of(c.entry), MARKED_ATTR) << c.x << "," << c.y;
    }
    // Past the last entry the mouse itself is moved onto it.
    read_mouse();
    EXPECT_EQ(pointer_x, 2 * 100 + 16);
    EXPECT_EQ(pointer_y, 19 * 8);
}

TEST_F(Browser, TheRightButtonTogglesTheEntryTheMouseLastPointedAt) {
    populate(1, 5);
    open();
    run("mouse 0 16; wait 50; key down; key down; click right; wait 50");
    EXPECT_EQ(cursor_row, 4);
    EXPECT_EQ(entry_state[2], ENTRY_MARKED);
    EXPECT_EQ(entry_state[4], ENTRY_FILE);
    EXPECT_EQ(attr_of(2), MARKED_ATTR);
    run("click right; wait 50");
    EXPECT_EQ(entry_state[2], ENTRY_FILE);

    vga::cell(30, 30).ch = '#';
    run("mouse 0 0; wait 50; click right; wait 50");  // a directory: nothing but a redraw
    EXPECT_EQ(entry_state[0], ENTRY_DIRECTORY);
    EXPECT_EQ(vga::cell(30, 30).ch, ' ');
}

TEST_F(Browser, DriveLettersListAgainButCapitalsDoNot) {
    populate(0, 3);
    open();
    run("key space");
    ASSERT_EQ(entry_state[0], ENTRY_MARKED);
    run("type C");
    EXPECT_EQ(entry_state[0], ENTRY_MARKED);
    testing::internal::CaptureStdout();
    run("type q");  // no such drive: the same list comes back with its marks
    EXPECT_EQ(entry_state[0], ENTRY_MARKED);
    EXPECT_EQ(cursor_row, 1);
    EXPECT_EQ(text_at(0, 0, 9), "F000.MOD ");
    run("type c");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(entry_state[0], ENTRY_FILE);
    EXPECT_EQ(cursor_row, 0);
    EXPECT_EQ(attr_of(0), MARKED_ATTR);
}

TEST_F(Browser, F1ShowsTheConfigurationFileUntilAKey) {
    populate(1, 2);
    folder.write("SUB/X.MOD", "x");
    folder.write(edition::THIS.config_file, "first line of the file\nsecond line\n");
    open();
    std::strcpy(current_path, "c:\\SUB\\");  // whatever directory is shown
    list_directory();
    redraw_browser();
    testing::internal::CaptureStdout();
    run("key f1; wait 100; frame " + (folder / "f1.frm") + "; key space; wait 50");
    testing::internal::GetCapturedStdout();
    std::ifstream in(folder / "f1.frm", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string row0, row1;
    for (int c = 0; c < 22; ++c) row0 += bytes.at(8 + 8 + 768 + size_t(c) * 2);
    for (int c = 0; c < 11; ++c) row1 += bytes.at(8 + 8 + 768 + (80 + size_t(c)) * 2);
    EXPECT_EQ(row0, "first line of the file");
    EXPECT_EQ(row1, "second line");
    EXPECT_EQ(entry_state[1], ENTRY_FILE);  // the space only ended the display
    EXPECT_EQ(text_at(0, 0, 3), ".. ");
}

// An empty list: no cursor, and nothing the keys, the mouse or a template do reaches the
// name slots an earlier listing left behind.
TEST_F(Browser, AnEmptyListShowsNothingAndNothingTouchesAnEntry) {
    test_support::TempFolder empty;
    ASSERT_TRUE(dosfs::mount('e', empty.path()));
    drive_letter = 'e';
    std::strcpy(entry_names[0], "STALE.MOD");
    std::strcpy(command_templates[1].line, "cp % C:\\OUT\n");
    folder.make_folder("OUT");
    open();
    ASSERT_EQ(entry_count, 0);
    std::string blank(80 * 50, ' ');
    EXPECT_EQ(screen_text(), blank);
    run("key down; key right; key space; key enter; type 1; mouse 300 200; wait 50; click right; click left; wait 50");
    EXPECT_EQ(screen_text(), blank);
    EXPECT_EQ(vga::cell(0, 0).attr, BLANK_ATTR);
    EXPECT_EQ(entry_state[0], ENTRY_FILE);
    EXPECT_EQ(cursor_entry(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder / "OUT"));
}

TEST_F(Browser, TabLeavesLikeEsc) {
    populate(0, 2);
    open();
    run_script("key down; key tab");
    browser_loop();
    EXPECT_EQ(cursor_row, 1);
}

}  // namespace
