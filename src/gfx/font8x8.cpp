// The glyphs are drawn in font8x8.txt; the build turns them into font8x8.inc. The table
// is passed unchanged to the BIOS user-font service, so its layout is the VGA's.
#include "gfx/font8x8.h"

const uint8_t font8x8[2048] = {
#include "font8x8.inc"
};
