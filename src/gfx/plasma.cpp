// The plasma fractal. All arithmetic is the 16-bit arithmetic of the DOS program: the
// products wrap where it wrapped (a large noise factor at the first step turns the noise
// round), and only the scaling of the random draw has a 32-bit product.
#include "gfx/plasma.h"

#include "control/config_file.h"
#include "control/play_settings.h"
#include "gfx/video.h"
#include "platform/machine/clock.h"

namespace {

constexpr int16_t W = edition::FRAME_WIDTH;
constexpr int16_t H = edition::FRAME_HEIGHT;
constexpr int16_t FIRST_STEP = edition::THIS.plasma_first_step;
constexpr int16_t LAST_STEP_ABOVE = edition::THIS.plasma_last_step_above;
constexpr int16_t LOWER_CLAMP = edition::THIS.plasma_lower_clamp;

int16_t seed_value() {
    int32_t r = rt_rand();
    if constexpr (edition::IS_MAX) return int16_t(1 + 255 * r / 32768);
    return int16_t(r * 256 / 32768);
}

void set_entry(int i, int red, int green, int blue) {
    main_palette.rgb[i][0] = uint8_t(red);
    main_palette.rgb[i][1] = uint8_t(green);
    main_palette.rgb[i][2] = uint8_t(blue);
}

// Black, blue, green, yellow, magenta, red, black.
void build_rainbow() {
    for (int i = 0; i < 256; ++i) {
        if (i < 32) set_entry(i, 0, 0, 2 * i);
        else if (i < 96) set_entry(i, 0, i - 32, 95 - i);
        else if (i < 128) set_entry(i, 2 * (i - 96), 63, 0);
        else if (i < 192) set_entry(i, 63, 191 - i, i - 128);
        else if (i < 224) set_entry(i, 63, 0, 2 * (223 - i));
        else set_entry(i, 2 * (255 - i), 0, 0);
    }
}

void level(int16_t s) {
    const int16_t h = int16_t(s / 2);
    for (int16_t y = 0; y < H; y = int16_t(y + s))  // horizontal midpoints
        for (int16_t x = h; x < W; x = int16_t(x + s))
            put_pixel(x, y, plasma_displace(s, get_pixel(int16_t(x - h), y), get_pixel(int16_t(x + h), y)));
    for (int16_t x = 0; x < W; x = int16_t(x + s))  // vertical midpoints
        for (int16_t y = h; y < H; y = int16_t(y + s))
            put_pixel(x, y, plasma_displace(s, get_pixel(x, int16_t(y + h)), get_pixel(x, int16_t(y - h))));
    for (int16_t x = h; x < W; x = int16_t(x + s))  // centres: the mean of four, no noise
        for (int16_t y = h; y < H; y = int16_t(y + s)) {
            int16_t sum = int16_t(get_pixel(int16_t(x - h), y) + get_pixel(int16_t(x + h), y) +
                                  get_pixel(x, int16_t(y - h)) + get_pixel(x, int16_t(y + h)));
            put_pixel(x, y, int16_t(sum / 4));
        }
}

// The max edition computes only the 4-pixel lattice, each point standing for a 2x2 group of
// dots two pixels apart; odd rows and columns keep the 0 of the mode change.
void last_pass() {
    if constexpr (edition::IS_MAX) {
        for (int16_t y = 0; y < H; y = int16_t(y + 4))
            for (int16_t x = 0; x < W; x = int16_t(x + 4)) {
                int16_t c = get_pixel(x, y);
                put_pixel(int16_t(x + 2), y, c);
                put_pixel(x, int16_t(y + 2), c);
                put_pixel(int16_t(x + 2), int16_t(y + 2), c);
            }
    } else {
        for (int16_t y = 0; y < H; ++y) put_pixel(W - 1, y, 0);
    }
}

}  // namespace

int16_t plasma_noise(int16_t s, int16_t r) {
    const PlaySettings& p = play_settings;
    int16_t t = int16_t(s * p.noise_factor + 1);
    int16_t q = int16_t(int32_t(t) * int32_t(r) / 32768);
    int16_t u = int16_t(q - int16_t(s * p.noise_half));
    return int16_t(u / 4);
}

int16_t plasma_displace_by(int16_t s, int16_t a, int16_t b, int16_t r) {
    int16_t v = int16_t(int16_t(a + b + plasma_noise(s, r)) >> 1);
    if (v < LOWER_CLAMP) v = LOWER_CLAMP;
    if (v > 255) v = 255;
    return v;
}

int16_t plasma_displace(int16_t s, int16_t a, int16_t b) { return plasma_displace_by(s, a, b, int16_t(rt_rand())); }

void draw_plasma() {
    if constexpr (edition::IS_MAX) {
        // In mode 13h the max edition keeps the BIOS palette and draws nothing.
        if (graphics_mode == MODE_13H) {
            read_palette(&main_palette);
            return;
        }
    }
    constexpr int16_t S = FIRST_STEP;
    const int16_t seeds[6][2] = {{0, 0}, {S, 0}, {2 * S, 0}, {0, S}, {S, S}, {2 * S, S}};
    for (const auto& point : seeds) put_pixel(point[0], point[1], seed_value());
    build_rainbow();
    write_palette(&main_palette);
    for (int16_t s = S; s > LAST_STEP_ABOVE; s = int16_t(s / 2)) level(s);
    last_pass();
}
