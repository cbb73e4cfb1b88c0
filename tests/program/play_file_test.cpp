// The playback driver, played for real: the built overlay, a module written byte by byte,
// and keys from an input script in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "control/config_file.h"
#include "control/play_settings.h"
#include "control/start_up.h"
#include "gfx/video.h"
#include "mouse/mouse.h"
#include "platform/bios/conio.h"
#include "platform/dos/dos.h"
#include "platform/hardware/kbc.h"
#include "platform/machine/machine.h"
#include "support/mod_fixture.h"
#include "platform/hardware/ports.h"
#include "platform/hardware/sbpro_mixer.h"
#include "platform/hardware/vga.h"
#include "playback/overlay.h"
#include "support/program_fixture.h"
#include "support/tracker_fixture.h"

namespace {

// What the "frame" command of the input script saved.
struct Frame {
    uint16_t mode = 0, kind = 0, width = 0, height = 0;
    std::vector<uint8_t> dac, pixels;
    bool read = false;

    uint8_t dac_at(int entry, int component) const { return dac[3 * entry + component]; }
};

Frame read_frame(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Frame f;
    if (bytes.size() < 16 + 768 || std::memcmp(bytes.data(), "QVELFRM1", 8) != 0) return f;
    auto word = [&](int at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    f.mode = word(8);
    f.kind = word(10);
    f.width = word(12);
    f.height = word(14);
    f.dac.assign(bytes.begin() + 16, bytes.begin() + 16 + 768);
    f.pixels.assign(bytes.begin() + 16 + 768, bytes.end());
    f.read = true;
    return f;
}

void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// An 8 x 8 picture of 8 bits per pixel whose every colour is white.
std::vector<uint8_t> white_bmp() {
    const uint32_t side = 8, palette_bytes = 256 * 4, pixel_bytes = side * side;
    const uint32_t data_offset = 14 + 40 + palette_bytes;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put_le(out, data_offset + pixel_bytes, 4);
    put_le(out, 0, 4);
    put_le(out, data_offset, 4);
    put_le(out, 40, 4);
    put_le(out, side, 4);
    put_le(out, side, 4);
    put_le(out, 1, 2);  // planes
    put_le(out, 8, 2);  // bits per pixel
    put_le(out, 0, 4);  // no compression
    put_le(out, pixel_bytes, 4);
    put_le(out, 2835, 4);
    put_le(out, 2835, 4);
    put_le(out, 256, 4);
    put_le(out, 0, 4);
    for (int i = 0; i < 256; ++i) put_le(out, 0x00FFFFFF, 4);
    for (uint32_t i = 0; i < pixel_bytes; ++i) out.push_back(5);
    return out;
}

class PlayFile : public test_support::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        std::filesystem::copy_file(QVEL_DIST "/Q-VEL.OVL", folder / "Q-VEL.OVL");
        folder.write("SONG.MOD", mod_fixture::build(mod_fixture::staggered_square()));
        start_drive = int16_t(dos_getdisk());
        std::strcpy(start_directory, "\\");
        settings_for_song();
    }
    // A case of a table starts where the first did: the script's times count from the
    // machine's power-on.
    void next_case() {
        pc::reset_machine();
        script::clear();
        settings_for_song();
    }
    void settings_for_song() {
        has_mouse_driver = 0;  // a driver is the business of the tests that init one
        get_video_mode();
        play_settings = PlaySettings{};
        PlaySettings& s = play_settings;
        s.frequency = 22000;
        s.sound_card = 6;
        s.graphics_on = 1;
        name("SONG.MOD");
    }
    void TearDown() override {
        if (has_mouse_driver) shutdown_mouse();
        if (player_overlay.loaded) free_overlay();
        ProgramTest::TearDown();
    }

    static void name(const char* module) { std::strcpy(play_settings.module_name, module); }

