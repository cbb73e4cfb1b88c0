// The command templates: reading an internal template into the play settings, building an
// outside command, and the runs of marked entries with what the browser shows afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser.h"
#include "control/play_settings.h"
#include "control/start_up.h"
#include "gfx/video.h"
#include "mouse/mouse.h"
#include "platform/bios/conio.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fs.h"
#include "platform/host/host_files.h"
#include "platform/machine/machine.h"
#include "platform/hardware/vga.h"
#include "support/browser_fixture.h"
#include "support/mod_fixture.h"

namespace {

// Drives the browser's command templates from end to end on a temporary folder that stands for
// drive C. A test writes files, sets a template, lists the folder with open() and then calls
// run_marked_entries or plays keys and clicks through run(). An internal template fills
// play_settings through parse_internal_template, while an outside command is built in line_buffer
// and run on the entry's path. The later tests change the folder between the listing and the run,
// and check that an entry still stands for the file that was shown or is refused with a message.
// They share the browser's globals, such as entry_names, cursor_row and last_template.
void write_host(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Tables past the bound of those kept between listings: listing them all forgets every
// folder listed before.
constexpr int BIG_FOLDERS = 5;
void make_the_big_folders(const test_support::TempFolder& folder) {
    // Names of over 200 characters, 75000 of them in all, make the tables large without needing
    // any file contents.
    const std::string pad(200, 'x');
    for (int f = 0; f < BIG_FOLDERS; ++f)
        for (int n = 0; n < 15000; ++n) folder.write("big" + std::to_string(f) + "/" + pad + std::to_string(n) + ".mod", "");
}
void list_the_big_folders() {
    for (int f = 0; f < BIG_FOLDERS; ++f) {
        DosFindData found;
        std::string pattern = "C:\\BIG" + std::to_string(f) + "\\*.MOD";
        // The search goes on until it reports an error at the end, so the whole folder is listed
        // and not just its first match.
        for (int r = dos_findfirst(pattern.c_str(), &found, 0); r == 0;) r = dos_findnext(&found);
    }
}

// Every switch set and every number odd, so a reset shows.
PlaySettings busy_settings() {
    PlaySettings s;
    s.colour_cycling = s.starfield = s.output_filter = s.enable_mouse_disk = 1;
    s.new_plasma = s.module_info = 1;
    // Neither 0 nor 1, so the tests can tell a flag that was left alone from one that was set
    // either way.
    s.picture_flag = -1;
    s.volume_colouring = 3;
    s.irq = 5;
    s.dma = 3;
    s.star_count = 99;
    s.noise_factor = 20;
    s.noise_half = 10;
    s.frequency = 1;
    s.sound_card = 1;
    // A name that should survive: a template without a picture clears the flag but leaves the old
    // name standing.
    std::strcpy(s.picture_name, "OLD.BMP");
    return s;
}

class Templates : public test_support::BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        // The templates that run LOG.SH below depend on this program, and order() then tells which
        // entries were run and in what order.
        write_log_program();
    }
    // Each file holds its own name in its contents, so no two of them are alike.
    void files(std::initializer_list<const char*> names) const {
        for (const char* name : names) folder.write(name, std::string("contents of ") + name);
    }
};

TEST_F(Templates, AnInternalTemplateResetsAndFillsThePlaySettings) {
    struct Case {
        const char* line;
        int32_t frequency;
        int16_t sound_card;
        int16_t picture_flag;
        const char* picture_name;
        int16_t graphics_on;
    };
    // A line is internal when it begins with q-vel in either case; what stands between that and
    // the "%" is passed over, as in "q-velmax %" and "q-vel plays %". Numbers follow the "%", and
    // a sound card left out reads as 0. The value 4294967296 is 2 to the power 32 and would wrap
    // to 0 in 32 bits, so it is held at INT32_MAX instead.
    const Case cases[] = {
        {"q-vel % 4000 6\n", 4000, 6, 0, "OLD.BMP", 1},
        {"q-vel % 4000 6 back.bmp\n", 4000, 6, 1, "back.bmp", 1},
        {"q-vel % 4000 6 /VV\n", 4000, 6, 0, "OLD.BMP", 0},
        {"q-vel % 4000 6 /VV back.bmp\n", 4000, 6, 1, "back.bmp", 0},
        {"Q-VEL%4000,3\n", 4000, 3, 0, "OLD.BMP", 1},  // the comma separates like a blank
        {"q-velmax % 22000 6\n", 22000, 6, 0, "OLD.BMP", 1},
        {"q-vel plays % 8000 1   \n", 8000, 1, 0, "OLD.BMP", 1},
        {"q-vel % 4000\n", 4000, 0, 0, "OLD.BMP", 1},
        {"q-vel % 44100 6 C:\\PICS\\SKY.BMP", 44100, 6, 1, "C:\\PICS\\SKY.BMP", 1},  // no line end
        {"q-vel % 70000 6\n", 70000, 6, 0, "OLD.BMP", 1},  // no such frequency: playback refuses it
        {"q-vel % -8000 6\n", 8000, 6, 0, "OLD.BMP", 1},  // "-" separates, as a blank does
        {"q-vel % 22000.6\n", 22000, 6, 0, "OLD.BMP", 1},  // so do "." and any other mark up to "/"
        {"q-vel % 22000 /6\n", 22000, 6, 0, "OLD.BMP", 1},
        {"q-vel % 22000 6,DEMO.BMP\n", 22000, 6, 1, ",DEMO.BMP", 1},  // after the card only blanks do
        {"q-vel % 4294967296 6\n", INT32_MAX, 6, 0, "OLD.BMP", 1},  // named as written when refused
    };
    for (const Case& c : cases) {
        // Filled afresh for each line, so a value that the line before had already reset cannot
        // hide a reset that failed.
        play_settings = busy_settings();
        set_template(3, c.line);
        parse_internal_template(3);
        const PlaySettings& s = play_settings;
        EXPECT_EQ(s.frequency, c.frequency) << c.line;
        EXPECT_EQ(s.sound_card, c.sound_card) << c.line;
        EXPECT_EQ(s.picture_flag, c.picture_flag) << c.line;
        EXPECT_STREQ(s.picture_name, c.picture_name) << c.line;
        EXPECT_EQ(s.graphics_on, c.graphics_on) << c.line;
        // The switches all start at 1, so a sum of 0 shows that the template turned every one of
        // these six off.
        EXPECT_EQ(s.colour_cycling + s.starfield + s.output_filter + s.enable_mouse_disk + s.new_plasma + s.module_info, 0)
            << c.line;
        EXPECT_EQ(s.irq, 7) << c.line;
        EXPECT_EQ(s.dma, 1) << c.line;
        EXPECT_EQ(s.star_count, 150) << c.line;
        EXPECT_EQ(s.volume_divisor, 64) << c.line;
    }
    set_template(3, "q-vel % 04294967296x,6\n");
    parse_internal_template(3);
    // The text keeps the digits as written, without the leading zero and up to the first character
    // that is no digit, even though the number itself is out of range.
    EXPECT_STREQ(play_settings.frequency_text, "4294967296");
}

