// The emulated screen as sharp pixels: a picture of DAC indices scaled nearest-neighbour
// through the palette into any buffer of 32-bit pixels. The window scales into its
// surface with it; anything else that wants the picture at another size (a recording)
// scales into a buffer of its own. No host library here.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/palette_rows.h"

namespace scaler {

// A picture of DAC indices, `width` bytes a row, rows one after another.
struct Indices {
    const uint8_t* data = nullptr;
    int width = 0, height = 0;
};

// Where the picture goes: `width` x `height` pixels, `pitch` bytes from a row to the next.
struct Target {
    uint32_t* pixels = nullptr;
    int pitch = 0;
    int width = 0, height = 0;
};

struct Rect {
    int x = 0, y = 0, w = 1, h = 1;
};

// The largest 4:3 rectangle in an area of `w` x `h`, centred; never empty.
Rect fit_4_3(int w, int h);

// Pixel (x, y) of the target shows source pixel (x * in.width / target.width,
// y * in.height / target.height). The column layout is kept from one picture to the next
// while the two widths stay, since the window redoes every pixel at each refresh.
class Scaler {
public:
    void scale(const Indices& in, const palette_rows::Palette& palette, const Target& out);

private:
    void lay_out(int in_w, int out_w);
    void scale_row(const uint8_t* in, int in_w, uint32_t* out, int out_w, const palette_rows::Palette& palette) const;

    std::vector<int> run_start_;      // the first target column of each source column
    std::vector<int> column_source_;  // the source column of each target column
    int laid_in_w_ = 0, laid_out_w_ = 0;
};

// The screen the VGA shows now as DAC indices: a graphics mode's frame as it is, a text
// screen drawn through the font, again only when its cells, font, cursor or blink
// changed: new colours alone (volume colouring) go through the DAC like a frame's.
class Screen {
public:
    Indices now(bool blink_on);

private:
    std::vector<uint8_t> text_pixels_;
    int text_w_ = 0, text_h_ = 0;
    uint64_t text_drawn_ = 0;
};

}  // namespace scaler
