// The browser screen: 80x50 text with the program's own font, the list in six columns of
// 50, a highlighted cursor bar driven by the arrow keys or the mouse, marks, drive letters
// and the keys that run a command template. All text goes through the console library,
// which writes through the video BIOS.
#include <cstring>

#include "browser/browser.h"
#include "control/start_values.h"
#include "mouse/mouse.h"
#include "platform/bios/conio.h"
#include "platform/dos/dos.h"
#include "platform/host/host_files.h"

int16_t cursor_column = 0, cursor_row = 0;
int16_t previous_column = 0, previous_row = 0;
int16_t pointer_entry = 0;
int16_t last_mouse_x = 0, last_mouse_y = 0;
int16_t last_key = '1';

namespace {

static_assert(ENTRY_SLOTS / SCREEN_ROWS * COLUMN_WIDTH <= 80, "six columns fit the screen");

constexpr int16_t KEY_ENTER = 0x0D, KEY_TAB = 0x09, KEY_ESC = 0x1B, KEY_SPACE = 0x20;
constexpr int16_t KEY_LEFT = 0x4B, KEY_UP = 0x48, KEY_RIGHT = 0x4D, KEY_DOWN = 0x50, KEY_F1 = 0x3B;
constexpr uint16_t LEFT_BUTTON = 0, RIGHT_BUTTON = 1;

void normal_colours() {
    con_textbackground(browser_colours.normal_background);
    con_textcolor(browser_colours.normal_foreground);
}

void marked_colours() {
    con_textcolor(browser_colours.marked_foreground);
    con_textbackground(browser_colours.marked_background);
}

void go_to_entry(int16_t entry) {
    con_gotoxy(entry / SCREEN_ROWS * COLUMN_WIDTH + 1, entry % SCREEN_ROWS + 1);
}

void put_cursor_on(int16_t entry) {
    cursor_column = int16_t(entry / SCREEN_ROWS);
    cursor_row = int16_t(entry - cursor_column * SCREEN_ROWS);
}

// The whole key: an extended key's second code goes with it.
void discard_key() {
    if (con_getch() == 0) con_getch();
}

void show_config_file() {
    con_clrscr();
    dos_system(type_command);
    discard_key();
    redraw_browser();
}

// The cursor one step along its column or row; settle_cursor keeps it on the listing.
void move_cursor(int16_t* coordinate, int step) {
    undraw_cursor();
    *coordinate = int16_t(*coordinate + step);
    settle_cursor();
}

void act_on_extended_key() {
    last_key = int16_t(con_getch());
    previous_column = cursor_column;
    previous_row = cursor_row;
    switch (last_key) {
        case KEY_LEFT:
            if (cursor_column > 0) move_cursor(&cursor_column, -1);
            break;
        case KEY_UP:
            if (cursor_row > 0) move_cursor(&cursor_row, -1);
            break;
        case KEY_RIGHT: move_cursor(&cursor_column, 1); break;
        case KEY_DOWN: move_cursor(&cursor_row, 1); break;
        case KEY_F1: show_config_file(); break;
        default: break;
    }
}

// One key; true when it leaves the browser. The tests follow one another on last_key in
// this order, so an extended key's second code still meets the Tab and Esc test.
bool act_on_key() {
    last_key = int16_t(con_getch());
    if (last_key >= 'a' && last_key <= 'z') {
        drive_letter = char(last_key);
        list_directory();
        redraw_browser();
    }
    if (last_key >= '1' && last_key <= '9') {
        parse_internal_template(int16_t(last_key - '0'));
        run_marked_entries();
    }
    if (last_key == '0') {
        last_key = ':';  // template 10
        parse_internal_template(10);
        run_marked_entries();
    }
    if (last_key == KEY_ENTER) run_marked_entries();
    if (last_key == KEY_SPACE) toggle_mark_and_advance();
    if (last_key == 0) act_on_extended_key();
    return last_key == KEY_TAB || last_key == KEY_ESC;
}

void act_on_mouse() {
    read_mouse();
    int16_t x = pointer_x, y = pointer_y;
    if (get_button_presses(RIGHT_BUTTON) != 0) {
        // The entry the mouse last pointed at, which the keys may since have left.
        if (pointer_entry >= 0 && pointer_entry < entry_count && entry_state[pointer_entry] >= 0)
            entry_state[pointer_entry] = entry_state[pointer_entry] == ENTRY_FILE ? ENTRY_MARKED : ENTRY_FILE;
        redraw_browser();
    }
    if (get_button_presses(LEFT_BUTTON) != 0) run_marked_entries();
    if (x == last_mouse_x && y == last_mouse_y) return;
    last_mouse_x = x;
    last_mouse_y = y;
    undraw_cursor();
    if (entry_count == 0) {
        pointer_entry = 0;  // nothing to point at
        return;
    }
    // A grid column is 13 characters, 104 mouse units; the arithmetic takes it as 100.
    pointer_entry = int16_t(y / MOUSE_ROW_UNITS + x / MOUSE_COLUMN_UNITS * SCREEN_ROWS);
    if (pointer_entry < 0) pointer_entry = 0;
    if (pointer_entry >= entry_count) {
        pointer_entry = int16_t(entry_count - 1);
        int16_t column = int16_t(pointer_entry / SCREEN_ROWS);
        int16_t row = int16_t(pointer_entry - column * SCREEN_ROWS);
        set_mouse_position(int16_t(column * MOUSE_COLUMN_UNITS + 16), int16_t(row * MOUSE_ROW_UNITS));
    }
    put_cursor_on(pointer_entry);
    draw_cursor();
}

}  // namespace

