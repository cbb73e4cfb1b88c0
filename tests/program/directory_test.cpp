// The directory listing on a temporary folder as drive C: directories first, then the
// matches of each mask in turn, the 220 and 300 limits, "..", drive letters and paths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser.h"
#include "mouse/mouse.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fs.h"
#include "platform/machine/machine.h"
#include "platform/hardware/vga.h"
#include "support/program_fixture.h"

namespace {

using Listing = std::vector<std::pair<std::string, int16_t>>;
// Short names keep the expected listings below to one line apiece.
constexpr int16_t D = ENTRY_DIRECTORY, F = ENTRY_FILE;

// Fixture for the tests of list_directory and enter_directory, which work on globals. A test fills
// the temporary folder, sets current_path, the masks and sometimes drive_letter, makes the call,
// then compares what listing() copies out of entry_names and entry_state. SetUp puts path and
// masks back to a known start, since globals outlive a test.
class Directory : public test_support::ProgramTest {
protected:
    // The base fixture comes up before the mouse, and TearDown goes the other way round, so the
    // mouse is shut down while the rest still stands.
    void SetUp() override {
        ProgramTest::SetUp();
        init_mouse();
        std::strcpy(current_path, "c:\\");
        set_masks({"*.MOD"});
    }
    void TearDown() override {
        shutdown_mouse();
        ProgramTest::TearDown();
    }
    // Clears the whole table first, so a shorter set leaves no pattern of a longer one behind. The
    // copies are unchecked: the caller must keep to the slots of file_masks and the length of a
    // pattern.
    static void set_masks(std::vector<std::string> masks) {
        std::memset(file_masks, 0, sizeof file_masks);
        mask_count = int16_t(masks.size());
        for (size_t i = 0; i < masks.size(); ++i) std::strcpy(file_masks[i].pattern, masks[i].c_str());
    }
    // Copies the first entry_count slots in order, so one comparison checks names, states, order
    // and count together. Slots past the count don't show here and need their own check.
    static Listing listing() {
        Listing out;
        for (int i = 0; i < entry_count; ++i) out.emplace_back(entry_names[i], entry_state[i]);
        return out;
    }
    void touch(const std::string& name) const { folder.write(name, "x"); }
    // Joins the characters of one text row across the full width, leaving the colours out.
    static std::string screen_row(int row) {
        std::string text;
        for (int column = 0; column < vga::text_columns(); ++column) text += char(vga::cell(column, row).ch);
        return text;
    }
};

// ZED is made before ALPHA yet listed after it, while C.NST comes before A.MOD because its mask
// stands first: names are in order within a group, not over the whole list. D.TXT matches neither
// mask, and .HIDDEN.MOD must not appear although it ends in .MOD.
TEST_F(Directory, DirectoriesFirstThenEachMaskInTurnUnsorted) {
    folder.make_folder("ZED");
    folder.make_folder("ALPHA");
    for (const char* name : {"B.MOD", "A.MOD", "C.NST", "D.TXT", ".HIDDEN.MOD"}) touch(name);
    set_masks({"*.NST", "*.MOD"});
    list_directory();
    EXPECT_EQ(listing(), (Listing{{"ALPHA", D}, {"ZED", D}, {"C.NST", F}, {"A.MOD", F}, {"B.MOD", F}}));
}

TEST_F(Directory, RootHasNoDotEntriesASubdirectoryListsItsParent) {
    folder.make_folder("SUB/INNER");
    touch("SUB/SONG.MOD");
    list_directory();
    EXPECT_EQ(listing(), (Listing{{"SUB", D}}));
    std::strcpy(current_path, "c:\\SUB\\");
    list_directory();
    EXPECT_EQ(listing(), (Listing{{"..", D}, {"INNER", D}, {"SONG.MOD", F}}));
}

TEST_F(Directory, NoMasksListsDirectoriesOnly) {
    folder.make_folder("MUSIC");
    touch("SONG.MOD");
    set_masks({});
    list_directory();
    EXPECT_EQ(listing(), (Listing{{"MUSIC", D}}));
}

TEST_F(Directory, AFileMatchingTwoMasksIsListedTwice) {
    touch("SONG.MOD");
    set_masks({"*.MOD", "*.M*"});
    list_directory();
    EXPECT_EQ(listing(), (Listing{{"SONG.MOD", F}, {"SONG.MOD", F}}));
}

// The long name loses its spaces, goes to upper case and is cut to six characters before ~1,
// giving ALONGS~1. The second name already fits 8.3 and changes only in case.
TEST_F(Directory, LongHostNamesAppearAsTheirShortAliases) {
    touch("A Long Song Name.mod");
    touch("lower.mod");
    list_directory();
    EXPECT_EQ(listing(), (Listing{{"ALONGS~1.MOD", F}, {"LOWER.MOD", F}}));
}

TEST_F(Directory, AtMost220DirectoriesAnd300EntriesInAll) {
    char name[16];
    // Zero-padded numbers make name order the same as number order, so the slots checked below can
    // be worked out.
    for (int i = 0; i < 250; ++i) {
        std::snprintf(name, sizeof name, "D%03d", i);
        folder.make_folder(name);
    }
    for (int i = 0; i < 100; ++i) {
        std::snprintf(name, sizeof name, "S%03d.MOD", i);
        touch(name);
    }
    set_masks({"*.MOD", "*.MOD"});  // the second mask finds the table full
    list_directory();
    ASSERT_EQ(entry_count, 300);
    // The root has no "..", so D000 to D219 take slots 0 to 219 and the last 30 folders drop out.
    // That leaves 300 - 220 = 80 slots for files: S000 at 220 up to S079 at 299.
    EXPECT_EQ(listing()[219], (std::pair<std::string, int16_t>{"D219", D}));
    EXPECT_EQ(listing()[220], (std::pair<std::string, int16_t>{"S000.MOD", F}));
    EXPECT_EQ(listing()[299], (std::pair<std::string, int16_t>{"S079.MOD", F}));
}

// The DOS program said nothing of what did not fit; the host names it in one line, counted
// as the listing goes: "..", every folder, each mask's files (twice for two masks).
TEST_F(Directory, WhatAFullListLeftOutIsNamedOnStandardError) {
    // One folder's contents, the masks and the numbers expected in the message. Fourth row: 1 for
    // "..", 250 folders and 100 files under each of two masks make 451, less 300 listed leaves
    // 151. Fifth row: 1 + 200 + 150 + 1 for README.TXT make 352, so 52 are left out. Last row: 1 +
    // 230 make 231, of which 220 fit, though the table itself is not full.
    struct Case {
        int folders, modules, songs;   // songs: *.NST
        std::vector<std::string> masks;
        int left_out, of;              // 0: no line
    } cases[] = {
        {0, 298, 0, {"*.MOD"}, 0, 0},                // with "..", 299 entries
        {0, 299, 0, {"*.MOD"}, 0, 0},                // 300: all of them listed
        {0, 300, 0, {"*.MOD"}, 1, 301},
        {250, 100, 0, {"*.MOD", "*.MOD"}, 151, 451},  // 220 folders at most, a second mask
        {0, 150, 200, {"*.NST", "*.MOD", "*.TXT"}, 52, 352},
        {230, 0, 0, {}, 11, 231},
    };
    pc::settings().program = "q-vel";
    char name[32];
    int number = 0;
    for (const auto& c : cases) {
        // A folder of its own for each case keeps one case's files out of the next one's count.
        std::string dir = "CASE" + std::to_string(++number);
        for (int i = 0; i < c.folders; ++i) {
            std::snprintf(name, sizeof name, "/D%03d", i);
            folder.make_folder(dir + name);
        }
        for (int i = 0; i < c.modules; ++i) {
            std::snprintf(name, sizeof name, "/S%03d.MOD", i);
            touch(dir + name);
        }
        for (int i = 0; i < c.songs; ++i) {
            std::snprintf(name, sizeof name, "/T%03d.NST", i);
            touch(dir + name);
        }
        // Matched by *.TXT alone, so it adds to the total in the fifth case and in no other.
        touch(dir + "/README.TXT");
        set_masks(c.masks);
        std::snprintf(current_path, sizeof current_path, "c:\\%s\\", dir.c_str());
        testing::internal::CaptureStderr();
        list_directory();
        std::string said = testing::internal::GetCapturedStderr();
        // Stays empty when nothing is left out, so the comparison then also demands silence.
        std::string want;
        if (c.left_out > 0)
            want = "q-vel: " + folder / dir + " (C:\\" + dir + "\\): " + std::to_string(c.left_out) + " of " +
                   std::to_string(c.of) + " entries left out of the list (it holds 300, 220 of them folders at most)\n";
        EXPECT_EQ(said, want) << dir;
    }
    pc::settings().program.clear();
}

TEST_F(Directory, ListingClearsEveryMarkAndPutsTheCursorOnTheFirstEntry) {
    touch("A.MOD");
    touch("B.MOD");
    // Marks the whole table, not just the two slots the new list will use, so that stale marks
    // further on would be noticed.
    for (int16_t& state : entry_state) state = ENTRY_MARKED;
    // Cursor, pointer entry and mouse all name the same place away from the start: column 2, row 7
    // is entry 2 x 50 + 7 = 107, and 216, 56 at 8 units a character is text column 27, row 7,
    // inside the third 13-character column.
    cursor_column = 2;
    cursor_row = 7;
    pointer_entry = 107;
    set_mouse_position(216, 56);
    list_directory();
    for (int16_t state : entry_state) EXPECT_EQ(state, ENTRY_FILE);
    EXPECT_EQ(cursor_column, 0);
    EXPECT_EQ(cursor_row, 0);
    EXPECT_EQ(pointer_entry, 0);
    // Read afresh, so the zeros show that the mouse itself was moved and not just the variables
    // reset.
    read_mouse();
    EXPECT_EQ(pointer_x, 0);
    EXPECT_EQ(pointer_y, 0);
}

TEST_F(Directory, EnteringGoesUpOneLevelOrDownIntoTheEntry) {
    folder.make_folder("A/B");
    folder.make_folder("A/C");
    touch("A/C/TUNE.MOD");
    std::strcpy(current_path, "c:\\A\\B\\");
    list_directory();
    // The entry numbers passed to enter_directory are positions in the list, so each list is
    // asserted before a number is taken from it.
    ASSERT_EQ(listing(), (Listing{{"..", D}}));
    enter_directory(0);
    EXPECT_STREQ(current_path, "c:\\A\\");
    ASSERT_EQ(listing(), (Listing{{"..", D}, {"B", D}, {"C", D}}));
    enter_directory(2);
    EXPECT_STREQ(current_path, "c:\\A\\C\\");
    EXPECT_EQ(listing(), (Listing{{"..", D}, {"TUNE.MOD", F}}));
    // Two steps up, from C to A and from A to the root; ".." is entry 0 in both lists.
    enter_directory(0);
    enter_directory(0);
    EXPECT_STREQ(current_path, "c:\\");
    EXPECT_EQ(listing(), (Listing{{"A", D}}));
}

// current_path holds 80 characters: a directory whose path would be longer is not entered.
TEST_F(Directory, ADirectoryWhosePathWouldNotFitIsNotEntered) {
    // Eight folders of 8 characters, each with its backslash, after "c:\" give 3 + 8 x 9 = 75.
    // BBBB and its backslash bring that to exactly 80; BBBBBBBB would make 84.
    std::string host = "AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA";
    folder.make_folder(host + "/BBBB");
    folder.make_folder(host + "/BBBBBBBB");
    std::string dos = "c:\\";
    for (int i = 0; i < 8; ++i) dos += "AAAAAAAA\\";
    ASSERT_EQ(dos.size(), 75u);
    std::strcpy(current_path, dos.c_str());
    list_directory();
    ASSERT_EQ(listing(), (Listing{{"..", D}, {"BBBB", D}, {"BBBBBBBB", D}}));
    entry_state[0] = ENTRY_MARKED;  // a mark the refusal must leave alone
    cursor_row = 2;

    enter_directory(2);
    EXPECT_STREQ(current_path, dos.c_str());
    EXPECT_EQ(listing(), (Listing{{"..", ENTRY_MARKED}, {"BBBB", D}, {"BBBBBBBB", D}}));
    EXPECT_EQ(cursor_row, 2);

    enter_directory(1);  // exactly 80 characters
    EXPECT_EQ(std::strlen(current_path), 80u);
    EXPECT_EQ(listing(), (Listing{{"..", D}}));
}

TEST_F(Directory, ALetterOfAMissingDriveLeavesEverythingAsItWas) {
    touch("A.MOD");
    touch("B.MOD");
    list_directory();
    // The mark and the moved cursor are there to be lost if the list were read again.
    entry_state[1] = ENTRY_MARKED;
    cursor_row = 1;
    drive_letter = 'q';
    testing::internal::CaptureStdout();
    list_directory();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(listing(), (Listing{{"A.MOD", F}, {"B.MOD", ENTRY_MARKED}}));
    EXPECT_EQ(cursor_row, 1);
    // browser_drive counts from 1 for A: and dos_getdisk from 0, so drive C: is 3 in one and 2 in
    // the other.
    EXPECT_EQ(browser_drive, 3);
    EXPECT_STREQ(current_path, "c:\\");
    EXPECT_EQ(dos_getdisk(), 2);
    // The waiting text is still on the top row, because the refused drive brings no new list to
    // paint over it.
    EXPECT_EQ(screen_row(0).substr(0, 49), "Waiting for Directory   (CD-ROM is not so fast!) ");
}

TEST_F(Directory, AnotherDriveShowsItsOwnCurrentDirectory) {
    test_support::TempFolder other;
    other.make_folder("MUSIC");
    other.write("MUSIC/FAR.MOD", "x");
    ASSERT_TRUE(dosfs::mount('e', other.path()));
    // Sets the current directory kept for drive E:, which the listing must take up instead of
    // starting at that drive's root.
    ASSERT_EQ(dos_chdir("e:\\MUSIC"), 0);
    drive_letter = 'e';
    list_directory();
    EXPECT_EQ(browser_drive, 5);
    EXPECT_EQ(dos_getdisk(), 4);
    EXPECT_STREQ(current_path, "e:\\MUSIC\\");
    EXPECT_EQ(listing(), (Listing{{"..", D}, {"FAR.MOD", F}}));
}

TEST_F(Directory, TheLetterOfTheDriveShownRereadsTheSameDirectory) {
    folder.make_folder("SUB");
    touch("SUB/ONE.MOD");
    std::strcpy(current_path, "c:\\SUB\\");
    list_directory();
    entry_state[1] = ENTRY_MARKED;
    // Added after the first listing, so it can appear only if the folder is really read again; the
    // mark on ONE.MOD must go as well.
    touch("SUB/TWO.MOD");
    drive_letter = 'c';
    list_directory();
    EXPECT_STREQ(current_path, "c:\\SUB\\");  // not the drive's own current directory
    EXPECT_EQ(listing(), (Listing{{"..", D}, {"ONE.MOD", F}, {"TWO.MOD", F}}));
}

// A folder that cannot be listed is not entered; one removed while it was shown gives
// way to its nearest parent that is still there. Never an empty list without "..".
TEST_F(Directory, NoListWithoutAWayBack) {
    struct Case {
        const char* what;
        const char* enter;   // folders entered one by one from the root
        void (*change)(const test_support::TempFolder&);
        const char* path;    // where the browser stands afterwards
        bool needs_rights;   // root may read and search any folder
    };
    namespace fs = std::filesystem;
    // The first four cases stand in A and try to enter B; the last two already stand in B when it
    // goes. Mode 0300 takes away reading and 0600 searching, and either one is enough for a
    // refusal.
    const Case cases[] = {
        {"entering a folder that has gone", "A", [](const test_support::TempFolder& f) { fs::remove_all(f / "A/B"); },
         "c:\\A\\", false},
        {"entering a folder now a file", "A", [](const test_support::TempFolder& f) {
             // The folder has to go first, since a file can't be written under a name a folder
             // holds.
             fs::remove_all(f / "A/B");
             f.write("A/B", "x");
         }, "c:\\A\\", false},
        {"entering a folder without the right to read it", "A",
         [](const test_support::TempFolder& f) { f.chmod("A/B", 0300); }, "c:\\A\\", true},
        {"entering a folder without the right to search it", "A",
         [](const test_support::TempFolder& f) { f.chmod("A/B", 0600); }, "c:\\A\\", true},
        {"the folder shown has gone", "A/B", [](const test_support::TempFolder& f) { fs::remove_all(f / "A/B"); },
         "c:\\A\\", false},
        {"the folder shown and its parent have gone", "A/B",
         [](const test_support::TempFolder& f) { fs::remove_all(f / "A"); }, "c:\\", false},
    };
    for (const Case& c : cases) {
        if (c.needs_rights && geteuid() == 0) continue;
        std::strcpy(current_path, "c:\\");
        // Built anew each round, because the case before has removed or altered the tree.
        fs::remove_all(folder / "A");
        folder.make_folder("A/B/C");
        touch("A/B/SONG.MOD");
        // Keeps the root's list from being empty in the last case, where A is gone and the root
        // has no "..".
        touch("ROOT.MOD");
        list_directory();
        for (const std::string& name : {std::string("A"), std::string("B")}) {
            if (std::string(c.enter).find(name) == std::string::npos) continue;
            // Looked up by name because the position differs: A is entry 0 at the root, but B is
            // entry 1 below "..".
            int16_t entry = -1;
            for (int i = 0; i < entry_count; ++i)
                if (entry_names[i] == name) entry = int16_t(i);
            ASSERT_GE(entry, 0) << c.what;
            enter_directory(entry);
        }
        // The change comes after the listing, so the list shown still offers a folder that is no
        // longer as it was.
        c.change(folder);
        if (std::strcmp(c.enter, "A") == 0) {
            ASSERT_EQ(listing(), (Listing{{"..", D}, {"B", D}})) << c.what;
            enter_directory(1);
        } else {
            list_directory();   // as the drive's letter or a run brings it back
        }
        EXPECT_STREQ(current_path, c.path) << c.what;
        ASSERT_GT(entry_count, 0) << c.what;
        // Longer than the three characters of "c:\" means a folder below the root, which must
        // offer the way up.
        if (std::strlen(c.path) > 3) EXPECT_STREQ(entry_names[0], "..") << c.what;
        // Gives the rights back so that the next round's remove_all can get into the folder.
        folder.chmod("A/B", 0755);
    }
}

}  // namespace
