// The video BIOS's service groups (int10_*.cpp) and the VGA operations they share with
// vga.cpp. Private to the platform: the program calls bios_int10 (bios.h).
#pragma once
#include <cstdint>

#include "platform/machine/regs.h"

namespace vga {

// The ROM's 8x8 glyphs drawn at `height` lines (8 or 16): the font every mode set loads.
void load_rom_font(int height);
int rows_for_font();   // text rows the loaded font gives on 400 lines, at most 50
// A pixel of the graphics frame; outside the picture or in text modes nothing happens.
// In the banked modes the write selects the pixel's bank, as the BIOS did.
void write_pixel(int x, int y, uint8_t colour);
uint8_t read_pixel(int x, int y);

}  // namespace vga

namespace int10 {

// Each returns false when the function is not its group's.
bool modes_cursor_teletype(Regs& r);   // int10_modes.cpp
bool pixels(Regs& r);                  // int10_pixels.cpp
bool dac(Regs& r);                     // int10_dac.cpp
bool fonts(Regs& r);                   // int10_fonts.cpp
bool vesa(Regs& r);                    // int10_vesa.cpp

}  // namespace int10
