// Video modes, palettes and pixels: the lowest graphics layer under every effect.
// The max edition draws on 640x480 through the video BIOS in the configured mode; the
// standard edition on the 320x200 frame of mode 13h, byte by byte.
#pragma once
#include <cstdint>

#include "edition.h"
#include "platform/bios/bios.h"

struct Palette {
    uint8_t rgb[256][3];  // 6-bit red, green, blue; moved to and from the DAC as one block
};
static_assert(sizeof(Palette) == 768);

extern const int16_t max_x;   // 639 or 319
extern const int16_t max_y;   // 479 or 199
extern FarPtr frame_base;     // A000:0000 from the first mode change on
extern Palette main_palette;
extern Palette volume_palette;

inline constexpr int FRAME_BYTES_13H = 64000;
inline constexpr uint16_t MODE_13H = 0x13;
// The max edition in direct play has read no video-mode line: it draws in this mode.
inline constexpr uint16_t DEFAULT_GRAPHICS_MODE = 0x101;

void get_video_mode();
void set_video_mode(uint16_t mode);
void read_palette(Palette* palette);
void write_palette(const Palette* palette);
void put_pixel(int16_t x, int16_t y, int16_t colour);
void bios_write_pixel(int16_t x, int16_t y, int16_t colour);  // int 10h 0Ch, unchecked
int16_t get_pixel(int16_t x, int16_t y);
void clear_frame();  // standard edition

// The mode every graphics drawing of this edition uses.
uint16_t graphics_video_mode();
