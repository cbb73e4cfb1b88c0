// The host's list of files to play: what it takes and what it names, the DOS paths it
// hands out, the folder's order, a drop taking the list's place and ending a playback,
// and Esc ending the list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/host_files.h"
#include "platform/hardware/kbc.h"
#include "support/machine_fixture.h"
#include "support/mod_fixture.h"

namespace {

using From = host_files::From;

// Drives the play list from both ends: paths go in through offer() or the dropped() and
// drop_complete() pair, and DOS paths come out through next_host_file(). The fixture writes real
// files into a temporary folder that appears as the root of C:, so expected names can be written
// in full. The list lives outside the fixture, so tests that loop over cases must empty it between
// rows. The module bytes in mod are built once per test and serve as the content of the playable
// files.
class HostFiles : public test_support::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Matches the char name[60] buffers below; a DOS path that cannot fit this field is
        // refused when it is offered.
        host_files::set_name_field(60);
        mod = mod_fixture::build(mod_fixture::one_channel(0));
    }

    // What offer() says on standard error, and how many it queued.
    std::string said(const std::vector<std::string>& paths, From from, size_t* queued = nullptr) {
        // The capture opens and closes within this call because googletest allows one stderr
        // capture at a time.
        testing::internal::CaptureStderr();
        size_t n = host_files::offer(paths, from);
        if (queued) *queued = n;
        return testing::internal::GetCapturedStderr();
    }

    // Empties the list by asking until it refuses. The buffer is reused, so each name is copied
    // out before the next request overwrites it.
    std::vector<std::string> handed_out() {
        std::vector<std::string> names;
        char name[60];
        while (next_host_file(name, sizeof name)) names.push_back(name);
        return names;
    }

    std::vector<uint8_t> mod;
};

TEST_F(HostFiles, EachFileThatWillNotPlayIsNamedAndTheOthersAreQueued) {
    folder.write("song.mod", mod);
    folder.write("notes.txt", std::string("not music\n"));
    folder.write("empty.mod", std::string());
    folder.make_folder("nothing");
    folder.write("deep/folder01/folder02/folder03/folder04/folder05/folder06/deep.mod", mod);
    // As a DOS path this takes 70 characters: 3 for the drive and root, 5 for DEEP\, 54 for six
    // folders and 8 for the file name.
    const std::string deep = folder / "deep/folder01/folder02/folder03/folder04/folder05/folder06/deep.mod";
    struct Case {
        std::string path;
        From from;
        std::string line;  // "" when it is queued
    } cases[] = {
        {folder / "song.mod", From::command_line, ""},
        {folder / "song.mod", From::drop, ""},
        {folder / "gone.mod", From::command_line, "q: " + (folder / "gone.mod") + ": no such file\n"},
        {folder / "notes.txt", From::drop, "q: " + (folder / "notes.txt") + ": not a module that can be played\n"},
        {folder / "empty.mod", From::command_line, "q: " + (folder / "empty.mod") + ": not a module that can be played\n"},
        {folder / "nothing", From::command_line, "q: " + (folder / "nothing") + ": a folder with no modules in it\n"},
        {folder.path(), From::drop, "q: " + folder.path() + ": a folder; drop the files in it to play them\n"},
        {"/dev/null", From::command_line, "q: /dev/null: not a file\n"},
        {deep, From::command_line, "q: " + deep + ": its DOS path is too long for the program\n"},
    };
    // The program name starts the messages, so it must match the "q: " in the expected lines.
    pc::settings().program = "q";
    for (const auto& c : cases) {
        size_t queued = 99;
        EXPECT_EQ(said({c.path}, c.from, &queued), c.line) << c.path;
        EXPECT_EQ(queued, c.line.empty() ? 1u : 0u) << c.path;
        EXPECT_EQ(host_file_waiting(), c.line.empty()) << c.path;
        // Takes out a queued song, or the next refused row would still find a file waiting.
        handed_out();
    }
}

