// Palette animation: colour cycling (which also moves the stars) and volume colouring,
// once per turn of the playback loop.
#pragma once
#include <cstdint>

// One turn: the stars step when the starfield is on, and main_palette rotates by one
// entry when colour cycling is on.
void cycle_colours();

// volume_palette = main_palette scaled by the levels of channels 1 to 4: red by channels
// 1 + 4, blue by 2 + 3, green by their mean. Writes volume_palette, not the DAC; the
// playback's apply_volume_colouring (playback/overlay.h) reads the levels and sends it.
void scale_volume_palette(const int16_t levels[4], int16_t divisor);
