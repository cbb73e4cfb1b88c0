// Video BIOS, int 10h: modes, cursor, characters and teletype.
//   00h  set video mode (AL; bit 7 keeps the memory)
//   01h  set cursor shape (CH start line, bit 5 hides; CL end line)
//   02h  set cursor position (DH row, DL column)
//   03h  get cursor position and shape -> DH row, DL column, CH start, CL end
//   06h  scroll window up (AL lines, 0 clears; BH attribute; CH,CL top left; DH,DL bottom right)
//   08h  read character and attribute at the cursor -> AL character, AH attribute
//   09h  write character AL and attribute BL CX times from the cursor (the cursor stays)
//   0Ah  write character AL CX times, the attributes kept
//   0Eh  teletype output (AL): CR, LF, BS, BEL; scrolls at the bottom
//   0Fh  get video mode -> AL mode, AH columns, BH page 0
#include "platform/bios/int10.h"
#include "platform/machine/machine_state.h"

namespace int10 {

bool modes_cursor_teletype(Regs& r) {
    using namespace vga;
    State& s = pc::machine().vga;
    switch (r.ah()) {
        case 0x00: set_mode(r.al()); return true;
        case 0x01: set_cursor_shape(uint8_t(r.cx >> 8), uint8_t(r.cx)); return true;
        case 0x02: set_cursor(uint8_t(r.dx), uint8_t(r.dx >> 8)); return true;
        case 0x03:
            r.dx = uint16_t(s.cursor_row << 8 | s.cursor_column);
            r.cx = uint16_t(s.cursor_start << 8 | s.cursor_end);
            return true;
        case 0x06:
            scroll_up(uint8_t(r.cx >> 8), uint8_t(r.cx), uint8_t(r.dx >> 8), uint8_t(r.dx), r.al(), r.bh());
            return true;
        case 0x08: {
            const Cell& c = cell(s.cursor_column, s.cursor_row);
            r.ax = uint16_t(c.attr << 8 | c.ch);
            return true;
        }
        case 0x09:
        case 0x0A: {
            int pos = s.cursor_row * TEXT_COLUMNS + s.cursor_column;
            for (int i = 0; i < r.cx && pos + i < TEXT_COLUMNS * MAX_TEXT_ROWS; ++i) {
                Cell& c = s.cells[size_t(pos + i)];
                c.ch = r.al();
                if (r.ah() == 0x09) c.attr = r.bl();
            }
            return true;
        }
        case 0x0E: teletype(r.al()); return true;
        case 0x0F:
            r.set_al(uint8_t(s.mode));
            r.set_ah(uint8_t(text_columns()));
            r.bx = r.bx & 0x00FF;
            return true;
        default: return false;
    }
}

}  // namespace int10
