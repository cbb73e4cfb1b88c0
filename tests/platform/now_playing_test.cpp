// What the window's title says, and what of a name reaches a title bar or a terminal.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine.h"
#include "platform/now_playing.h"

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
    for (const auto& c : cases) EXPECT_EQ(now_playing::printable(c.in), c.out) << c.in;
}

TEST(NowPlaying, TheTitleNamesTheFolderListedThenTheModuleThenTheFolderAgain) {
    pc::settings().program = "q-vel";
    pc::reset_machine();
    EXPECT_EQ(now_playing::title(), "q-vel");
    now_playing::listed("C:\\MODS\\", "/home/u/my mods");
    EXPECT_EQ(now_playing::title(), "C:\\MODS\\ (/home/u/my mods) - q-vel");
    now_playing::started("/home/u/my mods/dream fighter.mod", "Dream Fighter", 4, 22096);
    now_playing::listed("C:\\", "/home/u");   // a listing meanwhile is the browser's, for later
    EXPECT_EQ(now_playing::title(), "Dream Fighter - /home/u/my mods/dream fighter.mod - q-vel");
    now_playing::stopped();
    EXPECT_EQ(now_playing::title(), "C:\\ (/home/u) - q-vel");
    // An empty module title leaves the path standing alone, with no dash before it.
    now_playing::started("/home/u/untitled.mod", "", 4, 22096);
    EXPECT_EQ(now_playing::title(), "/home/u/untitled.mod - q-vel");
    now_playing::stopped();
    pc::settings().at_end = pc::AtEnd::next;
    EXPECT_EQ(now_playing::title(), "C:\\ (/home/u) - q-vel [QVEL_AT_END=next]");
    pc::settings().at_end = pc::AtEnd::loop;
    // The reset forgets the listing but keeps the settings, so the program name remains; the loop
    // setting adds no suffix.
    pc::reset_machine();
    EXPECT_EQ(now_playing::title(), "q-vel");
    // The settings outlive this test, so the name is emptied for those that follow.
    pc::settings().program.clear();
}

}  // namespace
