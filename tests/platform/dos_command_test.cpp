// The command interpreter: built-ins, host programs with DOS paths translated, and
// file names that would be shell syntax anywhere a shell saw them.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/host_folder.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fs.h"
#include "platform/hardware/kbc.h"
#include "platform/machine/machine.h"
#include "platform/host/script.h"
#include "platform/hardware/vga.h"

namespace {

using host_folder::Folder;
using host_folder::read_host;

// Sends command lines through dos_system() and checks the returned status, the captured output,
// and what is left on the text screen or in the host folder. run() does the first two for nearly
// every test; the fixture mounts a fresh host folder holding a few known files as the DOS drive.
// Current directory, drive and screen carry over from one run() to the next within a test, so the
// order of steps matters. Several tests end by looking for files that only a shell's reading of
// the line would have made.
struct Result {
    int status;
    std::string output;
};

Result run(const std::string& line) {
    // The capture has to be open before the command starts, and fetching the text closes it, so
    // the status is kept in between.
    testing::internal::CaptureStdout();
    int status = dos_system(line.c_str());
    return {status, testing::internal::GetCapturedStdout()};
}

// Trailing blanks are cut. On a blank row find_last_not_of() gives npos, and npos + 1 wraps to 0,
// so the result is the empty string.
std::string screen_row(int row) {
    std::string text;
    for (int column = 0; column < vga::text_columns(); ++column) text += char(vga::cell(column, row).ch);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string upper(std::string s) {
    // The cast keeps toupper() defined for bytes above 7Fh, which are negative where char is
    // signed.
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}

// A process that is there and no zombie.
bool running(pid_t pid) {
    // The line reads "pid (name) state ...", and the name may itself hold blanks or parentheses,
    // so the search is for the last one: in "42 (a) b) S" the state is two characters after it.
    // Text without a parenthesis counts as not running.
    std::string stat = read_host("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

class DosCommand : public ::testing::Test {
protected:
    Folder root;
    void SetUp() override {
        pc::settings() = pc::Settings{};
        pc::reset_machine();
        dosfs::init(root.path());
        root.make_dir("music");
        root.make_dir("saved");
        // The length is given because of the NUL after M.K.: 4 + 3 + 5 = 12 bytes, where a plain
        // literal would end after 4.
        root.write("music/song.mod", std::string("M.K.\0\x01\x02 song", 12));
        // 1Ah ends a DOS text file, so type must stop before "garbage"; it also shows each CR LF
        // as one line end.
        root.write("hello.txt", "one\r\ntwo\r\n\x1Agarbage");
    }
};

TEST_F(DosCommand, TypeShowsATextFileOnTheScreen) {
    Result r = run("type C:\\HELLO.TXT");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "one\ntwo\n");
    EXPECT_EQ(screen_row(0), "one");
    EXPECT_EQ(screen_row(1), "two");
}

TEST_F(DosCommand, BuiltInsInOrder) {
    struct Step {
        const char* line;
        int status;
        std::string output;
    };
    // The same start folder as D: spells it: a base name of abc1 gives D:\TMP\ABC1.
    const std::string d_dir = "D:\\TMP\\" + upper(root.base_name());
    // The steps build on each other. "cd d:" only prints the directory of D:, while "d:" switches
    // to it, which the bare "cd" after it shows. type goes on past a missing file but still
    // returns 1, and echo drops a single separator and keeps the other blanks.
    const Step steps[] = {
        {"type", 1, "Required parameter missing\n"},
        {"type NOPE.TXT", 1, "File not found - NOPE.TXT\n"},
        {"TYPE music", 1, "Access denied - music\n"},
        {"type hello.txt\n", 0, "one\ntwo\n"},
        {"Type hello.txt nope hello.txt", 1, "one\ntwo\nFile not found - nope\none\ntwo\n"},
        {"echo hello  world", 0, "hello  world\n"},
        {"ECHO\ttabbed", 0, "tabbed\n"},
        {"echo", 0, "ECHO is on\n"},
        {"echo off", 0, ""},
        {"echo $(touch pwned) `touch pwned`; touch pwned \"q\" 'q' | >x", 0,
         "$(touch pwned) `touch pwned`; touch pwned \"q\" 'q' | >x\n"},
        {"cd", 0, "C:\\\n"},
        {"cd music", 0, ""},
        {"CHDIR", 0, "C:\\MUSIC\n"},
        {"cd ..", 0, ""},
        {"cd nope", 1, "Invalid directory\n"},
        {"cd d:", 0, d_dir + "\n"},
        {"cd q:", 1, "Invalid drive\n"},
        {"", 0, ""},
        {" \t \n", 0, ""},
        {"q:", 1, "Invalid drive\n"},
        {"d:", 0, ""},
        {"cd", 0, d_dir + "\n"},
        {"c:", 0, ""},
        {"cd", 0, "C:\\\n"},
    };
    for (const Step& s : steps) {
        Result r = run(s.line);
        EXPECT_EQ(r.status, s.status) << s.line;
        EXPECT_EQ(r.output, s.output) << s.line;
    }
    EXPECT_FALSE(root.exists("pwned"));
    EXPECT_FALSE(root.exists("x"));
}

TEST_F(DosCommand, ClsClearsTheScreen) {
    run("echo something");
    // Text must be there first, or the blank row after CLS would prove nothing.
    ASSERT_EQ(screen_row(0), "something");
    EXPECT_EQ(run("CLS").status, 0);
    EXPECT_EQ(screen_row(0), "");
    EXPECT_EQ(vga::cursor_row(), 0);
}

TEST_F(DosCommand, CopiesWithAHostProgram) {
    // The target is a folder, so cp takes the name from the translated source: the copy is
    // song.mod in the host's lower case, while a new name such as X.MOD keeps the case typed.
    Result r = run("cp C:\\MUSIC\\SONG.MOD C:\\SAVED");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(read_host(root / "saved/song.mod"), read_host(root / "music/song.mod"));
    EXPECT_EQ(run("cp music\\song.mod C:\\SAVED\\X.MOD").status, 0);   // a new name in an existing folder
    EXPECT_EQ(read_host(root / "saved/X.MOD"), read_host(root / "music/song.mod"));
}

TEST_F(DosCommand, WordsNamingDosPathsBecomeHostPaths) {
    root.write("-n", "");   // a switch stays a switch even when a file has its name
    struct Case {
        const char* word;
        std::string argument;
    };
    // A bare word changes only when it names something that exists: HELLO.TXT becomes a host path,
    // NEW.MOD stays. With a DOS path in front, a new name is translated too, as long as its folder
    // exists.
    const Case cases[] = {
        {"C:\\MUSIC\\SONG.MOD", root / "music/song.mod"},
        {"music\\song.mod", root / "music/song.mod"},
        {"c:\\music", root / "music"},
        {"C:\\SAVED\\NEW.MOD", root / "saved/NEW.MOD"},
        {"NEW.MOD", "NEW.MOD"},
        {"HELLO.TXT", root / "hello.txt"},
        {"/S100C", "/S100C"},
        {"-n", "-n"},
        {"4000", "4000"},
        {"*.MOD", "*.MOD"},
        {"~", "~"},
        {"$HOME", "$HOME"},
    };
    for (const Case& c : cases) {
        Result r = run(std::string("printf [%s] ") + c.word);
        EXPECT_EQ(r.status, 0) << c.word;
        EXPECT_EQ(r.output, "[" + c.argument + "]") << c.word;
    }
    // printf repeats its format for each argument, so three bracketed words mean three arguments,
    // split at the tab and at the double blank.
    Result all = run("printf <%s> a\tb  c\n d");   // the line ends at its line end
    EXPECT_EQ(all.output, "<a><b><c>");
}

TEST_F(DosCommand, HostileFileNamesReachTheProgramAsOneArgument) {
    const char* names[] = {
        "a b.mod", "it's.mod", "q\"uote.mod", "x;touch pwned1.mod", "$(touch pwned2).mod", "`touch pwned3`.mod",
        "new\nline.mod", "-rf.mod", "a|b&c>d.mod", "*.mod",
    };
    root.make_dir("out");
    for (const char* name : names) {
        root.write(name, std::string("content of ") + name);
        // The command uses the DOS name made for the host file, yet the copy must appear under the
        // full host name, so the name has to survive the way there and back.
        auto dos = dosfs::from_host(root / name);
        ASSERT_TRUE(dos) << name;
        Result r = run("cp C:\\" + *dos + " C:\\OUT");
        EXPECT_EQ(r.status, 0) << name << ": " << r.output;
        EXPECT_EQ(read_host(root / ("out/" + std::string(name))), std::string("content of ") + name) << name;
    }
    // Blanks and tabs still split the words, and printf %s joins its arguments with nothing
    // between, so the separators vanish and all other characters stay.
    EXPECT_EQ(run("printf %s $(touch\tpwned4) `touch pwned5`").output, "$(touchpwned4)`touchpwned5`");
    EXPECT_EQ(run("printf %s first\ntouch pwned6").output, "first");
    // "pwned4)" is in the list because splitting at the tab leaves the parenthesis on that word.
    for (const char* pwned : {"pwned1.mod", "pwned2", "pwned3", "pwned4", "pwned4)", "pwned5", "pwned6"}) {
        EXPECT_FALSE(root.exists(pwned)) << pwned;
        EXPECT_FALSE(root.exists("music/" + std::string(pwned))) << pwned;
    }
}

TEST_F(DosCommand, AProgramThatCannotRunIsABadCommand) {
    root.write("script", "touch pwned\n");   // executable, but no #!: only a shell would run it
    root.chmod("script", 0755);
    // In turn: an unknown name, a path to nothing, a file that is not executable, one that is but
    // has no #! line, and a relative path to nothing. All give -1, unlike the 1 of a failed
    // built-in.
    for (const char* line : {"no-such-program-qvel x", "C:\\NOPE\\PROG", "C:\\HELLO.TXT", "C:\\SCRIPT", "MUSIC\\NOPE"}) {
        Result r = run(line);
        EXPECT_EQ(r.status, -1) << line;
        EXPECT_EQ(r.output, "Bad command or file name\n") << line;
    }
    EXPECT_FALSE(root.exists("pwned"));
}

TEST_F(DosCommand, ExitStatusAndStandardErrorComeBack) {
    EXPECT_EQ(run("printf hello").output, "hello");
    EXPECT_EQ(screen_row(0), "hello");
    EXPECT_EQ(run("true").status, 0);
    EXPECT_EQ(run("false").status, 1);
    // The path is translated, as its parent exists, so ls itself runs and fails with its own
    // status 2. Its message goes to standard error, and finding the path in the output shows that
    // stream is passed on too.
    Result r = run("ls C:\\NOPE");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find(root / "NOPE"), std::string::npos) << r.output;
}

// A variable the run set for itself (the sound server's latency) does not reach an
// outside command; the user's own, the same name included when the user set it, do.
TEST_F(DosCommand, ProgramsGetTheEnvironmentWithoutWhatTheRunSetForItself) {
    const char* old = std::getenv("PULSE_LATENCY_MSEC");
    const std::string saved = old ? old : "";
    setenv("PULSE_LATENCY_MSEC", "200", 1);
    setenv("QVEL_TEST_USERS_OWN", "kept", 1);
    struct Case {
        std::vector<std::string> own;
        bool latency_seen;
    } cases[] = {{{"PULSE_LATENCY_MSEC"}, false}, {{}, true}, {{"PULSE_LATENCY"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own.empty() ? "the user's" : c.own[0]);
        pc::settings().own_environment = c.own;
        const std::string env = run("env").output;
        EXPECT_EQ(env.find("\nPULSE_LATENCY_MSEC=200\n") != std::string::npos || env.rfind("PULSE_LATENCY_MSEC=200\n", 0) == 0,
                  c.latency_seen) << env;
        EXPECT_NE(env.find("QVEL_TEST_USERS_OWN=kept\n"), std::string::npos) << env;
        EXPECT_NE(env.find("PATH="), std::string::npos);
        EXPECT_STREQ(std::getenv("PULSE_LATENCY_MSEC"), "200") << "the run's own environment is left as it was";
    }
    unsetenv("QVEL_TEST_USERS_OWN");
    if (old) setenv("PULSE_LATENCY_MSEC", saved.c_str(), 1);
    else unsetenv("PULSE_LATENCY_MSEC");
}

TEST_F(DosCommand, ProgramsRunInTheCurrentDosDirectoryWithoutInput) {
    char real[PATH_MAX];
    // pwd may print the path with symbolic links resolved, so the expected text is resolved as
    // well.
    ASSERT_NE(realpath((root / "music").c_str(), real), nullptr);
    ASSERT_EQ(dos_chdir("MUSIC"), 0);
    EXPECT_EQ(run("pwd").output, std::string(real) + "\n");
    EXPECT_EQ(run("cat SONG.MOD").output, std::string("M.K.\x01\x02 song"));   // the NUL is left out
    // Drives count from 0 for A:, so 3 is D:.
    dos_setdisk(3);   // D: also stands in the start folder
    EXPECT_EQ(run("pwd").output, root.path() + "\n");
    EXPECT_EQ(run("readlink /proc/self/fd/0").output, "/dev/null\n");
    EXPECT_EQ(run("cat").status, 0);   // reads /dev/null and ends
}

// Ctrl+Break (Ctrl and Scroll Lock) and Ctrl+C end a command that would never end, and
// its child with it; a break pressed before the command started does not.
// Also for a command that closed its output at once: the wait for its end still answers.
TEST_F(DosCommand, CtrlBreakAndCtrlCEndTheRunningCommand) {
    root.write("wait.sh", "#!/bin/sh\nsleep 300 &\necho $! >child.pid\necho started\nsleep 301\n");
    // Its own wait is short, so that a wait that stops answering fails rather than hangs.
    root.write("quiet.sh", "#!/bin/sh\nexec >/dev/null 2>&1\nsleep 300 &\necho $! >child.pid\nsleep 10\n");
    root.chmod("wait.sh", 0755);
    root.chmod("quiet.sh", 0755);
    struct Case {
        const char* command;
        const char* keys;
        const char* output;
    };
    const Case cases[] = {{"C:\\WAIT.SH", "down ctrl; key 0x46; up ctrl", "started\n"},
                          {"C:\\WAIT.SH", "down ctrl; key c; up ctrl", "started\n"},
                          {"C:\\QUIET.SH", "down ctrl; key 0x46; up ctrl", ""},
                          {"C:\\QUIET.SH", "down ctrl; key c; up ctrl", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + ", " + c.keys);
        kbc::press(kbc::SCAN_CTRL);   // before the run: no break of this command
        kbc::press(0x2E);
        kbc::release(0x2E);
        kbc::release(kbc::SCAN_CTRL);
        std::string error;
        ASSERT_TRUE(script::load(std::string("wait 300; ") + c.keys, error)) << error;
        pc::start_clock();
        Result r = run(c.command);
        EXPECT_EQ(r.status, 128 + SIGTERM);
        EXPECT_GE(pc::now_us(), 300000u);
        EXPECT_FALSE(kbc::bios_key_waiting());   // the break is no key for the browser
        EXPECT_EQ(r.output, c.output);
        pid_t child = pid_t(std::atoi(read_host(root / "child.pid").c_str()));
        ASSERT_GT(child, 0);
        for (int i = 0; i < 100 && running(child); ++i) usleep(10000);
        EXPECT_FALSE(running(child)) << "the command's child runs on";
        std::filesystem::remove(root / "child.pid");
        script::clear();
    }
}

// TYPE shows text: a file past 1 MiB (here a sparse file of 64 GiB) is shown up to there,
// and a line says so, instead of being read for an hour.
TEST_F(DosCommand, TypeStopsAtOneMebibyteAndSaysSo) {
    root.write("exact.txt", std::string(1 << 20, 'a'));
    {
        std::FILE* big = std::fopen((root / "big.txt").c_str(), "w");
        ASSERT_NE(big, nullptr);
        ASSERT_EQ(ftruncate(fileno(big), off_t(64) << 30), 0);
        std::fclose(big);
    }
    Result r = run("TYPE C:\\EXACT.TXT");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, std::string(1 << 20, 'a'));
    r = run("TYPE C:\\BIG.TXT HELLO.TXT");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "\nLonger than 1 MiB, the rest not shown - C:\\BIG.TXT\none\ntwo\n");
}

// DOS's devices are names in every folder: NUL discards, as DOS's did; a command is never
// given the others, which have nothing on the host, nor a file made under their names. A
// file of such a name that the folder holds is that file.
TEST_F(DosCommand, DosDeviceNamesAreNulOrRefused) {
    root.write("aux.mod", "listed");
    struct Case {
        const char* word;
        std::string argument;   // empty: refused
    };
    const Case cases[] = {
        {"NUL", "/dev/null"},
        {"nul", "/dev/null"},
        {"C:\\MUSIC\\NUL.TXT", "/dev/null"},
        {"AUX.MOD", root / "aux.mod"},
        {"CON", ""},
        {"C:\\AUX", ""},
        {"PRN", ""},
        {"prn.txt", ""},
        {"LPT1", ""},
        {"COM2", ""},
        {"C:\\SAVED\\CLOCK$", ""},
    };
    for (const Case& c : cases) {
        Result r = run(std::string("printf [%s] ") + c.word);
        if (c.argument.empty()) {
            EXPECT_EQ(r.status, -1) << c.word;
            EXPECT_EQ(r.output, std::string("Device not available - ") + c.word + "\n") << c.word;
        } else {
            EXPECT_EQ(r.status, 0) << c.word;
            EXPECT_EQ(r.output, "[" + c.argument + "]") << c.word;
        }
    }
    for (const char* line : {"cp C:\\HELLO.TXT NUL", "cp C:\\HELLO.TXT C:\\AUX", "cp C:\\HELLO.TXT CON", "cp HELLO.TXT PRN"})
        run(line);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.path())) left.push_back(e.path().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{root / "aux.mod", root / "hello.txt", root / "music", root / "music/song.mod",
                                              root / "saved"}));
}

