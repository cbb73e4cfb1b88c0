// The plasma fractal: midpoint displacement on the frame itself, shown through a rainbow.
// The frame is the height map: every value is written with put_pixel and read back with
// get_pixel, so points beyond the right and bottom edges count as height 0.
#pragma once
#include <cstdint>

// Builds the rainbow palette and draws a new field over the whole frame.
void draw_plasma();

// A new colour between neighbours a and b at step s, with one draw of the random generator.
int16_t plasma_displace(int16_t s, int16_t a, int16_t b);

// The same with the draw r given: plasma_displace is this with rt_rand().
int16_t plasma_displace_by(int16_t s, int16_t a, int16_t b, int16_t r);
// The random term alone (before halving): about -s*noise/8 .. s*noise/8, in 16-bit wraps.
int16_t plasma_noise(int16_t s, int16_t r);
