// The browser under hard use, on folders made by the test: thousands of files and
// hundreds of folders against the fixed list, folders thirty levels deep against the
// 80-character current path, host names full of shell syntax handed to outside commands,
// and a PC without a mouse driver. Keys come from input scripts in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser.h"
#include "control/play_settings.h"
#include "control/start_up.h"
#include "mouse/mouse.h"
#include "platform/bios/conio.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fs.h"
#include "platform/machine/machine.h"
#include "platform/hardware/vga.h"
#include "support/browser_fixture.h"

namespace {

namespace fs = std::filesystem;
using Listing = std::vector<std::pair<std::string, int16_t>>;
constexpr int16_t D = ENTRY_DIRECTORY, F = ENTRY_FILE;
constexpr uint8_t CURSOR_ATTR = 0x4F;  // marked colours 15 on 4
const char SENTINEL_TEMPLATE[] = "sh C:\\LOG.SH %\n";

// A name as DOS shows it: 1..8 characters, optionally a dot and 1..3 more, all of them
// upper-case letters, digits or the punctuation DOS allows.
bool is_dos_name(const std::string& name) {
    auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c != 0 && std::strchr("!#$%&'()-@^_`{}~", c));
    };
    size_t dot = name.find('.');
    std::string stem = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || ext.size() > 3 || (dot != std::string::npos && ext.empty())) return false;
    return std::all_of(stem.begin(), stem.end(), allowed) && std::all_of(ext.begin(), ext.end(), allowed);
}

// The last component of a DOS path.
std::string leaf(const std::string& dos) { return dos.substr(dos.rfind('\\') + 1); }

class HardUse : public test_support::BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        browser_colours = BrowserColours{0, 2, 4, 15, 1, 14};
        std::strcpy(command_templates[1].line, SENTINEL_TEMPLATE);
        write_log_program();
    }
    static Listing listing() {
        Listing out;
        for (int i = 0; i < entry_count; ++i) out.emplace_back(entry_names[i], entry_state[i]);
        return out;
    }
    static std::string text_at(int column, int row, int length) {
        std::string text;
        for (int i = 0; i < length; ++i) text += char(vga::cell(column + i, row).ch);
        return text;
    }
    static std::string shown_name(int entry) { return text_at(entry / 50 * 13, entry % 50, 12); }
    // Every path under the folder, as the host names it.
    std::set<std::string> tree() const {
        std::set<std::string> paths;
        for (const auto& e : fs::recursive_directory_iterator(folder.path())) paths.insert(e.path().string());
        return paths;
    }
};

// ---- thousands of entries ----

