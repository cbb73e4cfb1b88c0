// The video BIOS (int 10h) and the memory the program reaches by segment.
//
// int 10h functions served (AH):
//   00h set video mode (AL)      0Ch write graphics pixel (AL colour, CX x, DX y; selects the bank)
//   02h set cursor position      0Dh read graphics pixel -> AL
//   03h get cursor position      0Eh teletype output (AL)
//   01h set cursor shape         0Fh get video mode -> AL mode, AH columns, BH page
//   1012h set DAC block (BX first, CX count, buffer = r,g,b bytes)
//   1017h read DAC block (BX first, CX count, buffer)
//   1110h/1100h load user font (BH bytes per glyph, CX count, DX first, buffer)
//   1112h load the ROM 8x8 font (50-row text)  1114h load the ROM 8x16 font
// A mode number whose high byte is not 0 is passed whole (AX = the number); the platform
// treats AX = 4Fxxh-free numbers by their low byte as function 00h would not: see vga.cpp.
#pragma once
#include <cstdint>

#include "platform/regs.h"

void bios_int10(Regs& r);

// A far pointer into the emulated PC's memory. The 64 KB video window at A000h is backed
// (through the current bank in the banked 640x480 modes); other segments are not memory
// the program may touch and read as FFh.
struct FarPtr {
    uint16_t segment = 0, offset = 0;
    explicit operator bool() const { return segment != 0 || offset != 0; }
    uint8_t& operator[](uint32_t index) const;
};

inline constexpr FarPtr MK_FP(uint16_t segment, uint16_t offset) { return FarPtr{segment, offset}; }
