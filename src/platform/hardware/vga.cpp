// VGA adapter: the modes, the frame behind the A000h window, the DAC, the text screen and
// its fonts; the picture as the monitor shows it is vga_monitor.cpp. The video BIOS's
// functions on it are the int10_*.cpp files, one per service group, bios_int10 routes
// them (int10.cpp).
//
// Modes: 0, 1 (40x25 text), 2, 3, 7 (80x25 text), 13h (320x200x256, linear at A000h),
// 12h (640x480x16), and every other number 640x480x256 packed with a 64 KB bank window at
// A000h. A mode set clears the frame and loads the mode's default DAC, as a BIOS does.
#include "platform/hardware/vga.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/machine_state.h"
#include "platform/hardware/rom_font.h"

namespace vga {
namespace {

State& state() { return pc::machine().vga; }
Shown& shown() { return pc::machine().shown; }

constexpr uint8_t EGA_COLOURS[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
constexpr uint8_t GREYS[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
// Ramps of the 216 hue entries: three intensities, three saturations each.
constexpr uint8_t HUE_RAMPS[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};

// The VGA BIOS's power-on palette: 16 EGA colours, 16 greys, 9 x 24 hues round the wheel
// from blue through red, yellow, green and cyan, then 8 black entries.
void load_default_dac(std::array<uint8_t, 768>& dac) {
    dac.fill(0);
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) dac[3 * i + c] = EGA_COLOURS[i][c];
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) dac[3 * (16 + i) + c] = GREYS[i];
    int entry = 32;
    for (const auto& ramp : HUE_RAMPS) {
        int rgb[3] = {0, 0, 4};  // indices into the ramp: start at blue
        // Each phase moves one component up or down the ramp in four steps.
        const int phases[6][2] = {{0, +1}, {2, -1}, {1, +1}, {0, -1}, {2, +1}, {1, -1}};
        for (int phase = 0; phase < 6; ++phase) {
            for (int step = 0; step < 4; ++step) {
                if (entry - 32 < 216 && !(phase == 5 && step == 3)) {
                    for (int c = 0; c < 3; ++c) dac[3 * entry + c] = ramp[rgb[c]];
                    ++entry;
                }
                rgb[phases[phase][0]] += phases[phase][1];
            }
        }
    }
}

void clear_text(uint8_t attr) {
    for (auto& c : state().cells) c = Cell{' ', attr};
}

Geometry geometry_of(uint16_t mode) {
    switch (mode) {
        case 0: case 1: return {Kind::text, 40, 25, 70};
        case 2: case 3: case 7: return {Kind::text, 80, 25, 70};
        case 0x13: return {Kind::graphics, 320, 200, 70};
        default: return {Kind::graphics, 640, 480, 60};
    }
}

bool packed_640(uint16_t mode) { return geometry_of(mode).kind == Kind::graphics && mode != 0x13 && mode != 0x12; }

// Teletype in graphics: the ROM 8x8 glyph drawn in the given colour, as the BIOS does.
void graphics_glyph(uint8_t ch, uint8_t colour) {
    int x0 = state().cursor_column * 8, y0 = state().cursor_row * 8;
    for (int line = 0; line < 8; ++line) {
        uint8_t bits = rom_font::GLYPHS_8X8[ch * 8 + line];
        for (int k = 0; k < 8; ++k)
            if (bits & (0x80 >> k)) write_pixel(x0 + k, y0 + line, colour);
    }
}

}  // namespace

void load_rom_font(int height) {
    state().font.fill(0);
    for (int ch = 0; ch < 256; ++ch)
        for (int line = 0; line < height; ++line)
            state().font[ch * 32 + line] = rom_font::GLYPHS_8X8[ch * 8 + line * 8 / height];
    state().char_height = height;
    state().user_font = false;
}

int rows_for_font() { return std::min(MAX_TEXT_ROWS, 400 / state().char_height); }

void write_pixel(int x, int y, uint8_t colour) {
    if (state().geo.kind != Kind::graphics || x < 0 || y < 0 || x >= state().geo.width || y >= state().geo.height)
        return;
    uint32_t offset = uint32_t(y) * uint32_t(state().geo.width) + uint32_t(x);
    if (state().mode == 0x12) colour &= 0x0F;
    if (packed_640(state().mode)) select_bank(int(offset >> 16));
    state().frame[offset] = colour;
}

uint8_t read_pixel(int x, int y) {
    if (state().geo.kind != Kind::graphics || x < 0 || y < 0 || x >= state().geo.width || y >= state().geo.height)
        return 0;
    return state().frame[uint32_t(y) * uint32_t(state().geo.width) + uint32_t(x)];
}

void reset() {
    state() = State{};
    shown() = Shown{};
    set_mode(3);
}

void set_mode(uint16_t mode_number) {
    bool keep_memory = mode_number < 0x100 && (mode_number & 0x80);
    uint16_t mode = mode_number < 0x100 ? uint16_t(mode_number & 0x7F) : mode_number;
    state().mode = mode;
    state().geo = geometry_of(mode);
    if (!keep_memory) std::fill(state().frame.begin(), state().frame.end(), 0);
    select_bank(0);
    load_default_dac(state().dac);
    load_rom_font(16);
    state().geo.height = state().geo.kind == Kind::text ? rows_for_font() : state().geo.height;
    clear_text(0x07);
    state().cursor_column = state().cursor_row = 0;
    state().cursor_start = 13;
    state().cursor_end = 14;
    state().blink_enabled = true;
}

uint16_t mode() { return state().mode; }
Geometry geometry() { return state().geo; }
std::span<uint8_t> frame() { return state().frame; }
uint8_t& window_byte(uint16_t offset) { return state().frame[size_t(state().bank) * BANK_BYTES + offset]; }
int bank() { return state().bank; }

void select_bank(int b) {
    state().bank = std::clamp(b, 0, FRAME_BYTES / BANK_BYTES - 1);
}

std::array<uint8_t, 768>& dac() { return state().dac; }

int text_rows() { return state().geo.kind == Kind::text ? state().geo.height : state().geo.height / 8; }
int text_columns() { return state().geo.kind == Kind::text ? state().geo.width : state().geo.width / 8; }

Cell& cell(int column, int row) {
    column = std::clamp(column, 0, TEXT_COLUMNS - 1);
    row = std::clamp(row, 0, MAX_TEXT_ROWS - 1);
    return state().cells[row * TEXT_COLUMNS + column];
}

void scroll_up(int top, int left, int bottom, int right, int lines, uint8_t attr) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, text_rows() - 1);
    right = std::min(right, text_columns() - 1);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines <= 0 || lines > height) lines = height;
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col)
            cell(col, row) = row + lines <= bottom ? cell(col, row + lines) : Cell{' ', attr};
}

