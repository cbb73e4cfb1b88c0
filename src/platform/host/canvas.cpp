// The recording's canvas. A picture keeps the monitor's 4:3 shape: 320x200 and the
// 640x400 of a text screen have pixels 1.2 times as tall as wide, 640x480 square ones.
// Where a whole multiple of that shape (5x6 canvas pixels for each of 320x200's, 1x1
// for 640x480's) fills at least four fifths of the largest 4:3 picture the canvas holds,
// every source pixel becomes the same block; otherwise the 4:3 picture is filled by
// nearest neighbour, as the window does. Black bars fill the rest.
#include "platform/host/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace canvas {

Rect fit(int src_w, int src_h, int canvas_w, int canvas_h) {
    if (src_w <= 0 || src_h <= 0 || canvas_w <= 0 || canvas_h <= 0) return {};
    // Canvas pixels per source pixel, across and down, for a 4:3 picture: q and p.
    int p = 3 * src_w, q = 4 * src_h;
    int g = std::gcd(p, q);
    p /= g;
    q /= g;
    int w43 = canvas_w, h43 = canvas_w * 3 / 4;
    if (h43 > canvas_h) {
        h43 = canvas_h;
        w43 = canvas_h * 4 / 3;
    }
    int n = std::min(canvas_w / (q * src_w), canvas_h / (p * src_h));
    int w = w43, h = h43;
    if (n >= 1 && 5 * n * p * src_h >= 4 * h43) {
        w = n * q * src_w;
        h = n * p * src_h;
    }
    // Even offsets keep each 2x2 block of the chroma planes inside one side of an edge.
    return Rect{((canvas_w - w) / 2) & ~1, ((canvas_h - h) / 2) & ~1, w, h};
}

std::vector<int> source_map(int src, int at, int length, int size) {
    std::vector<int> map(size_t(std::max(size, 0)), -1);
    for (int i = std::max(at, 0); i < std::min(at + length, size); ++i)
        map[size_t(i)] = int(int64_t(i - at) * src / length);
    return map;
}

Palette::Palette(const std::array<uint32_t, 256>& colours) : argb(colours) {
    for (size_t i = 0; i < 256; ++i) {
        double r = (colours[i] >> 16) & 0xFF, g = (colours[i] >> 8) & 0xFF, b = colours[i] & 0xFF;
        y[i] = uint8_t(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
        u[i] = uint8_t(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
        v[i] = uint8_t(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
    }
}

void Painter::layout(int src_w, int src_h) {
    Rect r = fit(src_w, src_h, w_, h_);
    columns_ = source_map(src_w, r.x, r.w, w_);
    rows_ = source_map(src_h, r.y, r.h, h_);
    src_w_ = src_w;
    src_h_ = src_h;
}

namespace {

// One canvas row of `table` entries of the source row; `bar` in the bars.
template <typename T>
void paint_row(const uint8_t* row, const std::vector<int>& columns, const std::array<T, 256>& table, T bar, T* out) {
    for (size_t x = 0; x < columns.size(); ++x) out[x] = columns[x] < 0 ? bar : table[row[columns[x]]];
}

// A plane at the canvas's size: rows that show the same source row are copies.
template <typename T>
void paint_plane(const uint8_t* src, int src_w, const std::vector<int>& columns, const std::vector<int>& rows,
                 const std::array<T, 256>& table, T bar, uint8_t* out, int pitch) {
    int previous = -2;
    for (size_t y = 0; y < rows.size(); ++y) {
        T* line = reinterpret_cast<T*>(out + y * size_t(pitch));
        int r = rows[y];
        if (r == previous && y > 0)
            std::memcpy(line, out + (y - 1) * size_t(pitch), columns.size() * sizeof(T));
        else if (r < 0)
            std::fill_n(line, columns.size(), bar);
        else
            paint_row(src + size_t(r) * size_t(src_w), columns, table, bar, line);
        previous = r;
    }
}

// One chroma row: each sample the mean of the 2x2 canvas pixels it covers.
void chroma_row(const uint8_t* src, int src_w, int r0, int r1, const std::vector<int>& columns,
                const std::array<uint8_t, 256>& table, uint8_t* out) {
    auto at = [&](int r, int c) -> int { return r < 0 || c < 0 ? 128 : table[src[size_t(r) * size_t(src_w) + size_t(c)]]; };
    for (size_t x = 0; 2 * x + 1 < columns.size(); ++x) {
        int c0 = columns[2 * x], c1 = columns[2 * x + 1];
        out[x] = uint8_t((at(r0, c0) + at(r0, c1) + at(r1, c0) + at(r1, c1) + 2) / 4);
    }
}

}  // namespace

void Painter::yuv420(const uint8_t* src, const Palette& p, uint8_t* const planes[], const int pitches[]) const {
    paint_plane<uint8_t>(src, src_w_, columns_, rows_, p.y, 16, planes[0], pitches[0]);
    for (int plane = 1; plane < 3; ++plane) {
        const auto& table = plane == 1 ? p.u : p.v;
        int last0 = -2, last1 = -2;
        for (size_t y = 0; 2 * y + 1 < rows_.size(); ++y) {
            uint8_t* line = planes[plane] + y * size_t(pitches[plane]);
            int r0 = rows_[2 * y], r1 = rows_[2 * y + 1];
            if (y > 0 && r0 == last0 && r1 == last1)
                std::memcpy(line, line - pitches[plane], columns_.size() / 2);
            else
                chroma_row(src, src_w_, r0, r1, columns_, table, line);
            last0 = r0;
            last1 = r1;
        }
    }
}

void Painter::yuv444(const uint8_t* src, const Palette& p, uint8_t* const planes[], const int pitches[]) const {
    paint_plane<uint8_t>(src, src_w_, columns_, rows_, p.y, 16, planes[0], pitches[0]);
    paint_plane<uint8_t>(src, src_w_, columns_, rows_, p.u, 128, planes[1], pitches[1]);
    paint_plane<uint8_t>(src, src_w_, columns_, rows_, p.v, 128, planes[2], pitches[2]);
}

void Painter::rgb32(const uint8_t* src, const Palette& p, uint8_t* out, int pitch) const {
    paint_plane<uint32_t>(src, src_w_, columns_, rows_, p.argb, 0xFF000000u, out, pitch);
}

}  // namespace canvas
