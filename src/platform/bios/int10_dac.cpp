// Video BIOS, int 10h: the DAC and attribute control (AH 10h).
//   1003h  blink (BL 1) or bright backgrounds (BL 0) for attribute bit 7
//   1010h  set one DAC register: BX index, DH red, CH green, CL blue (6 bits each)
//   1012h  set a block of DAC registers: BX first, CX count, buffer = r,g,b bytes
//   1015h  read one DAC register: BX index -> DH red, CH green, CL blue
//   1017h  read a block of DAC registers: BX first, CX count, into the buffer
// Blocks stop at register 255; a block without a buffer does nothing.
#include <algorithm>

#include "platform/bios/int10.h"
#include "platform/machine/machine_state.h"

namespace int10 {

bool dac(Regs& r) {
    if (r.ah() != 0x10) return false;
    vga::State& s = pc::machine().vga;
    auto* bytes = static_cast<uint8_t*>(r.buffer);
    switch (r.ax) {
        case 0x1003: s.blink_enabled = r.bl() != 0; return true;
        case 0x1010:
            s.dac[3 * r.bl()] = uint8_t(r.dx >> 8) & 63;
            s.dac[3 * r.bl() + 1] = uint8_t(r.cx >> 8) & 63;
            s.dac[3 * r.bl() + 2] = uint8_t(r.cx) & 63;
            return true;
        case 0x1015:
            r.dx = uint16_t(s.dac[3 * r.bl()] << 8);
            r.cx = uint16_t(s.dac[3 * r.bl() + 1] << 8 | s.dac[3 * r.bl() + 2]);
            return true;
        case 0x1012:
        case 0x1017: {
            if (!bytes) return true;
            int first = std::min<int>(r.bx, 256), count = std::min<int>(r.cx, 256 - first);
            for (int i = 0; i < 3 * count; ++i) {
                if (r.ax == 0x1012) s.dac[size_t(3 * first + i)] = bytes[i] & 63;
                else bytes[i] = s.dac[size_t(3 * first + i)];
            }
            return true;
        }
        default: return true;
    }
}

}  // namespace int10
