/*
 * Bounded string writing and keyboard draining; a field's size must be at least 1 to hold the
 * terminator.
 */
#include "control/fields.h"

#include "platform/bios/conio.h"

void copy_field(char* field, size_t size, const char* text, size_t count) {
    size_t n = 0;
    for (; n + 1 < size && n < count && text[n]; ++n) field[n] = text[n];
    field[n] = 0;
}

void join(char* field, size_t size, std::initializer_list<const char*> parts) {
    size_t used = 0;
    // The used count carries across the parts, so a full field drops the later ones.
    for (const char* part : parts)
        for (; *part && used + 1 < size; ++part) field[used++] = *part;
    field[used] = 0;
}

void discard_keys() {
    while (con_kbhit()) con_getch();
}
