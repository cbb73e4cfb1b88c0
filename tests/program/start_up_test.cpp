// Start-up: the usage text, the dispatch on the number of arguments and the values
// recorded about where the program started.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "control/config_file.h"
#include "control/play_settings.h"
#include "control/start_up.h"
#include "gfx/video.h"
#include "platform/dos/dos.h"
#include "platform/hardware/vga.h"
#include "support/program_fixture.h"

namespace {

// Runs the program's entry point inside the test and checks what it prints and what it leaves in
// the global settings. run() builds an argument list, clears play_settings, captures standard
// output and turns a program end into a plain status. With one argument the output must equal the
// text built here, whose option lines depend on the edition; with three or more the tests read
// play_settings, the palette and the recorded start paths. The module names used are of no
// playable kind, so playback returns at once and only the start-up work shows.
std::string expected_usage() {
    std::string text = "\n\n" + std::string(edition::THIS.program_name) +
                       " -- MOD and NST player with plasma, stars and 3D text, by the q-vel team\n";
    text += "\nUsage: q-vel  d:\\path\\music.mod  Frequenz  Soundcard /Options  (Picture[.bmp])";
    text += "\n\nFrequenz  = 4000...64000 Hz\n";
    text += "\nSoundcard =  1, 2     (D/A converter on LPT 1,2)";
    text += "\nSoundcard =  3        (Soundblaster mono)";
    text += "\nSoundcard =  4        (PC Speaker)";
    text += "\nSoundcard =  5        (D/A converters on LPT1 and LPT2 [stereo])";
    text += "\nSoundcard =  6        (Soundblaster  Pro               [stereo])";
    text += "\nSoundcard =  7, 8     (Stereo-on-1 card on LPT 1, 2    [stereo])\n";
    if (edition::IS_MAX) {
        text += "\nOptions = /xxI7D1SyyVVCFME      xx = Fractal-Noise-Factor  0...200";
        text += "\n                               Syy = Starfield-Mode ON, with yy Stars (2...200)";
    } else {
        text += "\nOptions = /xxI7D1SyyVVCNMTE     xx = Fractal-Noise-Factor  0...300";
        text += "\n                               Syy = Starfield-Mode ON, with yy Stars (2...300)";
    }
    text += "\n                                VV = No Screen Output + Volume-Palette-Coloring";
    text += "\n                                 V = switch Volume controlled Coloring ON";
    text += "\n                                 C = switch the Colorcycling ON";
    if (edition::IS_MAX) {
        text += "\n                                 F = switch Output - Filter ON";
        text += "\n                                 M = MOD Information Text 3D";
    } else {
        text += "\n                                 N = use the NEW Plasma-Fractal";
        text += "\n                                 M = MOD Information Text 3D";
        text += "\n                                 T = Textmode (no graphics)";
    }
    text += "\n                                 I = IRQ, default = I7";
    text += "\n                                 D = DMA, default = D1";
    text += "\n                                 E = enable Mouse & Harddisk Interrupt";
    // No line feed closes the text, so its last line stays on the bottom row, where
    // UsageTextReachesTheScreenToo looks for it.
    return text;
}

class StartUp : public test_support::ProgramTest {
protected:
    // Takes the arguments without the program name, which is put in front here. The list is passed
    // by value, so the strings are writable and live as long as the call. Returns the status from
    // qvel_main or from the ProgramEnd it throws, and leaves the printed text in output.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), edition::THIS.program_name);
        std::vector<char*> argv;
        // The pointers are gathered after the insertion, since inserting moves the strings and
        // would leave earlier pointers dangling.
        for (auto& a : args) argv.push_back(a.data());
        // The argument array ends with a null pointer as C requires, and the count passed on does
        // not include it.
        argv.push_back(nullptr);
        // Starts from the defaults, so nothing set by an earlier run in the same test can pass for
        // a result of this one.
        play_settings = PlaySettings{};
        testing::internal::CaptureStdout();
        int status = 0;
        try {
            status = qvel_main(int(args.size()), argv.data());
        } catch (const pc::ProgramEnd& end) {
            status = end.status;
        }
        output = testing::internal::GetCapturedStdout();
        return status;
    }
    std::string output;
};

TEST_F(StartUp, OneArgumentWritesTheUsageTextOnly) {
    folder.write(edition::THIS.config_file, "this would be read by the browser\n");
    // Emptied beforehand so that the check below means something: a run that gets further stores a
    // "type" command here, as StartPathsAtTheRootOfTheStartDrive shows.
    type_command[0] = 0;
    EXPECT_EQ(run({"song.mod"}), 0);
    EXPECT_EQ(output, expected_usage());
    EXPECT_STREQ(type_command, "");  // the common set-up never ran
}

TEST_F(StartUp, UsageTextReachesTheScreenToo) {
    run({"x"});
    // The last line of the text stands on the last row of the 25-row screen.
    std::string row;
    for (int col = 0; col < 80; ++col) row += char(vga::cell(col, 24).ch);
    // Only the first 70 columns are compared; what fills the rest of the row does not matter.
    EXPECT_EQ(row.substr(0, 70), std::string("                                 E = enable Mouse & Harddisk Interrupt").substr(0, 70));
}

