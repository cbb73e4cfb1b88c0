// The program folder behind the start folder: files the start folder lacks are read from
// there by name, never listed, never handed out for anything but reading.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/host_folder.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fs.h"

namespace {

using host_folder::Folder;

// An empty optional means the open failed. A file that opens but holds nothing gives an empty
// string, so the two cases stay apart. Reading ends at the first negative value from dos_fgetc.
std::optional<std::string> read_dos(const std::string& name) {
    DosFile* file = dos_fopen(name.c_str(), "rb");
    if (!file) return std::nullopt;
    std::string text;
    for (int c = dos_fgetc(file); c >= 0; c = dos_fgetc(file)) text += char(c);
    dos_fclose(file);
    return text;
}

std::vector<std::string> listed(const std::string& pattern) {
    std::vector<std::string> names;
    DosFindData f;
    // FA_DIREC lets folders into the result beside plain files. The loop ends at the first nonzero
    // return, so a pattern that matches nothing gives an empty list.
    for (int r = dos_findfirst(pattern.c_str(), &f, FA_DIREC); r == 0; r = dos_findnext(&f)) names.push_back(f.name);
    return names;
}

std::string upper(std::string s) {
    // The cast keeps toupper's argument from being negative, which would be undefined for a char
    // above 7Fh where char is signed.
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}

// Both folders hold a mine.mod with different text, so what a read returns tells which folder
// answered.
class ProgramFolder : public ::testing::Test {
protected:
    Folder start, program;
    void SetUp() override {
        start.make_dir("sub");
        start.write("mine.mod", "mine");
        program.write("q-vel.ini", "ini");
        program.write("Q-VEL.OVL", "ovl");
        program.write("DEMO.MOD", "demo");
        program.write("mine.mod", "theirs");
        program.make_dir("extras");
        // The order matters: init forgets any program folder, so it has to come before
        // set_program_folder.
        dosfs::init(start.path());
        ASSERT_TRUE(dosfs::set_program_folder(program.path()));
    }
};

TEST_F(ProgramFolder, NamesInTheStartFolderItLacksAreReadFromTheProgramFolder) {
    const std::string d_start = "D:\\TMP\\" + upper(start.base_name());
    struct Case {
        std::string name;
        std::optional<std::string> expect;
    };
    const Case cases[] = {
        {"Q-VEL.INI", "ini"},
        {"q-vel.ovl", "ovl"},
        {"C:\\DEMO.MOD", "demo"},
        {"\\demo.mod", "demo"},
        {"C:DEMO.MOD", "demo"},
        {"C:\\SUB\\..\\DEMO.MOD", "demo"},
        {"D:DEMO.MOD", "demo"},                  // D: stands at the start folder
        {d_start + "\\DEMO.MOD", "demo"},
        {"MINE.MOD", "mine"},                    // the start folder's own file wins
        {"SUB\\DEMO.MOD", std::nullopt},         // only the start folder itself is backed
        {"C:\\SUB\\Q-VEL.INI", std::nullopt},
        {"EXTRAS", std::nullopt},                // a folder is no file to read
        {"NOPE.MOD", std::nullopt},
        {"DEMO.MOD\\X", std::nullopt},
        {"C:\\", std::nullopt},
        {"E:\\DEMO.MOD", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_dos(c.name), c.expect) << c.name;
    ASSERT_EQ(dos_chdir("SUB"), 0);
    EXPECT_EQ(read_dos("DEMO.MOD"), std::nullopt) << "relative to C:\\SUB";
    EXPECT_EQ(read_dos("..\\DEMO.MOD"), "demo");
}

TEST_F(ProgramFolder, TheProgramFilesAreNeitherListedNorHandedToCommands) {
    EXPECT_EQ(listed("C:\\*.*"), (std::vector<std::string>{"MINE.MOD", "SUB"}));
    EXPECT_EQ(listed("C:\\DEMO.MOD"), std::vector<std::string>{});
    // Outside commands and anything that may write get the start folder's own answer.
    EXPECT_EQ(dosfs::to_host("DEMO.MOD"), std::nullopt);
    // With true as second argument the answer is a path in the start folder although no such file
    // is there yet, so a write would never land on the program folder's copy.
    EXPECT_EQ(dosfs::to_host("C:\\DEMO.MOD", true), start / "DEMO.MOD");
}

TEST_F(ProgramFolder, ANameTheStartFolderListedAnswersThereEvenWhenItIsGone) {
    EXPECT_EQ(listed("*.MOD"), std::vector<std::string>{"MINE.MOD"});
    // The file is removed on the host, behind the DOS layer's back. The listing just before is
    // what ties the name to the start folder; without it this test would not exercise that rule.
    ASSERT_EQ(std::remove((start / "mine.mod").c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_dos("MINE.MOD"), std::nullopt) << "not the program folder's file of that name";
    EXPECT_NE(testing::internal::GetCapturedStderr().find("gone"), std::string::npos);
}

TEST_F(ProgramFolder, AResetKeepsItAndANewStartForgetsIt) {
    dosfs::reset();
    EXPECT_EQ(read_dos("Q-VEL.INI"), "ini");
    // The same start path is given again, so it is the init itself that drops the program folder,
    // not a change of path.
    dosfs::init(start.path());
    EXPECT_EQ(read_dos("Q-VEL.INI"), std::nullopt);
}

TEST_F(ProgramFolder, OnlyAFolderCanBeTheProgramFolder) {
    EXPECT_FALSE(dosfs::set_program_folder(program / "DEMO.MOD"));
    EXPECT_FALSE(dosfs::set_program_folder(program / "none"));
    EXPECT_FALSE(dosfs::set_program_folder(""));
    EXPECT_EQ(read_dos("Q-VEL.INI"), "ini") << "a refused folder leaves the one set";
}

}  // namespace
