// The recording's canvas: one frame size for a whole run, whatever the mode. Each
// picture is shown as the monitor showed it, 4:3, with sharp pixels and black bars
// around (canvas.cpp says where it lands), and turned into the encoder's pixels.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace canvas {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// Where a picture of src_w x src_h pixels lands on a canvas_w x canvas_h canvas.
Rect fit(int src_w, int src_h, int canvas_w, int canvas_h);

// For each of the canvas's `size` columns (or rows), the source column it shows, or -1
// in the bars, for a picture `src` pixels wide placed at `at` with `length` pixels.
std::vector<int> source_map(int src, int at, int length, int size);

// The colours of the 256 palette entries in the encoders' terms: BT.601 studio-range
// Y, Cb, Cr, and 0xFFRRGGBB.
struct Palette {
    std::array<uint8_t, 256> y{}, u{}, v{};
    std::array<uint32_t, 256> argb{};
    explicit Palette(const std::array<uint32_t, 256>& colours);
};

// The picture (DAC indices, src_w a row) onto the canvas, through the maps of fit.
class Painter {
public:
    Painter(int canvas_w, int canvas_h) : w_(canvas_w), h_(canvas_h) {}
    // A new picture size: the maps again.
    void layout(int src_w, int src_h);
    // 4:2:0 planes: Y at the canvas's size, Cb and Cr at half of it each way (each the
    // mean of its four pixels).
    void yuv420(const uint8_t* src, const Palette& p, uint8_t* const planes[], const int pitches[]) const;
    // Y, Cb and Cr each at the canvas's size.
    void yuv444(const uint8_t* src, const Palette& p, uint8_t* const planes[], const int pitches[]) const;
    // 0xFFRRGGBB pixels (the lossless path).
    void rgb32(const uint8_t* src, const Palette& p, uint8_t* out, int pitch) const;
    int src_w() const { return src_w_; }
    int src_h() const { return src_h_; }

private:
    int w_, h_;
    int src_w_ = 0, src_h_ = 0;
    std::vector<int> columns_, rows_;
};

}  // namespace canvas