TEST_F(StartUp, DirectPlayFillsTheSettingsFromTheArguments) {
    struct Case {
        std::vector<std::string> args;
        int16_t picture_flag;
        const char* picture_name;
        int16_t colour_cycling;
    };
    // A name of no kind: play_file returns at once, so only the dispatch is seen.
    const Case cases[] = {
        {{"song.xyz", "22000", "6"}, 0, "6", 0},
        {{"song.xyz", "22000", "6", "pic.bmp"}, 1, "pic.bmp", 0},
        {{"song.xyz", "22000", "6", "/C", "pic.bmp"}, 1, "pic.bmp", 1},
        {{"song.xyz", "22000", "6", "/C"}, 0, "/C", 1},
        {{"song.xyz", "22000", "6", "a.bmp", "/C", "b.bmp"}, 1, "b.bmp", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(run(c.args), 0);
        EXPECT_EQ(play_settings.picture_flag, c.picture_flag);
        EXPECT_STREQ(play_settings.picture_name, c.picture_name);
        EXPECT_EQ(play_settings.colour_cycling, c.colour_cycling);
        EXPECT_STREQ(play_settings.module_name, "song.xyz");
        EXPECT_EQ(play_settings.frequency, 22000);
        EXPECT_EQ(play_settings.sound_card, 6);
        EXPECT_EQ(play_settings.graphics_on, 1);
        EXPECT_EQ(output, "");
    }
}

TEST_F(StartUp, DoubleVMeansNoGraphicsAndTheTextPaletteAsMainPalette) {
    run({"song.xyz", "22000", "6", "/VV"});
    EXPECT_EQ(play_settings.graphics_on, 0);
    // 768 bytes are 256 colours of three components, the whole palette of the screen.
    EXPECT_EQ(std::memcmp(&main_palette, vga::dac().data(), 768), 0);
    // Exactly two V's switch the graphics off. A third is counted in volume_colouring and leaves
    // them on.
    run({"song.xyz", "22000", "6", "/VVV"});
    EXPECT_EQ(play_settings.volume_colouring, 3);
    EXPECT_EQ(play_settings.graphics_on, 1);
}

TEST_F(StartUp, NonNumbersReadAsZero) {
    run({"song.xyz", "fast", "card"});
    EXPECT_EQ(play_settings.frequency, 0);
    EXPECT_EQ(play_settings.sound_card, 0);
}

// Only an argument used as a name must fit its field: a long option string or sound
// card in the last place is copied into picture_name cut short, and never used.
TEST_F(StartUp, NamesTooLongForTheirFieldsAreRefused) {
    // One character more than the 59 a name may have.
    const std::string long_name(60, 'A');
    const std::string long_options = "/S150CV" + std::string(60, 'x');
    struct Case {
        std::vector<std::string> args;
        bool refused;
        int16_t picture_flag;
    };
    const Case cases[] = {
        {{long_name + ".MOD", "22000", "6"}, true, 0},
        {{"song.xyz", "22000", "6", long_name}, true, 0},
        {{"song.xyz", "22000", "6", "/C", long_name}, true, 0},
        {{"song.xyz", "22000", "6", long_options}, false, 0},
        {{"song.xyz", "22000", "6" + std::string(60, ' ')}, false, 0},
        {{"song.xyz", "22000", "6", long_options, "pic.bmp"}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 3 ? c.args[3].substr(0, 8) : c.args[0].substr(0, 8));
        EXPECT_EQ(run(c.args), 0);
        // A refusal still ends with status 0, so the message and the empty module_name are what
        // tell it apart: the name was turned down before it was stored.
        if (c.refused) {
            EXPECT_EQ(output, "\nERROR: File name too long (59 characters at most)\n");
            EXPECT_STREQ(play_settings.module_name, "");
            continue;
        }
        EXPECT_EQ(output, "");
        EXPECT_STREQ(play_settings.module_name, "song.xyz");
        EXPECT_EQ(play_settings.sound_card, 6);
        EXPECT_EQ(play_settings.picture_flag, c.picture_flag);
        // The accepted cases with a fourth argument all carry long_options, so S150, C and V must
        // have been read in spite of the length.
        if (c.args.size() > 3) {
            EXPECT_EQ(play_settings.colour_cycling, 1);
            EXPECT_EQ(play_settings.volume_colouring, 1);
            EXPECT_EQ(play_settings.star_count, 150);
        }
    }
    // The longest name that is accepted, the other side of the limit tried above.
    std::string fits(59, 'B');
    run({fits, "22000", "6"});
    EXPECT_EQ(std::string(play_settings.module_name), fits);
}

TEST_F(StartUp, StartPathsAtTheRootOfTheStartDrive) {
    run({"song.xyz", "22000", "6"});
    // Two ways of counting drives meet here: start_drive counts from A = 0 and gives 2 for C,
    // while browser_drive counts from 1 and gives 3.
    EXPECT_EQ(start_drive, 2);
    EXPECT_STREQ(start_directory, "\\");
    EXPECT_STREQ(current_path, "c:\\");
    EXPECT_EQ(drive_letter, 'c');
    EXPECT_EQ(browser_drive, 3);
    EXPECT_EQ(std::string(type_command), std::string("type c:\\") + edition::THIS.config_file);
    EXPECT_EQ(last_template, 1);
    EXPECT_EQ(start_video_mode, 3);
}

TEST_F(StartUp, StartPathsInASubdirectory) {
    folder.make_folder("MUSIC/MODS");
    ASSERT_EQ(dos_chdir("\\MUSIC\\MODS"), 0);
    run({"song.xyz", "22000", "6"});
    EXPECT_STREQ(start_directory, "\\MUSIC\\MODS");
    // current_path ends in a backslash so that a file name can be appended directly. Here one is
    // added after MODS, while at the root above the existing one is not doubled.
    EXPECT_STREQ(current_path, "c:\\MUSIC\\MODS\\");
}

}  // namespace
