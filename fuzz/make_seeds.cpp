// fuzz_seeds DIR: writes the seed corpus of every fuzz target into DIR/<target>/, small
// well-formed inputs and a few near misses, each in the input form its target reads
// (fuzz/README.md). The same seeds serve both editions.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/bmp_fixture.h"
#include "support/mod_fixture.h"
#include "support/tracker_fixture.h"
#include "platform/player/host_call.h"
#include "playback/overlay_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::filesystem::path out_dir;

// Missing folders are created and a seed of the same name is overwritten. The stream is tested
// after the write, which also catches a failed open; the first failure ends the program with
// status 1 and leaves the earlier seeds in place.
void write(const std::string& target, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(out_dir / target);
    std::ofstream out(out_dir / target / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", target.c_str(), name.c_str());
        std::exit(1);
    }
}

void write(const std::string& target, const std::string& name, const std::string& text) {
    write(target, name, Bytes(text.begin(), text.end()));
}

// A literal that may hold NUL bytes, all of it.
template <size_t N>
void write_literal(const std::string& target, const std::string& name, const char (&text)[N]) {
    // N counts the terminator the compiler adds, so N - 1 drops that one byte and keeps any NUL
    // inside the text, where a conversion from a plain pointer would stop.
    write(target, name, std::string(text, N - 1));
}

Bytes with_selector(uint8_t selector, const Bytes& bytes) {
    Bytes out{selector};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

using bmp_fixture::put16;
using bmp_fixture::put32;

// A BMP with its colour table and rows of a simple pattern; height < 0 is top-down.
Bytes bmp(int32_t width, int32_t height, uint16_t bits) {
    // The pixel rows start right after the 54 header bytes and the colour table, so this size sets
    // both the offset given to the header and the padding below.
    const uint32_t table = bmp_fixture::table_bytes(bits);
    // A negative height wraps to its two's complement form, so -4 is stored as 0xFFFFFFFC and
    // reads back as -4.
    Bytes b = bmp_fixture::header(uint32_t(width), uint32_t(height), bits, 54 + table);
    b.resize(54 + table, 0);
    for (uint32_t i = 0; i < table; ++i) b[54 + i] = uint8_t(i * 5);
    const uint32_t rows = uint32_t(height < 0 ? -height : height);
    // Rows are padded to a multiple of four bytes: 33 pixels of 1 bit give (33 + 31) / 32 * 4 = 8
    // bytes, and 5 pixels of 8 bits also give 8.
    const uint32_t row_bytes = (uint32_t(width) * bits + 31) / 32 * 4;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t i = 0; i < row_bytes; ++i) b.push_back(uint8_t(r * 31 + i * 7));
    // The file size at offset 2 is known only once every row has been appended.
    put32(b, 2, uint32_t(b.size()));
    return b;
}

void picture_seeds() {
    write("picture", "8bit_4x4", with_selector(0, bmp(4, 4, 8)));
    write("picture", "8bit_13h", with_selector(1, bmp(5, 3, 8)));
    write("picture", "4bit_7x3", with_selector(2, bmp(7, 3, 4)));
    write("picture", "1bit_33x2", with_selector(3, bmp(33, 2, 1)));
    write("picture", "1bit_100x50", with_selector(4, bmp(100, 50, 1)));
    write("picture", "topdown", with_selector(5, bmp(3, -4, 8)));
    write("picture", "appended_name", with_selector(0x80, bmp(2, 2, 4)));
    Bytes cut = bmp(6, 4, 8);
    // Each row takes 8 bytes, so 32 bytes of pixels shrink to 21: two whole rows and 5 bytes of
    // the third. The size field keeps the uncut length.
    cut.resize(cut.size() - 11);  // ends inside a row
    write("picture", "cut_in_a_row", with_selector(6, cut));
    write("picture", "24bit", with_selector(7, bmp(2, 2, 24)));
    Bytes header_only = bmp(8, 8, 8);
    // The table and the pixels go, while the header still describes an 8 by 8 picture and the full
    // file size.
    header_only.resize(54);
    write("picture", "header_only", with_selector(0, header_only));
}

