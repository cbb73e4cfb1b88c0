// Video BIOS, int 10h: fonts (AH 11h).
//   1100h/1110h  load a user font: BH bytes a glyph (0: 16, at most 32), CX glyphs from
//                DX, buffer; glyphs not loaded keep the ROM's shapes at that height.
//                1110h also sets the text rows the new height gives on 400 lines
//   1111h/1114h  the ROM font at 8x16 (25 rows)
//   1112h        the ROM font at 8x8 (50 rows)
#include <algorithm>

#include "platform/bios/int10.h"
#include "platform/machine/machine_state.h"

namespace int10 {

bool fonts(Regs& r) {
    if (r.ah() != 0x11) return false;
    vga::State& s = pc::machine().vga;
    auto* bytes = static_cast<uint8_t*>(r.buffer);
    switch (r.ax) {
        case 0x1100:
        case 0x1110: {
            int height = r.bh() ? std::min<int>(r.bh(), 32) : 16;
            if (!bytes) return true;
            if (!s.user_font || height != s.char_height) {
                vga::load_rom_font(height == 8 ? 8 : 16);
                s.char_height = height;
            }
            int first = std::min<int>(r.dx, 256), count = std::min<int>(r.cx, 256 - first);
            for (int ch = 0; ch < count; ++ch)
                for (int line = 0; line < height; ++line)
                    s.font[size_t((first + ch) * 32 + line)] = bytes[ch * height + line];
            s.user_font = true;
            if (s.geo.kind == vga::Kind::text && r.ax == 0x1110) s.geo.height = vga::rows_for_font();
            return true;
        }
        case 0x1111:
        case 0x1114:
        case 0x1112:
            vga::load_rom_font(r.ax == 0x1112 ? 8 : 16);
            if (s.geo.kind == vga::Kind::text) s.geo.height = vga::rows_for_font();
            return true;
        default: return true;
    }
}

}  // namespace int10