TEST_F(Templates, OptionsAreParsedAndOnlyThemSetTheNoise) {
    play_settings = busy_settings();
    set_template(1, "q-vel % 22000 6 /S100CM pic.bmp\n");
    parse_internal_template(1);
    const PlaySettings& s = play_settings;
    EXPECT_EQ(s.starfield, 1);
    EXPECT_EQ(s.star_count, 100);
    EXPECT_EQ(s.colour_cycling, 1);
    EXPECT_EQ(s.module_info, 1);
    // An option string that names no noise puts the edition's default in place of the 20 set
    // before.
    EXPECT_EQ(s.noise_factor, edition::THIS.default_noise);
    EXPECT_EQ(s.picture_flag, 1);
    EXPECT_STREQ(s.picture_name, "pic.bmp");

    play_settings = busy_settings();
    set_template(1, "q-vel % 22000 6\n");
    parse_internal_template(1);
    // Unlike the switches, the noise survives a template without options.
    EXPECT_EQ(play_settings.noise_factor, 20);  // no option string: the noise stays
    EXPECT_EQ(play_settings.volume_colouring, 0);
}

TEST_F(Templates, VVReadsTheScreensPaletteForTheColouring) {
    // The palette holds three bytes for each colour, so colour 7 occupies bytes 21 to 23. The
    // three differ, so swapped components would show.
    vga::dac()[3 * 7 + 0] = 11;
    vga::dac()[3 * 7 + 1] = 22;
    vga::dac()[3 * 7 + 2] = 33;
    set_template(1, "q-vel % 4000 6 /VV\n");
    parse_internal_template(1);
    EXPECT_EQ(play_settings.volume_colouring, 2);
    EXPECT_EQ(main_palette.rgb[7][0], 11);
    EXPECT_EQ(main_palette.rgb[7][1], 22);
    EXPECT_EQ(main_palette.rgb[7][2], 33);
}

TEST_F(Templates, LinesThatAreNotInternalWithAPercentChangeNothing) {
    // Each line fails in its own way: no "%", another command, an empty line, an underscore for
    // the hyphen, a name cut short, and a blank in front. The busy values must all still stand,
    // not be reset.
    for (const char* line : {"q-vel 4000 6\n", "copy % a:\\\n", "", "q_vel % 4000 6\n", "q-ve", " q-vel % 4000 6\n"}) {
        play_settings = busy_settings();
        set_template(2, line);
        parse_internal_template(2);
        EXPECT_EQ(play_settings.frequency, 1) << line;
        EXPECT_EQ(play_settings.colour_cycling, 1) << line;
        EXPECT_EQ(play_settings.picture_flag, -1) << line;
    }
}

// A picture name longer than its field is not used rather than cut into another name.
TEST_F(Templates, APictureNameThatWouldNotFitIsNotUsed) {
    play_settings = busy_settings();
    set_template(1, "q-vel % 4000 6 " + std::string(60, 'P') + "\n");
    parse_internal_template(1);
    // The flag went from -1 to 0, so the template was read as usual and just the 60-character name
    // was dropped.
    EXPECT_EQ(play_settings.picture_flag, 0);
    EXPECT_STREQ(play_settings.picture_name, "OLD.BMP");
    // With 59 characters the name fits and is taken whole.
    set_template(1, "q-vel % 4000 6 " + std::string(59, 'P') + "\n");
    parse_internal_template(1);
    EXPECT_EQ(play_settings.picture_flag, 1);
    EXPECT_EQ(std::string(play_settings.picture_name), std::string(59, 'P'));
}

