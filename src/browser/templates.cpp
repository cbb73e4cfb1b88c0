// The command templates. One that begins with the program's name is played by the
// internal player with the settings after its "%"; any other is an outside command, run
// through the command interpreter with the file's full path in place of its "%".
#include <cstring>

#include "browser/browser.h"
#include "control/play_settings.h"
#include "control/start_values.h"
#include "gfx/font8x8.h"
#include "gfx/video.h"
#include "mouse/mouse.h"
#include "platform/bios/conio.h"
#include "platform/dos/dos.h"
#include "platform/host/host_files.h"
#include "platform/host/host_notes.h"
#include "playback/overlay.h"

int16_t last_template = 1;

namespace {

constexpr uint16_t LEFT_BUTTON = 0, RIGHT_BUTTON = 1;

const char* template_line(int16_t number) { return command_templates[number].line; }

int16_t percent_index(const char* line) {
    const char* percent = std::strchr(line, '%');
    return percent ? int16_t(percent - line) : int16_t(-1);
}

// A template's text ends at its line end or its terminator.
bool at_end(const char* p) { return *p == '\n' || *p == 0; }
uint8_t code(const char* p) { return uint8_t(*p); }

// The number fields are separated by anything up to "/": blanks, commas, the "%" itself.
const char* skip_separators(const char* p) {
    while (!at_end(p) && code(p) <= 0x2F) ++p;
    return p;
}
const char* skip_field(const char* p) {
    while (!at_end(p) && code(p) >= 0x30) ++p;
    return p;
}
const char* skip_blanks_and_controls(const char* p) {
    while (!at_end(p) && code(p) <= 0x20) ++p;
    return p;
}

// The field at p, copied into the line buffer for the conversion.
const char* field_text(const char* p) {
    const char* end = skip_field(p);
    size_t length = size_t(end - p);
    if (length >= size_t(LINE_BUFFER_SIZE)) length = LINE_BUFFER_SIZE - 1;
    std::memcpy(line_buffer, p, length);
    line_buffer[length] = 0;
    return line_buffer;
}

// The rest of the line from p, without its line end.
size_t rest_length(const char* p) {
    size_t length = 0;
    while (!at_end(p + length)) ++length;
    return length;
}

void reset_for_template() {
    PlaySettings& s = play_settings;
    s.colour_cycling = 0;
    s.starfield = 0;
    s.output_filter = 0;
    s.enable_mouse_disk = 0;
    s.picture_flag = 0;
    s.new_plasma = 0;
    s.volume_colouring = 0;
    s.irq = 7;
    s.dma = 1;
    s.module_info = 0;
    s.star_count = 150;
}

// The options, then the picture. A picture name that would not fit its field is not used:
// the module then plays over a plasma.
void read_options_and_picture(const char* p) {
    PlaySettings& s = play_settings;
    if (*p == '/') {
        size_t length = rest_length(p);
        std::memcpy(line_buffer, p, length);
        line_buffer[length] = 0;
        parse_options(line_buffer);
        if (s.volume_colouring == 2) {
            s.graphics_on = 0;
            read_palette(&main_palette);
        }
        while (code(p) >= 0x21) ++p;
        if (code(p) < 0x20) return;
        while (*p == ' ') ++p;
        if (code(p) < 0x20) return;
    }
    size_t length = rest_length(p);
    if (length >= size_t(NAME_FIELD)) return;
    s.picture_flag = 1;
    std::memcpy(s.picture_name, p, length);
    s.picture_name[length] = 0;
}

// current_path + the entry's name into `field`; false when it would not fit.
bool full_path(char* field, size_t size, int16_t entry) {
    size_t path = std::strlen(current_path), name = std::strlen(entry_names[entry]);
    if (path + name >= size) return false;
    std::memcpy(field, current_path, path);
    std::memcpy(field + path, entry_names[entry], name + 1);
    return true;
}

// A path that does not fit is not played; the host names it, as a file that cannot be played.
void play_entry(int16_t entry) {
    if (full_path(play_settings.module_name, sizeof play_settings.module_name, entry)) play_file();
    else host_note_path_too_long(current_path, entry_names[entry], sizeof play_settings.module_name - 1);
    dos_setdisk(browser_drive - 1);
}

// The interpreter splits the line into words without a shell, and DOS names hold no
// blanks: the path can only ever be the one argument it stands for.
void run_outside_command(int16_t entry, int16_t number, int16_t percent) {
    if (!build_outside_command(entry, number, percent)) {
        // With a "%" only a command too long for the line fails; the host names its file.
        if (percent >= 0) host_note_command_too_long(current_path, entry_names[entry], LINE_BUFFER_SIZE - 1);
        return;
    }
    dos_setdisk(start_drive);
    dos_system(line_buffer);
    dos_setdisk(browser_drive - 1);
}

// The browser's text mode and font after the runs.
void browser_screen_back() {
    con_textmode(C4350);
    load_browser_font();
    // Clicks made during the runs are not meant for the browser.
    get_button_presses(RIGHT_BUTTON);
    get_button_presses(LEFT_BUTTON);
}

void redraw_at_cursor() {
    set_vertical_range(0, MOUSE_BOTTOM);
    set_mouse_position(int16_t(cursor_column * MOUSE_COLUMN_UNITS + 16), int16_t(cursor_row * MOUSE_ROW_UNITS));
    redraw_browser();
}

}  // namespace

