// The file browser: the list of the current directory, the 80x50 screen with its cursor,
// keys and mouse, and the command templates through which marked files are played or
// handed to other programs.
#pragma once
#include <cstdint>

#include "control/config_file.h"

// ---- The list (directory.cpp) ----

inline constexpr int ENTRY_SLOTS = 300;
inline constexpr int DIRECTORY_SLOTS = 220;   // directories first, at most this many
inline constexpr int ENTRY_NAME_FIELD = 14;   // an 8.3 name, 12 characters at most
inline constexpr int16_t ENTRY_DIRECTORY = -1;
inline constexpr int16_t ENTRY_FILE = 0;
inline constexpr int16_t ENTRY_MARKED = 1;
inline constexpr int PATH_LIMIT = TEMPLATE_FIELD - 1;  // current_path: 80 characters

struct BrowserList {
    char entry_names[ENTRY_SLOTS][ENTRY_NAME_FIELD];
    int16_t entry_state[ENTRY_SLOTS];
    int16_t entry_count;
};
extern BrowserList browser_list;
inline auto& entry_names = browser_list.entry_names;
inline auto& entry_state = browser_list.entry_state;
inline int16_t& entry_count = browser_list.entry_count;

extern char drive_letter;       // the drive to list next, lower case
extern int16_t browser_drive;   // the drive listed, 1 = A

// Rebuilds the list for drive_letter; a drive that cannot be selected changes nothing.
void list_directory();
// Goes into a directory entry (or up for ".."); one whose path would not fit is not entered.
void enter_directory(int16_t entry);

// ---- The screen (screen.cpp) ----

inline constexpr int SCREEN_ROWS = 50;
inline constexpr int COLUMN_WIDTH = 13;        // characters a column of the grid takes
inline constexpr int MOUSE_COLUMN_UNITS = 100; // a grid column as the mouse arithmetic takes it
inline constexpr int MOUSE_ROW_UNITS = 8;
inline constexpr int16_t MOUSE_BOTTOM = 392;   // y / 8 stays within rows 0..49
inline constexpr unsigned BLINK_DELAY_MS = 200;

extern int16_t cursor_column, cursor_row;       // the cursor is on entry column * 50 + row
extern int16_t previous_column, previous_row;   // before the last extended key
extern int16_t pointer_entry;                   // the entry the mouse last selected
extern int16_t last_mouse_x, last_mouse_y;
extern int16_t last_key;                        // the last key read; it selects the template

inline int16_t cursor_entry() { return int16_t(cursor_column * SCREEN_ROWS + cursor_row); }

void redraw_browser();
void browser_loop();
void set_entry_colours(int16_t entry);
void draw_cursor();
void undraw_cursor();
void settle_cursor();
void toggle_mark_and_advance();

// ---- The command templates (templates.cpp) ----

extern int16_t last_template;   // the command template in use, 1..10

// True when the line begins with the program's name ("q-vel", letters in either case).
bool is_internal_template(const char* line);
// Reads template `number` (1..10) into the play settings when it is internal and has a "%".
void parse_internal_template(int16_t number);
// Runs the marked entries, or the one under the cursor, through the template last_key
// selects (or last_template), then brings the browser back.
void run_marked_entries();
int16_t first_marked_entry();
// The outside command for an entry, in line_buffer: the template with current_path and the
// entry's name in place of its "%", without the line end. False when the template has no
// "%" (percent -1) or the command would not fit the buffer; nothing is to be run then.
bool build_outside_command(int16_t entry, int16_t number, int16_t percent);
// `percent` is the index of the template's "%", or -1 when it has none.
void run_entry(int16_t entry, int16_t number, int16_t percent);
// The files the host hands over (named on the installed command's line, dropped on the
// window; platform/host/host_files.h) play one after another through template 1, read afresh,
// as marked entries do; the screen is left in the start text mode.
void run_host_files();
// From the browser: run_host_files, then the browser screen back as it was.
void run_dropped_files();
