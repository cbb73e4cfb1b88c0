// The column plasma: the frame painted column by column outwards from the middle, each
// column a smoothed and randomly disturbed copy of the one before, so horizontal streaks
// drift towards both edges.
#include "gfx/column_plasma.h"

#include <algorithm>
#include <cstdlib>

#include "control/play_settings.h"
#include "gfx/video.h"
#include "platform/machine/clock.h"

int16_t column_buffer[COLUMN_BUFFER_WORDS];

namespace {

constexpr int16_t COLUMN_ROWS = 200;
constexpr int16_t WORK_COLUMN = 0;
constexpr int16_t LEFT_COLUMN = 300;
constexpr int16_t RIGHT_COLUMN = 600;
constexpr int16_t START_VALUE = 100;
constexpr int WARM_UP_STEPS = 50;
static_assert(RIGHT_COLUMN + COLUMN_ROWS <= COLUMN_BUFFER_WORDS);

int16_t wrapped_row(int i) { return int16_t((i + COLUMN_ROWS) % COLUMN_ROWS); }

// A triangle of height 63 round its peak, falling by 1 per index.
uint8_t triangle(int i, int peak) { return uint8_t(63 - std::min(std::abs(i - peak), 63)); }

void build_spectrum() {
    for (int i = 0; i < 256; ++i) {
        main_palette.rgb[i][0] = triangle(i, 192);
        main_palette.rgb[i][1] = triangle(i, 128);
        main_palette.rgb[i][2] = triangle(i, 64);
    }
}

void draw_column(int16_t x, int16_t base) {
    for (int16_t y = 0; y < COLUMN_ROWS; ++y) put_pixel(x, y, column_buffer[base + y]);
}

}  // namespace

// Each value is computed from the column as it was before the step; the column changes
// only when the work column is copied over it. One draw of the generator per row.
void column_step(int16_t base) {
    // A column must lie clear of the work column that the step writes into.
    if (base < COLUMN_ROWS || base > COLUMN_BUFFER_WORDS - COLUMN_ROWS) return;
    const int16_t* column = &column_buffer[base];
    const int32_t amp = int16_t(play_settings.noise_factor + 5);
    for (int i = 0; i < COLUMN_ROWS; ++i) {
        int16_t sum = int16_t(column[i] + column[wrapped_row(i + 1)] + column[wrapped_row(i - 1)] +
                              column[wrapped_row(i + 2)] + column[wrapped_row(i - 2)]);
        int16_t jitter = int16_t(amp * rt_rand() / 32768);
        int16_t v = int16_t(int16_t(sum + jitter - play_settings.noise_half) / 5);
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        column_buffer[WORK_COLUMN + i] = v;
    }
    for (int i = 0; i < COLUMN_ROWS; ++i) column_buffer[base + i] = column_buffer[WORK_COLUMN + i];
}

// Columns in the order 160, 159, 161, 158, ... 319, 0: the right half from the warmed-up
// column, the left half from its copy, so both begin alike at the middle.
void draw_column_plasma() {
    build_spectrum();
    write_palette(&main_palette);
    for (auto& word : column_buffer) word = START_VALUE;
    for (int n = 0; n < WARM_UP_STEPS; ++n) column_step(RIGHT_COLUMN);
    for (int i = 0; i < COLUMN_ROWS; ++i) column_buffer[LEFT_COLUMN + i] = column_buffer[RIGHT_COLUMN + i];
    for (int16_t k = 0; k < 160; ++k) {
        draw_column(int16_t(160 + k), RIGHT_COLUMN);
        column_step(LEFT_COLUMN);
        column_step(RIGHT_COLUMN);
        draw_column(int16_t(159 - k), LEFT_COLUMN);
    }
}