TEST_F(Templates, TheOutsideCommandPutsThePathInPlaceOfThePercent) {
    struct Case {
        std::string line;
        const char* path;
        std::string command;  // empty: nothing to run
    };
    const std::string tail(75, 't');  // with "cp %", a line of 79 characters and no line end
    const Case cases[] = {
        {"copy % a:\\\n", "c:\\MUSIC\\", "copy c:\\MUSIC\\FOO.MOD a:\\"},
        {"echo % %\n", "c:\\", "echo c:\\FOO.MOD %"},  // a second "%" stays
        {"%\n", "c:\\", "c:\\FOO.MOD"},
        {"cp %" + tail, "c:\\", "cp c:\\FOO.MOD" + tail},  // the last character is kept
        {"copy a:\\\n", "c:\\", ""},
    };
    // The entry list is filled by hand; building a command needs just the name and current_path,
    // not a real folder.
    std::strcpy(entry_names[0], "FOO.MOD");
    entry_count = 1;
    for (const Case& c : cases) {
        set_template(4, c.line);
        std::strcpy(current_path, c.path);
        size_t percent = c.line.find('%');
        // The arguments are the entry, the template and the position of the "%" in its line, or -1
        // when it has none. A return of false means there is nothing to run, and line_buffer is
        // then not looked at.
        bool built = build_outside_command(0, 4, percent == std::string::npos ? int16_t(-1) : int16_t(percent));
        EXPECT_EQ(built, !c.command.empty()) << c.line;
        if (built) {
            EXPECT_EQ(std::string(line_buffer), c.command) << c.line;
        }
    }
}

TEST_F(Templates, AnOutsideCommandThatWouldNotFitTheBufferIsNotBuilt) {
    std::string path = "c:\\";
    while (path.size() < 80) path += "ABCDEFGH\\";
    // The loop stops at 84 characters; cutting to 80 and ending in a backslash gives a path of
    // known length, to which the 12 characters of LONGNAME.MOD add up to 92.
    path.resize(80);
    path.back() = '\\';
    std::strcpy(current_path, path.c_str());
    std::strcpy(entry_names[0], "LONGNAME.MOD");
    entry_count = 1;
    set_template(1, "cp % " + std::string(66, 'x') + "\n");  // 3 + 92 + 67 = 162 characters
    EXPECT_FALSE(build_outside_command(0, 1, 3));
    set_template(1, "cp % " + std::string(63, 'x') + "\n");  // 159: just fits
    EXPECT_TRUE(build_outside_command(0, 1, 3));
    // 3 characters before the "%", 92 of path and 64 after it; the line end is not counted because
    // it is dropped.
    EXPECT_EQ(std::strlen(line_buffer), 159u);
}

TEST_F(Templates, AnOutsideCommandCopiesTheFileUnderItsHostName) {
    // The folder SAVED takes the first place in the list, so the long-named file is entry 1.
    folder.make_folder("SAVED");
    folder.write("A Long Song Name.mod", "the module");
    set_template(1, "cp % C:\\SAVED\n");
    open();
    ASSERT_EQ(entry_count, 2);
    ASSERT_STREQ(entry_names[1], "ALONGS~1.MOD");
    cursor_row = 1;  // no marks: the entry under the cursor runs
    run_marked_entries();
    std::ifstream copied(folder / "SAVED/A Long Song Name.mod");
    std::string text;
    std::getline(copied, text);
    // The command was given the short alias, yet the copy carries the long name: the path is
    // turned into the host's before the program runs.
    EXPECT_EQ(text, "the module");
    EXPECT_EQ(cursor_row, 0);  // on past the file: after the last entry, the first
    // After an outside command the browser must be itself again: drive C, which is 2 counting from
    // A = 0, the 50-row text mode and its own font.
    EXPECT_EQ(dos_getdisk(), 2);
    EXPECT_EQ(vga::text_rows(), 50);
    EXPECT_TRUE(vga::user_font_loaded());
}

TEST_F(Templates, MarkedEntriesRunInListOrderAndComeBackUnmarked) {
    files({"F0.MOD", "F1.MOD", "F2.MOD", "F3.MOD", "F4.MOD", "F5.MOD", "F6.MOD"});
    set_template(1, "sh C:\\LOG.SH %\n");
    open();
    // Marked in the opposite order to the list, so the run order below can come only from the list
    // and not from the order of marking.
    entry_state[5] = ENTRY_MARKED;
    entry_state[2] = ENTRY_MARKED;
    cursor_row = 3;
    run_marked_entries();
    EXPECT_EQ(order(), "F2.MOD\nF5.MOD\n");
    for (int i = 0; i < entry_count; ++i) EXPECT_EQ(entry_state[i], ENTRY_FILE) << i;
    // The cursor moves on one from row 3 although the marked entries stood on rows 2 and 5; the
    // marks do not pull it along.
    EXPECT_EQ(cursor_row, 4);
    EXPECT_EQ(vga::cell(0, 4).attr, 0x4F);  // the cursor is drawn there
    read_mouse();
    EXPECT_EQ(pointer_x, 16);
    // The mouse pointer follows the cursor: row 4 at 8 units a row gives 32.
    EXPECT_EQ(pointer_y, 32);
}