    // Each key a while after the one before, so that a key after the one that ends the
// playback arrives only once the end is over; the script always ends the playback.
    void play(const std::vector<std::string>& keys, const std::string& before = "") {
        std::string text = "wait 100; " + before;
        for (const auto& k : keys) text += (k.rfind("frame ", 0) == 0 ? "frame " + at(k.substr(6).c_str()) : "key " + k) + "; wait 200; ";
        run_script(text + "key x");
        play_file();
    }
    std::string at(const char* file) { return folder / file; }
    // Whether MODULE played: a playback takes the E key and switches volume colouring on.
    // Where none is expected, no script runs, so that no key is left for the next case.
    bool played(const char* module, bool expected) {
        next_case();
        play_settings.volume_colouring = 0;
        name(module);
        if (expected) {
            play({"e"});
        } else {
            play_file();
            script::clear();
        }
        return play_settings.volume_colouring == 1;
    }
};

// ---- The key table --------------------------------------------------------------------

TEST_F(PlayFile, EffectKeysChangeTheSettings) {
    const int16_t cap = edition::STAR_CAP;
    struct Case {
        std::vector<std::string> keys;
        int16_t PlaySettings::*field;
        int16_t before, after;
    };
    const Case cases[] = {
        {{"e"}, &PlaySettings::volume_colouring, 0, 1},
        {{"e"}, &PlaySettings::volume_colouring, 2, 3},  // VVV: stays on
        {{"e"}, &PlaySettings::volume_colouring, 1, 0},
        {{"v"}, &PlaySettings::volume_divisor, 64, 32},
        {{"v", "v", "v", "v", "v"}, &PlaySettings::volume_divisor, 64, 2},
        {{"v", "v", "v", "v", "v", "v"}, &PlaySettings::volume_divisor, 64, 64},  // 2 halves to 1: back to 64
        {{"s"}, &PlaySettings::starfield, 0, 1},
        {{"s", "s"}, &PlaySettings::starfield, 0, 0},
        {{"c"}, &PlaySettings::colour_cycling, 0, 1},
        {{"i"}, &PlaySettings::module_info, 0, 1},
        {{"kp+"}, &PlaySettings::star_count, 195, int16_t(edition::IS_MAX ? 200 : 205)},
        {{"kp+"}, &PlaySettings::star_count, 295, cap},
        {{"kp+", "kp+"}, &PlaySettings::star_count, 190, int16_t(edition::IS_MAX ? 200 : 210)},
        {{"kp-"}, &PlaySettings::star_count, 15, 10},
        {{"kp-"}, &PlaySettings::star_count, 5, 10},
        // Counts only the option string can give are held to the table first.
        {{"kp+"}, &PlaySettings::star_count, 32000, cap},
        {{"kp-"}, &PlaySettings::star_count, 32000, int16_t(cap - 10)},
        {{"kp+"}, &PlaySettings::star_count, -40, 10},
        // Any key not in the table ends the playback: the E after it is never seen.
        {{"q", "e"}, &PlaySettings::volume_colouring, 0, 0},
        {{"space", "e"}, &PlaySettings::volume_colouring, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.front() + " x" + std::to_string(c.keys.size()) + " from " + std::to_string(c.before));
        play_settings.starfield = 1;
        play_settings.*c.field = c.before;
        play(c.keys);
        EXPECT_EQ(play_settings.*c.field, c.after);
        EXPECT_EQ(player_overlay.loaded, 0);
        EXPECT_EQ(vga::mode(), 3);  // the start mode again
        EXPECT_EQ(con_kbhit(), 0);  // the keys of the playback are not left for the caller
        next_case();
    }
}

// Enter, which started the playback from the browser, is still down when the music
// starts: its release is awaited, and it does not end the playback.
TEST_F(PlayFile, TheKeyThatStartedThePlaybackIsLetGoFirst) {
    kbc::press(0x1C);
    run_script("wait 50; up enter; wait 100; key e; wait 40; key x");
    play_file();
    EXPECT_EQ(play_settings.volume_colouring, 1);
}