void set_entry_colours(int16_t entry) {
    normal_colours();
    std::strcpy(line_buffer, entry_names[entry]);
    if (entry_state[entry] == ENTRY_MARKED) marked_colours();
    if (entry_state[entry] == ENTRY_DIRECTORY) {
        con_textcolor(browser_colours.directory_foreground);
        con_textbackground(browser_colours.directory_background);
    }
}

// A marked entry already shows in the cursor's colours, so it is left as it is.
void undraw_cursor() {
    int16_t entry = cursor_entry();
    if (entry >= entry_count || entry_state[entry] == ENTRY_MARKED) return;
    go_to_entry(entry);
    set_entry_colours(entry);
    con_cputs(line_buffer);
}

// On a marked entry the bar would look like the mark, so the entry blinks once in the
// normal colours first.
void draw_cursor() {
    int16_t entry = cursor_entry();
    if (entry >= entry_count) return;  // an empty list has no cursor
    if (entry_state[entry] > 0) {
        go_to_entry(entry);
        set_entry_colours(entry);
        normal_colours();
        con_cputs(line_buffer);
        con_delay(BLINK_DELAY_MS);
    }
    go_to_entry(entry);
    set_entry_colours(entry);
    marked_colours();
    con_cputs(line_buffer);
    normal_colours();
}

void redraw_browser() {
    con_setcursortype(NOCURSOR);
    con_clrscr();
    for (int16_t entry = 0; entry < entry_count; ++entry) {
        go_to_entry(entry);
        set_entry_colours(entry);
        con_cputs(line_buffer);
        normal_colours();
    }
    draw_cursor();
    set_vertical_range(0, MOUSE_BOTTOM);
}

// The cursor never leaves the list and never wraps from the bottom row to the next column.
void settle_cursor() {
    if (cursor_entry() >= entry_count || cursor_row >= SCREEN_ROWS) {
        cursor_column = previous_column;
        cursor_row = previous_row;
    }
    draw_cursor();
}

void toggle_mark_and_advance() {
    int16_t entry = cursor_entry();
    if (entry >= entry_count || entry_state[entry] < 0) return;
    entry_state[entry] = entry_state[entry] == ENTRY_FILE ? ENTRY_MARKED : ENTRY_FILE;
    undraw_cursor();
    if (entry + 1 < entry_count) {
        put_cursor_on(int16_t(entry + 1));
        draw_cursor();
    }
}

void browser_loop() {
    last_key = '1';
    for (;;) {
        if (con_kbhit()) {
            if (act_on_key()) return;
        } else if (has_mouse_driver) {
            act_on_mouse();
        }
        // Files dropped on the window: a host event the DOS browser never had.
        if (host_file_waiting()) run_dropped_files();
    }
}
