// The monitor on the VGA card: the picture it shows (the frame through the DAC, or the
// text cells through the font, with the cursor and the blink phase) and whether that
// differs from what it showed at the last look, so the host presents only what changed.
#include <algorithm>
#include <cstring>

#include "platform/hardware/vga.h"
#include "platform/machine/machine_state.h"

namespace vga {
namespace {

State& state() { return pc::machine().vga; }
Shown& shown() { return pc::machine().shown; }

}  // namespace

// Graphics modes never blink. In text a visible cursor settles the answer at once, so the cells
// are searched only when the cursor is hidden.
bool blinking() {
    if (state().geo.kind != Kind::text) return false;
    if (cursor_visible()) return true;
    // With blinking off, attribute bit 7 is part of the background colour (see render_indices), so
    // it must not count as blinking here.
    if (!state().blink_enabled) return false;
    // Only the cells on show are searched, but a row is TEXT_COLUMNS cells apart in every text
    // mode: column 3 of row 2 is cell 163 at 40 columns as well as at 80.
    for (int row = 0; row < state().geo.height; ++row)
        for (int col = 0; col < state().geo.width; ++col)
            if (state().cells[size_t(row * TEXT_COLUMNS + col)].attr & 0x80) return true;
    return false;
}

// The frame is compared whole: at most 300 KB a refresh, a small part of presenting it.
bool picture_changed(bool blink_on) {
    bool text = state().geo.kind == Kind::text;
    // The frame buffer is larger than the picture, so only this many bytes are compared and
    // copied: 64,000 for 320x200.
    size_t visible = text ? 0 : size_t(state().geo.width) * size_t(state().geo.height);
    bool same_layout = shown().mode == state().mode && shown().geo.kind == state().geo.kind &&
                       shown().geo.width == state().geo.width && shown().geo.height == state().geo.height;
    bool same_colours = shown().dac == state().dac;
    bool same_content = false;
    if (same_layout && text) {
        // The blink phase counts only while something blinks; otherwise a still text screen would
        // be presented again at each change of phase.
        same_content = shown().cells == state().cells && shown().font == state().font && shown().char_height == state().char_height &&
                       shown().cursor_column == state().cursor_column && shown().cursor_row == state().cursor_row &&
                       shown().cursor_start == state().cursor_start && shown().cursor_end == state().cursor_end &&
                       shown().blink_enabled == state().blink_enabled && (shown().blink_on == blink_on || !blinking());
    } else if (same_layout && !same_colours) {
        // New colours are shown whatever the pixels hold, so while the colours move
        // (cycling, volume colouring) no copy of the frame is kept to compare with.
        shown().dac = state().dac;
        // The emptied copy fails the size test below, so the first call after the colours settle
        // reports a change and copies the frame afresh. A kept copy of picture A would match
        // wrongly if B had been shown during the colour change and A then came back.
        shown().pixels.clear();
        return true;
    } else if (same_layout) {
        // The size is tested first, so memcmp never reads past a cleared or shorter copy.
        same_content = shown().pixels.size() == visible &&
                       std::memcmp(shown().pixels.data(), state().frame.data(), visible) == 0;
    }
    if (same_content && same_colours) return false;
    shown().dac = state().dac;
    // Only text gets here, with new colours alone: the saved cells still hold and text_version
    // stays put.
    if (same_content) return true;
    if (text) ++shown().text_version;
    shown().mode = state().mode;
    shown().geo = state().geo;
    if (text) {
        shown().pixels.clear();
        shown().cells = state().cells;
        shown().font = state().font;
        shown().char_height = state().char_height;
        shown().cursor_column = state().cursor_column;
        shown().cursor_row = state().cursor_row;
        shown().cursor_start = state().cursor_start;
        shown().cursor_end = state().cursor_end;
        shown().blink_enabled = state().blink_enabled;
        shown().blink_on = blink_on;
    } else {
        shown().pixels.assign(state().frame.begin(), state().frame.begin() + ptrdiff_t(visible));
    }
    return true;
}

// Each 6-bit component is widened to 8 bits: an entry of 42, 21, 0 becomes 0xFFAA5500.
std::array<uint32_t, 256> dac_argb() {
    std::array<uint32_t, 256> colours;
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | uint32_t(dac_to_8bit(state().dac[3 * i])) << 16 |
                     uint32_t(dac_to_8bit(state().dac[3 * i + 1])) << 8 | dac_to_8bit(state().dac[3 * i + 2]);
    return colours;
}

void render_indices(std::vector<uint8_t>& pixels, int& width, int& height, bool blink_on) {
    if (state().geo.kind == Kind::graphics) {
        width = state().geo.width;
        height = state().geo.height;
        pixels.assign(state().frame.begin(), state().frame.begin() + ptrdiff_t(width) * height);
        return;
    }
    int ch_h = state().char_height, columns = state().geo.width, rows = state().geo.height;
    width = columns * 8;
    height = rows * ch_h;
    pixels.resize(size_t(width) * size_t(height));
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            const Cell& c = cell(col, row);
            uint8_t fg = c.attr & 0x0F;
            // Attribute 9Eh gives colour 14 on 1, blinking, while blinking is enabled, and a
            // steady 14 on 9 when it is not.
            uint8_t bg = state().blink_enabled ? (c.attr >> 4) & 0x07 : c.attr >> 4;
            bool hide = state().blink_enabled && (c.attr & 0x80) && !blink_on;
            bool cursor_here = blink_on && cursor_visible() && col == state().cursor_column && row == state().cursor_row;
            for (int line = 0; line < ch_h; ++line) {
                // Each glyph takes 32 bytes in the font whatever the character height. A hidden
                // cell has no bits set, so it is filled with its background.
                uint8_t bits = hide ? 0 : state().font[c.ch * 32 + line];
                // The cursor sets whole lines in the cell's foreground colour, both ends included;
                // a start below the end line draws none.
                if (cursor_here && line >= (state().cursor_start & 0x1F) && line <= (state().cursor_end & 0x1F)) bits = 0xFF;
                uint8_t* out = &pixels[size_t(row * ch_h + line) * size_t(width) + size_t(col * 8)];
                for (int k = 0; k < 8; ++k) out[k] = (bits & (0x80 >> k)) ? fg : bg;
            }
        }
    }
}

void render(std::vector<uint32_t>& pixels, int& width, int& height, bool blink_on) {
    // The index buffer is kept in the machine's state so that its memory is reused from one
    // picture to the next; picture_changed does not look at it.
    std::vector<uint8_t>& indices = shown().rendered;
    render_indices(indices, width, height, blink_on);
    const std::array<uint32_t, 256> colours = dac_argb();
    pixels.resize(indices.size());
    for (size_t i = 0; i < indices.size(); ++i) pixels[i] = colours[indices[i]];
}

uint64_t text_version() { return shown().text_version; }

}  // namespace vga
