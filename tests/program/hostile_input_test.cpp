// Hostile files, each with its defined result: modules cut short or with names of every
// byte for the module information, BMP files whose headers or pixel data end early or
// hold values the renderer refuses, modules cut short and an overlay without stop and
// shutdown entries through the player overlay, and configuration files of odd shapes.
// Every file is written byte by byte into the temporary drive C:.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/config_file.h"
#include "control/play_settings.h"
#include "edition.h"
#include "gfx/module_info.h"
#include "gfx/picture.h"
#include "gfx/picture_internal.h"
#include "gfx/video.h"
#include "support/bmp_fixture.h"
#include "platform/bios/conio.h"
#include "platform/player/host_call.h"
#include "support/mod_fixture.h"
#include "platform/player/player_engine.h"
#include "platform/hardware/vga.h"
#include "playback/overlay.h"
#include "playback/overlay_format.h"
#include "support/program_fixture.h"
#include "support/tracker_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t MARKER = 77;
constexpr int16_t DARK = 9, BRIGHT = 200;
constexpr uint8_t BLOCK = 0xDB;

int frame_width() { return vga::geometry().width; }
uint8_t pixel(int x, int y) { return vga::frame()[size_t(y) * size_t(frame_width()) + size_t(x)]; }
void fill_frame(uint8_t colour) { std::fill(vga::frame().begin(), vga::frame().end(), colour); }

class HostileFiles : public test_support::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        set_video_mode(graphics_video_mode());
    }
};

// ---- module information ----

// Title "TITLE", 31 names of three full blocks each.
Bytes block_names_module() {
    Bytes b(1084, 0);
    std::memcpy(b.data(), "TITLE", 5);
    for (size_t i = 0; i < 31; ++i) std::fill_n(b.begin() + ptrdiff_t(20 + 30 * i), 3, BLOCK);
    return b;
}

// A field as the display reads it from a file of `length` bytes: FFh past the end, up
// to the first NUL.
std::string field_of(const Bytes& file, size_t length, size_t at, size_t bytes) {
    std::string text;
    for (size_t j = at; j < at + bytes; ++j) {
        uint8_t b = j < length ? file[j] : 0xFF;
        if (b == 0) break;
        text += char(b);
    }
    return text;
}

// Where sample i's name is drawn on the graphics screen.
int name_x(int i) { return edition::IS_MAX ? 20 : (i < 16 ? 0 : 160); }
int name_y(int i) { return edition::IS_MAX ? 35 + 12 * i : 35 + 10 * (i % 16); }

class HostileModuleInfo : public HostileFiles {
protected:
    void SetUp() override {
        HostileFiles::SetUp();
        for (auto& entry : main_palette.rgb) entry[0] = entry[1] = entry[2] = 30;
        for (int c = 0; c < 3; ++c) {
            main_palette.rgb[DARK][c] = 0;
            main_palette.rgb[BRIGHT][c] = 63;
        }
        std::strcpy(play_settings.module_name, "CUT.MOD");
    }
    void use(const Bytes& file) { folder.write("CUT.MOD", file); }
    static std::string cells(int x, int y, int length) {  // console positions from 1
        std::string s;
        for (int i = 0; i < length; ++i) s += char(vga::cell(x - 1 + i, y - 1).ch);
        return s;
    }
    static bool untouched(int x, int y) { return vga::cell(x - 1, y - 1).ch == '.'; }
    static void dot_the_text_screen() {
        con_textmode(C4350);
        for (int row = 0; row < 50; ++row)
            for (int col = 0; col < 80; ++col) vga::cell(col, row) = vga::Cell{'.', 0x07};
    }
};

const size_t CUT_LENGTHS[] = {0, 1, 20, 600, 949, 1083};

