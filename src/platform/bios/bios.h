// The video BIOS (int 10h) and the memory the program reaches by segment.
//
// int 10h: modes, cursor, characters and teletype; graphics pixels; the DAC; fonts; the
// VESA mode set and bank window. Each group's functions are listed at the top of its
// file (int10_modes.cpp, int10_pixels.cpp, int10_dac.cpp, int10_fonts.cpp, int10_vesa.cpp).
#pragma once
#include <cstdint>

#include "platform/machine/regs.h"

void bios_int10(Regs& r);

// A far pointer into the emulated PC's memory. The 64 KB video window at A000h is backed
// (through the current bank in the banked 640x480 modes); other segments are not memory
// the program may touch and read as FFh.
struct FarPtr {
    uint16_t segment = 0, offset = 0;
    uint8_t& operator[](uint32_t index) const;
};

inline constexpr FarPtr MK_FP(uint16_t segment, uint16_t offset) { return FarPtr{segment, offset}; }
