// The glyphs are drawn in rom_font.txt; the build turns them into rom_font.inc.
#include "platform/hardware/rom_font.h"

namespace rom_font {

const uint8_t GLYPHS_8X8[2048] = {
#include "rom_font.inc"
};

}  // namespace rom_font
