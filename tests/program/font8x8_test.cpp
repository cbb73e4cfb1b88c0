// font8x8: the glyphs the program's screens depend on.
#include "gfx/font8x8.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

namespace {

using Rows = std::array<uint8_t, 8>;

Rows glyph(int code) {
    Rows rows;
    for (int j = 0; j < 8; ++j) rows[j] = font8x8[code * 8 + j];
    return rows;
}

bool blank(int code) {
    for (uint8_t row : glyph(code))
        if (row != 0) return false;
    return true;
}

struct Exact {
    int code;
    Rows rows;
    const char* why;
};

void expect_rows(const Exact& c) {
    EXPECT_EQ(glyph(c.code), c.rows) << "glyph " << std::hex << c.code << ": " << c.why;
}

TEST(Font8x8, TellingGlyphsHaveTheirExactRows) {
    const Exact cases[] = {
        {0x30, {0x3C, 0x42, 0x46, 0x4A, 0x52, 0x62, 0x3C, 0x00}, "zero with its diagonal stroke"},
        {0x41, {0x18, 0x24, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x00}, "capital A"},
        {0x61, {0x00, 0x00, 0x3C, 0x02, 0x3E, 0x42, 0x3F, 0x00}, "small a"},
        {0xB3, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10}, "vertical line"},
        {0xC4, {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, "horizontal line"},
        {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "full block"},
        {0xFE, {0x00, 0x00, 0x3C, 0x3C, 0x3C, 0x3C, 0x00, 0x00}, "small square"},
    };
    for (const auto& c : cases) expect_rows(c);
}

// A module name read past the end of its file is FFh bytes; they must show as blanks,
// and no other character may vanish from a name.
TEST(Font8x8, BlankExactlyAtNulSpaceAndFF) {
    for (int code = 0; code < 256; ++code) {
        const bool expected = code == 0x00 || code == 0x20 || code == 0xFF;
        EXPECT_EQ(blank(code), expected) << "glyph " << std::hex << code;
    }
}

// Joins where single and double lines meet, each worked out on the grid: verticals in
// column 3 (double: 2 and 4), horizontals on row 4 (double: 3 and 5).
TEST(Font8x8, BoxDrawingJoins) {
    const Exact cases[] = {
        {0xC5, {0x10, 0x10, 0x10, 0x10, 0xFF, 0x10, 0x10, 0x10}, "single cross"},
        {0xDA, {0x00, 0x00, 0x00, 0x00, 0x1F, 0x10, 0x10, 0x10}, "single corner down and right"},
        {0xD9, {0x10, 0x10, 0x10, 0x10, 0xF0, 0x00, 0x00, 0x00}, "single corner up and left"},
        {0xC9, {0x00, 0x00, 0x00, 0x3F, 0x20, 0x2F, 0x28, 0x28}, "double corner down and right"},
        {0xBC, {0x28, 0x28, 0x28, 0xE8, 0x08, 0xF8, 0x00, 0x00}, "double corner up and left"},
        {0xCE, {0x28, 0x28, 0x28, 0xEF, 0x00, 0xEF, 0x28, 0x28}, "double cross leaves the middle open"},
        {0xCB, {0x00, 0x00, 0x00, 0xFF, 0x00, 0xEF, 0x28, 0x28}, "double tee down"},
        {0xD8, {0x10, 0x10, 0x10, 0xFF, 0x10, 0xFF, 0x10, 0x10}, "single vertical through double horizontal"},
        {0xD7, {0x28, 0x28, 0x28, 0x28, 0xFF, 0x28, 0x28, 0x28}, "single horizontal through double vertical"},
        {0xD5, {0x00, 0x00, 0x00, 0x1F, 0x10, 0x1F, 0x10, 0x10}, "single down, double right"},
        {0xD6, {0x00, 0x00, 0x00, 0x00, 0x3F, 0x28, 0x28, 0x28}, "double down, single right"},
        {0xB5, {0x10, 0x10, 0x10, 0xF0, 0x10, 0xF0, 0x10, 0x10}, "single vertical, double left"},
        {0xB6, {0x28, 0x28, 0x28, 0x28, 0xE8, 0x28, 0x28, 0x28}, "double vertical, single left"},
    };
    for (const auto& c : cases) expect_rows(c);
}

// Every box-drawing glyph meets its neighbours: at each edge it shows nothing, the single
// line or the double line, exactly where the straight lines B3h, BAh, C4h and CDh do.
TEST(Font8x8, BoxDrawingEdgesLineUpWithTheStraightLines) {
    auto column_bits = [](int code, int column) {
        int bits = 0;
        for (int j = 0; j < 8; ++j)
            if (font8x8[code * 8 + j] & (0x80 >> column)) bits |= 1 << j;
        return bits;
    };
    const int single_v = glyph(0xB3)[0], double_v = glyph(0xBA)[0];
    const int single_h = column_bits(0xC4, 0), double_h = column_bits(0xCD, 0);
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
        EXPECT_FALSE(blank(code));
    }
}

TEST(Font8x8, ShadesGrowDarkerAndBlocksFillTheirHalves) {
    auto weight = [](int code) {
        int n = 0;
        for (uint8_t row : glyph(code)) n += std::popcount(row);
        return n;
    };
    EXPECT_LT(weight(0xB0), weight(0xB1));
    EXPECT_LT(weight(0xB1), weight(0xB2));
    EXPECT_LT(weight(0xB2), 64);
    EXPECT_EQ(glyph(0xDC), (Rows{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(glyph(0xDF), (Rows{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(glyph(0xDD)[j], 0xF0);
        EXPECT_EQ(glyph(0xDE)[j], 0x0F);
    }
}

// The German letters carry their marks above the plain letter's body.
TEST(Font8x8, UmlautsAreTheirLettersWithMarksAbove) {
    const struct {
        int umlaut, letter;
    } cases[] = {{0x84, 'a'}, {0x94, 'o'}, {0x81, 'u'}};
    for (const auto& c : cases) {
        const Rows u = glyph(c.umlaut), l = glyph(c.letter);
        EXPECT_EQ(l[0] | l[1], 0) << std::hex << c.letter;
        EXPECT_NE(u[0] | u[1], 0) << std::hex << c.umlaut;
        for (int j = 2; j < 8; ++j) EXPECT_EQ(u[j], l[j]) << std::hex << c.umlaut << " row " << j;
    }
}

}  // namespace
