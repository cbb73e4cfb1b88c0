/*
 * Turns rows of 8-bit palette indices into 32-bit pixels, at the same width, with each pixel
 * doubled, or from every second index. Where the build and the processor allow it, a vector
 * routine does whole blocks of 64 indices and returns how far it came, and the plain loop finishes
 * the row from there; otherwise the plain loop does it all. Both ways must give the same pixels.
 * The vector way fills in a single alpha, so it is taken only when all 256 colours share one.
 */
#include "platform/host/palette_rows.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Says only that the vector code is compiled in; HAS_VBMI decides whether it runs.
#define QVEL_PALETTE_VBMI 1
#include <immintrin.h>
#endif

namespace palette_rows {

// Splits the colours into one byte table per channel for the vector lookups: 0xFF102030 gives blue
// 0x30, green 0x20 and red 0x10. one_alpha drops to false at the first colour whose top byte
// differs from colour 0's.
Palette::Palette(const std::array<uint32_t, 256>& colours) : argb(colours) {
    for (size_t i = 0; i < 256; ++i) {
        blue[i] = uint8_t(colours[i]);
        green[i] = uint8_t(colours[i] >> 8);
        red[i] = uint8_t(colours[i] >> 16);
        one_alpha = one_alpha && colours[i] >> 24 == colours[0] >> 24;
    }
}

void same_plain(const uint8_t* in, int n, uint32_t* out, const Palette& p) {
    for (int x = 0; x < n; ++x) out[x] = p.argb[in[x]];
}

void doubled_plain(const uint8_t* in, int n, uint32_t* out, const Palette& p) {
    for (int x = 0; x < n; ++x, out += 2) out[0] = out[1] = p.argb[in[x]];
}

// `n` counts pixels written, not indices read. The loads take eight bytes at a time, so `in` must
// hold 2n bytes, the last skipped one included.
void halved_plain(const uint8_t* in, int n, uint32_t* out, const Palette& p) {
    int x = 0;
    // Four indices a load where the bytes come in order: the lookups, not the stores,
    // are what such a row costs.
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= n; x += 4, out += 4) {
            uint64_t v;
            std::memcpy(&v, in + 2 * x, 8);
            // On a little-endian machine the low byte of `v` is the first index, and a shift by 16
            // passes over its skipped neighbour: bytes 5, 9, 7, 3 give indices 5 and 7.
            for (int i = 0; i < 4; ++i, v >>= 16) out[i] = p.argb[v & 0xFF];
        }
    }
    for (; x < n; ++x) *out++ = p.argb[in[2 * x]];
}

#ifdef QVEL_PALETTE_VBMI
// GCC's own AVX-512 headers start some results undefined on purpose, and warn of it.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace {

// Compiles only the marked functions for these instructions, so the rest still runs on other
// x86-64 processors. Call them only after HAS_VBMI has been checked.
#define VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The unpacking below interleaves within 128-bit lanes: indices taken in this order come
// out as pixels in the row's order. Byte 16l + 4k + m of the taken vector is index
// 16k + 4l + m.
constexpr std::array<uint8_t, 64> taken_order() {
    // For l=1, k=2, m=3, byte 27 takes index 39. The unpacking carries lane 1, byte 11 to out[2],
    // pixel 7, which is 32 + 7 = 39 in the row.
    std::array<uint8_t, 64> t{};
    for (int l = 0; l < 4; ++l)
        for (int k = 0; k < 4; ++k)
            for (int m = 0; m < 4; ++m) t[size_t(16 * l + 4 * k + m)] = uint8_t(16 * k + 4 * l + m);
    return t;
}
constexpr std::array<uint8_t, 64> TAKE = taken_order();
// Entries run up to 126, so they choose from two 64-byte loads side by side: 2 * 39 = 78 is byte
// 14 of the second.
constexpr std::array<uint8_t, 64> TAKE_EVERY_SECOND = [] {
    std::array<uint8_t, 64> t{};
    for (size_t i = 0; i < 64; ++i) t[i] = uint8_t(2 * TAKE[i]);
    return t;
}();

struct Planes {
    __m512i table[3][4];   // blue, green, red: bytes 0-63, 64-127, 128-191, 192-255
    __m512i alpha;
};

VBMI Planes planes_of(const Palette& p) {
    Planes planes;
    const uint8_t* bytes[3] = {p.blue.data(), p.green.data(), p.red.data()};
    // This load faults on an address that is not a multiple of 64, so the three tables in Palette
    // must stay aligned to 64 bytes.
    for (int c = 0; c < 3; ++c)
        for (int q = 0; q < 4; ++q) planes.table[c][q] = _mm512_load_si512(bytes[c] + 64 * q);
    planes.alpha = _mm512_set1_epi8(char(p.argb[0] >> 24));
    return planes;
}

