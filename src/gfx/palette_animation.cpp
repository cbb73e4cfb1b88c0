// Colour cycling and volume colouring. Neither redraws a pixel: the whole screen moves
// through the palette alone.
#include "gfx/palette_animation.h"

#include <cstring>

#include "control/play_settings.h"
#include "gfx/stars.h"
#include "gfx/video.h"

namespace {

uint8_t scaled(uint8_t component, int16_t factor, int16_t divisor) {
    int v = int16_t(component * factor) / divisor;  // the product is held in 16 bits
    return uint8_t(v < 0 ? 0 : v > 63 ? 63 : v);
}

}  // namespace

void cycle_colours() {
    const PlaySettings& s = play_settings;
    if (s.starfield != 0) update_stars(s.star_count);
    if (s.colour_cycling == 0) return;
    // Towards lower indices. The max edition keeps entry 0 out of the turn: it is the
    // colour between the dots of its plasma.
    constexpr int FIRST = edition::IS_MAX ? 1 : 0;
    uint8_t kept[3];
    std::memcpy(kept, main_palette.rgb[FIRST], 3);
    std::memmove(main_palette.rgb[FIRST], main_palette.rgb[FIRST + 1], 3 * (255 - FIRST));
    std::memcpy(main_palette.rgb[255], kept, 3);
    // With volume colouring on, the screen gets its scaled copy later in the same turn.
    if (s.volume_colouring <= 0) write_palette(&main_palette);
}

void scale_volume_palette(const int16_t levels[4], int16_t divisor) {
    if (divisor == 0) return;  // no scale: the last picture stays
    const int16_t red = int16_t(levels[0] + levels[3]);
    const int16_t blue = int16_t(levels[1] + levels[2]);
    const int16_t green = int16_t(int16_t(red + blue) / 2);
    for (int i = 0; i < 256; ++i) {
        volume_palette.rgb[i][0] = scaled(main_palette.rgb[i][0], red, divisor);
        volume_palette.rgb[i][1] = scaled(main_palette.rgb[i][1], green, divisor);
        volume_palette.rgb[i][2] = scaled(main_palette.rgb[i][2], blue, divisor);
    }
}
