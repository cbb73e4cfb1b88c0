// The emulated VGA: video modes, the frame behind the A000h window, the DAC, the text
// screen and its fonts. Served to the program through bios_int10 (bios.h); the host and
// the tests reach it here.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vga {

enum class Kind { text, graphics };

inline constexpr int BANK_BYTES = 65536;
inline constexpr int FRAME_BYTES = 5 * BANK_BYTES;  // 640x480 packed needs 307,200; any bank's full window stays inside
inline constexpr int TEXT_COLUMNS = 80;
inline constexpr int MAX_TEXT_ROWS = 50;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

struct Geometry {
    Kind kind;
    int width, height;   // pixels, or character cells for text
    int refresh_hz;
};

void reset();                 // power-on: text mode 3 with the ROM font
void set_mode(uint16_t mode); // as int 10h function 00h (or 4F02h) would
uint16_t mode();
Geometry geometry();

// Pixels of the graphics frame (one byte each, row after row, width bytes a row).
std::span<uint8_t> frame();
uint8_t& window_byte(uint16_t offset);   // A000:offset through the current bank
int bank();
void select_bank(int bank);

// The DAC: 256 entries of three 6-bit values.
std::array<uint8_t, 768>& dac();
inline uint8_t dac_to_8bit(uint8_t v) { return uint8_t((v & 63) * 255 / 63); }
// The 256 colours as the monitor shows them, 0xFFRRGGBB.
std::array<uint32_t, 256> dac_argb();

// Text screen.
int text_rows();
int text_columns();
Cell& cell(int column, int row);   // 0-based
void scroll_up(int top, int left, int bottom, int right, int lines, uint8_t attr);
int cursor_column();
int cursor_row();
void set_cursor(int column, int row);
void set_cursor_shape(uint8_t start_line, uint8_t end_line);  // start bit 5: hidden
bool cursor_visible();
void teletype(uint8_t ch);          // BIOS TTY: CR, LF, BS, BEL; scrolls at the bottom
int char_height();                  // 16 with the 8x16 font, 8 with an 8-byte font
const uint8_t* glyph(uint8_t ch);   // char_height() bytes, bit 7 leftmost
bool user_font_loaded();

// The monitor (vga_monitor.cpp).
// Whether the picture differs from the one at the last call (true at the first): the
// frame, DAC, cells, font, cursor, mode and, while something blinks, the blink phase.
bool picture_changed(bool blink_on);
// Whether the blink phase shows: a text screen with its cursor on, or with a blinking cell.
bool blinking();

// The picture as the monitor shows it, 0xAARRGGBB: text at 8 x char_height pixels a cell.
// `blink_on` is the phase of blinking text and of the cursor.
void render(std::vector<uint32_t>& pixels, int& width, int& height, bool blink_on);
// The same as DAC indices, one byte a pixel.
void render_indices(std::vector<uint8_t>& pixels, int& width, int& height, bool blink_on);
// Moves on whenever picture_changed finds a text screen changed other than in its colours
// (cells, font, cursor, blink, mode): a rendering of the cells is good until then.
uint64_t text_version();

// What the video BIOS does to the card beyond the registers above.
// The ROM's 8x8 glyphs drawn at `height` lines (8 or 16): the font every mode set loads.
void load_rom_font(int height);
int rows_for_font();   // text rows the loaded font gives on 400 lines, at most 50
// A pixel of the graphics frame; outside the picture or in text modes nothing happens.
// In the banked modes the write selects the pixel's bank, as the BIOS did.
void write_pixel(int x, int y, uint8_t colour);
uint8_t read_pixel(int x, int y);

}  // namespace vga