// What the file lacks reads as FFh: it lengthens the title's underline and draws blank.
TEST_F(HostileModuleInfo, ModulesCutShortOnTheGraphicsScreen) {
    const Bytes whole = block_names_module();
    for (size_t length : CUT_LENGTHS) {
        SCOPED_TRACE(length);
        use(Bytes(whole.begin(), whole.begin() + ptrdiff_t(length)));
        fill_frame(MARKER);
        show_module_info();
        const int underline = int(field_of(whole, length, 0, 20).size()) * 10 + 10;
        EXPECT_EQ(pixel(25 + underline - 1, 28), BRIGHT);
        EXPECT_EQ(pixel(25 + underline, 28), MARKER);
        for (int i = 0; i < 31; ++i) {
            const bool present = 20 + 30 * size_t(i) < length;
            EXPECT_EQ(pixel(name_x(i), name_y(i) + 3), present ? BRIGHT : MARKER) << "sample " << i + 1;
        }
    }
}

TEST_F(HostileModuleInfo, ModulesCutShortInTextMode) {
    if constexpr (edition::IS_MAX) GTEST_SKIP() << "standard edition only";
    const Bytes whole = block_names_module();
    for (size_t length : CUT_LENGTHS) {
        SCOPED_TRACE(length);
        use(Bytes(whole.begin(), whole.begin() + ptrdiff_t(length)));
        dot_the_text_screen();
        show_module_info_text();
        const std::string title = field_of(whole, length, 0, 20);
        EXPECT_EQ(cells(22, 7, int(title.size())), title);
        EXPECT_TRUE(untouched(22 + int(title.size()), 7));
        EXPECT_EQ(cells(21, 8, int(title.size()) + 2), std::string(title.size() + 2, '\xC4'));
        EXPECT_TRUE(untouched(23 + int(title.size()), 8));
        for (int i = 0; i < 31; ++i) {
            const std::string name = field_of(whole, length, 20 + 30 * size_t(i), 22);
            EXPECT_EQ(cells(21, 10 + i, int(name.size())), name) << "sample " << i + 1;
            EXPECT_TRUE(untouched(21 + int(name.size()), 10 + i)) << "sample " << i + 1;
        }
    }
}

// Every byte value in the title and the names: the values 01h..FFh in turn, over and
// over, through the title and samples 1 to 30; one NUL ends sample 12's name after 13
// characters; the console's control bytes (07h, 08h, 0Ah, 0Dh) stand only in sample 31,
// the last row, where they act as in any text the console writes.
constexpr uint8_t CONSOLE_CONTROLS[] = {0x07, 0x08, 0x0A, 0x0D};

Bytes every_byte_module() {
    Bytes b(1084, 0);
    uint8_t next = 0;
    auto next_value = [&] {
        do ++next;
        while (next == 0 || std::find(std::begin(CONSOLE_CONTROLS), std::end(CONSOLE_CONTROLS), next) !=
                                std::end(CONSOLE_CONTROLS));
        return next;
    };
    for (size_t i = 0; i < 20; ++i) b[i] = next_value();
    for (size_t i = 0; i < 30; ++i)
        for (size_t j = 0; j < 22; ++j) b[20 + 30 * i + j] = next_value();
    b[20 + 30 * 11 + 13] = 0;
    const uint8_t last[] = {'A', 0x07, 'B', 0x08, 'C', 0x0A, 'D', 0x0D, 'E'};
    std::copy(std::begin(last), std::end(last), b.begin() + 20 + 30 * 30);
    return b;
}