int cursor_column() { return state().cursor_column; }
int cursor_row() { return state().cursor_row; }

void set_cursor(int column, int row) {
    state().cursor_column = std::clamp(column, 0, TEXT_COLUMNS - 1);
    state().cursor_row = std::clamp(row, 0, MAX_TEXT_ROWS - 1);
}

void set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    state().cursor_start = start_line;
    state().cursor_end = end_line;
}

bool cursor_visible() { return !(state().cursor_start & 0x20) && state().geo.kind == Kind::text; }

void teletype(uint8_t ch) {
    int columns = text_columns(), rows = text_rows();
    switch (ch) {
        case '\r': state().cursor_column = 0; break;
        case '\n': ++state().cursor_row; break;
        case '\b': if (state().cursor_column > 0) --state().cursor_column; break;
        case '\a': break;
        default:
            if (state().geo.kind == Kind::text) {
                cell(state().cursor_column, state().cursor_row).ch = ch;
            } else {
                graphics_glyph(ch, 15);
            }
            if (++state().cursor_column >= columns) {
                state().cursor_column = 0;
                ++state().cursor_row;
            }
    }
    if (state().cursor_row >= rows) {
        if (state().geo.kind == Kind::text) scroll_up(0, 0, rows - 1, columns - 1, 1, cell(0, rows - 1).attr);
        state().cursor_row = rows - 1;
    }
}

int char_height() { return state().char_height; }
const uint8_t* glyph(uint8_t ch) { return &state().font[ch * 32]; }
bool user_font_loaded() { return state().user_font; }

}  // namespace vga

