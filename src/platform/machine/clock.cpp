// The time of day and the C library's random generator.
#include "platform/machine/clock.h"

#include <ctime>

#include "platform/machine/machine_state.h"


uint32_t dos_time_seconds() { return pc::settings().seeded ? pc::settings().seed : uint32_t(std::time(nullptr)); }

// The classic linear congruential generator of DOS C libraries: 15 bits from the high word.
int rt_rand() {
    pc::machine().rand_state = pc::machine().rand_state * 0x015A4E35u + 1;
    return int((pc::machine().rand_state >> 16) & 0x7FFF);
}

void rt_srand(unsigned seed) { pc::machine().rand_state = seed; }