TEST_F(HostileModuleInfo, NamesOfEveryByteValue) {
    use(every_byte_module());
    fill_frame(MARKER);
    show_module_info();
    // Sample 12 stops after its 13th character and its shadow.
    const int x = name_x(11), y = name_y(11);
    const int right = edition::IS_MAX ? frame_width() : 160;
    bool drawn = false;
    for (int dy = 0; dy <= 8; ++dy) {
        for (int dx = 0; dx <= 13 * 8; ++dx) drawn |= pixel(x + dx, y + dy) != MARKER;
        for (int sx = x + 13 * 8 + 1; sx < right; ++sx) ASSERT_EQ(pixel(sx, y + dy), MARKER) << sx << "," << y + dy;
    }
    EXPECT_TRUE(drawn);
    // Sample 11 runs its full 22 characters.
    bool tail = false;
    for (int dx = 13 * 8; dx < 22 * 8; ++dx)
        for (int dy = 0; dy < 8; ++dy) tail |= pixel(name_x(10) + dx, name_y(10) + dy) != MARKER;
    EXPECT_TRUE(tail);
}

TEST_F(HostileModuleInfo, NamesOfEveryByteValueInTextMode) {
    if constexpr (edition::IS_MAX) GTEST_SKIP() << "standard edition only";
    const Bytes file = every_byte_module();
    use(file);
    dot_the_text_screen();
    show_module_info_text();
    EXPECT_EQ(cells(22, 7, 20), std::string(file.begin(), file.begin() + 20));
    for (int i = 0; i < 30; ++i) {
        const std::string name = field_of(file, file.size(), 20 + 30 * size_t(i), 22);
        EXPECT_EQ(name.size(), i == 11 ? 13u : 22u);
        EXPECT_EQ(cells(21, 10 + i, int(name.size())), name) << "sample " << i + 1;
        EXPECT_TRUE(untouched(21 + int(name.size()), 10 + i)) << "sample " << i + 1;
    }
}

// Modules of other formats get their information from the engine: one cut short, which
// the engine does not play, shows nothing on either screen; whole, the title shows.
TEST_F(HostileModuleInfo, OtherFormatsCutShortShowNothing) {
    pc::settings().formats = pc::Formats::all;
    const tracker_fixture::Song song = tracker_fixture::chord_song("chords");
    struct Case {
        const char* name;
        Bytes whole;
    };
    const Case cases[] = {{"CUT.XM", tracker_fixture::build_xm(song)},
                          {"CUT.S3M", tracker_fixture::build_s3m(song)},
                          {"CUT.IT", tracker_fixture::build_it(song)}};
    for (const Case& c : cases) {
        std::strcpy(play_settings.module_name, c.name);
        for (size_t length : {size_t(0), size_t(1), size_t(20), size_t(200), c.whole.size() / 2, c.whole.size() - 1,
                              c.whole.size()}) {
            SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(length) + " bytes");
            folder.write(c.name, Bytes(c.whole.begin(), c.whole.begin() + ptrdiff_t(length)));
            const bool whole = length == c.whole.size();
            fill_frame(MARKER);
            show_module_info();
            const long marked = std::count(vga::frame().begin(), vga::frame().end(), MARKER);
            if (whole) EXPECT_LT(marked, long(vga::frame().size()));
            else EXPECT_EQ(marked, long(vga::frame().size()));
            if constexpr (edition::IS_STANDARD) {
                dot_the_text_screen();
                show_module_info_text();
                EXPECT_EQ(cells(22, 7, 7), whole ? "chords." : ".......");
                set_video_mode(graphics_video_mode());
            }
        }
    }
}