TEST_F(Templates, KeysSelectTheTemplatesAndEnterReusesTheLastOne) {
    files({"A.MOD", "B.MOD", "C.MOD"});
    // Template 1 is a playing one, so if Enter fell back to it, B.MOD would be absent from the
    // log.
    set_template(1, "q-vel % 4000 6 /C\n");
    set_template(10, "sh C:\\LOG.SH %\n");
    open();
    // The key 0 stands for template 10 and runs A.MOD. Enter repeats that template on B.MOD, to
    // which the cursor has moved by then.
    run("type 0; wait 50; key enter; wait 50");
    EXPECT_EQ(last_template, 10);
    EXPECT_EQ(order(), "A.MOD\nB.MOD\n");
    EXPECT_EQ(cursor_row, 2);
}

TEST_F(Templates, EnterKeepsTheSettingsADigitReadsTheTemplateAgain) {
    files({"A.TXT", "B.TXT"});
    std::strcpy(file_masks[0].pattern, "*.TXT");  // of no kind: the player returns at once
    set_template(1, "q-vel % 4000 6 /C\n");
    open();
    parse_internal_template(1);
    play_settings.colour_cycling = 0;  // as an effect key in a playback would leave it
    run("key enter; wait 50");
    // Enter plays with the settings as they are; reading the template again would have switched
    // the cycling back on through its "/C".
    EXPECT_EQ(play_settings.colour_cycling, 0);
    EXPECT_STREQ(play_settings.module_name, "c:\\A.TXT");
    run("type 1; wait 50");
    // The digit reads the template before playing, so the "/C" counts again.
    EXPECT_EQ(play_settings.colour_cycling, 1);
    EXPECT_STREQ(play_settings.module_name, "c:\\B.TXT");
    // Two runs moved the cursor from A.TXT to B.TXT and then round to the first entry.
    EXPECT_EQ(cursor_row, 0);
}

TEST_F(Templates, TheLeftButtonRunsTheCurrentTemplate) {
    files({"A.MOD", "B.MOD"});
    set_template(1, "sh C:\\LOG.SH %\n");
    open();
    run("click left; wait 50");
    EXPECT_EQ(order(), "A.MOD\n");
}

TEST_F(Templates, WithoutAPercentTemplatesTwoToTenDoNothing) {
    files({"A.MOD"});
    set_template(2, "sh C:\\LOG.SH\n");
    open();
    // A mark on the screen that a redraw would wipe out; while it stands, the browser was not left
    // and drawn again.
    vga::cell(40, 40).ch = '#';
    // run_marked_entries takes the template from last_key, so a digit placed there stands in for
    // the key press.
    last_key = '2';
    run_marked_entries();
    EXPECT_EQ(vga::cell(40, 40).ch, '#');
    // A template that does nothing must not become the one that Enter repeats.
    EXPECT_EQ(last_template, 1);
    EXPECT_EQ(order(), "");
    last_key = '7';  // an empty slot
    run_marked_entries();
    EXPECT_EQ(vga::cell(40, 40).ch, '#');
}

// Template 1 runs without a "%": internal, it plays with the settings as they are; an
// outside command has no place for the path and is not run.
TEST_F(Templates, TemplateOneWithoutAPercent) {
    files({"A.TXT"});
    std::strcpy(file_masks[0].pattern, "*.TXT");
    set_template(1, "q-vel 4000 6\n");
    open();
    // Differs from the 4000 in the line, so the test can see that a template without a "%" was not
    // read into the settings.
    play_settings.frequency = 1234;
    run_marked_entries();
    EXPECT_STREQ(play_settings.module_name, "c:\\A.TXT");
    EXPECT_EQ(play_settings.frequency, 1234);

    set_template(1, "sh C:\\LOG.SH\n");
    // Here the mark has to vanish: although no command is run, the screen is redrawn on the way
    // back.
    vga::cell(40, 40).ch = '#';
    run_marked_entries();
    EXPECT_EQ(order(), "");
    EXPECT_EQ(vga::cell(40, 40).ch, ' ');  // the browser came back all the same
}

TEST_F(Templates, ADirectoryUnderTheCursorIsEntered) {
    folder.make_folder("SUB/DEEPER");
    folder.write("SUB/IN.MOD", "x");
    set_template(1, "sh C:\\LOG.SH %\n");
    open();
    run_marked_entries();
    EXPECT_STREQ(current_path, "c:\\SUB\\");
    // The list holds "..", DEEPER and IN.MOD, with the directories before the file, so row 1 below
    // is DEEPER.
    ASSERT_EQ(entry_count, 3);
    EXPECT_EQ(cursor_row, 0);  // "..", a directory: the cursor stays on it
    EXPECT_EQ(order(), "");
    cursor_row = 1;
    run_marked_entries();
    EXPECT_STREQ(current_path, "c:\\SUB\\DEEPER\\");
}

