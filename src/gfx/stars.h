// The starfield: single-pixel stars flying out of the middle, each drawn in the
// complement of the colour beneath it. The table is fixed, one slot more than the keys
// allow stars.
#pragma once
#include <cstdint>

#include "edition.h"

inline constexpr int STAR_SLOTS = edition::STAR_SLOTS;

// Parallel arrays, one entry per slot. Positions in sixteenths of a pixel; star_x and
// star_y are the pixel last drawn (or whose colour star_under holds).
extern int16_t star_y[STAR_SLOTS];
extern int16_t star_x[STAR_SLOTS];
extern int16_t star_fy[STAR_SLOTS];
extern int16_t star_fx[STAR_SLOTS];
extern int16_t star_vy[STAR_SLOTS];
extern int16_t star_vx[STAR_SLOTS];
extern uint8_t star_under[STAR_SLOTS];

// A star count as the table can hold it: 0 for negative counts, at most STAR_CAP. The
// option string may ask for any number; this is how every user of the count sees it.
int16_t stars_in_table(int16_t count);

void init_stars();                  // every slot away from the centre; draws and reads nothing
void respawn_star(int16_t slot);    // near the centre again; draws nothing
void update_stars(int16_t count);   // one step of the first `count` slots
void star_backgrounds(int16_t flag);  // 1: save the pixels under all slots; else put them back