// Every byte value in the names of an IT file (its own code page 437) and an XM file:
// shown as the engine reads them, each within its field.
TEST_F(HostileModuleInfo, OtherFormatsWithNamesOfEveryByteValue) {
    pc::settings().formats = pc::Formats::all;
    tracker_fixture::Song song = tracker_fixture::chord_song("");
    uint8_t next = 0;
    for (size_t i = 0; i < 11; ++i) {
        std::string name;
        for (size_t j = 0; j < 25; ++j) name += char(++next == 0 ? ++next : next);
        if (i < song.instruments.size()) song.instruments[i].name = name;
        else song.instruments.push_back({name, tracker_fixture::square_wave(64), 10});
    }
    for (const char* name : {"EVERY.IT", "EVERY.XM"}) {
        SCOPED_TRACE(name);
        const bool it = std::strcmp(name, "EVERY.IT") == 0;
        folder.write(name, it ? tracker_fixture::build_it(song) : tracker_fixture::build_xm(song));
        std::strcpy(play_settings.module_name, name);
        fill_frame(MARKER);
        show_module_info();
        EXPECT_EQ(pixel(25, 28), BRIGHT);   // the underline of an empty title
        EXPECT_EQ(pixel(35, 28), MARKER);
        if constexpr (edition::IS_STANDARD) {
            dot_the_text_screen();
            show_module_info_text();
            for (int i = 0; i < 11; ++i) EXPECT_FALSE(untouched(21, 10 + i)) << "instrument " << i + 1;
            for (int i = 0; i < 11; ++i) EXPECT_TRUE(untouched(43, 10 + i)) << "instrument " << i + 1;
            set_video_mode(graphics_video_mode());
        }
    }
}

// ---- pictures ----

using bmp_fixture::put16;

// The headers, then a colour table of zeros that ends where the pixels begin.
Bytes bmp(uint32_t width, uint32_t height, uint16_t bits) {
    const uint32_t table = bmp_fixture::table_bytes(bits);
    Bytes b = bmp_fixture::header(width, height, bits, 54 + table);
    b.resize(54 + table, 0);
    return b;
}

class HostilePicture : public HostileFiles {
protected:
    int16_t show(const Bytes& file) {
        folder.write("PIC.BMP", file);
        std::strcpy(play_settings.picture_name, "PIC.BMP");
        return show_picture();
    }
    // Where source pixel (x, y) lands: double size in the max edition, 1:1 in the other.
    static uint8_t source_pixel(int x, int y) {
        const int scale = edition::IS_MAX ? 2 : 1;
        return pixel(picture_x0 + scale * x, picture_y0 + scale * y);
    }
    static void set_known_palette() {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) main_palette.rgb[i][c] = uint8_t((i * 3 + c) % 64);
        write_palette(&main_palette);
    }
    static bool palette_is_known() {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c)
                if (main_palette.rgb[i][c] != (i * 3 + c) % 64) return false;
        return std::memcmp(vga::dac().data(), main_palette.rgb, 768) == 0;
    }
};

// A file that ends inside its headers reads zeros for what is missing: before the
// depth field is whole, a side or the depth is 0 and the picture is refused.
TEST_F(HostilePicture, FilesEndingInTheHeadersAreRefused) {
    const Bytes whole = bmp(4, 4, 8);
    for (size_t length : {0, 1, 2, 14, 20, 25, 28}) {
        SCOPED_TRACE(length);
        set_video_mode(graphics_video_mode());
        set_known_palette();
        fill_frame(MARKER);
        EXPECT_EQ(show(Bytes(whole.begin(), whole.begin() + ptrdiff_t(length))), 1);
        EXPECT_EQ(std::count(vga::frame().begin(), vga::frame().end(), MARKER), long(vga::frame().size()));
        EXPECT_TRUE(palette_is_known());
    }
}