bool build_outside_command(int16_t entry, int16_t number, int16_t percent) {
    if (percent < 0) return false;  // no place for the path: nothing sensible to run
    char path[TEMPLATE_FIELD + ENTRY_NAME_FIELD];
    if (!full_path(path, sizeof path, entry)) return false;
    const char* line = template_line(number);
    const char* after = line + percent + 1;
    size_t before_length = size_t(percent), path_length = std::strlen(path), after_length = std::strlen(after);
    if (after_length > 0 && after[after_length - 1] == '\n') --after_length;
    if (before_length + path_length + after_length >= size_t(LINE_BUFFER_SIZE)) return false;
    std::memcpy(line_buffer, line, before_length);
    std::memcpy(line_buffer + before_length, path, path_length);
    std::memcpy(line_buffer + before_length + path_length, after, after_length);
    line_buffer[before_length + path_length + after_length] = 0;
    return true;
}

bool is_internal_template(const char* line) {
    auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 0x20 : c); };
    return lower(line[0]) == 'q' && line[1] == '-' && lower(line[2]) == 'v' && lower(line[3]) == 'e' &&
           lower(line[4]) == 'l';
}

void parse_internal_template(int16_t number) {
    if (number < 1 || number >= TEMPLATE_SLOTS) return;
    const char* line = template_line(number);
    if (!is_internal_template(line)) return;
    int16_t percent = percent_index(line);
    if (percent < 0) return;

    reset_for_template();
    PlaySettings& s = play_settings;
    const char* p = skip_separators(line + percent);
    set_frequency(s, field_text(p));
    p = skip_separators(skip_field(p));
    s.sound_card = read_decimal16(field_text(p));
    p = skip_blanks_and_controls(skip_field(p));

    s.picture_flag = 0;
    s.graphics_on = 1;
    seed_random();
    if (at_end(p)) return;
    read_options_and_picture(p);
}

int16_t first_marked_entry() {
    for (int16_t entry = 0; entry < entry_count; ++entry) {
        if (entry_state[entry] > 0) {
            entry_state[entry] = ENTRY_FILE;
            return entry;
        }
    }
    return -1;
}

void run_entry(int16_t entry, int16_t number, int16_t percent) {
    con_clrscr();
    if (entry_state[entry] < 0) {
        enter_directory(entry);
        return;
    }
    std::memset(line_buffer, 0, LINE_BUFFER_SIZE);
    const char* line = template_line(number);
    if (is_internal_template(line)) play_entry(entry);
    else run_outside_command(entry, number, percent);
}

void run_marked_entries() {
    if (entry_count == 0) return;  // nothing in the list to run
    int16_t number = int16_t(last_key - 0x30);
    if (number < 1 || number >= TEMPLATE_SLOTS) number = last_template;
    int16_t percent = percent_index(template_line(number));
    // Template 1 runs even without a "%": an internal one plays with the settings as they
    // are, an outside one has no place for the path and runs nothing (directories are
    // still entered).
    if (percent < 0 && number != 1) return;
    last_template = number;

    con_textmode(start_video_mode);
    int16_t entry = first_marked_entry();
    if (entry < 0) entry = cursor_entry();
    while (entry >= 0 && entry < entry_count) {
        run_entry(entry, number, percent);
        entry = first_marked_entry();
    }
    browser_screen_back();

    entry = cursor_entry();
    if (entry < entry_count && entry_state[entry] == ENTRY_FILE) ++entry;  // on past a file just run
    if (entry >= entry_count) entry = 0;
    cursor_column = int16_t(entry / SCREEN_ROWS);
    cursor_row = int16_t(entry - cursor_column * SCREEN_ROWS);
    redraw_at_cursor();
}

void run_host_files() {
    parse_internal_template(1);
    con_textmode(start_video_mode);
    while (next_host_file(play_settings.module_name, sizeof play_settings.module_name)) {
        con_clrscr();
        play_file();
        dos_setdisk(browser_drive - 1);
    }
}

void run_dropped_files() {
    run_host_files();
    browser_screen_back();
    redraw_at_cursor();
}