TEST_F(Templates, AModuleNameThatWouldNotFitIsNotPlayed) {
    std::string host = "AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA";
    folder.write(host + "/LONGNAME.TXT", "x");
    std::strcpy(file_masks[0].pattern, "*.TXT");
    std::strcpy(current_path, "c:\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\");  // 48 characters
    set_template(1, "q-vel % 4000 6\n");
    // The folder's 48 characters and the 12 of LONGNAME.TXT make 60, one more than a module name
    // may have.
    open();
    ASSERT_STREQ(entry_names[1], "LONGNAME.TXT");
    // A marker that must survive: the name is turned down before anything is copied into the
    // field.
    std::strcpy(play_settings.module_name, "before");
    cursor_row = 1;
    run_marked_entries();
    EXPECT_STREQ(play_settings.module_name, "before");
    EXPECT_EQ(dos_getdisk(), 2);
}

// The folder changes between the listing and the run: the entry still means the file
// that was listed under its name, or nothing at all, never another file.
TEST_F(Templates, AnEntryMeansTheFileThatWasListedUnderItsName) {
    struct Case {
        const char* what;
        const char* line;
        void (*change)(const test_support::TempFolder&);
        std::vector<std::pair<const char*, const char*>> after;  // host name, contents ("" gone)
        const char* said;
    };
    // Short aliases are what make this delicate. Track 1.mod and Track 10.mod both shorten to
    // TRACK1 with a number, so once the first is gone a fresh listing could give TRACK1~1.MOD to
    // Track 10.mod. The copy must then not happen at all, hence the check that no file appears in
    // SAVED.
    const Case cases[] = {
        {"unchanged", "rm %\n", [](const test_support::TempFolder&) {},
         {{"Track 1.mod", ""}, {"Track 10.mod", "ten"}}, ""},
        {"a new name takes the alias", "rm %\n",
         [](const test_support::TempFolder& f) { f.write("Track 1 a.mod", "new"); },
         {{"Track 1.mod", ""}, {"Track 1 a.mod", "new"}, {"Track 10.mod", "ten"}}, ""},
        {"the listed file is gone", "cp % C:\\SAVED\n",
         [](const test_support::TempFolder& f) { std::remove((f / "Track 1.mod").c_str()); },
         {{"Track 10.mod", "ten"}, {"SAVED/Track 10.mod", ""}, {"SAVED/TRACK1~1.MOD", ""}},
         "TRACK1~1.MOD: the file listed under this name is gone"},
        {"another file in its place", "cp % C:\\SAVED\n",
         [](const test_support::TempFolder& f) {   // as an editor saves: a new file renamed over it
             f.write("Track 1.new", "other");
             // The rename puts a different file under the unchanged name, so comparing names alone
             // would not notice the swap.
             std::rename((f / "Track 1.new").c_str(), (f / "Track 1.mod").c_str());
         },
         {{"Track 1.mod", "other"}, {"SAVED/Track 1.mod", ""}},
         "TRACK1~1.MOD: another file has taken the place"},
    };
    for (const Case& c : cases) {
        // The cases share one folder, so whatever an earlier one added or copied has to go before
        // the next listing.
        std::remove((folder / "Track 1 a.mod").c_str());
        std::remove((folder / "SAVED/Track 1.mod").c_str());
        folder.make_folder("SAVED");
        folder.write("Track 1.mod", "one");
        folder.write("Track 10.mod", "ten");
        set_template(1, c.line);
        open();
        ASSERT_EQ(entry_count, 3) << c.what;
        ASSERT_STREQ(entry_names[1], "TRACK1~1.MOD") << c.what;
        // The change comes after the listing and before the run, the span in which the screen and
        // the folder can disagree.
        c.change(folder);
        cursor_column = 0;
        cursor_row = 1;
        testing::internal::CaptureStderr();
        run_marked_entries();
        std::string said = testing::internal::GetCapturedStderr();
        for (const auto& [name, contents] : c.after) {
            // Empty contents in the table stand for a file that must not exist, whether deleted or
            // never copied.
            EXPECT_EQ(folder.exists(name), *contents != 0) << c.what << ": " << name;
            if (*contents) EXPECT_EQ(host_folder::read_host(folder / name), contents) << c.what << ": " << name;
        }
        if (*c.said) EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
        else EXPECT_EQ(said, "") << c.what;
        // Counting line ends makes sure that a refusal is reported once, and that a successful run
        // says nothing at all.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), *c.said ? 1 : 0) << c.what << ": " << said;
    }
}

// Played through an internal template, a module whose listed file went away or was
// replaced gives one line, naming the host file the entry stood for and why, and nothing
// plays.
TEST_F(Templates, AListedModuleThatIsGoneIsSaidOnceByItsHostPath) {
    std::filesystem::copy_file(QVEL_DIST "/Q-VEL.OVL", folder / "Q-VEL.OVL");
    const auto song = mod_fixture::build(mod_fixture::staggered_square());
    struct Case {
        const char* what;
        void (*change)(const test_support::TempFolder&);
        const char* why;
    };
    const Case cases[] = {
        {"gone", [](const test_support::TempFolder& f) { std::remove((f / "Track 1.mod").c_str()); },
         "the file listed under this name is gone; not used"},
        {"replaced",
         [](const test_support::TempFolder& f) {
             f.write("Track 1.new", "other");
             std::rename((f / "Track 1.new").c_str(), (f / "Track 1.mod").c_str());
         },
         "another file has taken the place of the one listed under this name; not used"},
    };
    for (const Case& c : cases) {
        folder.write("Track 1.mod", song);
        // A second playable module shares the alias stem. If the entry slid over to it, it would
        // play and the expected message would not come.
        folder.write("Track 10.mod", song);
        set_template(1, "q-vel % 22000 6\n");
        // Read in beforehand, so that the run finds the template's frequency and sound card in the
        // settings.
        parse_internal_template(1);
        open();
        ASSERT_STREQ(entry_names[0], "TRACK1~1.MOD") << c.what;
        c.change(folder);
        cursor_column = 0;
        cursor_row = 0;
        testing::internal::CaptureStderr();
        run_marked_entries();
        std::string said = testing::internal::GetCapturedStderr();
        // Starts at the ": " that follows a prefix the test leaves open; the host path and the
        // reason after it must match to the end.
        std::string line = ": " + (folder / "Track 1.mod") + ": " + c.why + "\n";
        // The output must be longer than the expected part, so some prefix has to stand before the
        // ": ".
        EXPECT_TRUE(said.size() > line.size() && said.ends_with(line)) << c.what << ": " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.what << ": " << said;
    }
}

// A name that needs no alias cannot move onto another file: a module saved anew under it
// (a new file renamed over the old, as editors and trackers save) is still that entry.
TEST_F(Templates, AnEntryOfItsOwnNameIsTheFileSavedUnderItLater) {
    folder.make_folder("SAVED");
    folder.write("TRACK.MOD", "old");
    set_template(1, "cp % C:\\SAVED\n");
    open();
    ASSERT_EQ(entry_count, 2);
    ASSERT_STREQ(entry_names[1], "TRACK.MOD");
    folder.write("TRACK.NEW", "saved");
    // In contrast to the aliased Track 1.mod above, the same kind of replacement is accepted here,
    // and the copy must hold the new contents.
    std::rename((folder / "TRACK.NEW").c_str(), (folder / "TRACK.MOD").c_str());
    cursor_column = 0;
    cursor_row = 1;
    testing::internal::CaptureStderr();
    run_marked_entries();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(host_folder::read_host(folder / "SAVED/TRACK.MOD"), "saved");
}

// Every part of an entry's path means what the browser showed, from the folders on the
// way to the entry itself, until it lists again: the listed file is run, or nothing with
// one line. Each shape of path is run through a template that deletes and one that copies.
TEST_F(Templates, EveryPartOfAnEntrysPathMeansWhatTheScreenShowed) {
    namespace fs = std::filesystem;
    using Files = std::vector<std::pair<const char*, const char*>>;   // below the run's folder; "" gone
    // One shape of path: what exists before, how it is reached, what changes, and what must be
    // left after the deleting and the copying run. In the file lists empty contents mean that
    // nothing may exist under that name. The change comes between listing and run, the during hook
    // in the middle of the listing itself.
    struct Case {
        const char* what;
        std::vector<std::string> masks;
        Files before;
        const char* enter;   // the folder entered from the run's folder, or null
        const char* entry;   // run under the cursor
        std::function<void(const std::string& dir)> change;                              // after the listing
        std::function<void(const std::string& dir, const std::string& pattern)> during;   // after each search of it
        Files after_rm, after_cp;
        const char* said;
    };
    // Made once for all cases, since writing 75000 files is slow; the cases that need them only
    // list them again.
    make_the_big_folders(folder);
    const Case cases[] = {
        {"a folder alias that another folder takes", {"*.MOD"},
         {{"longfolder_b/Song One.mod", "listed"}}, "LONGFO~1", "SONGON~1.MOD",
         [](const std::string& dir) {
             // The new folder sorts before longfolder_b, so counting the aliases afresh would give
             // it LONGFO~1 and lead the run to a file that was not on the screen.
             fs::create_directory(dir + "/longfolder_a");
             write_host(dir + "/longfolder_a/Song One.mod", "never listed");
         },
         nullptr,
         {{"longfolder_b/Song One.mod", ""}, {"longfolder_a/Song One.mod", "never listed"}},
         {{"longfolder_b/Song One.mod", "listed"}, {"SAVED/Song One.mod", "listed"}}, ""},
        {"a folder swapped for another of its name", {"*.MOD"},
         {{"INBOX/Song One.mod", "listed"}, {".staging/Song One.mod", "never listed"}}, "INBOX", "SONGON~1.MOD",
         [](const std::string& dir) {
             // Both folders hold a file of the same name, so after the swap the path still leads
             // to a file, but to the wrong one. A folder entered must be the same folder, even
             // where its name needs no alias.
             fs::rename(dir + "/INBOX", dir + "/.old");
             fs::rename(dir + "/.staging", dir + "/INBOX");
         },
         nullptr,
         {{".old/Song One.mod", "listed"}, {"INBOX/Song One.mod", "never listed"}},
         {{".old/Song One.mod", "listed"}, {"INBOX/Song One.mod", "never listed"}, {"SAVED/Song One.mod", ""}},
         "INBOX: another folder has taken the place of the one listed under this name"},
        {"the listings on the way forgotten at the bound", {"*.MOD"},
         {{"longfolder_b/Song One.mod", "listed"}}, "LONGFO~1", "SONGON~1.MOD",
         [](const std::string& dir) {
             // The listings are pushed out first and the rival folder is added after that.
             // longfolder_b itself has not changed, so its entry can still be told and the run
             // goes ahead.
             list_the_big_folders();
             fs::create_directory(dir + "/longfolder_a");
             write_host(dir + "/longfolder_a/Song One.mod", "never listed");
         },
         nullptr,
         {{"longfolder_b/Song One.mod", ""}, {"longfolder_a/Song One.mod", "never listed"}},
         {{"longfolder_b/Song One.mod", "listed"}, {"longfolder_a/Song One.mod", "never listed"},
          {"SAVED/Song One.mod", "listed"}},
         ""},
        {"a listing forgotten at the bound, its folder changed since", {"*.MOD"},
         {{"longfolder_b/Song One.mod", "listed"}}, "LONGFO~1", "SONGON~1.MOD",
         [](const std::string& dir) {
             list_the_big_folders();
             // Here the folder whose listing was let go has itself changed. Song On.mod and Song
             // One.mod could each be meant by SONGON~1.MOD, so neither is touched.
             write_host(dir + "/longfolder_b/Song On.mod", "never listed");   // takes the alias
         },
         nullptr,
         {{"longfolder_b/Song One.mod", "listed"}, {"longfolder_b/Song On.mod", "never listed"}},
         {{"longfolder_b/Song One.mod", "listed"}, {"longfolder_b/Song On.mod", "never listed"},
          {"SAVED/Song One.mod", ""}, {"SAVED/Song On.mod", ""}},
         "SONGON~1.MOD: its listing was let go for memory, and the folder may have changed since"},
        {"a file taking the alias for one search of several masks", {"*.MOD", "*.NST", "*.BMP"},
         {{"Track 1.mod", "listed"}, {"Track 10.mod", "ten"}}, nullptr, "TRACK1~2.MOD", nullptr,
         [](const std::string& dir, const std::string& pattern) {
             // The extra file exists for the "*.MOD" search alone. With it there, Track 1.mod is
             // shown as TRACK1~2.MOD; once it is gone, a fresh count would give that alias to
             // Track 10.mod. The run must still reach Track 1.mod, so the aliases may not shift
             // between the searches of one listing.
             if (pattern.ends_with("*.*")) write_host(dir + "/Track 1 a.mod", "never listed");
             if (pattern.ends_with("*.MOD")) fs::remove(dir + "/Track 1 a.mod");
         },
         {{"Track 1.mod", ""}, {"Track 10.mod", "ten"}},
         {{"Track 1.mod", "listed"}, {"Track 10.mod", "ten"}, {"SAVED/Track 1.mod", "listed"}}, ""},
        {"a plain name that a folder takes", {"*.MOD"},
         {{"SONG.MOD", "listed"}}, nullptr, "SONG.MOD",
         [](const std::string& dir) {
             fs::remove(dir + "/SONG.MOD");
             // The template deletes with "rm -r", so without the refusal this folder and the file
             // inside it would be lost.
             fs::create_directory(dir + "/SONG.MOD");
             write_host(dir + "/SONG.MOD/INSIDE.MOD", "never listed");
         },
         nullptr,
         {{"SONG.MOD/INSIDE.MOD", "never listed"}},
         {{"SONG.MOD/INSIDE.MOD", "never listed"}, {"SAVED/SONG.MOD", ""}, {"SAVED/INSIDE.MOD", ""}},
         "SONG.MOD: a folder has taken the place of the file listed under this name"},
        {"a plain name that a link takes", {"*.MOD"},
         {{"SONG.MOD", "listed"}, {"OTHER.TXT", "never listed"}}, nullptr, "SONG.MOD",
         [](const std::string& dir) {
             fs::remove(dir + "/SONG.MOD");
             // Copying through the link would bring the contents of OTHER.TXT under the name
             // SONG.MOD into SAVED, so the name is refused although it still opens.
             fs::create_symlink("OTHER.TXT", dir + "/SONG.MOD");
         },
         nullptr,
         {{"SONG.MOD", "never listed"}, {"OTHER.TXT", "never listed"}},
         {{"SONG.MOD", "never listed"}, {"SAVED/SONG.MOD", ""}},
         "SONG.MOD: a link has taken the place of the file listed under this name"},
        {"a plain name saved anew is that name's file", {"*.MOD"},
         {{"SONG.MOD", "listed"}}, nullptr, "SONG.MOD",
         [](const std::string& dir) {
             write_host(dir + "/SONG.NEW", "saved");
             // A plain name with an ordinary file behind it is the one replacement that is
             // accepted: both templates work on the newly saved contents.
             fs::rename(dir + "/SONG.NEW", dir + "/SONG.MOD");
         },
         nullptr,
         {{"SONG.MOD", ""}},
         {{"SONG.MOD", "saved"}, {"SAVED/SONG.MOD", "saved"}}, ""},
    };
    int run = 0;
    for (const Case& c : cases) {
        // Each case runs twice, since deletion shows which file was reached and copying shows
        // whose contents were read.
        for (bool removing : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (removing ? ", rm" : ", cp"));
            // A folder of its own for each run: a folder once listed keeps its meaning.
            const std::string name = "R" + std::to_string(run++);
            const std::string dir = folder / name;
            fs::create_directories(dir + "/SAVED");
            for (const auto& [path, text] : c.before) {
                fs::create_directories(fs::path(dir + "/" + path).parent_path());
                write_host(dir + "/" + path, text);
            }
            // Unchanged for an hour: a folder's table is kept while it stays so.
            for (const auto& entry : fs::recursive_directory_iterator(dir))
                if (entry.is_directory()) fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
            // The recursive walk leaves out the folder it starts from, so that one is set back
            // separately.
            fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(1));
            set_masks(c.masks);
            set_template(1, removing ? "rm -r %\n" : "cp % C:\\" + name + "\\SAVED\n");
            std::strcpy(current_path, ("c:\\" + name + "\\").c_str());
            // The hook holds references to locals of this round, so it is taken out again right
            // after the listing, before they go out of scope.
            if (c.during) dosfs::set_find_first_hook([&](const std::string& pattern) { c.during(dir, pattern); });
            open();
            dosfs::set_find_first_hook(nullptr);
            // Finds an entry by the name on the screen, or gives -1. Its row differs from case to
            // case with SAVED, ".." and other folders in the list.
            auto at = [&](const char* shown) {
                for (int i = 0; i < entry_count; ++i)
                    if (std::strcmp(entry_names[i], shown) == 0) return i;
                return -1;
            };
            if (c.enter) {
                // Ends the test before a -1 could be used as an index.
                ASSERT_GE(at(c.enter), 0);
                enter_directory(int16_t(at(c.enter)));
            }
            ASSERT_GE(at(c.entry), 0);
            // Both the listing and the entering of a folder are done by now, so the change falls
            // after everything the screen has shown.
            if (c.change) c.change(dir);
            cursor_column = 0;
            cursor_row = int16_t(at(c.entry));
            testing::internal::CaptureStderr();
            run_marked_entries();
            std::string said = testing::internal::GetCapturedStderr();
            for (const auto& [path, text] : removing ? c.after_rm : c.after_cp) {
                const std::string host = dir + "/" + path;
                // symlink_status looks at the link itself and does not follow it, so a link counts
                // as existing whatever it points to.
                EXPECT_EQ(fs::exists(fs::symlink_status(host)), *text != 0) << path;
                if (*text) EXPECT_EQ(host_folder::read_host(host), text) << path;
            }
            if (*c.said) EXPECT_NE(said.find(c.said), std::string::npos) << said;
            // Exactly one line on a refusal, even when the fault lies in a folder on the way, and
            // none when the run succeeds.
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), *c.said ? 1 : 0) << said;
        }
    }
}

}  // namespace

