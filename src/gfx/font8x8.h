// The program's 8x8 font: glyph c at bytes 8c..8c+7, row 0 first, bit 7 the leftmost pixel.
#pragma once
#include <cstdint>

extern const uint8_t font8x8[2048];

// Loads it as the text screen's font, 8 lines a glyph: 80x50 in the 400-line text mode.
void load_browser_font();