TEST_F(HostFiles, PathsComeOutAsDosPathsFromAnyCurrentDirectory) {
    folder.write("Long Song Name.mod", mod);
    folder.write("sub/b.mod", mod);
    // The refused device at the end does not cost the two songs before it their places.
    said({folder / "Long Song Name.mod", folder / "sub/b.mod", "/dev/null"}, From::command_line);
    EXPECT_EQ(handed_out(), (std::vector<std::string>{"C:\\LONGSO~1.MOD", "C:\\SUB\\B.MOD"}));
    EXPECT_FALSE(host_file_waiting());
}

TEST_F(HostFiles, AFolderGivesItsModulesInNameOrderCaseAside) {
    // Plain byte order would put B.MOD before a.mod, and creation order would start with c.mod, so
    // neither gives the expected list.
    for (const char* name : {"c.mod", "B.MOD", "a.mod"}) folder.write(std::string("songs/") + name, mod);
    // Neither this picture nor the module one folder deeper is queued, and passing over them
    // prints nothing.
    folder.write("songs/cover.bmp", std::string("BM"));
    folder.write("songs/inner/d.mod", mod);
    EXPECT_EQ(said({folder / "songs"}, From::command_line), "");
    EXPECT_EQ(handed_out(), (std::vector<std::string>{"C:\\SONGS\\A.MOD", "C:\\SONGS\\B.MOD", "C:\\SONGS\\C.MOD"}));
}

TEST_F(HostFiles, ADropTakesTheListsPlaceAndNothingThatWillNotPlayChangesIt) {
    folder.write("a.mod", mod);
    folder.write("b.mod", mod);
    folder.write("c.mod", mod);
    said({folder / "a.mod", folder / "b.mod"}, From::command_line);
    char name[60];
    // Takes a.mod, which leaves b.mod waiting as the witness that the two refused drops below
    // change nothing.
    ASSERT_TRUE(next_host_file(name, sizeof name));
    EXPECT_TRUE(host_files::list_running());
    said({folder / "notes.txt"}, From::drop);
    host_files::dropped(folder.path());
    testing::internal::CaptureStderr();
    host_files::drop_complete();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(host_file_waiting());
    // The paths of one drop arrive one by one and count together at drop_complete(). They replace
    // the waiting b.mod and keep their drop order, C before A.
    host_files::dropped(folder / "c.mod");
    host_files::dropped(folder / "a.mod");
    host_files::drop_complete();
    EXPECT_EQ(handed_out(), (std::vector<std::string>{"C:\\C.MOD", "C:\\A.MOD"}));
    // The list stops running once a request finds nothing left, which handed_out() has just done.
    EXPECT_FALSE(host_files::list_running());
}

TEST_F(HostFiles, EscEndingAPlaybackEndsTheListAnyOtherKeyGoesOn) {
    folder.write("a.mod", mod);
    struct Case {
        uint8_t key;  // 0: the song ended with no key read
        bool goes_on;
    } cases[] = {{0, true}, {0x2D, true}, {kbc::SCAN_LSHIFT, true}, {kbc::SCAN_ESC, false}};
    for (const auto& c : cases) {
        // The same file is queued twice: the first entry starts a playback, and whether the second
        // is handed out shows if the list went on.
        said({folder / "a.mod", folder / "a.mod"}, From::command_line);
        char name[60];
        ASSERT_TRUE(next_host_file(name, sizeof name));
        if (c.key) {
            kbc::press(c.key);
            // The key has to be read to count for the playback; reading the release byte as well
            // leaves the queue empty for the next row.
            kbc::read_data();
            kbc::release(c.key);
            kbc::read_data();
        }
        EXPECT_EQ(next_host_file(name, sizeof name), c.goes_on) << int(c.key);
        handed_out();
    }
    // Esc read before the list began is no key of its playbacks.
    kbc::press(kbc::SCAN_ESC);
    // Reading Esc here, with no list running, puts it before the offer below, so the single song
    // must still be handed out.
    kbc::read_data();
    said({folder / "a.mod"}, From::command_line);
    EXPECT_EQ(handed_out().size(), 1u);
}

}  // namespace
