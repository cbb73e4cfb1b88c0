// The console library, on the emulated VGA's text screen and the BIOS keyboard buffer.
// Text goes to the character cells as the BIOS write-character service would put it;
// cputs moves down on "\n" without returning to column 1, as the library did.
// What cputs writes is also announced to the host (machine/events.h): the browser writes its entries' names
// so, and the window's title names the host file of the one under the cursor.
#include "platform/bios/conio.h"

#include "platform/bios/bios.h"
#include "platform/hardware/kbc.h"
#include "platform/machine/machine_state.h"
#include "platform/machine/events.h"
#include "platform/hardware/vga.h"

namespace {

conio::State& state() { return pc::machine().console; }

void advance_line() {
    int rows = vga::text_rows();
    int row = vga::cursor_row() + 1;
    if (row >= rows) {
        vga::scroll_up(0, 0, rows - 1, vga::text_columns() - 1, 1, state().text_attr);
        row = rows - 1;
    }
    vga::set_cursor(vga::cursor_column(), row);
}

}  // namespace

void con_textmode(int mode) {
    Regs r;
    if (mode == C4350) {
        r.ax = 0x0003;
        bios_int10(r);
        r.ax = 0x1112;
        r.bx = 0;
        bios_int10(r);
    } else {
        r.ax = uint16_t(mode & 0xFF);
        bios_int10(r);
    }
}

void con_clrscr() {
    vga::scroll_up(0, 0, vga::text_rows() - 1, vga::text_columns() - 1, 0, state().text_attr);
    vga::set_cursor(0, 0);
}

void con_gotoxy(int x, int y) {
    if (x < 1 || y < 1 || x > vga::text_columns() || y > vga::text_rows()) return;
    vga::set_cursor(x - 1, y - 1);
}

int con_wherex() { return vga::cursor_column() + 1; }
int con_wherey() { return vga::cursor_row() + 1; }

void con_textcolor(int colour) { state().text_attr = uint8_t((state().text_attr & 0x70) | (colour & 0x8F)); }
void con_textbackground(int colour) { state().text_attr = uint8_t((state().text_attr & 0x8F) | ((colour & 0x07) << 4)); }

void con_putch(int c) {
    switch (c) {
        case '\n': advance_line(); return;
        case '\r': vga::set_cursor(0, vga::cursor_row()); return;
        case '\a': return;
        case '\b':
            if (vga::cursor_column() > 0) vga::set_cursor(vga::cursor_column() - 1, vga::cursor_row());
            return;
        default: break;
    }
    vga::Cell& cell = vga::cell(vga::cursor_column(), vga::cursor_row());
    cell.ch = uint8_t(c);
    cell.attr = state().text_attr;
    if (vga::cursor_column() + 1 >= vga::text_columns()) {
        vga::set_cursor(0, vga::cursor_row());
        advance_line();
    } else {
        vga::set_cursor(vga::cursor_column() + 1, vga::cursor_row());
    }
}

void con_cputs(const char* text) {
    pc::events::text_written(text);
    for (; *text; ++text) con_putch(uint8_t(*text));
}

void con_setcursortype(int type) {
    int h = vga::char_height();
    switch (type) {
        case NOCURSOR: vga::set_cursor_shape(0x20, 0x00); return;
        case SOLIDCURSOR: vga::set_cursor_shape(0, uint8_t(h - 1)); return;
        default: vga::set_cursor_shape(uint8_t(h - 2), uint8_t(h - 1)); return;
    }
}

// Direct writes and the BIOS put the same cells on this screen: nothing to choose.
void con_directvideo(int) {}

int con_kbhit() {
    if (state().pending_scan >= 0 || kbc::bios_key_waiting()) return 1;
    pc::idle(pc::Poll::bios_keyboard);
    return state().pending_scan >= 0 || kbc::bios_key_waiting();
}

int con_getch() {
    if (state().pending_scan >= 0) {
        int scan = state().pending_scan;
        state().pending_scan = -1;
        return scan;
    }
    while (!kbc::bios_key_waiting()) pc::idle(pc::Poll::bios_keyboard);
    uint16_t key = kbc::bios_read_key();
    if ((key & 0xFF) == 0) {
        state().pending_scan = key >> 8;
        return 0;
    }
    return key & 0xFF;
}

void con_delay(unsigned delay_ms) { pc::delay(delay_ms); }
