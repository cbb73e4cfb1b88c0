// font_compiler INPUT OUTPUT [SYMBOL]
//
// Turns a glyph text file into the initializer of a 2048-byte font table, so that a
// source file can say
//     const uint8_t table[2048] = {
//     #include "NAME.inc"
//     };
//
// The glyph file:
//     ; a comment (only at the start of a line: '#' is a pixel)
//     glyph 41 capital A        code in two hex digits, then an optional label
//     ...##...                  exactly 8 rows of exactly 8 pixels follow,
//     ..#..#..                  '#' set and '.' clear, leftmost pixel = bit 7
//     ...
// Blank lines and trailing blanks are ignored. Every code 00..FF must appear exactly once.
// Any fault stops the tool with a message naming the line and a non-zero status, and no
// output is written, so a broken font never reaches the build.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr int GLYPH_COUNT = 256;
constexpr int ROWS_PER_GLYPH = 8;
constexpr int PIXELS_PER_ROW = 8;

struct Glyph {
    std::array<uint8_t, ROWS_PER_GLYPH> rows{};
    std::string label;
    int line = 0;  // of its header; 0 while the code has not appeared
};

struct Font {
    std::array<Glyph, GLYPH_COUNT> glyphs;
};

struct Failure {
    int line;  // 0 when the fault belongs to the whole file
    std::string message;
};

std::string trim_right(const std::string& s) {
    size_t end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) --end;
    return s.substr(0, end);
}

std::string hex2(int value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "glyph XX label": returns the code, or a failure message.
std::optional<int> parse_header(const std::string& line, std::string& label, std::string& error) {
    const std::string keyword = "glyph ";
    if (line.compare(0, keyword.size(), keyword) != 0) {
        error = "expected \"glyph XX\" (XX the code in hex) or a ';' comment, found \"" + line + "\"";
        return std::nullopt;
    }
    size_t pos = keyword.size();
    while (pos < line.size() && line[pos] == ' ') ++pos;
    size_t end = pos;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    const std::string code_text = line.substr(pos, end - pos);
    if (code_text.size() != 2 || hex_digit(code_text[0]) < 0 || hex_digit(code_text[1]) < 0) {
        error = "glyph code \"" + code_text + "\" is not two hex digits (00 to FF)";
        return std::nullopt;
    }
    while (end < line.size() && (line[end] == ' ' || line[end] == '\t')) ++end;
    label = line.substr(end);
    return hex_digit(code_text[0]) * 16 + hex_digit(code_text[1]);
}

std::optional<Failure> parse(std::istream& in, Font& font) {
    std::string raw;
    int line_number = 0;
    int current = -1;  // code of the glyph whose rows are being read
    int rows_read = 0;
    while (std::getline(in, raw)) {
        ++line_number;
        const std::string line = trim_right(raw);
        if (current >= 0) {
            const std::string where = "glyph " + hex2(current) + " row " + std::to_string(rows_read + 1);
            if (line.empty() || line[0] == ';' || line.compare(0, 6, "glyph ") == 0)
                return Failure{line_number, where + ": expected 8 pixels of '.' and '#', found " +
                                                (line.empty() ? std::string("a blank line") : "\"" + line + "\"") +
                                                " (a glyph has exactly 8 rows)"};
            if (line.size() != PIXELS_PER_ROW)
                return Failure{line_number, where + ": row has " + std::to_string(line.size()) +
                                                " characters, expected 8"};
            uint8_t bits = 0;
            for (int column = 0; column < PIXELS_PER_ROW; ++column) {
                const char c = line[column];
                if (c == '#') {
                    bits |= uint8_t(0x80 >> column);
                } else if (c != '.') {
                    std::string shown = std::isprint(static_cast<unsigned char>(c))
                                            ? std::string("'") + c + "'"
                                            : "byte " + hex2(static_cast<unsigned char>(c)) + "h";
                    return Failure{line_number, where + ", column " + std::to_string(column + 1) + ": " + shown +
                                                    " is neither '.' (clear) nor '#' (set)"};
                }
            }
            font.glyphs[current].rows[rows_read] = bits;
            if (++rows_read == ROWS_PER_GLYPH) current = -1;
            continue;
        }
        if (line.empty() || line[0] == ';') continue;
        std::string label, error;
        const auto code = parse_header(line, label, error);
        if (!code) return Failure{line_number, error};
        Glyph& glyph = font.glyphs[*code];
        if (glyph.line != 0)
            return Failure{line_number, "glyph " + hex2(*code) + " is defined twice (first on line " +
                                            std::to_string(glyph.line) + ")"};
        glyph.line = line_number;
        glyph.label = label;
        current = *code;
        rows_read = 0;
    }
    if (in.bad()) return Failure{0, "read error"};
    if (current >= 0)
        return Failure{line_number, "file ends inside glyph " + hex2(current) + " after " +
                                        std::to_string(rows_read) + " of its 8 rows"};
    std::string missing;
    int missing_count = 0;
    for (int code = 0; code < GLYPH_COUNT; ++code) {
        if (font.glyphs[code].line != 0) continue;
        if (++missing_count <= 16) missing += (missing.empty() ? "" : ", ") + hex2(code);
    }
    if (missing_count > 0)
        return Failure{0, std::to_string(missing_count) + " of the 256 glyphs missing: " + missing +
                              (missing_count > 16 ? ", ..." : "")};
    return std::nullopt;
}

bool is_identifier(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Labels go into // comments: only printable ASCII, and never a backslash, which at the
// end of a line would splice the next line (and its bytes) into the comment.
std::string comment_text(const std::string& label) {
    std::string out;
    for (char c : label) {
        const auto u = static_cast<unsigned char>(c);
        out += (u >= 0x20 && u < 0x7F && c != '\\') ? c : '?';
    }
    return out;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string render(const Font& font, const std::string& source, const std::string& symbol) {
    std::ostringstream out;
    out << "// " << symbol << ": made by font_compiler from " << source
        << "; edit that file, not this one.\n"
        << "// 256 glyphs of 8 bytes, row 0 first, bit 7 the leftmost pixel.\n";
    for (int code = 0; code < GLYPH_COUNT; ++code) {
        const Glyph& glyph = font.glyphs[code];
        out << "   ";
        for (uint8_t row : glyph.rows) out << " 0x" << hex2(row) << ",";
        out << "  // " << hex2(code);
        const std::string label = comment_text(glyph.label);
        if (!label.empty()) out << " " << label;
        out << "\n";
    }
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: font_compiler INPUT.txt OUTPUT.inc [SYMBOL]\n";
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argv[2];
    const std::string symbol = argc == 4 ? argv[3] : "glyphs";
    if (!is_identifier(symbol)) {
        std::cerr << "font_compiler: symbol \"" << symbol << "\" is not a C++ identifier\n";
        return 2;
    }

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << input << ": cannot open for reading\n";
        return 1;
    }
    Font font;
    if (const auto failure = parse(in, font)) {
        std::cerr << input << ":";
        if (failure->line > 0) std::cerr << failure->line << ":";
        std::cerr << " error: " << failure->message << "\n";
        return 1;
    }

    const std::string text = render(font, base_name(input), symbol);
    // The build names a file in a folder of generated sources that may not exist yet.
    std::error_code ignored;
    const auto folder = std::filesystem::path(output).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << output << ": cannot write\n";
        std::remove(output.c_str());
        return 1;
    }
    return 0;
}
