// The module's song title and sample names over the visuals, in raised text: three
// copies in the darkest colour of the palette, shifted right and down, under one in the
// brightest. The names come straight from the MOD header: a 20-byte title, then 31
// records of 30 bytes whose first 22 are the sample's name.
#include "gfx/module_info.h"

#include <cstring>

#include "control/config_file.h"
#include "control/play_settings.h"
#include "gfx/font8x8.h"
#include "gfx/video.h"
#include "platform/bios/conio.h"
#include "platform/dos/dos.h"
#include "platform/player/formats.h"

namespace {

constexpr int TITLE_BYTES = 20;
constexpr int NAME_BYTES = 22;
constexpr int RECORD_REST_BYTES = 8;  // length, finetune, volume, repeat start and length
constexpr int SAMPLE_RECORDS = 31;
constexpr int TEXT_LIMIT = 256;
constexpr uint8_t HORIZONTAL_LINE = 0xC4;

struct TextColours {
    int16_t dark;
    int16_t bright;
};

// Lowest index wins a tie: only a strictly darker or brighter entry replaces the choice.
TextColours choose_text_colours() {
    TextColours c{0, 0};
    int darkest = 1000, brightest = 0;
    for (int i = 0; i < 256; ++i) {
        int sum = main_palette.rgb[i][0] + main_palette.rgb[i][1] + main_palette.rgb[i][2];
        if (sum < darkest) {
            darkest = sum;
            c.dark = int16_t(i);
        }
        if (sum > brightest) {
            brightest = sum;
            c.bright = int16_t(i);
        }
    }
    return c;
}

// Reads `count` bytes into line_buffer, NUL-terminated after them; the text ends at its
// first NUL. A read past the end gives FFh, which the font draws blank.
const char* read_field(DosFile* file, int count) {
    for (int i = 0; i < count; ++i) line_buffer[i] = char(dos_fgetc(file));
    line_buffer[count] = '\0';
    return line_buffer;
}

void skip_bytes(DosFile* file, int count) {
    for (int i = 0; i < count; ++i) dos_fgetc(file);
}

// A module of a format the DOS overlay did not play has no MOD header; the host gives
// the same 950 bytes made of what the engine read of it (formats.h), or nothing.
DosFile* open_module_file() {
    const char* name = play_settings.module_name;
    return host_module_name(name) ? host_module_header(name) : dos_fopen(name, "rb");
}

using TextDrawer = void (*)(int16_t, int16_t, int16_t, const char*);

// Shadows one pixel right, one down and one right and down; the bright copy last, on top.
void draw_raised(TextDrawer draw, int16_t x, int16_t y, const TextColours& c, const char* text) {
    draw(int16_t(x + 1), y, c.dark, text);
    draw(x, int16_t(y + 1), c.dark, text);
    draw(int16_t(x + 1), int16_t(y + 1), c.dark, text);
    draw(x, y, c.bright, text);
}

void draw_title(DosFile* file, const TextColours& c) {
    const char* title = read_field(file, TITLE_BYTES);
    draw_raised(draw_text_tall, 30, 10, c, title);
    int16_t underline = int16_t(strlen(title) * 10 + 10);
    for (int16_t i = 0; i < underline; ++i) {
        put_pixel(int16_t(25 + i), 28, c.bright);
        put_pixel(int16_t(26 + i), 29, c.dark);
    }
}

template <bool TALL>
void draw_glyphs(int16_t x, int16_t y, int16_t colour, const char* text) {
    for (int n = 0; n < TEXT_LIMIT && text[n]; ++n) {
        const uint8_t* glyph = &font8x8[uint8_t(text[n]) * 8];
        for (int16_t j = 0; j < 8; ++j)
            for (int16_t k = 0; k < 8; ++k) {
                if (!(glyph[j] & (0x80 >> k))) continue;
                if constexpr (TALL) {
                    put_pixel(int16_t(x + k), int16_t(y + 2 * j), colour);
                    put_pixel(int16_t(x + k), int16_t(y + 2 * j + 1), colour);
                } else {
                    put_pixel(int16_t(x + k), int16_t(y + j), colour);
                }
            }
        x = int16_t(x + (TALL ? 10 : 8));
    }
}

}  // namespace

void draw_text(int16_t x, int16_t y, int16_t colour, const char* text) { draw_glyphs<false>(x, y, colour, text); }

// Glyphs of double height in cells of 8x16, 2 pixels apart.
void draw_text_tall(int16_t x, int16_t y, int16_t colour, const char* text) { draw_glyphs<true>(x, y, colour, text); }

int16_t show_module_info() {
    DosFile* file = open_module_file();
    if (!file) return 0;
    const TextColours colours = choose_text_colours();
    draw_title(file, colours);
    for (int16_t i = 0; i < SAMPLE_RECORDS; ++i) {
        const char* name = read_field(file, NAME_BYTES);
        skip_bytes(file, RECORD_REST_BYTES);
        if constexpr (edition::IS_MAX) {
            // Mode 13h has room for 21 rows of 8; the rest are read but not drawn.
            const bool small_screen = graphics_video_mode() == MODE_13H;
            const int16_t y = small_screen ? int16_t(32 + 8 * i) : int16_t(35 + 12 * i);
            if (small_screen && y > 199) continue;
            draw_raised(draw_text, 20, y, colours, name);
        } else {
            // Two columns of 16 and 15 names.
            const int16_t x = i < 16 ? 0 : 160;
            const int16_t y = int16_t(35 + 10 * (i % 16));
            draw_raised(draw_text, x, y, colours, name);
        }
    }
    dos_fclose(file);
    return 0;
}

// The same in the 80x50 text mode with the program's font loaded; the background colour
// stays as the caller set it.
void show_module_info_text() {
    DosFile* file = open_module_file();
    if (!file) return;
    con_setcursortype(NOCURSOR);
    const char* title = read_field(file, TITLE_BYTES);
    const int line = int(strlen(title)) + 2;
    con_gotoxy(22, 7);
    con_textcolor(7);
    con_cputs(title);
    con_gotoxy(21, 8);
    for (int i = 0; i < line; ++i) con_putch(HORIZONTAL_LINE);
    for (int i = 0; i < SAMPLE_RECORDS; ++i) {
        const char* name = read_field(file, NAME_BYTES);
        skip_bytes(file, RECORD_REST_BYTES);
        if (!name[0]) continue;
        con_gotoxy(21, 10 + i);
        con_textcolor(2);
        con_cputs(name);
    }
    dos_fclose(file);
}
