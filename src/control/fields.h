// What start-up and the playback both need: bounded copies into the program's fixed
// fields (the fields are fixed, the sources are not), and an empty keyboard buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

// At most `count` characters of `text`, cut to the field, always ended inside it.
void copy_field(char* field, size_t size, const char* text, size_t count = SIZE_MAX);
// The parts one after the other, cut to the field.
void join(char* field, size_t size, std::initializer_list<const char*> parts);

// Keys pressed meanwhile are not for whoever reads the keyboard next.
void discard_keys();
