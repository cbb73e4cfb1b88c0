// Rows of DAC indices into rows of window pixels through a 256-colour palette: the
// window's scaling spends nearly all its time here, one table lookup a pixel. Where the
// CPU can look 64 bytes up in a 128-byte table at once (AVX-512 VBMI) it does so for the
// palette's blue, green and red; elsewhere, and for what is left at a row's end, one pixel
// at a time. Both give the same pixels.
#pragma once

#include <array>
#include <cstdint>

namespace palette_rows {

struct Palette {
    std::array<uint32_t, 256> argb{};
    alignas(64) std::array<uint8_t, 256> blue{}, green{}, red{};
    bool one_alpha = true;   // every colour's alpha the same (the DAC's are opaque)
    explicit Palette(const std::array<uint32_t, 256>& colours);
};

// out[i] = colour of in[i], i < n.
void same(const uint8_t* in, int n, uint32_t* out, const Palette& p);
// out[2i] = out[2i+1] = colour of in[i], i < n.
void doubled(const uint8_t* in, int n, uint32_t* out, const Palette& p);
// out[i] = colour of in[2i], i < n.
void halved(const uint8_t* in, int n, uint32_t* out, const Palette& p);

// Whether this CPU takes the 64-at-a-time path, and the one-at-a-time path on its own
// (what the other is held to).
bool vectorised();
void same_plain(const uint8_t* in, int n, uint32_t* out, const Palette& p);
void doubled_plain(const uint8_t* in, int n, uint32_t* out, const Palette& p);
void halved_plain(const uint8_t* in, int n, uint32_t* out, const Palette& p);

}  // namespace palette_rows