// Files dropped on the window, though not in the list, play through template 1 read
// afresh; the browser stays as it was: marks, cursor, the template Enter runs.
TEST_F(Templates, DroppedFilesPlayThroughTemplateOneAndTheBrowserStaysAsItWas) {
    files({"C.MOD", "D.MOD"});
    std::vector<uint8_t> module = mod_fixture::build(mod_fixture::one_channel(0));
    folder.write("A.TXT", module);  // a module by its bytes, of no kind by its name: the
    folder.write("B.TXT", module);  // player returns at once
    set_template(1, "q-vel % 4000 6 /C\n");
    set_template(2, "sh C:\\LOG.SH %\n");
    open();
    // Set to a template other than 1, so the test can tell that the drop neither runs the current
    // template nor changes it.
    last_template = 2;
    entry_state[1] = ENTRY_MARKED;
    cursor_row = 1;
    // Switched off by hand; the 1 expected below can come only from reading the "/C" of template 1
    // again.
    play_settings.colour_cycling = 0;
    host_files::set_name_field(NAME_FIELD);
    // Two paths in one drop, divided by "|". They play in turn, so module_name ends up with the
    // second.
    run("drop " + (folder / "A.TXT") + "|" + (folder / "B.TXT") + "; wait 50");
    EXPECT_STREQ(play_settings.module_name, "C:\\B.TXT");
    EXPECT_EQ(play_settings.colour_cycling, 1);
    EXPECT_EQ(play_settings.frequency, 4000);
    EXPECT_EQ(last_template, 2);
    EXPECT_EQ(entry_state[1], ENTRY_MARKED);
    EXPECT_EQ(cursor_row, 1);
    // Template 2 would have written to the log, so an empty log shows that neither the marked
    // entry nor the dropped files went through it.
    EXPECT_EQ(order(), "");
    // Both files have been taken from the queue; one left waiting would play later without a new
    // drop.
    EXPECT_FALSE(host_file_waiting());
    EXPECT_EQ(vga::cell(0, 0).ch, 'C');  // the list drawn again after the runs
    EXPECT_EQ(vga::cell(0, 1).ch, 'D');
}