TEST_F(PlayFile, FKeyPerEdition) {
    play_settings.picture_flag = 1;
    std::strcpy(play_settings.picture_name, "PIC.BMP");
    folder.write("PIC.BMP", white_bmp());
    sbpro::set_reg(0x0E, 0x00);
    play({"f", "e"});
    EXPECT_EQ(play_settings.volume_colouring, 1);  // F did not end the playback
    if constexpr (edition::IS_MAX) {
        // The playback set stereo and filter bypass (22h), F inverted the bypass, and the
        // end of a card 6 playback cleared stereo.
        EXPECT_EQ(sbpro::reg(0x0E), 0x00);
        EXPECT_EQ(play_settings.picture_flag, 1);
    } else {
        EXPECT_EQ(play_settings.picture_flag, -1);  // a column plasma, picture remembered
        EXPECT_EQ(sbpro::reg(0x0E), 0x22);          // the mixer is the max edition's
    }
}

TEST_F(PlayFile, CardSixEndsInMonoInTheMaxEdition) {
    play({});
    EXPECT_EQ(sbpro::reg(0x0E), edition::IS_MAX ? 0x20 : 0x22);
}

TEST_F(PlayFile, LWithoutAPictureDoesNothingAndPlayGoesOn) {
    play({"frame before.frm", "l", "frame after.frm", "e"});
    EXPECT_EQ(play_settings.picture_flag, 0);
    EXPECT_EQ(play_settings.volume_colouring, 1);
    Frame before = read_frame(at("before.frm")), after = read_frame(at("after.frm"));
    ASSERT_TRUE(before.read && after.read);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.dac, before.dac);
}

TEST_F(PlayFile, NThenLBringsThePictureBack) {
    folder.write("PIC.BMP", white_bmp());
    play_settings.picture_flag = 1;
    std::strcpy(play_settings.picture_name, "PIC.BMP");
    play({"frame start.frm", "n", "frame plasma.frm", "l", "frame picture.frm"});
    EXPECT_EQ(play_settings.picture_flag, 1);
    Frame start = read_frame(at("start.frm")), plasma = read_frame(at("plasma.frm")),
          picture = read_frame(at("picture.frm"));
    ASSERT_TRUE(start.read && plasma.read && picture.read);
    EXPECT_EQ(plasma.kind, 0);
    EXPECT_EQ(plasma.mode, graphics_video_mode());
    // The rainbow at entry 127 is (62, 63, 0); the picture's colours are all white.
    EXPECT_EQ(plasma.dac_at(127, 0), 62);
    EXPECT_EQ(plasma.dac_at(127, 2), 0);
    for (const Frame* f : {&start, &picture}) {
        EXPECT_EQ(f->dac_at(127, 0), 63);
        EXPECT_EQ(f->dac_at(127, 1), 63);
        EXPECT_EQ(f->dac_at(127, 2), 63);
    }
}

// ---- Without graphics -----------------------------------------------------------------

TEST_F(PlayFile, VolumeColouringAloneKeepsTheTextScreen) {
    PlaySettings& s = play_settings;
    s.graphics_on = 0;
    s.volume_colouring = 2;
    read_palette(&main_palette);
    play({"frame text.frm", "e", "v", "f", "e", "s", "e"});
    Frame text = read_frame(at("text.frm"));
    ASSERT_TRUE(text.read);
    EXPECT_EQ(text.kind, 1);
    EXPECT_EQ(text.mode, 3);
    EXPECT_EQ(vga::mode(), 3);
    EXPECT_EQ(s.volume_divisor, 32);
    EXPECT_EQ(s.starfield, 0);
    if constexpr (edition::IS_MAX) {
        EXPECT_EQ(s.volume_colouring, 2);  // E, F (the filter), E; then S ended it
    } else {
        EXPECT_EQ(s.volume_colouring, 3);  // E; then F ended it
    }
    // The music coloured the text screen's palette: channel 1 sounds from the start.
    bool lit = false;
    for (int i = 0; i < 768; ++i) lit |= text.dac[i] != 0;
    EXPECT_TRUE(lit);
}