void config_seeds() {
    const std::string colours = "1\n7\n3\n0\n1\n14\n";
    const std::string body = colours + "*.MOD\n*.NST\n*.BMP\n-\nq-vel % 22000 6 /S150CV\nq-vel % 22000 6 /S150C DEMO.BMP\n"
                                       "q-vel % 22000 6 /VV\ncp % D:\\tmp\n";
    write("config", "standard", body);
    write("config", "max", "2E\n" + body);
    std::string crlf;
    // Every newline becomes CR LF. The seed then adds 0x1A, the DOS end-of-text mark, with more
    // text behind it.
    for (char c : "13\n" + body) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write("config", "crlf_ctrl_z", crlf + "\x1A" + "after the end\n");
    write("config", "colours_only", colours);
    // These lines outgrow their fields: the template is 17 + 100 = 117 characters, where the
    // config target accepts at most 79 in a slot.
    write("config", "long_lines", std::string(200, '7') + "\n" + colours + std::string(120, 'M') + "\n-\n" +
                                      "q-vel % 4000 6 /S" + std::string(100, '9') + "\n");
}

void option_and_template_seeds() {
    // The option string is also the file name, so the strings must differ from one another and
    // hold no '/'; the empty one is named o_empty.
    for (const char* options : {"", "S150CV", "0C", "13", "9000", "20S50", "S", "IC", "vvc", "20FT", "I5D3EMN S10"})
        write("options", std::string("o_") + (options[0] ? options : "empty"), std::string(options));
    const char* templates[] = {
        "q-vel % 22000 6 /S150CV\n", "q-vel % 4000 6 back.bmp\n", "q-vel % 4000 6 /VV back.bmp\n",
        "Q-VEL%4000,3\n",           "q-velmax % 44100 6 /S300CVM", "q-vel 4000 6\n",
        "copy % a:\\\n",           "q-vel % 70000 -3 /",           "q-vel %\n",
    };
    // The nine templates get selectors 2 to 10; the remainder would bring an eleventh back to 2.
    for (size_t i = 0; i < std::size(templates); ++i)
        write("template", "t" + std::to_string(i), with_selector(uint8_t(2 + i % 10), Bytes(templates[i], templates[i] + std::char_traits<char>::length(templates[i]))));
    // Three fields parted by single NULs, the last without one. The NULs are built as
    // one-character strings because appending the literal "\0" would add nothing.
    auto outside = [](const std::string& line, const std::string& path, const std::string& name) {
        return line + std::string(1, '\0') + path + std::string(1, '\0') + name;
    };
    write("outside_command", "copy", outside("copy % a:\\\n", "C:\\MUSIC\\", "FOO.MOD"));
    write("outside_command", "cp", outside("cp % D:\\tmp", "C:\\", "LONGNA~1.MOD"));
    write("outside_command", "no_percent", outside("type\n", "C:\\", "A.TXT"));
    // The path is 3 + 76 + 1 = 80 characters and the name a full 8.3 one of 12, with two percent
    // signs in the line.
    write("outside_command", "long_path", outside("x % %\n", "C:\\" + std::string(76, 'D') + "\\", "12345678.ABC"));
}

Bytes module_bytes() { return mod_fixture::build(mod_fixture::staggered_square()); }

