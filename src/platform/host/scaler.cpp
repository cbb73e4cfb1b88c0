#include "platform/host/scaler.h"

#include <algorithm>
#include <cstddef>

#include "platform/hardware/vga.h"

namespace scaler {

Rect fit_4_3(int w, int h) {
    int fit_w = w, fit_h = w * 3 / 4;
    if (fit_h > h) {
        fit_h = h;
        fit_w = h * 4 / 3;
    }
    return Rect{(w - fit_w) / 2, (h - fit_h) / 2, std::max(fit_w, 1), std::max(fit_h, 1)};
}

void Scaler::lay_out(int in_w, int out_w) {
    // Target column x shows source column x * in_w / out_w: source column s starts at
    // the first x with x * in_w >= s * out_w.
    run_start_.resize(size_t(in_w) + 1);
    for (int s = 0; s <= in_w; ++s) run_start_[size_t(s)] = int((int64_t(s) * out_w + in_w - 1) / in_w);
    column_source_.resize(size_t(out_w));
    for (int x = 0; x < out_w; ++x) column_source_[size_t(x)] = int(int64_t(x) * in_w / out_w);
    laid_in_w_ = in_w;
    laid_out_w_ = out_w;
}

// One source row of `in_w` DAC indices into one target row of `out_w` pixels. The widths
// the window meets (320 or 640 source columns into 320 times the scale) have straight
// paths: the same width, k times it, half of it and 1.5 times it. Any other width wider
// than twice the source is runs of two lengths (`run_start_`); the rest read each
// column's source through a table (`column_source_`). The three of scales 1 and 2 (the
// same width, twice it, half of it) look up 64 pixels at a time where the CPU can.
void Scaler::scale_row(const uint8_t* in, int in_w, uint32_t* out, int out_w,
                       const palette_rows::Palette& palette) const {
    const uint32_t* colours = palette.argb.data();
    int x = 0;
    if (out_w == in_w) {
        palette_rows::same(in, in_w, out, palette);
    } else if (out_w == 2 * in_w) {
        palette_rows::doubled(in, in_w, out, palette);
    } else if (out_w == 3 * in_w) {
        for (; x < in_w; ++x, out += 3) out[0] = out[1] = out[2] = colours[in[x]];
    } else if (out_w == 4 * in_w) {
        for (; x < in_w; ++x, out += 4) out[0] = out[1] = out[2] = out[3] = colours[in[x]];
    } else if (2 * out_w == in_w) {
        palette_rows::halved(in, out_w, out, palette);
    } else if (2 * out_w == 3 * in_w) {
        // Target columns 3j, 3j+1 show source column 2j, and 3j+2 shows 2j+1.
        for (; x + 2 <= in_w; x += 2, out += 3) {
            out[0] = out[1] = colours[in[x]];
            out[2] = colours[in[x + 1]];
        }
    } else if (out_w < 2 * in_w) {
        const int* xs = column_source_.data();
        for (; x < out_w; ++x) out[x] = colours[in[xs[x]]];
    } else if (out_w % in_w == 0) {
        const int k = out_w / in_w;
        for (; x < in_w; ++x, out += k) std::fill_n(out, k, colours[in[x]]);
    } else {
        const int* starts = run_start_.data();
        for (; x < in_w; ++x) std::fill(out + starts[x], out + starts[x + 1], colours[in[x]]);
    }
}

// Every refresh redoes the whole picture, since colour cycling changes the DAC each
// refresh; a target row showing the same source row as the one above is copied.
void Scaler::scale(const Indices& in, const palette_rows::Palette& palette, const Target& out) {
    if (!in.data || in.width <= 0 || in.height <= 0 || !out.pixels || out.width <= 0 || out.height <= 0) return;
    if (in.width != laid_in_w_ || out.width != laid_out_w_) lay_out(in.width, out.width);
    auto* base = reinterpret_cast<uint8_t*>(out.pixels);
    int previous = -1;
    const uint32_t* previous_row = nullptr;
    for (int y = 0; y < out.height; ++y) {
        int row = int(int64_t(y) * in.height / out.height);
        auto* target = reinterpret_cast<uint32_t*>(base + ptrdiff_t(y) * out.pitch);
        if (row == previous) std::copy_n(previous_row, out.width, target);
        else scale_row(in.data + size_t(row) * size_t(in.width), in.width, target, out.width, palette);
        previous = row;
        previous_row = target;
    }
}

Indices Screen::now(bool blink_on) {
    vga::Geometry g = vga::geometry();
    if (g.kind != vga::Kind::text) return Indices{vga::frame().data(), g.width, g.height};
    if (text_drawn_ != vga::text_version() || text_pixels_.empty()) {
        vga::render_indices(text_pixels_, text_w_, text_h_, blink_on);
        text_drawn_ = vga::text_version();
    }
    return Indices{text_pixels_.data(), text_w_, text_h_};
}

}  // namespace scaler
