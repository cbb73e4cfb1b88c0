// The directory listing: the subdirectories of current_path, then the files matching each
// mask in turn, unsorted, into the fixed BrowserList. Drive changes and entering
// directories only edit current_path; the platform's current directories stay untouched.
#include <cstring>

#include "browser/browser.h"
#include "mouse/mouse.h"
#include "platform/bios/conio.h"
#include "platform/dos/dos.h"
#include "platform/host/host_notes.h"

BrowserList browser_list;
char drive_letter = 'c';
int16_t browser_drive = 3;

namespace {

// Finds only ordinary and read-only entries, plus directories for the first pass: hidden,
// system and volume-label entries stay out of the list.
constexpr int DIRECTORY_SEARCH = FA_RDONLY | FA_DIREC;
constexpr int FILE_SEARCH = FA_RDONLY;

static_assert(DIRECTORY_SLOTS <= ENTRY_SLOTS);
static_assert(TEMPLATE_FIELD + 3 + MASK_FIELD <= LINE_BUFFER_SIZE, "a pattern fits the line buffer");

// The pattern current_path + tail, in the shared line buffer.
void build_pattern(const char* tail) {
    std::strcpy(line_buffer, current_path);
    std::strcat(line_buffer, tail);
}

void store(const DosFindData& found, int16_t state) {
    char* slot = entry_names[entry_count];
    std::strncpy(slot, found.name, ENTRY_NAME_FIELD - 1);
    slot[ENTRY_NAME_FIELD - 1] = 0;
    entry_state[entry_count] = state;
    ++entry_count;
}

bool is_dot(const DosFindData& found) { return std::strcmp(found.name, ".") == 0; }

void list_directories() {
    DosFindData found;
    build_pattern("*.*");
    for (int result = dos_findfirst(line_buffer, &found, DIRECTORY_SEARCH);
         result == 0 && entry_count < DIRECTORY_SLOTS; result = dos_findnext(&found)) {
        if (!is_dot(found) && (found.attrib & FA_DIREC)) store(found, ENTRY_DIRECTORY);
    }
}

void list_files(const char* mask) {
    DosFindData found;
    build_pattern(mask);
    for (int result = dos_findfirst(line_buffer, &found, FILE_SEARCH);
         result == 0 && entry_count < ENTRY_SLOTS; result = dos_findnext(&found)) {
        if (!is_dot(found) && !(found.attrib & FA_DIREC)) store(found, ENTRY_FILE);
    }
}

// A folder that can be listed: a subdirectory always finds its "." at least.
bool listable(const char* path) {
    std::strcpy(line_buffer, path);
    std::strcat(line_buffer, "*.*");
    DosFindData found;
    return dos_findfirst(line_buffer, &found, DIRECTORY_SEARCH) == 0;
}

// current_path without its last directory; "c:\" is as far as it goes.
void cut_last_directory() {
    size_t k = std::strlen(current_path) - 1;
    if (k > 2) {
        do {
            --k;
        } while (k > 2 && current_path[k] != '\\');
    }
    current_path[k + 1] = 0;
}

bool at_root() { return std::strlen(current_path) <= 3; }

// The drive's own current directory becomes the browser's path; false when the drive
// cannot be selected.
bool change_drive(int16_t drive) {
    dos_setdisk(drive - 1);
    if (dos_getdisk() + 1 != drive) return false;
    browser_drive = drive;
    char directory[64] = "";
    dos_getcurdir(drive, directory);
    directory[sizeof directory - 1] = 0;
    const char root[] = {drive_letter, ':', '\\', 0};
    std::strcpy(current_path, root);
    std::strncat(current_path, directory, PATH_LIMIT - std::strlen(current_path) - 1);
    if (directory[0]) std::strcat(current_path, "\\");
    return true;
}

}  // namespace

void list_directory() {
    int16_t drive = int16_t(drive_letter - 0x60);
    con_clrscr();
    dos_print("Waiting for Directory   (CD-ROM is not so fast!)");
    if (drive != browser_drive && !change_drive(drive)) return;
    // A folder removed while it was shown: its nearest parent that is still there.
    while (!at_root() && !listable(current_path)) cut_last_directory();

    for (int16_t& state : entry_state) state = ENTRY_FILE;
    entry_count = 0;
    list_directories();
    const int16_t directories = entry_count;
    for (int mask = 0; mask < mask_count && entry_count < ENTRY_SLOTS; ++mask)
        list_files(file_masks[mask].pattern);
    // What a full list left out, the host counts and says; the DOS program said nothing.
    if (entry_count == ENTRY_SLOTS || directories == DIRECTORY_SLOTS) {
        const char* patterns[MASK_SLOTS];
        for (int mask = 0; mask < mask_count; ++mask) patterns[mask] = file_masks[mask].pattern;
        host_note_list_full(current_path, patterns, mask_count, entry_count, ENTRY_SLOTS, DIRECTORY_SLOTS);
    }

    cursor_column = 0;
    cursor_row = 0;
    pointer_entry = 0;
    set_mouse_position(0, 0);
}

void enter_directory(int16_t entry) {
    if (entry < 0 || entry >= entry_count) return;
    const char* name = entry_names[entry];
    size_t length = std::strlen(current_path);
    if (name[0] == '.' && name[1] == '.') {
        cut_last_directory();
    } else {
        if (length + std::strlen(name) + 1 > size_t(PATH_LIMIT)) return;
        std::strcat(current_path, name);
        std::strcat(current_path, "\\");
        // A folder that cannot be listed (no right to read or search it, or gone) is not
        // entered: its empty list would have no ".." to come back by.
        if (!listable(current_path)) {
            current_path[length] = 0;
            return;
        }
    }
    drive_letter = char('a' + dos_getdisk());
    list_directory();
}