void module_info_seeds() {
    mod_fixture::Module m = mod_fixture::staggered_square();
    // Exactly 20 characters, which fills the title field of a MOD file and leaves no room for a
    // terminator.
    m.title = "a title of twenty ch";
    m.samples.push_back({"\x84\x94\x81\xE1 names", mod_fixture::square_wave(64), 32, false});
    write("module_info", "module", with_selector(0, mod_fixture::build(m)));
    write("module_info", "module_13h", with_selector(1, module_bytes()));
    write("module_info", "module_text", with_selector(0x10, module_bytes()));
    Bytes every_byte(950, 0);
    // 37 is odd, so any 256 neighbouring positions take every byte value once, zero included; 950
    // bytes go through them more than three times.
    for (size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = uint8_t(i * 37 + 1);
    write("module_info", "every_byte", with_selector(6, every_byte));
    write("module_info", "short", with_selector(0x1C, Bytes{'A', 'B', 'C'}));
    // Bits 5-6 name the file .XM, .S3M or .IT: the engine's names as a MOD header.
    const tracker_fixture::Song song = tracker_fixture::chord_song("chords");
    write("module_info", "xm", with_selector(0x20, tracker_fixture::build_xm(song)));
    // 0x50 is 0x40, which puts 2 in bits 5-6 for .S3M, plus the 0x10 that module_text also sets.
    write("module_info", "s3m_text", with_selector(0x50, tracker_fixture::build_s3m(song)));
    write("module_info", "it", with_selector(0x60, tracker_fixture::build_it(song)));
    const Bytes it = tracker_fixture::build_it(song);
    write("module_info", "it_cut", with_selector(0x60, Bytes(it.begin(), it.begin() + ptrdiff_t(it.size() / 2))));
}

// These seeds carry no selector byte, so the module's own first byte is at offset 0 of the input.
void module_load_seeds() {
    const tracker_fixture::Song song = tracker_fixture::chord_song("chords");
    write("module_load", "mod", module_bytes());
    write("module_load", "xm", tracker_fixture::build_xm(song));
    write("module_load", "s3m", tracker_fixture::build_s3m(song));
    write("module_load", "it", tracker_fixture::build_it(song));
}

void overlay_seeds() {
    using namespace host_call;
    // The layout the build tool writes: the block at 0, entry 0 a lone retf, five stubs.
    Bytes image(0x40, 0);
    // Parameters are 16-bit words, hence the doubled index.
    put16(image, 2 * PARAM_VOLUME_DIVISOR, 64);
    image[0x14] = RETF_OPCODE;
    Bytes header(overlay_format::HEADER_BYTES, 0);
    put16(header, 0, 0x14);
    for (int service = 1; service <= 5; ++service) {
        // From 0x18 the 0x40-byte image has 40 bytes left, so five stubs fit only while STUB_BYTES
        // is at most 8. A larger stub needs a larger image, since the copy below is not
        // bounds-checked.
        const uint16_t at = uint16_t(0x18 + (service - 1) * STUB_BYTES);
        const auto s = stub(uint8_t(service), 0);
        for (int i = 0; i < STUB_BYTES; ++i) image[at + size_t(i)] = s[size_t(i)];
        // Header word n holds the offset of service n, as word 0 holds 0x14 for entry 0.
        put16(header, size_t(2 * service), at);
    }
    Bytes plain = header;
    plain.insert(plain.end(), image.begin(), image.end());
    write("overlay", "plain", with_selector(1, plain));

    Bytes file = header;
    const size_t words = image.size() / 2;
    for (size_t i = 0; i < words; ++i) {
        // Each little-endian word is scrambled with the number of words left, itself included: the
        // 32 words of this image use 32 for the first and 1 for the last. The header stays as it
        // is.
        const uint16_t stored = overlay_format::scramble_word(uint16_t(image[2 * i] | (image[2 * i + 1] << 8)), uint16_t(words - i));
        file.push_back(uint8_t(stored & 0xFF));
        file.push_back(uint8_t(stored >> 8));
    }
    write("overlay", "scrambled", with_selector(0, file));
    write("overlay", "header_only", with_selector(0, header));
    // One byte more than the six offsets written above, so the cut falls inside a word;
    // HEADER_BYTES must be at least 13 for this range to be valid.
    write("overlay", "thirteen", with_selector(0, Bytes(header.begin(), header.begin() + 13)));
}

void platform_seeds() {
    write_literal("dos_fs", "walk", "c SUB\ng @\nf \x10*.*\nc ..\nt LONGFI~1.MOD\nT NEW.TXT\nh sub/FILE.MOD\no bREADME~1.TXT\n");
    // The x command carries a four-byte little-endian handle, here 0x11, whose zero bytes are why
    // these seeds go through write_literal.
    write_literal("dos_fs", "drives", "s d\nf \x10*.*\ns e\nc A\\B\\C\\D\nt E:\\VERYLO~1\\X.TXT\nh link/FILE.MOD\nh .\nx \x11\x00\x00\x00\n");
    write_literal("dos_fs", "names", "f \x37?????~*.*\no rPIPE\no wREADME.TXT\nt D:..\nh a b.c.d\nh \xC3\x84\xC3\x96\xC3\x9C.mod\n");
    write("script", "readme", "wait 4000; shot p.png; key x");
    write("script", "keys", "key a; down shift; type Hello, world!\nup shift\nwait 200\nkey 0x1f; key f12; key kp+");
    write("script", "mouse", "mouse 100 50; click left; press right; wait 10; release right; mouse -5 99999\n# done\n");
    write("script", "waits", "wait 0; wait 1; key enter; wait 9223372036854775; key esc");
    write("script", "holds", "hold 40101; wait 10; hold 60000; stats; hold 60000");
    write("script", "host keys", "key pause; wait 10; key a; key play; key play; down volumedown; up volumeup; key mute");
    // The path list mixes a device, a folder and an empty entry between two bars.
    write("script", "drops", "drop /nowhere/a.mod; wait 10; drop /dev/null | /tmp |  | /etc/hostname; hold 0");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    // Must be set before the first seed function runs, as write builds every path from it.
    out_dir = argv[1];
    picture_seeds();
    config_seeds();
    option_and_template_seeds();
    module_info_seeds();
    module_load_seeds();
    overlay_seeds();
    platform_seeds();
    return 0;
}
