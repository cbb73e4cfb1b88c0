// The clock and the C library's random generator.
#pragma once
#include <cstdint>

// Seconds since the epoch, as the C library's time() gave them (for seeding).
uint32_t dos_time_seconds();

// The program's one random generator: integers 0..32767, as the C library's rand().
inline constexpr int RAND_LIMIT = 32767;
int rt_rand();
void rt_srand(unsigned seed);
