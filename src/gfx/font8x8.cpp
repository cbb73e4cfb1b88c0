// The glyphs are drawn in font8x8.txt; the build turns them into font8x8.inc. The table
// is passed unchanged to the BIOS user-font service, so its layout is the VGA's.
#include "gfx/font8x8.h"

#include "platform/bios/bios.h"

const uint8_t font8x8[2048] = {
#include "font8x8.inc"
};

void load_browser_font() {
    Regs r;
    r.ax = 0x1110;  // load user font
    r.bx = 0x0800;  // 8 bytes a glyph, block 0
    r.cx = 256;
    r.dx = 0;
    r.buffer = const_cast<uint8_t*>(font8x8);
    bios_int10(r);
}
