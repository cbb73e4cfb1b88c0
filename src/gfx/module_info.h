// The module's title and sample names in raised text, and the 8x8 text drawing.
#pragma once
#include <cstdint>

void draw_text(int16_t x, int16_t y, int16_t colour, const char* text);
void draw_text_tall(int16_t x, int16_t y, int16_t colour, const char* text);
int16_t show_module_info();
void show_module_info_text();  // standard edition: the same in 80x50 text mode
