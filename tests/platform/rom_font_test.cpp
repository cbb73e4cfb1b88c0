// The ROM font: what the text modes show before a program loads its own font.
#include "platform/hardware/rom_font.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using Rows = std::array<uint8_t, 8>;

Rows glyph(int code) {
    Rows rows;
    for (int j = 0; j < 8; ++j) rows[j] = rom_font::GLYPHS_8X8[code * 8 + j];
    return rows;
}

bool blank(int code) {
    for (uint8_t row : glyph(code))
        if (row != 0) return false;
    return true;
}

int column_bits(int code, int column) {
    int bits = 0;
    for (int j = 0; j < 8; ++j)
        if (rom_font::GLYPHS_8X8[code * 8 + j] & (0x80 >> column)) bits |= 1 << j;
    return bits;
}

TEST(RomFont, BlankExactlyAtNulSpaceAndFF) {
    for (int code = 0; code < 256; ++code) {
        const bool expected = code == 0x00 || code == 0x20 || code == 0xFF;
        EXPECT_EQ(blank(code), expected) << "glyph " << std::hex << code;
    }
}

TEST(RomFont, LettersAndDigitsAreDistinct) {
    for (int a = 0x21; a < 0x7F; ++a)
        for (int b = a + 1; b < 0x7F; ++b)
            EXPECT_NE(glyph(a), glyph(b)) << std::hex << a << " " << b;
    EXPECT_NE(glyph('0'), glyph('O'));  // a plain zero, yet not the letter
}

TEST(RomFont, StraightLinesAndBlocks) {
    const Rows vertical = glyph(0xB3);
    EXPECT_NE(vertical[0], 0);
    for (uint8_t row : vertical) EXPECT_EQ(row, vertical[0]);  // one column band, full height
    int full_rows = 0;
    for (uint8_t row : glyph(0xC4)) {
        EXPECT_TRUE(row == 0x00 || row == 0xFF);  // full width or nothing
        full_rows += row == 0xFF;
    }
    EXPECT_GE(full_rows, 1);
    for (uint8_t row : glyph(0xDB)) EXPECT_EQ(row, 0xFF);
}

// Every box-drawing glyph meets its neighbours: at each edge it shows nothing, the single
// line or the double line, exactly where the straight lines B3h, BAh, C4h and CDh do.
TEST(RomFont, BoxDrawingEdgesLineUpWithTheStraightLines) {
    const int single_v = glyph(0xB3)[0], double_v = glyph(0xBA)[0];
    const int single_h = column_bits(0xC4, 0), double_h = column_bits(0xCD, 0);
    ASSERT_NE(single_v, double_v);
    ASSERT_NE(single_h, double_h);
    for (int code = 0xB3; code <= 0xDA; ++code) {
        const Rows rows = glyph(code);
        for (int edge_row : {0, 7}) {
            const int r = rows[edge_row];
            EXPECT_TRUE(r == 0 || r == single_v || r == double_v) << std::hex << code << " row " << edge_row;
        }
        for (int edge_column : {0, 7}) {
            const int c = column_bits(code, edge_column);
            EXPECT_TRUE(c == 0 || c == single_h || c == double_h) << std::hex << code << " column " << edge_column;
        }
        EXPECT_FALSE(blank(code)) << std::hex << code;
    }
}

}  // namespace
