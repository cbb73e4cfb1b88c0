// The starfield. Positions are in sixteenths of a pixel, 16-bit; a star is born on the
// centre's far side of a 4-pixel square, so its speed is 2 to 3 pixels per step.
#include "gfx/stars.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "control/play_settings.h"
#include "gfx/video.h"
#include "platform/machine/clock.h"

int16_t star_y[STAR_SLOTS];
int16_t star_x[STAR_SLOTS];
int16_t star_fy[STAR_SLOTS];
int16_t star_fx[STAR_SLOTS];
int16_t star_vy[STAR_SLOTS];
int16_t star_vx[STAR_SLOTS];
uint8_t star_under[STAR_SLOTS];

static_assert(STAR_SLOTS > edition::STAR_CAP);

namespace {

int16_t offset_x(int i) { return int16_t(star_fx[i] - 8 * max_x); }
int16_t offset_y(int i) { return int16_t(star_fy[i] - 8 * max_y); }

void set_pixel_position(int i) {
    star_x[i] = int16_t(star_fx[i] >> 4);
    star_y[i] = int16_t(star_fy[i] >> 4);
}

bool near_centre(int i) { return std::abs(offset_x(i)) < 64 && std::abs(offset_y(i)) < 64; }

// Away from the centre: the larger component of the velocity is 32..47 sixteenths.
void set_velocity(int i) {
    int16_t dx = offset_x(i), dy = offset_y(i);
    int16_t m = int16_t(std::max(std::abs(dx), std::abs(dy)) / 32);
    star_vx[i] = int16_t(dx / m);
    star_vy[i] = int16_t(dy / m);
}

}  // namespace

int16_t stars_in_table(int16_t count) {
    if (count < 0) return 0;
    return count > edition::STAR_CAP ? edition::STAR_CAP : count;
}

void init_stars() {
    for (int i = 0; i < STAR_SLOTS; ++i) {
        do {
            int32_t r = rt_rand() & 0x3FF;
            star_fx[i] = int16_t(r * (edition::IS_MAX ? 10 : 5));
            int32_t r2 = rt_rand();
            star_fy[i] = int16_t(r2 * (edition::IS_MAX ? 7664 : 3200) / 32768);
            set_pixel_position(i);
        } while (near_centre(i));
        set_velocity(i);
    }
}

void respawn_star(int16_t slot) {
    if (slot < 0 || slot >= STAR_SLOTS) return;
    const int i = slot;
    const int16_t count = stars_in_table(play_settings.star_count);
    do {
        if constexpr (edition::IS_MAX) {
            star_fx[i] = int16_t((rt_rand() & 0x1FF) * 5 + 6 * max_x);
            star_fy[i] = int16_t((rt_rand() & 0xFF) * 7 + 6 * max_y);
        } else {
            star_fx[i] = int16_t((rt_rand() & 0xFF) * 5 + 6 * max_x);
            star_fy[i] = int16_t((rt_rand() & 0x3FF) + 1088);
        }
        set_pixel_position(i);
        star_under[i] = uint8_t(get_pixel(star_x[i], star_y[i]));
        // Another star may already be drawn on this pixel: its background is the true one.
        for (int k = 0; k < count; ++k)
            if (star_x[k] == star_x[i] && star_y[k] == star_y[i]) star_under[i] = star_under[k];
    } while (near_centre(i));
    set_velocity(i);
}

namespace {

// Stars seldom meet, and the search for the star a landing star meets is over all of
// them: n² a turn. A count of stars per bucket of pixels rules out most landings
// at once; the search runs only where a bucket holds a star.
constexpr int BUCKET_BITS = 6;
constexpr int BUCKET_MASK = (1 << BUCKET_BITS) - 1;
uint16_t stars_in_bucket[1 << (2 * BUCKET_BITS)];

int bucket_of(int16_t x, int16_t y) {
    return (uint16_t(x) & BUCKET_MASK) | (uint16_t(y) & BUCKET_MASK) << BUCKET_BITS;
}

void move_in_buckets(int from, int i) {
    --stars_in_bucket[from];
    ++stars_in_bucket[bucket_of(star_x[i], star_y[i])];
}

}  // namespace

void update_stars(int16_t count) {
    const int16_t n = stars_in_table(count);
    std::fill(std::begin(stars_in_bucket), std::end(stars_in_bucket), uint16_t(0));
    for (int j = 0; j < n; ++j) ++stars_in_bucket[bucket_of(star_x[j], star_y[j])];
    for (int i = 0; i < n; ++i) {
        star_fx[i] = int16_t(star_fx[i] + star_vx[i]);
        star_fy[i] = int16_t(star_fy[i] + star_vy[i]);
        const int16_t nx = int16_t(star_fx[i] >> 4), ny = int16_t(star_fy[i] >> 4);
        const int was = bucket_of(star_x[i], star_y[i]);
        put_pixel(star_x[i], star_y[i], star_under[i]);
        // The outermost rows and columns count as outside.
        if (nx > 0 && nx < max_x && ny > 0 && ny < max_y) {
            star_under[i] = uint8_t(get_pixel(nx, ny));
            // Slots before i hold their new pixels, the others their old: a star landing on
            // another takes that one's background, not its colour.
            if (stars_in_bucket[bucket_of(nx, ny)] != 0)
                for (int j = 0; j < n; ++j)
                    if (star_x[j] == nx && star_y[j] == ny) star_under[i] = star_under[j];
            put_pixel(nx, ny, int16_t(255 - star_under[i]));
            star_x[i] = nx;
            star_y[i] = ny;
        } else {
            respawn_star(int16_t(i));
        }
        move_in_buckets(was, i);
    }
}

void star_backgrounds(int16_t flag) {
    for (int i = 0; i < STAR_SLOTS; ++i) {
        if (flag == 1) star_under[i] = uint8_t(get_pixel(star_x[i], star_y[i]));
        else put_pixel(star_x[i], star_y[i], star_under[i]);
    }
}