// 5,000 files and 300 folders, long names and plain ones mixed. The list takes the first
// 220 directories the search gives (".." among them), then each mask's matches until 300
// entries; the search gives a folder's entries in the order of their DOS names.
TEST_F(HardUse, AFolderOfThousandsFillsTheListToItsLimitsInNameOrder) {
    std::map<std::string, std::string> host_of_alias;
    std::set<std::string> directories, mods, nsts;
    char name[64];
    for (int i = 0; i < 300; ++i) {
        std::snprintf(name, sizeof name, i % 2 ? "d%03d" : "Folder number %03d", i);
        folder.make_folder(std::string("BIG/") + name);
    }
    const char* families[] = {"The long song title %04d.mod", "t%04d.mod", "caf\xC3\xA9 %04d.mod", "song %04d.nst",
                              "UPPER%03d.MOD"};
    for (int i = 0; i < 5000; ++i) {
        std::snprintf(name, sizeof name, families[i % 5], i / 5);
        folder.write(std::string("BIG/") + name, name);  // each file holds its host name
    }
    // Written long ago, as a collection is: the platform reads the folder once.
    fs::last_write_time(folder / "BIG", fs::file_time_type::clock::now() - std::chrono::hours(1));

    for (const auto& e : fs::directory_iterator(folder / "BIG")) {
        auto dos = dosfs::from_host(e.path().string());
        ASSERT_TRUE(dos) << e.path();
        std::string alias = leaf(*dos);
        ASSERT_TRUE(is_dos_name(alias)) << e.path() << " -> " << alias;
        ASSERT_TRUE(host_of_alias.emplace(alias, e.path().filename().string()).second) << "two files are " << alias;
        if (e.is_directory()) directories.insert(alias);
        else if (alias.ends_with(".MOD")) mods.insert(alias);
        else nsts.insert(alias);
    }
    ASSERT_EQ(host_of_alias.size(), 5300u);
    ASSERT_EQ(mods.size(), 4000u);

    auto first = [](const std::set<std::string>& names, size_t count) {
        return std::vector<std::string>(names.begin(), std::next(names.begin(), ptrdiff_t(std::min(count, names.size()))));
    };
    struct Case {
        std::vector<std::string> masks;
        std::vector<std::string> files;  // expected after the directories
    };
    const Case cases[] = {
        {{"*.MOD"}, first(mods, 80)},
        {{"*.NST", "*.MOD"}, first(nsts, 80)},  // the first mask alone fills the table
        {{"*.XYZ"}, {}},
        {{}, {}},
    };
    std::vector<std::string> folders = {".."};
    for (const std::string& d : first(directories, 219)) folders.push_back(d);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.masks.empty() ? "no masks" : c.masks[0]);
        set_masks(c.masks);
        std::strcpy(current_path, "c:\\BIG\\");
        open();
        ASSERT_EQ(entry_count, int16_t(220 + c.files.size()));
        for (int i = 0; i < entry_count; ++i) {
            const bool is_folder = i < 220;
            const std::string& expected = is_folder ? folders[size_t(i)] : c.files[size_t(i - 220)];
            ASSERT_EQ(std::string(entry_names[i]), expected) << "entry " << i;
            ASSERT_EQ(entry_state[i], is_folder ? D : F) << "entry " << i;
            ASSERT_EQ(shown_name(i).substr(0, expected.size()), expected) << "entry " << i;
        }
        for (int i = entry_count; i < ENTRY_SLOTS; ++i) ASSERT_EQ(entry_state[i], F) << "slot " << i;
    }
    set_masks({"*.MOD"});
    open();
    ASSERT_EQ(entry_count, 300);
    // Every file listed opens as the host file behind its alias.
    for (int i = 220; i < entry_count; ++i) {
        DosFile* file = dos_fopen((std::string("c:\\BIG\\") + entry_names[i]).c_str(), "rb");
        ASSERT_NE(file, nullptr) << entry_names[i];
        char text[64] = {};
        dos_fread(text, 1, sizeof text - 1, file);
        dos_fclose(file);
        EXPECT_EQ(std::string(text), host_of_alias[entry_names[i]]);
    }

    // The cursor reaches the last slot and goes no further; the last entry toggles in place.
    std::string keys;
    for (int i = 0; i < 7; ++i) keys += "key right;";
    for (int i = 0; i < 51; ++i) keys += "key down;";
    run(keys + "key space; key right; key down");
    EXPECT_EQ(cursor_column, 5);
    EXPECT_EQ(cursor_row, 49);
    EXPECT_EQ(entry_state[299], ENTRY_MARKED);
    EXPECT_EQ(vga::cell(65, 49).attr, CURSOR_ATTR);
    EXPECT_EQ(order(), "");
}

// ---- thirty levels deep ----

