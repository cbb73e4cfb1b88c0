// The file format of Q-VEL.OVL, shared by the loader and the tool that writes the file.
//
//   offset 0   7 little-endian words, plain: entries 0..5, then the parameter block,
//              each an offset into the image
//   offset 14  the image, scrambled word by word
//
// Word i of N whole words (an odd last byte is stored as it is) has the counter
// c = N - i, so the first word goes with N and the last with 1. Loading rotates the
// stored word right by ROTATE_BITS, then XORs it with c and with MASK; writing does the
// exact inverse. Edition-free, and nothing but the standard library.
#pragma once
#include <bit>
#include <cstdint>

namespace overlay_format {

inline constexpr int HEADER_WORDS = 7;   // entries 0..5 and the parameter block
inline constexpr int HEADER_BYTES = HEADER_WORDS * 2;
inline constexpr int PARAMS_ENTRY = 6;

inline constexpr int ROTATE_BITS = 5;
inline constexpr uint16_t MASK = 0x4B1D;

constexpr uint16_t unscramble_word(uint16_t stored, uint16_t counter) {
    return uint16_t(std::rotr(stored, ROTATE_BITS) ^ counter ^ MASK);
}

constexpr uint16_t scramble_word(uint16_t plain, uint16_t counter) {
    return std::rotl(uint16_t(plain ^ MASK ^ counter), ROTATE_BITS);
}

static_assert(unscramble_word(scramble_word(0x1234, 7), 7) == 0x1234);
static_assert(unscramble_word(0, 1) == (1 ^ MASK));

}  // namespace overlay_format