// 64 indices, taken in TAKE's order, into 64 pixels in the row's order.
VBMI inline void look_up(__m512i taken, const Planes& p, __m512i out[4]) {
    // The two-table permute looks at the low seven bits of an index only, so the top bit chooses
    // between its two results. Index 200 has the top bit set and 72 below it: byte 8 of the fourth
    // table, 192 + 8.
    const __mmask64 high = _mm512_movepi8_mask(taken);
    __m512i channel[3];
    for (int c = 0; c < 3; ++c) {
        __m512i low = _mm512_permutex2var_epi8(p.table[c][0], taken, p.table[c][1]);
        __m512i upper = _mm512_permutex2var_epi8(p.table[c][2], taken, p.table[c][3]);
        channel[c] = _mm512_mask_blend_epi8(high, low, upper);
    }
    // Bytes pair up as blue-green and red-alpha, then the pairs join as blue, green, red, alpha in
    // memory, which a little-endian machine reads as the same number as in argb.
    __m512i bg_low = _mm512_unpacklo_epi8(channel[0], channel[1]), bg_high = _mm512_unpackhi_epi8(channel[0], channel[1]);
    __m512i ra_low = _mm512_unpacklo_epi8(channel[2], p.alpha), ra_high = _mm512_unpackhi_epi8(channel[2], p.alpha);
    out[0] = _mm512_unpacklo_epi16(bg_low, ra_low);
    out[1] = _mm512_unpackhi_epi16(bg_low, ra_low);
    out[2] = _mm512_unpacklo_epi16(bg_high, ra_high);
    out[3] = _mm512_unpackhi_epi16(bg_high, ra_high);
}

// The same, stored from `out` on.
VBMI inline void store_looked_up(__m512i taken, const Planes& p, uint32_t* out) {
    __m512i pixels[4];
    look_up(taken, p, pixels);
    for (int i = 0; i < 4; ++i) _mm512_storeu_si512(out + 16 * i, pixels[i]);
}

// Returns the indices done, a multiple of 64: 200 gives 192 and leaves 8 to the plain loop, and
// below 64 it returns 0.
VBMI int same_vbmi(const uint8_t* in, int n, uint32_t* out, const Palette& palette) {
    const Planes p = planes_of(palette);
    const __m512i take = _mm512_loadu_si512(TAKE.data());
    int x = 0;
    for (; x + 64 <= n; x += 64) store_looked_up(_mm512_permutexvar_epi8(take, _mm512_loadu_si512(in + x)), p, out + x);
    return x;
}

VBMI int doubled_vbmi(const uint8_t* in, int n, uint32_t* out, const Palette& palette) {
    const Planes p = planes_of(palette);
    const __m512i take = _mm512_loadu_si512(TAKE.data());
    // _mm512_set_epi32 lists the highest element first, so this one repeats pixels 0 to 7 in
    // ascending order and `second` repeats 8 to 15.
    const __m512i first = _mm512_set_epi32(7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
    const __m512i second = _mm512_set_epi32(15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8);
    int x = 0;
    for (; x + 64 <= n; x += 64) {
        __m512i pixels[4];
        look_up(_mm512_permutexvar_epi8(take, _mm512_loadu_si512(in + x)), p, pixels);
        for (int i = 0; i < 4; ++i) {
            // Each 16 pixels become 32. With x = 64 and i = 1 the store starts at 128 + 32 = 160,
            // twice pixel 80.
            _mm512_storeu_si512(out + 2 * x + 32 * i, _mm512_permutexvar_epi32(first, pixels[i]));
            _mm512_storeu_si512(out + 2 * x + 32 * i + 16, _mm512_permutexvar_epi32(second, pixels[i]));
        }
    }
    return x;
}

VBMI int halved_vbmi(const uint8_t* in, int n, uint32_t* out, const Palette& palette) {
    const Planes p = planes_of(palette);
    const __m512i take = _mm512_loadu_si512(TAKE_EVERY_SECOND.data());
    int x = 0;
    for (; x + 64 <= n; x += 64) {
        // Each block spans 128 bytes of `in` for 64 pixels, so the input advances by 2x and the
        // output by x.
        __m512i taken = _mm512_permutex2var_epi8(_mm512_loadu_si512(in + 2 * x), take, _mm512_loadu_si512(in + 2 * x + 64));
        store_looked_up(taken, p, out + x);
    }
    return x;
}

// Worked out once, before main. The init call comes first because a static initialiser may run
// before the processor's features have been read.
const bool HAS_VBMI = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}();

}  // namespace
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool vectorised() { return HAS_VBMI; }

void same(const uint8_t* in, int n, uint32_t* out, const Palette& p) {
    int x = HAS_VBMI && p.one_alpha ? same_vbmi(in, n, out, p) : 0;
    same_plain(in + x, n - x, out + x, p);
}

void doubled(const uint8_t* in, int n, uint32_t* out, const Palette& p) {
    int x = HAS_VBMI && p.one_alpha ? doubled_vbmi(in, n, out, p) : 0;
    // The input has moved on by x indices but the output by 2x pixels; in halved it is the other
    // way round.
    doubled_plain(in + x, n - x, out + 2 * x, p);
}

void halved(const uint8_t* in, int n, uint32_t* out, const Palette& p) {
    int x = HAS_VBMI && p.one_alpha ? halved_vbmi(in, n, out, p) : 0;
    halved_plain(in + 2 * x, n - x, out + x, p);
}

#else

// Builds without the vector code use the plain loops for the whole row, with no condition on the
// alpha.
bool vectorised() { return false; }
void same(const uint8_t* in, int n, uint32_t* out, const Palette& p) { same_plain(in, n, out, p); }
void doubled(const uint8_t* in, int n, uint32_t* out, const Palette& p) { doubled_plain(in, n, out, p); }
void halved(const uint8_t* in, int n, uint32_t* out, const Palette& p) { halved_plain(in, n, out, p); }

#endif

}  // namespace palette_rows