// current_path holds 80 characters: "e:\" and then the folders with their backslashes. The
// browser enters one level after another while the path fits, refuses the next one with
// everything left as it was, and comes back up to the root by "..".
TEST_F(HardUse, FoldersThirtyLevelsDeepAreEnteredWhileThePathFitsAndLeftByDotDot) {
    constexpr int LEVELS = 30;
    struct Case {
        const char* host;
        const char* dos;
        int deepest;
    };
    const Case cases[] = {
        {"D", "D", 30},                        // 3 + 30 x 2 = 63 characters
        {"levels", "LEVELS", 11},              // 3 + 11 x 7 = 80 exactly
        {"dir.ext", "DIR.EXT", 9},             // 3 + 9 x 8 = 75; a tenth would make 83
        {"a long folder name", "ALONGF~1", 8}, // 3 + 8 x 9 = 75
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        test_support::TempFolder tree;
        std::string host;
        for (int level = 1; level <= LEVELS; ++level) {
            host += std::string(level > 1 ? "/" : "") + c.host;
            tree.make_folder(host);
            tree.write(host + "/L" + std::to_string(level) + ".MOD", "x");
        }
        ASSERT_TRUE(dosfs::mount('e', tree.path()));
        browser_drive = 3;
        drive_letter = 'e';
        open();
        ASSERT_STREQ(current_path, "e:\\");
        ASSERT_EQ(listing(), (Listing{{c.dos, D}}));

        std::vector<std::string> paths = {"e:\\"};
        for (int level = 1; level <= c.deepest; ++level) {
            run("key up; key down; key enter");  // onto entry 1, or 0 at the root, where nothing is below it
            paths.push_back(paths.back() + c.dos + "\\");
            ASSERT_EQ(std::string(current_path), paths.back()) << "level " << level;
            Listing expected = {{"..", D}};
            if (level < LEVELS) expected.push_back({c.dos, D});
            expected.push_back({"L" + std::to_string(level) + ".MOD", F});
            ASSERT_EQ(listing(), expected) << "level " << level;
        }
        if (c.deepest < LEVELS) {
            const Listing before = listing();
            for (int attempt = 0; attempt < 3; ++attempt) {
                run("key up; key down; key enter");
                EXPECT_EQ(std::string(current_path), paths.back());
                EXPECT_EQ(listing(), before);
                EXPECT_EQ(cursor_row, 1);
                EXPECT_EQ(text_at(0, 1, int(std::strlen(c.dos))), c.dos);
                EXPECT_EQ(vga::cell(0, 1).attr, CURSOR_ATTR);
            }
        }
        EXPECT_LE(std::strlen(current_path), size_t(PATH_LIMIT));
        EXPECT_STREQ(command_templates[1].line, SENTINEL_TEMPLATE);  // the slot after current_path

        for (int level = c.deepest; level > 0; --level) {
            run("key up; key enter");
            paths.pop_back();
            ASSERT_EQ(std::string(current_path), paths.back()) << "up from level " << level;
        }
        EXPECT_EQ(listing(), (Listing{{c.dos, D}}));
        EXPECT_EQ(order(), "");  // no file was run on the way
    }
}

// ---- host names that a shell would read as commands ----

