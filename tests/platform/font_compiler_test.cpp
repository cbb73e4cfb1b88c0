// font_compiler, the build tool that turns the glyph text files into tables: a good file
// becomes exactly its bytes, and every kind of bad file stops the build with its line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Runs the built font compiler as a separate process and judges it by exit status, error text and
// output file. good_font makes a faultless input with a fixed layout, so header_line can compute
// where a glyph starts, and most bad inputs are that text with a line replaced or deleted. The
// fixture takes the tool's folder from QVEL_TEST_TOOLS and skips its tests when that is not set.
// POSIX leaves it to the program to declare environ, which posix_spawn needs to hand the
// environment on.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A pattern that gives every glyph different rows, so misplaced bytes show.
uint8_t row_byte(int code, int row) { return uint8_t(code * 8 + row) ^ 0x5A; }

// The leftmost character is bit 7: 5Ah, the byte of glyph 0 row 0, becomes ".#.##.#.".
std::string row_text(uint8_t bits) {
    std::string s;
    for (int k = 0; k < 8; ++k) s += (bits & (0x80 >> k)) ? '#' : '.';
    return s;
}

// A valid file: a comment, then glyph c on lines 2 + 9c (header) to 10 + 9c (row 8).
std::string good_font() {
    std::ostringstream out;
    out << "; test font\n";
    char header[32];
    for (int code = 0; code < 256; ++code) {
        std::snprintf(header, sizeof header, "glyph %02X label %d\n", code, code);
        out << header;
        for (int row = 0; row < 8; ++row) out << row_text(row_byte(code, row)) << "\n";
    }
    return out.str();
}

int header_line(int code) { return 2 + 9 * code; }

// Copies the text line by line and ends what it writes with a newline, even if the last line had
// none. A number past the end changes nothing.
std::string replace_line(const std::string& text, int line_number, const std::string& with) {
    std::istringstream in(text);
    std::ostringstream out;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (n != line_number) out << line << "\n";
        else if (with != "\x01") out << with << "\n";  // "\x01" deletes the line
    return out.str();
}

// Deletes at the same line nine times, because the following line moves up into the gap: first the
// header, then the eight rows. The position is right only while all the glyphs before this one are
// still in the text.
std::string without_glyph(std::string text, int code) {
    for (int n = 0; n < 9; ++n) text = replace_line(text, header_line(code), "\x01");
    return text;
}

// status is the exit code, or -1 when the tool could not be started or did not exit normally.
struct ToolResult {
    int status;
    std::string errors;
};

class FontCompiler : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tools = std::getenv("QVEL_TEST_TOOLS");
        if (!tools) GTEST_SKIP() << "QVEL_TEST_TOOLS (the build folder) is not set";
        tool = fs::path(tools) / "font_compiler";
        ASSERT_TRUE(fs::exists(tool)) << tool;
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir = fs::temp_directory_path() / ("font_compiler_test." + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a skip or failure in SetUp, and dir is still empty
        // then.
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Runs the tool on `text` with an argument vector (no shell), stderr to a file.
    ToolResult compile(const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the tool starts.
        std::ofstream(dir / "in.txt", std::ios::binary) << text;
        const std::string in = (dir / "in.txt").string(), out = (dir / "out.inc").string();
        const std::string err = (dir / "err.txt").string(), exe = tool.string();
        std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>(in.c_str()),
                                const_cast<char*>(out.c_str()), const_cast<char*>("test_glyphs"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Opens the file as descriptor 2 in the child only; O_TRUNC drops the messages of the run
        // before.
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return {-1, "spawn failed"};
        int status = 0;
        // Waiting comes before reading err.txt, so the tool has finished writing it.
        waitpid(pid, &status, 0);
        std::ifstream e(err);
        std::stringstream errors;
        errors << e.rdbuf();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, errors.str()};
    }

    fs::path tool, dir;
};

TEST_F(FontCompiler, GoodFileBecomesItsBytesInOrder) {
    const ToolResult run = compile(good_font());
    ASSERT_EQ(run.status, 0) << run.errors;
    std::ifstream inc(dir / "out.inc");
    std::string line;
    std::vector<int> bytes;
    while (std::getline(inc, line)) {
        // Without the cut, a 0x inside a comment would count as data. A line with no comment is
        // kept whole, since find then gives npos.
        const std::string code = line.substr(0, line.find("//"));
        for (size_t at = code.find("0x"); at != std::string::npos; at = code.find("0x", at + 2))
            bytes.push_back(std::stoi(code.substr(at + 2, 2), nullptr, 16));
    }
    ASSERT_EQ(bytes.size(), 2048u);
    for (int code = 0; code < 256; ++code)
        for (int row = 0; row < 8; ++row) ASSERT_EQ(bytes[code * 8 + row], row_byte(code, row)) << code << " " << row;
}

TEST_F(FontCompiler, BadFilesNameTheirLineAndWriteNothing) {
    const std::string good = good_font();
    const int a = header_line(0x41);
    const struct {
        const char* why;
        std::string text;
        int line;             // 0: the fault belongs to the whole file
        const char* message;  // part of what the tool says
    } cases[] = {
        {"row too short", replace_line(good, a + 1, "..##..."), a + 1, "7 characters, expected 8"},
        {"row too long", replace_line(good, a + 3, "..##...#."), a + 3, "9 characters, expected 8"},
        {"wrong pixel character", replace_line(good, a + 2, "..#X...."), a + 2, "column 4: 'X'"},
        {"glyph with seven rows", replace_line(good, a + 8, "\x01"), a + 8, "glyph 41 row 8"},
        {"duplicate code", replace_line(good, header_line(0x42), "glyph 41 again"), header_line(0x42),
         "glyph 41 is defined twice"},
        {"code not hex", replace_line(good, a, "glyph 4G"), a, "\"4G\" is not two hex digits"},
        {"code too long", replace_line(good, a, "glyph 141"), a, "\"141\" is not two hex digits"},
        {"stray text", replace_line(good, 1, "# not a comment"), 1, "expected \"glyph XX\""},
        {"one code missing", without_glyph(good, 0x7F), 0, "1 of the 256 glyphs missing: 7F"},
        {"file ends inside a glyph", good.substr(0, good.find("glyph FF") + 19 + 9 * 3), header_line(0xFF) + 3,
         "inside glyph FF after 3 of its 8 rows"},
        {"last glyphs missing", good.substr(0, good.find("glyph F0")), 0, "16 of the 256 glyphs missing: F0"},
    };
    for (const auto& c : cases) {
        // A file left by an earlier run would make the check for no output fail.
        fs::remove(dir / "out.inc");
        const ToolResult run = compile(c.text);
        EXPECT_NE(run.status, 0) << c.why;
        EXPECT_FALSE(fs::exists(dir / "out.inc")) << c.why;
        // A fault in one line reads "in.txt:587: error", one in the whole file "in.txt: error".
        const std::string where = "in.txt:" + (c.line ? std::to_string(c.line) + ":" : std::string()) + " error";
        EXPECT_NE(run.errors.find(where), std::string::npos) << c.why << ": " << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.why << ": " << run.errors;
    }
}

}  // namespace
