// What the window's title says, and what of a name reaches a title bar or a terminal.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/audio_out.h"
#include "platform/bios/conio.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "platform/host/now_playing.h"
#include "platform/machine/host_text.h"
#include "support/machine_fixture.h"

namespace {

TEST(NowPlaying, PrintableKeepsTextAndUtf8AndMarksTheRest) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain name.mod", "plain name.mod"},
        {"\x1b]0;owned\x07.mod", "?]0;owned?.mod"},           // a terminal's escape sequence
        {"line\nbreak\r\t\x7f", "line?break???"},
        {"caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5"},
        {"latin1 \xe9t\xe9", "latin1 ?t?"},                   // bytes that are no UTF-8
        {"cut \xe2\x99", "cut ??"},
        {"overlong \xc0\xaf \xe0\x80\xaf", "overlong ?? ???"},
        {"surrogate \xed\xa0\x80", "surrogate ???"},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::printable(c.in), c.out) << c.in;
}

TEST(NowPlaying, TheTitleNamesTheFolderListedThenTheModuleThenTheFolderAgain) {
    pc::settings().program = "q-vel";
    pc::reset_machine();
    EXPECT_EQ(now_playing::title(), "q-vel");
    now_playing::listed("C:\\MODS\\", "/home/u/my mods");
    EXPECT_EQ(now_playing::title(), "C:\\MODS\\ (/home/u/my mods) - q-vel");
    now_playing::started("/home/u/my mods/dream fighter.mod", "Dream Fighter", 4, 22096, 225000);
    now_playing::listed("C:\\", "/home/u");   // a listing meanwhile is the browser's, for later
    EXPECT_EQ(now_playing::title(), "0:00 / 3:45 - Dream Fighter - /home/u/my mods/dream fighter.mod - q-vel");
    now_playing::stopped();
    EXPECT_EQ(now_playing::title(), "C:\\ (/home/u) - q-vel");
    now_playing::started("/home/u/untitled.mod", "", 4, 22096, 7680);
    EXPECT_EQ(now_playing::title(), "0:00 / 0:07 - /home/u/untitled.mod - q-vel");
    now_playing::stopped();
    pc::settings().at_end = pc::AtEnd::next;
    EXPECT_EQ(now_playing::title(), "C:\\ (/home/u) - q-vel [QVEL_AT_END=next]");
    pc::settings().at_end = pc::AtEnd::loop;
    pc::reset_machine();
    EXPECT_EQ(now_playing::title(), "q-vel");
    pc::settings().program.clear();
}

// Paused, the title begins with "[paused]", playing or not; a host volume below full or
// a mute is said after the program's name.
TEST(NowPlaying, TheTitleSaysPausedAndTheHostVolume) {
    pc::settings().program = "q-vel";
    pc::reset_machine();
    now_playing::listed("C:\\", "/home/u");
    now_playing::paused(true);
    EXPECT_EQ(now_playing::title(), "[paused] C:\\ (/home/u) - q-vel");
    now_playing::paused(false);
    now_playing::started("/home/u/a.mod", "A", 4, 22096, 62000);
    now_playing::paused(true);
    EXPECT_EQ(now_playing::title(), "[paused] 0:00 / 1:02 - A - /home/u/a.mod - q-vel");
    now_playing::paused(false);
    audio_out::set_volume(50);
    EXPECT_EQ(now_playing::title(), "0:00 / 1:02 - A - /home/u/a.mod - q-vel [volume 50%]");
    audio_out::set_muted(true);
    EXPECT_EQ(now_playing::title(), "0:00 / 1:02 - A - /home/u/a.mod - q-vel [muted]");
    audio_out::set_muted(false);
    audio_out::set_volume(100);
    EXPECT_EQ(now_playing::title(), "0:00 / 1:02 - A - /home/u/a.mod - q-vel");
    pc::reset_machine();
    pc::settings().program.clear();
}

TEST(NowPlaying, TimesAsPlayersShowThem) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0:00"},          {999, "0:00"},          {7680, "0:07"},      {62000, "1:02"},   {225999, "3:45"},
        {599999, "9:59"},     {600000, "10:00"},      {3599999, "59:59"},  {3600000, "1:00:00"},
        {3723000, "1:02:03"}, {4294967295u, "1193:02:47"},
    };
    for (auto [ms, text] : cases) EXPECT_EQ(now_playing::clock_text(ms), text) << ms;
}

// The browser writes each entry's name with cputs, the cursor's last: the title names
// that entry's host file beside the folder, twin aliases told apart.
class NowPlayingBrowsing : public test_support::MachineTest {};

TEST_F(NowPlayingBrowsing, TheTitleNamesTheHostFileOfTheLastEntryWritten) {
    pc::settings().program = "q-vel";
    folder.write("Mods/dream fighter 1.mod", "x");
    folder.write("Mods/dream fighter 2.mod", "x");
    folder.write("Mods/PLAIN.MOD", "x");
    folder.make_folder("Mods/Old Songs");
    const std::string where = "C:\\MODS\\ (" + folder / "Mods" + ")";
    DosFindData found;
    ASSERT_EQ(dos_findfirst("C:\\MODS\\*.*", &found, FA_DIREC), 0);
    EXPECT_EQ(now_playing::title(), where + " - q-vel");   // nothing drawn yet
    struct Case {
        const char* written;
        std::string title;
    } cases[] = {
        {"DREAMF~1.MOD", "dream fighter 1.mod - " + where + " - q-vel"},
        {"DREAMF~2.MOD", "dream fighter 2.mod - " + where + " - q-vel"},
        {"plain.mod", "PLAIN.MOD - " + where + " - q-vel"},        // DOS names in any case
        {"OLDSON~1", "Old Songs/ - " + where + " - q-vel"},
        {"..", ".. - " + where + " - q-vel"},
        {"NOSUCH.MOD", where + " - q-vel"},                        // a text that names no entry
        {"C:\\MODS\\DREAMF~1.MOD", where + " - q-vel"},        // a path is no entry's name
    };
    for (const auto& c : cases) {
        con_cputs("DREAMF~1.MOD");   // another entry before it, as a redraw writes them all
        con_cputs(c.written);
        EXPECT_EQ(now_playing::title(), c.title) << c.written;
    }
    // A new listing has no entry drawn yet; a playback's text is not the browser's.
    con_cputs("DREAMF~2.MOD");
    ASSERT_EQ(dos_findfirst("C:\\MODS\\*.MOD", &found, 0), 0);
    EXPECT_EQ(now_playing::title(), where + " - q-vel");
    now_playing::started(folder / "Mods/PLAIN.MOD", "Plain", 4, 22096);
    con_cputs("DREAMF~1.MOD");
    now_playing::stopped();
    EXPECT_EQ(now_playing::title(), where + " - q-vel");
    pc::settings().program.clear();
}

}  // namespace