TEST_F(PlayFile, StandardTextModeShowsTheInformationAndStays) {
    if constexpr (edition::IS_MAX) GTEST_SKIP() << "option T is the standard edition's";
    PlaySettings& s = play_settings;
    s.text_mode() = 1;
    s.picture_flag = 1;
    play({"frame text.frm", "e", "v", "f", "e"});
    Frame text = read_frame(at("text.frm"));
    ASSERT_TRUE(text.read);
    EXPECT_EQ(text.kind, 1);
    EXPECT_EQ(text.height, 50);
    EXPECT_EQ(s.graphics_on, 0);
    EXPECT_EQ(s.picture_flag, 0);
    EXPECT_EQ(s.volume_colouring, 1);  // F ended the playback before the second E
    EXPECT_EQ(s.volume_divisor, 32);
    EXPECT_EQ(vga::text_rows(), 50);  // the 80x50 screen stays
}

// Volume colouring in text mode scales the text screen's own colours, whatever palette an
// earlier playback left: here one whose every entry is red. Only channel 1 sounds at
// first, so red and green are lit and blue is dark; black text stays black.
TEST_F(PlayFile, TextModeVolumeColouringScalesTheTextPalette) {
    if constexpr (edition::IS_MAX) GTEST_SKIP() << "option T is the standard edition's";
    PlaySettings& s = play_settings;
    s.text_mode() = 1;
    s.volume_colouring = 1;
    for (auto& entry : main_palette.rgb) entry[0] = 63, entry[1] = entry[2] = 0;
    play({"frame text.frm"});
    Frame text = read_frame(at("text.frm"));
    ASSERT_TRUE(text.read);
    EXPECT_EQ(text.kind, 1);
    const int BLACK = 0, LIGHT_GREY = 7, GREEN = 2;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(text.dac_at(BLACK, c), 0) << c;
    EXPECT_GT(text.dac_at(LIGHT_GREY, 0), 0);
    EXPECT_GT(text.dac_at(LIGHT_GREY, 1), 0);
    EXPECT_GT(text.dac_at(GREEN, 1), 0);
    EXPECT_EQ(text.dac_at(GREEN, 0), 0);
}

// ---- Sound settings --------------------------------------------------------------------

TEST_F(PlayFile, FrequencyOrCardOutsideTheRangesIsNamedAndNotPlayed) {
    struct Case {
        int32_t frequency;
        int16_t card;
        const char* message;
    };
    const Case cases[] = {
        {70, 6, "\nERROR: Frequency 70 Hz is outside 4000...64000 Hz\n"},
        {0, 6, "\nERROR: Frequency 0 Hz is outside 4000...64000 Hz\n"},
        {3999, 6, "\nERROR: Frequency 3999 Hz is outside 4000...64000 Hz\n"},
        {64001, 6, "\nERROR: Frequency 64001 Hz is outside 4000...64000 Hz\n"},
        {70000, 6, "\nERROR: Frequency 70000 Hz is outside 4000...64000 Hz\n"},
        {-4000, 6, "\nERROR: Frequency -4000 Hz is outside 4000...64000 Hz\n"},
        {22000, 0, "\nERROR: Soundcard 0 is outside 1...8\n"},
        {22000, 9, "\nERROR: Soundcard 9 is outside 1...8\n"},
        {22000, -1, "\nERROR: Soundcard -1 is outside 1...8\n"},
        {0, 0, "\nERROR: Frequency 0 Hz is outside 4000...64000 Hz\n"},  // one line, the first fault
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        next_case();
        play_settings.frequency = c.frequency;
        play_settings.sound_card = c.card;
        if constexpr (edition::IS_STANDARD) play_settings.text_mode() = c.card == 9;
        testing::internal::CaptureStdout();
        play_file();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(vga::mode(), 3);
        EXPECT_EQ(vga::text_rows(), 25);  // not even the text mode of option T
        EXPECT_EQ(player_overlay.loaded, 0);
        EXPECT_EQ(play_settings.graphics_on, 1);
    }
}

