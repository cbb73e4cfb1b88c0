// BMP files written byte by byte for tests: the 14-byte file header ("BM", size, the
// pixel-data offset) and the 40-byte info header (width, height, planes, bits per pixel),
// all little-endian; what follows is the caller's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bmp_fixture {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Bytes of the colour table a depth of 1, 4 or 8 bits has.
inline uint32_t table_bytes(uint16_t bits) { return bits == 8 ? 1024 : bits == 4 ? 64 : 8; }

// The two headers; the size field is left 0, as the renderer never reads it.
inline Bytes header(uint32_t width, uint32_t height, uint16_t bits, uint32_t pixel_offset) {
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 10, pixel_offset);
    put32(b, 14, 40);
    put32(b, 18, width);
    put32(b, 22, height);
    put16(b, 26, 1);
    put16(b, 28, bits);
    return b;
}

}  // namespace bmp_fixture