// The names show as DOS aliases; an outside command gets the real host file as one
// argument, whatever the name holds, and nothing the name spells is ever carried out.
TEST_F(HardUse, HostileHostNamesReachOutsideCommandsAsTheRealFile) {
    const std::vector<std::string> names = {
        "a b.mod", "it's.mod", "q\"uote\".mod", "x;touch PWNED1.mod", "$(touch PWNED2).mod", "`touch PWNED3`.mod",
        "new\nline.mod", "tab\there.mod", "caf\xC3\xA9.mod", "\xE6\x97\xA5\xE6\x9C\xAC.mod", "-rf.mod", "a|b&c>d.mod",
        "*.mod", "back\\slash.mod", "$HOME.mod", "%PATH%.mod", "100% loud.mod", "x>PWNED4.mod",
    };
    folder.make_folder("OUT");
    // Each argument it is given, after the count of them, ended by a NUL.
    folder.write("ARGS.SH", "#!/bin/sh\nprintf '%s' \"$#\" >> ARGS.LOG\nfor a; do printf ':%s\\0' \"$a\"; done >> ARGS.LOG\n");
    for (const std::string& n : names) folder.write("NAMES/" + n, "content of " + n);
    const std::set<std::string> before = tree();

    std::map<std::string, std::string> host_of_alias;
    for (const std::string& n : names) {
        auto dos = dosfs::from_host(folder / ("NAMES/" + n));
        ASSERT_TRUE(dos) << n;
        host_of_alias[leaf(*dos)] = n;
    }
    ASSERT_EQ(host_of_alias.size(), names.size());

    set_template(2, "cp % C:\\OUT\n");
    set_template(3, "sh C:\\ARGS.SH %\n");
    std::strcpy(current_path, "c:\\NAMES\\");
    open();
    ASSERT_EQ(entry_count, int16_t(names.size() + 1));
    std::string expected_log;
    for (int i = 1; i < entry_count; ++i) {
        const std::string alias = entry_names[i];
        EXPECT_TRUE(is_dos_name(alias)) << alias;
        EXPECT_EQ(shown_name(i).substr(0, alias.size()), alias);
        ASSERT_TRUE(host_of_alias.count(alias)) << alias;
        expected_log += "1:" + (folder / ("NAMES/" + host_of_alias[alias])) + '\0';
    }

    std::string mark_all = "key down";
    for (size_t i = 0; i < names.size(); ++i) mark_all += "; key space";
    run(mark_all + "; type 2; wait 100;" + mark_all + "; type 3; wait 100");

    for (const std::string& n : names)
        EXPECT_EQ(host_folder::read_host(folder / ("OUT/" + n)), "content of " + n) << n;
    EXPECT_EQ(host_folder::read_host(folder / "ARGS.LOG"), expected_log);
    std::set<std::string> expected_tree = before;
    expected_tree.insert(folder / "ARGS.LOG");
    for (const std::string& n : names) expected_tree.insert(folder / ("OUT/" + n));
    EXPECT_EQ(tree(), expected_tree);  // nothing named by the injected text
    for (int i = 0; i < entry_count; ++i) EXPECT_EQ(entry_state[i], i == 0 ? D : F) << i;
}

// ---- no mouse driver ----

// Without a driver the browser makes no mouse calls, and the keys alone move, mark, run
// templates, enter folders and come back; the pointer and its buttons change nothing.
TEST_F(HardUse, WithoutAMouseDriverTheKeysDoEverything) {
    shutdown_mouse();
    pc::settings().mouse = false;
    pc::reset_machine();
    pc::start_clock();
    ASSERT_EQ(init_mouse(), 0);
    ASSERT_EQ(has_mouse_driver, 0);
    folder.write("SUB/INNER.MOD", "x");
    for (const char* n : {"A.MOD", "B.MOD", "C.MOD"}) folder.write(n, "x");
    set_template(2, "sh C:\\LOG.SH %\n");
    open();
    ASSERT_EQ(listing(), (Listing{{"SUB", D}, {"A.MOD", F}, {"B.MOD", F}, {"C.MOD", F}}));

    const char* clicks = "mouse 0 24; wait 50; click right; wait 50; click left; wait 50";
    run(clicks);
    EXPECT_EQ(cursor_entry(), 0);
    EXPECT_EQ(listing(), (Listing{{"SUB", D}, {"A.MOD", F}, {"B.MOD", F}, {"C.MOD", F}}));
    EXPECT_STREQ(current_path, "c:\\");

    run("key down; key space; key space");
    EXPECT_EQ(listing(), (Listing{{"SUB", D}, {"A.MOD", ENTRY_MARKED}, {"B.MOD", ENTRY_MARKED}, {"C.MOD", F}}));
    EXPECT_EQ(cursor_entry(), 3);
    run(std::string("type 2; wait 100; ") + clicks);
    EXPECT_EQ(order(), "A.MOD\nB.MOD\n");
    EXPECT_EQ(cursor_entry(), 0);  // on past C.MOD, the last entry: back to the first
    run("key enter");              // the last template, on a folder: it is entered
    EXPECT_STREQ(current_path, "c:\\SUB\\");
    run(std::string("key down; key enter; wait 100; ") + clicks);
    EXPECT_EQ(order(), "A.MOD\nB.MOD\nINNER.MOD\n");
    run("key up; key enter");
    EXPECT_STREQ(current_path, "c:\\");
    EXPECT_EQ(vga::cell(0, 0).attr, CURSOR_ATTR);
    EXPECT_EQ(text_at(0, 0, 4), "SUB ");
}

}  // namespace