// The card runs at 1193182 / (1193182 / frequency) Hz, with the division unsigned so that
// the frequencies above 32767 Hz work.
TEST_F(PlayFile, TimerDivisorSetsTheCardsRate) {
    struct Case {
        uint16_t frequency;
        int16_t card;
        uint32_t divisor;
    };
    const Case cases[] = {{4000, 1, 298}, {22000, 6, 54}, {44100, 3, 27}, {64000, 8, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        next_case();
        std::string wav = folder / ("out" + std::to_string(c.frequency) + ".wav");
        pc::settings().audio = pc::AudioOut::wav;
        pc::settings().wav_path = wav;
        play_settings.frequency = c.frequency;
        play_settings.sound_card = c.card;
        play({});
        pc::run_shutdown_hooks();  // the WAV file is complete at the end of the run
        std::ifstream in(wav, std::ios::binary);
        std::vector<uint8_t> header(44);
        in.read(reinterpret_cast<char*>(header.data()), 44);
        ASSERT_TRUE(in) << "no WAV";
        uint32_t rate = header[24] | header[25] << 8 | header[26] << 16 | uint32_t(header[27]) << 24;
        double exact = 1193182.0 / c.divisor;
        EXPECT_NEAR(double(rate), exact, 1.0);
    }
}

// ---- Kinds of file and where the module is loaded from ----------------------------------

TEST_F(PlayFile, KindFromTheLastThreeCharacters) {
    const auto module = mod_fixture::build(mod_fixture::staggered_square());
    for (const char* file : {"SONG.MOX", "SONG.NST", "SONG.MOD"}) folder.write(file, module);
    // The DOS program's own rule (QVEL_FORMATS=dos); with every format the host plays the
    // names it refused whose file's extension is the engine's.
    struct Case {
        const char* name;
        bool played, played_by_every_format;
    };
    const Case cases[] = {
        {"SONG.MOD", true, true},   {"song.mod", true, true},  {"SONG.MOX", true, true},
        {"song.nst", true, true},   {"SONG.NST", true, true},  {"SONG.Mod", false, true},
        {"SONG.mOD", false, true},  {"SONG.BMX", false, false}, {"MO", false, false},
        {"", false, false},
    };
    for (pc::Formats formats : {pc::Formats::dos, pc::Formats::all}) {
        pc::settings().formats = formats;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (formats == pc::Formats::dos ? " (dos)" : " (all)"));
            const bool expected = formats == pc::Formats::dos ? c.played : c.played_by_every_format;
            EXPECT_EQ(played(c.name, expected), expected);
            EXPECT_EQ(vga::mode(), 3);
        }
    }
}

// A name that fills its field without its end is of no kind; nothing reads past the field
// to ask the host about it or to name it.
TEST_F(PlayFile, ANameWithoutItsEndIsNotAskedAbout) {
    std::memset(play_settings.module_name, 'A', sizeof play_settings.module_name);
    std::strcpy(play_settings.picture_name, "B.XM");
    testing::internal::CaptureStderr();
    play_file();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(vga::mode(), 3);
    EXPECT_EQ(player_overlay.loaded, 0);
}

