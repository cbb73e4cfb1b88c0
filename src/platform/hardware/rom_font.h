// The ROM font of the emulated video BIOS: 8x8 glyphs in code page 437 layout, as the
// text modes show them before a program loads a font of its own (rows doubled for 8x16).
#pragma once
#include <cstdint>

namespace rom_font {

extern const uint8_t GLYPHS_8X8[2048];  // glyph c at 8c, row 0 first, bit 7 the leftmost pixel

}  // namespace rom_font
