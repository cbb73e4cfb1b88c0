// The play settings record and the option-string parser.
#include "control/play_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

PlaySettings play_settings;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// The C library's atol on a 32-bit long, keeping the low 16 bits.
int16_t read_decimal16(const char* text) {
    while (is_blank(*text)) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    // Unsigned, so long numbers wrap instead of overflowing: 70000 comes back as 4464, its low 16
    // bits.
    uint32_t value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10 + uint32_t(*text++ - '0');
    if (negative) value = 0u - value;
    return int16_t(uint16_t(value));
}

int32_t read_frequency(const char* text) {
    while (is_blank(*text)) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    // The negative limit is one larger, 2147483648, so that INT32_MIN can be reached; clamping
    // after each digit keeps the 64-bit value from overflowing.
    const int64_t limit = negative ? -int64_t(INT32_MIN) : INT32_MAX;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = std::min<int64_t>(value * 10 + (*text - '0'), limit);
    return int32_t(negative ? -value : value);
}

void set_frequency(PlaySettings& s, const char* text) {
    s.frequency = read_frequency(text);
    while (is_blank(*text)) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    while (*text == '0') ++text;
    size_t count = 0;
    while (text[count] >= '0' && text[count] <= '9') ++count;
    char* out = s.frequency_text;
    // The sign is dropped here, so "-0" and "000" both become "0".
    if (count == 0) {
        *out++ = '0';  // no digits, or only zeros
    } else {
        if (negative) *out++ = '-';
        // At its longest the text is a sign, 40 digits, three dots and the terminator: 45
        // characters, exactly the field.
        size_t kept = std::min(count, size_t(FREQUENCY_DIGITS));
        out = std::copy_n(text, kept, out);
        if (kept < count) out = std::copy_n("...", 3, out);
    }
    *out = 0;
}

// Settings whose letter is absent keep their values, so a caller wanting defaults resets them
// first.
void parse_options(const char* options) {
    PlaySettings& s = play_settings;
    const char* rest = *options ? options + 1 : options;
    int16_t noise = read_decimal16(rest);
    if (noise == 0) noise = edition::THIS.default_noise;
    // The mask clears bit 0, so the half is exact, and holds the result within 0 to 8190: 101
    // gives 100 and 50.
    s.noise_factor = int16_t(noise & 0x1FFE);
    s.noise_half = int16_t(s.noise_factor / 2);
    // A space ends the options, which keeps a picture name behind it from being read as letters.
    for (const char* p = rest; *p && *p != ' '; ++p) {
        switch (std::toupper(uint8_t(*p))) {
            case 'C': s.colour_cycling = 1; break;
            case 'E': s.enable_mouse_disk = 1; break;
            case 'M': s.module_info = 1; break;
            case 'N': s.new_plasma = 1; break;
            // Counted, not set: "VV" gives 2 from a start of 0, the value read_options_and_picture
            // tests for.
            case 'V': ++s.volume_colouring; break;
            case 'S':
                s.starfield = 1;
                s.star_count = read_decimal16(p + 1);
                break;
            case 'I': s.irq = read_decimal16(p + 1); break;
            case 'D': s.dma = read_decimal16(p + 1); break;
            default:
                if (std::toupper(uint8_t(*p)) == edition::THIS.mode_option_letter) s.output_filter = 1;
                break;
        }
    }
}