// Modules of the trackers after ProTracker, by the host file's extension: played through
// the same playback with every format, and with QVEL_FORMATS=dos refused as the DOS
// program refused them, with one line naming the file. A name the engine has no format
// for gets its line either way.
TEST_F(PlayFile, OtherFormatsByTheirFilesExtension) {
    const tracker_fixture::Song song = tracker_fixture::chord_song("chords");
    folder.write("SONG.XM", tracker_fixture::build_xm(song));
    folder.write("SONG.S3M", tracker_fixture::build_s3m(song));
    folder.write("SONG.IT", tracker_fixture::build_it(song));
    folder.write("chords.mptm", tracker_fixture::build_it(song));  // seen as CHORDS~1.MPT
    folder.write("CHORDS.MPT", tracker_fixture::build_it(song));   // no format of the engine's
    folder.write("NOTES.TXT", std::string("no module"));
    struct Case {
        const char* name;
        bool played;   // with every format
        const char* line;  // with QVEL_FORMATS=dos
    };
    const Case cases[] = {
        {"SONG.XM", true, "SONG.XM: not played with QVEL_FORMATS=dos"},
        {"song.s3m", true, "SONG.S3M: not played with QVEL_FORMATS=dos"},
        {"C:\\SONG.IT", true, "SONG.IT: not played with QVEL_FORMATS=dos"},
        {"CHORDS~1.MPT", true, "chords.mptm: not played with QVEL_FORMATS=dos"},
        {"CHORDS.MPT", false, "CHORDS.MPT: not a module or picture that can be played"},
        {"NOTES.TXT", false, "NOTES.TXT: not a module or picture that can be played"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::settings().formats = pc::Formats::all;
        testing::internal::CaptureStderr();
        EXPECT_EQ(played(c.name, c.played), c.played);
        const std::string all_lines = testing::internal::GetCapturedStderr();
        if (!c.played) EXPECT_NE(all_lines.find(c.line), std::string::npos) << all_lines;
        EXPECT_EQ(vga::mode(), 3);

        pc::settings().formats = pc::Formats::dos;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(played(c.name, false));
        const std::string dos_lines = testing::internal::GetCapturedStderr();
        EXPECT_NE(dos_lines.find(c.line), std::string::npos) << dos_lines;
        EXPECT_EQ(std::count(dos_lines.begin(), dos_lines.end(), '\n'), 1) << dos_lines;
        EXPECT_EQ(vga::mode(), 3);
        EXPECT_EQ(player_overlay.loaded, 0);
    }
}

TEST_F(PlayFile, ModuleIsLoadedFromItsDirectoryAndTheStartDirectoryComesBack) {
    const auto module = mod_fixture::build(mod_fixture::staggered_square());
    folder.write("MUSIC/TUNE.MOD", module);
    folder.write("MUSIC/DEEPER/LONGNAME.MOD", module);
    folder.write("TUNE.MOD", std::string("not a module"));
    folder.write("EDRIVE/TUNE.MOD", module);
    folder.write("EDRIVE/SUB/TUNE.MOD", module);
    ASSERT_TRUE(dosfs::mount('e', folder / "EDRIVE"));
    struct Case {
        const char* name;
        bool played;
    };
    const Case cases[] = {
        {"\\MUSIC\\TUNE.MOD", true},
        {"C:\\MUSIC\\TUNE.MOD", true},
        {"c:\\MUSIC\\TUNE.MOD", true},
        {"C:\\SONG.MOD", true},               // a root directory keeps its backslash
        {"\\SONG.MOD", true},
        {"C:\\TUNE.MOD", false},              // the root's TUNE.MOD is no module
        {"MUSIC\\TUNE.MOD", true},            // relative: handed over whole
        {"MUSIC\\DEEPER\\LONGNAME.MOD", false},  // 25 characters: cut to 24, no such file
        {"\\MUSIC\\DEEPER\\LONGNAME.MOD", true}, // split: the name part is short
        {"\\NOWHERE\\TUNE.MOD", false},
        {"e:\\TUNE.MOD", true},               // another drive, made current for the load
        {"E:\\SUB\\TUNE.MOD", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(played(c.name, c.played), c.played);
        EXPECT_EQ(dos_getdisk(), start_drive);
        char directory[64] = "?";
        dos_getcurdir(0, directory);
        EXPECT_STREQ(directory, "");
        EXPECT_EQ(vga::mode(), 3);
        EXPECT_EQ(player_overlay.loaded, 0);
    }
}

// Started in \MUSIC, whose SONG.MOD is no module: a name in the root is loaded from the
// root, and \MUSIC is current again afterwards.
TEST_F(PlayFile, ModuleInTheRootOfTheDriveIsLoadedFromTheRoot) {
    std::filesystem::create_directories(folder / "MUSIC");
    std::filesystem::copy_file(QVEL_DIST "/Q-VEL.OVL", folder / "MUSIC/Q-VEL.OVL");
    folder.write("MUSIC/SONG.MOD", std::string("not a module"));
    for (const char* module : {"C:\\SONG.MOD", "\\SONG.MOD", "SONG.MOD"}) {
        SCOPED_TRACE(module);
        next_case();
        ASSERT_EQ(dos_chdir("\\MUSIC"), 0);
        std::strcpy(start_directory, "\\MUSIC");
        name(module);
        const bool from_root = module[0] != 'S';
        if (from_root) {
            play({"e"});
        } else {
            play_file();
        }
        EXPECT_EQ(play_settings.volume_colouring, from_root ? 1 : 0);
        char directory[64] = "";
        dos_getcurdir(0, directory);
        EXPECT_STREQ(directory, "MUSIC");
    }
    std::strcpy(start_directory, "\\");
    dos_chdir("\\");
}

TEST_F(PlayFile, FailedLoadReturnsQuietlyWithoutTheMonoSwitch) {
    folder.write("BAD.MOD", std::string("this is no module at all"));
    for (const char* module : {"BAD.MOD", "MISSING.MOD"}) {
        SCOPED_TRACE(module);
        next_case();
        name(module);
        sbpro::set_reg(0x0E, 0x22);
        testing::internal::CaptureStdout();
        play_file();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(vga::mode(), 3);
        EXPECT_EQ(player_overlay.loaded, 0);
        EXPECT_EQ(sbpro::reg(0x0E), 0x22);
    }
}

TEST_F(PlayFile, MissingOverlayEndsTheRunWithStatusOne) {
    std::filesystem::remove(folder / "Q-VEL.OVL");
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        play_file();
    } catch (const pc::ProgramEnd& end) {
        status = end.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nERROR: Can't find Q-VEL.OVL\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(vga::mode(), graphics_video_mode());  // nothing restored
}

TEST_F(PlayFile, PictureIsShownUntilAKey) {
    folder.write("PIC.BMP", white_bmp());
    name("PIC.BMP");
    play({"frame shown.frm", "e"});  // the first key ends it
    Frame shown = read_frame(at("shown.frm"));
    ASSERT_TRUE(shown.read);
    EXPECT_EQ(shown.kind, 0);
    EXPECT_EQ(shown.mode, graphics_video_mode());
    EXPECT_EQ(shown.dac_at(127, 1), 63);
    EXPECT_EQ(vga::mode(), 3);
    EXPECT_EQ(play_settings.picture_flag, 1);
    EXPECT_STREQ(play_settings.picture_name, "PIC.BMP");
    EXPECT_EQ(play_settings.volume_colouring, 0);  // no playback loop
    EXPECT_EQ(con_kbhit(), 0);
    EXPECT_EQ(player_overlay.loaded, 0);
}

// ---- Option E ---------------------------------------------------------------------------

TEST_F(PlayFile, OptionEOpensTheInterruptsAndAButtonEnds) {
    init_mouse();
    play_settings.enable_mouse_disk = 1;
    play({}, "press left; wait 100; release left; wait 40; key e; wait 40; ");
    EXPECT_EQ(play_settings.volume_colouring, 0);  // ended by the button, before the E
    EXPECT_EQ(port_in(0x21), 0x00);
    script::clear();
}

TEST_F(PlayFile, WithoutOptionEAButtonDoesNothing) {
    init_mouse();
    const uint8_t mask = port_in(0x21);
    play({"e"}, "press left; wait 100; release left; wait 40; ");
    EXPECT_EQ(play_settings.volume_colouring, 1);
    EXPECT_EQ(port_in(0x21), mask);
}

}  // namespace
