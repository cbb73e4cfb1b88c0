// The edition switch: everything in which q-vel and q-velmax differ, in one table.
// One of QVEL_EDITION_STANDARD or QVEL_EDITION_MAX is defined when a library is built;
// code reads edition:: constants and uses `if constexpr (edition::IS_MAX)` where
// behaviour differs.
#pragma once
#include <cstdint>

#if defined(QVEL_EDITION_MAX) == defined(QVEL_EDITION_STANDARD)
#error "define exactly one of QVEL_EDITION_MAX and QVEL_EDITION_STANDARD"
#endif

namespace edition {

struct Table {
    bool is_max;
    const char* program_name;       // as the command templates name it
    const char* config_file;        // looked up in the start directory
    const char* config_missing;     // the fatal message
    char mode_option_letter;        // F (output filter) or T (text mode)
    int16_t default_noise;          // option string noise 0 means this
    int16_t initial_star_count;
    int16_t star_cap;               // keypad plus stops here
    int16_t frame_width, frame_height;
    int16_t plasma_first_step;
    int16_t plasma_last_step_above; // levels run while step > this
    int16_t plasma_lower_clamp;
};

inline constexpr Table STANDARD{
    false, "q-vel", "q-vel.ini", "\nERROR: Can't find Q-VEL.INI\n", 'T', 50, 150, 300, 320, 200, 128, 1, 0};
inline constexpr Table MAX{
    true, "q-velmax", "q-velmax.ini", "\nERROR: Can't find Q-VELMAX.INI\n", 'F', 10, 100, 200, 640, 480, 256, 4, 2};

#ifdef QVEL_EDITION_MAX
inline constexpr const Table& THIS = MAX;
#else
inline constexpr const Table& THIS = STANDARD;
#endif

inline constexpr bool IS_MAX = THIS.is_max;
inline constexpr bool IS_STANDARD = !THIS.is_max;
inline constexpr int16_t STAR_CAP = THIS.star_cap;
inline constexpr int STAR_SLOTS = THIS.star_cap + 1;  // one more than the keys allow
inline constexpr int16_t FRAME_WIDTH = THIS.frame_width;
inline constexpr int16_t FRAME_HEIGHT = THIS.frame_height;

static_assert(STAR_SLOTS == 201 || STAR_SLOTS == 301);

}  // namespace edition
