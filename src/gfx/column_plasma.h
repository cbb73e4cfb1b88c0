// The standard edition's second background: columns drawn outwards from the middle.
#pragma once
#include <cstdint>

inline constexpr int COLUMN_BUFFER_WORDS = 1000;
extern int16_t column_buffer[COLUMN_BUFFER_WORDS];

void column_step(int16_t base);
void draw_column_plasma();
