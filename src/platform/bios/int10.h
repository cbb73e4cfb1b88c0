// The video BIOS's service groups (int10_*.cpp). Private to the platform: the program
// calls bios_int10 (bios.h).
#pragma once
#include <cstdint>

#include "platform/machine/regs.h"
#include "platform/hardware/vga.h"

namespace int10 {

// Each returns false when the function is not its group's.
bool modes_cursor_teletype(Regs& r);   // int10_modes.cpp
bool pixels(Regs& r);                  // int10_pixels.cpp
bool dac(Regs& r);                     // int10_dac.cpp
bool fonts(Regs& r);                   // int10_fonts.cpp
bool vesa(Regs& r);                    // int10_vesa.cpp

}  // namespace int10
