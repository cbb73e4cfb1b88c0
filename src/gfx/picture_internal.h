// The picture renderer's inner names: the scale state, the plotter and the decoders.
// Only picture.cpp and its tests use them.
#pragma once
#include <cstdint>

#include "edition.h"

struct DosFile;

inline constexpr int BMP_FILE_HEADER_BYTES = 14;
inline constexpr int BMP_INFO_HEADER_BYTES = 40;
inline constexpr int BMP_HEADER_BYTES = BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES;

// The largest side the 16-bit products x * 8 (max edition) or x * 16 (standard edition)
// carry without wrapping; a larger picture is refused.
inline constexpr uint32_t PICTURE_SIDE_LIMIT = edition::IS_MAX ? 8191 : 4095;
inline constexpr uint16_t NO_WINDOW_OFFSET = 0xFFFF;

// Scale state of the picture being drawn. Max edition: a source distance d covers
// d * 8 / picture_divisor screen pixels (8 is 1:1, 4 double size); standard edition:
// d * 16 / picture_divisor.
extern uint16_t picture_divisor;
extern int16_t picture_x0;
extern int16_t picture_y0;
// Max edition: window offset of the last pixel plotted, NO_WINDOW_OFFSET before the first.
extern uint16_t last_window_offset;

// The geometry a header gives: width and the number of rows, stored bottom row first
// unless top_down.
struct PictureGeometry {
    uint32_t width;
    uint32_t rows;
    bool top_down;
};

// Divisor and centring for a picture of this size.
void set_picture_scale(uint32_t width, uint32_t rows);
// Starts a new picture: the window run of the max edition begins afresh.
void start_picture_plot();
// Source column x and row y (from the top), colour in the low 8 bits.
void plot_picture_pixel(int16_t x, int16_t y, int16_t colour);

// Pad bytes after a row of `width` pixels at 1, 4 or 8 bits per pixel.
int16_t picture_row_pad(uint32_t width, int16_t bits);

// Each reads the file from offset 0: palette first, then every row.
void read_picture_1bpp(DosFile* file, const PictureGeometry& geometry, uint32_t pixel_offset);
void read_picture_4bpp(DosFile* file, const PictureGeometry& geometry, uint32_t pixel_offset);
void read_picture_8bpp(DosFile* file, const PictureGeometry& geometry, uint32_t pixel_offset);