// From the depth on, the fields it lacks are not needed: the picture is drawn, with
// every colour-table byte missing (dark) and every pixel in the all-ones colour.
TEST_F(HostilePicture, AFileEndingAfterTheDepthIsDrawnInTheAllOnesColour) {
    Bytes file = bmp(4, 4, 8);
    file.resize(40);
    set_known_palette();
    ASSERT_EQ(show(file), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(source_pixel(x, y), 255) << x << "," << y;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(main_palette.rgb[255][c], 0);
}

TEST_F(HostilePicture, EveryOtherDepthIsRefused) {
    for (uint16_t bits : {2, 3, 5, 7, 9, 15, 32, 0x0108, 0x8001, 0xFFFF}) {
        SCOPED_TRACE(bits);
        set_video_mode(graphics_video_mode());
        set_known_palette();
        fill_frame(MARKER);
        Bytes file = bmp(4, 4, bits);
        file.resize(2000, 0x11);
        EXPECT_EQ(show(file), 1);
        EXPECT_EQ(std::count(vga::frame().begin(), vga::frame().end(), MARKER), long(vga::frame().size()));
        EXPECT_TRUE(palette_is_known());
    }
}

// Pixel data that stops inside a row: the row's pixels up to there are drawn, the rest
// of it and every row above in the all-ones colour.
TEST_F(HostilePicture, PixelDataEndingInTheMiddleOfARow) {
    struct Case {
        uint16_t bits;
        uint32_t width;
        Bytes bottom_row;   // padded
        Bytes middle_part;  // the bytes of the middle row that are there
        int middle_pixels;  // the pixels they hold
        uint8_t present, missing;
    };
    const Case cases[] = {
        {8, 4, {5, 5, 5, 5}, {5, 5}, 2, 5, 255},
        {4, 6, {0x55, 0x55, 0x55, 0}, {0x55}, 2, 5, 15},
        {1, 20, {0, 0, 0, 0}, {0}, 8, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        set_video_mode(graphics_video_mode());
        Bytes file = bmp(c.width, 3, c.bits);
        if (c.bits == 1) std::fill(file.begin() + 58, file.begin() + 61, 0xFF);
        file.insert(file.end(), c.bottom_row.begin(), c.bottom_row.end());
        file.insert(file.end(), c.middle_part.begin(), c.middle_part.end());
        ASSERT_EQ(show(file), 0);
        for (int x = 0; x < int(c.width); ++x) {
            EXPECT_EQ(source_pixel(x, 2), c.present) << x;
            EXPECT_EQ(source_pixel(x, 1), x < c.middle_pixels ? c.present : c.missing) << x;
            EXPECT_EQ(source_pixel(x, 0), c.missing) << x;
        }
    }
}

// ---- the player overlay ----

class HostileOverlay : public HostileFiles {
protected:
    void SetUp() override {
        HostileFiles::SetUp();
        run_script("wait 600000");
        folder.write("SONG.MOD", mod_fixture::build(mod_fixture::staggered_square()));
    }
    void TearDown() override {
        if (player_overlay.loaded) free_overlay();
        player_engine::shutdown();
        HostileFiles::TearDown();
    }
    static int load() {
        try {
            load_overlay("q-vel.ovl");
        } catch (const pc::ProgramEnd& end) {
            return end.status;
        }
        return -1;
    }
    void start_playing(uint16_t stop_entry_byte) {
        folder.write("Q-VEL.OVL", overlay_with_stubs(stop_entry_byte));
        ASSERT_EQ(load(), -1);
        set_output_params(3, 54, 1, 7, 0x220);
        overlay_prepare();
        overlay_load_module("SONG.MOD");
        ASSERT_EQ(player_overlay.load_error, 0);
        overlay_start();
        ASSERT_TRUE(player_engine::is_playing());
    }
    // Prepare, load and start as stubs; stop and shutdown point at `stop_entry_byte`
    // (a host-call stub's first byte CDh makes them real stubs too, anything else not).
    static Bytes overlay_with_stubs(uint8_t stop_entry_byte) {
        constexpr uint16_t BLOCK = 0x00, FIRST_STUB = 0x20, NOT_A_STUB = 0x48;
        Bytes image(0x50, 0);
        put16(image, BLOCK + 2 * host_call::PARAM_VOLUME_DIVISOR, 64);
        for (int service = 1; service <= 5; ++service) {
            auto stub = host_call::stub(uint8_t(service), BLOCK);
            std::copy(stub.begin(), stub.end(), image.begin() + FIRST_STUB + (service - 1) * 8);
        }
        const bool stubs = stop_entry_byte == host_call::INT_OPCODE;
        image[NOT_A_STUB] = stop_entry_byte;
        const uint16_t header[] = {NOT_A_STUB,
                                   FIRST_STUB,
                                   FIRST_STUB + 8,
                                   FIRST_STUB + 16,
                                   uint16_t(stubs ? FIRST_STUB + 24 : NOT_A_STUB),
                                   uint16_t(stubs ? FIRST_STUB + 32 : NOT_A_STUB),
                                   BLOCK};
        Bytes file;
        for (uint16_t w : header) file.insert(file.end(), {uint8_t(w), uint8_t(w >> 8)});
        const size_t words = image.size() / 2;
        for (size_t i = 0; i < words; ++i) {
            uint16_t stored = overlay_format::scramble_word(uint16_t(image[2 * i] | (image[2 * i + 1] << 8)),
                                                            uint16_t(words - i));
            file.insert(file.end(), {uint8_t(stored), uint8_t(stored >> 8)});
        }
        return file;
    }
};

TEST_F(HostileOverlay, ModulesCutShortAreLoadErrors) {
    const Bytes whole = mod_fixture::build(mod_fixture::staggered_square());
    folder.write("Q-VEL.OVL", overlay_with_stubs(host_call::INT_OPCODE));
    ASSERT_EQ(load(), -1);
    set_output_params(3, 54, 1, 7, 0x220);
    overlay_prepare();
    for (size_t length : CUT_LENGTHS) {
        SCOPED_TRACE(length);
        folder.write("CUT.MOD", Bytes(whole.begin(), whole.begin() + ptrdiff_t(length)));
        overlay_load_module("CUT.MOD");
        EXPECT_NE(player_overlay.load_error, 0);
        if (length == 0) EXPECT_EQ(player_overlay.load_error, player_engine::ERR_EMPTY);
        overlay_start();
        EXPECT_FALSE(player_engine::is_playing());
    }
}

TEST_F(HostileOverlay, OtherFormatsCutShortAreLoadErrors) {
    pc::settings().formats = pc::Formats::all;
    const tracker_fixture::Song song = tracker_fixture::chord_song("chords");
    folder.write("Q-VEL.OVL", overlay_with_stubs(host_call::INT_OPCODE));
    ASSERT_EQ(load(), -1);
    set_output_params(3, 54, 1, 7, 0x220);
    overlay_prepare();
    for (const Bytes& whole : {tracker_fixture::build_xm(song), tracker_fixture::build_s3m(song),
                               tracker_fixture::build_it(song)}) {
        for (size_t length : {size_t(0), size_t(1), size_t(100), whole.size() / 2, whole.size() - 1}) {
            SCOPED_TRACE(length);
            folder.write("CUT.XM", Bytes(whole.begin(), whole.begin() + ptrdiff_t(length)));
            overlay_load_module("CUT.XM");
            EXPECT_NE(player_overlay.load_error, 0);
            overlay_start();
            EXPECT_FALSE(player_engine::is_playing());
        }
        folder.write("CUT.XM", whole);
        overlay_load_module("CUT.XM");
        EXPECT_EQ(player_overlay.load_error, 0);
    }
}

// The file's stop and shutdown entries are no stubs, so their calls are refused and the
// music plays on; freeing the area still ends it, and nothing writes into the freed area.
TEST_F(HostileOverlay, AnOverlayThatCannotStopIsStoppedWhenItsAreaIsFreed) {
    start_playing(host_call::RETF_OPCODE);
    pc::delay(100);
    overlay_stop();
    overlay_shutdown();
    EXPECT_TRUE(player_engine::is_playing());
    free_overlay();
    EXPECT_FALSE(player_engine::is_playing());
    pc::delay(200);  // under AddressSanitizer a write into the freed area would show here

    // A second playback, with a well-formed overlay, starts cleanly.
    start_playing(host_call::INT_OPCODE);
    overlay_stop();
    overlay_shutdown();
    EXPECT_FALSE(player_engine::is_playing());
    free_overlay();
}

}  // namespace
