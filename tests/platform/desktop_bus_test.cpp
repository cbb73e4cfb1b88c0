// What the desktop's player controls say of a host file, and which URIs they play.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/host/desktop_bus.h"

namespace {

// Escaping works on bytes, not characters: the é is two UTF-8 bytes and becomes %C3%A9, in
// upper-case hex, while slashes stay as they are. The percent sign is escaped too, or a name
// holding one would decode to another path.
TEST(DesktopBus, FileUrlEscapesWhatIsNoPlainPathCharacter) {
    char cwd[4096];
    // The relative case below builds its expected URL from this folder, so the test stops here if
    // it can't be read.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    struct Case {
        std::string path, url;
    } cases[] = {
        {"/home/user/mods/DEMO.MOD", "file:///home/user/mods/DEMO.MOD"},
        {"/mods/dream fighter.mod", "file:///mods/dream%20fighter.mod"},
        {"/mods/100%#?.mod", "file:///mods/100%25%23%3F.mod"},
        {"/mods/caf\xc3\xa9.xm", "file:///mods/caf%C3%A9.xm"},
        {"/mods/a\nb", "file:///mods/a%0Ab"},
        {"A.MOD", "file://" + std::string(cwd) + "/A.MOD"},   // from the current folder
        {"C:\\MODS\\A.MOD", ""},                             // a DOS name: no host file
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop_bus::file_url(c.path), c.url) << c.path;
}

// An empty result means the URI is refused. Escapes decode with hex digits of either case, and the
// host part may be empty or localhost.
TEST(DesktopBus, OnlyLocalFileUrisNameAHostPath) {
    struct Case {
        std::string url, path;
    } cases[] = {
        {"file:///mods/dream%20fighter.mod", "/mods/dream fighter.mod"},
        {"file://localhost/mods/A.MOD", "/mods/A.MOD"},
        {"file:///mods/caf%c3%A9.xm", "/mods/caf\xc3\xa9.xm"},
        {"file:///mods/a%2", ""},            // cut short
        {"file:///mods/a%zz", ""},
        {"file:///mods/a%00.mod", ""},       // a NUL would cut the path
        {"file://other-host/mods/A.MOD", ""},
        {"http://example.org/A.MOD", ""},
        {"/mods/A.MOD", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop_bus::path_of_url(c.url), c.path) << c.url;
    // There and back must give the same path. These are absolute, since a relative one would
    // return with the current folder in front.
    for (std::string path : {"/mods/dream fighter.mod", "/x/100%#?.mod", "/y/caf\xc3\xa9"})
        EXPECT_EQ(desktop_bus::path_of_url(desktop_bus::file_url(path)), path);
}

TEST(DesktopBus, ASecondRunTakesTheInstanceName) {
    // The number goes into the name only when the first argument is false.
    EXPECT_EQ(desktop_bus::name_for(true, 4242), "org.mpris.MediaPlayer2.q_vel");
    EXPECT_EQ(desktop_bus::name_for(false, 4242), "org.mpris.MediaPlayer2.q_vel.instance4242");
}

}  // namespace
