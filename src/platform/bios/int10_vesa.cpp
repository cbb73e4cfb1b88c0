// Video BIOS, int 10h: the VESA functions the program uses (AH 4Fh); AX 004Fh on return.
//   4F02h  set mode BX (the whole number; see vga.cpp for the modes)
//   4F05h  bank window: BH 0 sets the bank DX, BH 1 gets it -> DX
#include "platform/bios/int10.h"
#include "platform/hardware/vga.h"

namespace int10 {

bool vesa(Regs& r) {
    if (r.ah() != 0x4F) return false;
    switch (r.ax) {
        case 0x4F02:
            vga::set_mode(r.bx);
            r.ax = 0x004F;
            return true;
        case 0x4F05:
            if (r.bh() == 0) vga::select_bank(r.dx);
            else r.dx = uint16_t(vga::bank());
            r.ax = 0x004F;
            return true;
        default: return true;
    }
}

}  // namespace int10