// "." and ".." as DOS takes them; a word that is a DOS path naming nothing, not even a
// new file in an existing folder, is refused and nothing runs.
TEST_F(DosCommand, DotsInDosPathsAreTakenAsDosTakesThemAndAPathToNothingIsRefused) {
    ASSERT_EQ(dos_chdir("MUSIC"), 0);
    struct Case {
        const char* word;
        std::string argument;
    };
    const Case translated[] = {
        {"..\\HELLO.TXT", root / "hello.txt"},
        {"..\\", root.path()},
        {".\\SONG.MOD", root / "music/song.mod"},
        {"C:..\\SAVED", root / "saved"},
        {"..\\SAVED\\.\\NEW.MOD", root / "saved/NEW.MOD"},
        {"C:\\MUSIC\\..\\HELLO.TXT", root / "hello.txt"},
    };
    for (const Case& c : translated) {
        Result r = run(std::string("printf [%s] ") + c.word);
        EXPECT_EQ(r.status, 0) << c.word;
        EXPECT_EQ(r.output, "[" + c.argument + "]") << c.word;
    }
    // From the root, ".." leads above the drive, so the "..\" accepted from MUSIC is now refused.
    // "MUSIC\..\..\X" climbs out the same way, and "C:\HELLO.TXT\X" uses a file as a folder.
    ASSERT_EQ(dos_chdir("\\"), 0);
    const char* refused[] = {"..\\", "C:..\\OOPS", "..\\..\\X", "C:\\NOPE\\NEW.MOD", "MUSIC\\..\\..\\X", "Q:\\X", "C:\\HELLO.TXT\\X"};
    for (const char* word : refused) {
        Result r = run(std::string("touch ") + word);
        EXPECT_EQ(r.status, -1) << word;
        EXPECT_EQ(r.output, std::string("File not found - ") + word + "\n") << word;
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.path())) left.push_back(e.path().string());
    // Directory iteration has no fixed order, so the list is sorted before it is compared. The
    // exact match shows that no touch created anything anywhere in the folder.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{root / "hello.txt", root / "music", root / "music/song.mod", root / "saved"}));
}

}  // namespace
