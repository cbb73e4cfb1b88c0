// Video and palette primitives over the video BIOS and the A000h window.
#include "gfx/video.h"

#include "control/start_values.h"

#include "control/config_file.h"

const int16_t max_x = edition::FRAME_WIDTH - 1;
const int16_t max_y = edition::FRAME_HEIGHT - 1;
FarPtr frame_base;
Palette main_palette;
Palette volume_palette;

void get_video_mode() {
    Regs r;
    r.ax = 0x0F00;
    bios_int10(r);
    start_video_mode = r.al();
}

// Numbers above 255 are VESA modes: the BIOS's mode-set function takes only AL, so they
// go through function 4F02h, which takes the whole number.
void set_video_mode(uint16_t mode) {
    frame_base = MK_FP(0xA000, 0);
    Regs r;
    if (mode <= 0xFF) {
        r.ax = mode;
    } else {
        r.ax = 0x4F02;
        r.bx = mode;
    }
    bios_int10(r);
}

void read_palette(Palette* palette) {
    Regs r;
    r.ax = 0x1017;
    r.bx = 0;
    r.cx = 256;
    r.buffer = palette->rgb;
    bios_int10(r);
}

void write_palette(const Palette* palette) {
    Regs r;
    r.ax = 0x1012;
    r.bx = 0;
    r.cx = 256;
    r.buffer = const_cast<uint8_t*>(&palette->rgb[0][0]);
    bios_int10(r);
}

void bios_write_pixel(int16_t x, int16_t y, int16_t colour) {
    Regs r;
    r.ax = uint16_t(0x0C00 | (colour & 0xFF));
    r.bx = 0;  // display page 0
    r.cx = uint16_t(x);
    r.dx = uint16_t(y);
    bios_int10(r);
}

void put_pixel(int16_t x, int16_t y, int16_t colour) {
    if (x < 0 || y < 0 || x > max_x || y > max_y) return;
    if constexpr (edition::IS_MAX) {
        bios_write_pixel(x, y, colour);
    } else {
        frame_base[uint32_t(y) * 320 + uint32_t(x)] = uint8_t(colour);
    }
}

int16_t get_pixel(int16_t x, int16_t y) {
    if (x < 0 || y < 0 || x > max_x || y > max_y) return 0;
    if constexpr (edition::IS_MAX) {
        Regs r;
        r.ax = 0x0D00;
        r.bx = 0;
        r.cx = uint16_t(x);
        r.dx = uint16_t(y);
        bios_int10(r);
        return r.al();
    } else {
        return frame_base[uint32_t(y) * 320 + uint32_t(x)];
    }
}

void clear_frame() {
    for (uint32_t i = 0; i < FRAME_BYTES_13H; ++i) frame_base[i] = 0;
}

// Only a run that read no video-mode line (direct play) falls back: a file's 00 is mode 0.
uint16_t graphics_video_mode() {
    if constexpr (edition::IS_MAX) return (graphics_mode != 0 || graphics_mode_read) ? graphics_mode : DEFAULT_GRAPHICS_MODE;
    return MODE_13H;
}
