// Video BIOS, int 10h: the entry the program calls, routed by service group.
//   AH 00h-03h, 06h, 08h-0Ah, 0Eh, 0Fh  modes, cursor, characters, teletype  int10_modes.cpp
//   AH 0Ch, 0Dh                         graphics pixels                      int10_pixels.cpp
//   AH 10h                              DAC and attribute control            int10_dac.cpp
//   AH 11h                              fonts                                int10_fonts.cpp
//   AH 4Fh                              VESA mode set and bank window        int10_vesa.cpp
// Any other function changes nothing.
#include "platform/bios/bios.h"
#include "platform/bios/int10.h"
#include "platform/hardware/vga.h"

namespace {
uint8_t open_bus = 0xFF;
}  // namespace

uint8_t& FarPtr::operator[](uint32_t index) const {
    if (segment == 0xA000) return vga::window_byte(uint16_t(offset + index));
    open_bus = 0xFF;  // no memory there: reads see the open bus, writes vanish
    return open_bus;
}

void bios_int10(Regs& r) {
    (void)(int10::modes_cursor_teletype(r) || int10::pixels(r) || int10::dac(r) || int10::fonts(r) ||
           int10::vesa(r));
}
