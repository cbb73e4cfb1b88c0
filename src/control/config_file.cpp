// The configuration file: (max edition) the video mode, six colours, the file masks up to
// a "-" line, and up to ten command templates, read once before the browser starts.
#include <cstring>

#include "control/config_file.h"
#include "control/play_settings.h"
#include "edition.h"
#include "platform/bios/conio.h"
#include "platform/dos/dos.h"

namespace {

// The line reader keeps the line end and stops at 79 characters (149 for the max
// edition's first line); the rest of a longer line comes back as the next line.
constexpr int FIRST_LINE_LIMIT = 149;
constexpr int LINE_LIMIT = 79;
static_assert(FIRST_LINE_LIMIT < LINE_BUFFER_SIZE && LINE_LIMIT < TEMPLATE_FIELD);

bool read_line(DosFile* file, char* buffer, int limit) {
    return dos_fgets(buffer, limit + 1, file) != nullptr;
}

// One hexadecimal digit as the reader converts it: nothing is rejected, so letters past F
// and blanks give larger values (G 16, space 32, the line end 10).
[[maybe_unused]] uint16_t hex_digit(uint8_t c) {
    if (c >= 0x61) c = uint8_t(c - 0x57);
    if (c >= 0x41) c = uint8_t(c - 0x37);
    if (c >= 0x30) c = uint8_t(c - 0x30);
    return c;
}

bool ends_line(const char* text) {
    size_t length = std::strlen(text);
    return length > 0 && text[length - 1] == '\n';
}

// A mask that would not fit its slot is refused whole: what is left of a line longer than
// the reader's limit is read away too, so no piece of it turns into a mask of its own.
void skip_rest_of_line(DosFile* file) {
    while (read_line(file, line_buffer, LINE_LIMIT) && !ends_line(line_buffer)) {
    }
}

void read_masks(DosFile* file) {
    while (mask_count < MASK_SLOTS) {
        if (!read_line(file, line_buffer, LINE_LIMIT)) return;
        if (line_buffer[0] == '-') return;
        size_t length = std::strlen(line_buffer);
        const bool whole = ends_line(line_buffer);
        if (whole) line_buffer[--length] = 0;
        if (length >= size_t(MASK_FIELD)) {
            if (!whole) skip_rest_of_line(file);  // a line read whole has nothing left
            continue;
        }
        std::memcpy(file_masks[mask_count].pattern, line_buffer, length + 1);
        ++mask_count;
    }
}

// Back to the values before any file was read, so a second reading starts clean; slot 0
// of the templates is the browser's path and is left alone.
void clear_tables() {
    graphics_mode = 0;
    graphics_mode_read = false;
    browser_colours = BrowserColours{};
    std::memset(file_masks, 0, sizeof file_masks);
    mask_count = 0;
    for (int slot = 1; slot < TEMPLATE_SLOTS; ++slot)
        std::memset(command_templates[slot].line, 0, TEMPLATE_FIELD);
}

}  // namespace

void read_config_file() {
    DosFile* file = dos_fopen(edition::THIS.config_file, "r");
    if (!file) {
        dos_print(edition::THIS.config_missing);
        dos_exit(1);
    }
    clear_tables();

    // A file that ends early keeps the initial values for the lines it lacks.
    if constexpr (edition::IS_MAX) {
        if (read_line(file, line_buffer, FIRST_LINE_LIMIT)) {
            graphics_mode = uint16_t(hex_digit(uint8_t(line_buffer[0])) * 16 + hex_digit(uint8_t(line_buffer[1])));
            graphics_mode_read = true;
        }
    }
    int16_t* colours[] = {
        &browser_colours.normal_background,    &browser_colours.normal_foreground,
        &browser_colours.marked_background,    &browser_colours.marked_foreground,
        &browser_colours.directory_background, &browser_colours.directory_foreground,
    };
    for (int16_t* colour : colours)
        if (read_line(file, line_buffer, LINE_LIMIT)) *colour = read_decimal16(line_buffer);

    read_masks(file);

    con_textcolor(browser_colours.normal_foreground);
    con_textbackground(browser_colours.normal_background);

    for (int slot = 1; slot < TEMPLATE_SLOTS; ++slot)
        if (!read_line(file, command_templates[slot].line, LINE_LIMIT)) break;
    dos_fclose(file);
}
