// Video BIOS, int 10h: graphics pixels.
//   0Ch  write graphics pixel: AL colour, CX column, DX row; in the banked 640x480 modes
//        it selects the pixel's bank, which the program's own stores then go through
//   0Dh  read graphics pixel: CX column, DX row -> AL
// Outside the picture, or in a text mode, a write does nothing and a read gives 0.
#include "platform/bios/int10.h"

namespace int10 {

bool pixels(Regs& r) {
    switch (r.ah()) {
        case 0x0C: vga::write_pixel(int16_t(r.cx), int16_t(r.dx), r.al()); return true;
        case 0x0D: r.set_al(vga::read_pixel(int16_t(r.cx), int16_t(r.dx))); return true;
        default: return false;
    }
}

}  // namespace int10
