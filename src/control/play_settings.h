// The one record of play settings for the whole run, and the values start-up records.
#pragma once
#include <cstdint>

#include "edition.h"

inline constexpr int NAME_FIELD = 60;  // 59 characters and the terminator
// A frequency's number as written: a sign, up to FREQUENCY_DIGITS digits, "..." and the
// terminator.
inline constexpr int FREQUENCY_DIGITS = 40;
inline constexpr int FREQUENCY_TEXT_FIELD = FREQUENCY_DIGITS + 5;

struct PlaySettings {
    int16_t colour_cycling = 0;
    int16_t starfield = 0;
    int16_t output_filter = 0;  // max edition: option F; standard edition: text_mode (option T)
    int16_t enable_mouse_disk = 0;
    int16_t picture_flag = 0;   // 0 none, 1 picture shown, -1 picture named but a plasma shown
    int16_t new_plasma = 0;
    int16_t volume_colouring = 0;
    int16_t irq = 7;
    int16_t dma = 1;
    int16_t module_info = 0;
    int16_t star_count = edition::THIS.initial_star_count;
    int16_t volume_divisor = 64;
    int16_t noise_half = 0;
    int16_t noise_factor = 0;
    int32_t frequency = 0;      // as given, so that 33000..64000 Hz fit
    int16_t sound_card = 0;
    int16_t graphics_on = 0;
    char picture_name[NAME_FIELD] = {};
    char module_name[NAME_FIELD] = {};
    char frequency_text[FREQUENCY_TEXT_FIELD] = {};  // the number as given, for a refusal to name

    // One field, two meanings: the standard edition calls it text_mode.
    int16_t& text_mode() { return output_filter; }
};

extern PlaySettings play_settings;

// Reads an option string ("/xxI7D1SyyVVC..."); its first character is not looked at.
void parse_options(const char* options);

// Decimal as the C library's atol reads it (blanks, a sign, digits), low 16 bits kept.
int16_t read_decimal16(const char* text);
// A frequency in Hz as the C library's strtol reads it on a 32-bit long (blanks, a sign,
// digits; held at the limits beyond them); playback refuses what is out of its range.
int32_t read_frequency(const char* text);
// `frequency` read from the text, and `frequency_text` the number as it was written there:
// a minus when negative, the digits from the first that is not 0, the first
// FREQUENCY_DIGITS of a longer one followed by "...".
void set_frequency(PlaySettings& s, const char* text);
