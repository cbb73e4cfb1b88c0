// The option string parser, for the edition under test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "control/play_settings.h"

namespace {

// Feeds short strings to the option parser and the number readers and compares what comes out with
// worked values. The table test and the letters test go through the global play_settings, which
// parse_options changes in place, so each first replaces it with a fresh object; the other tests
// use a local object or plain return values. MAX is fixed at compile time, so one build checks the
// defaults of one edition.
constexpr bool MAX = edition::IS_MAX;

// The rows below fill these fields by position, so a field added in the middle shifts the values
// after it.
struct OptionCase {
    const char* options;
    int16_t noise_factor, noise_half;
    int16_t colour_cycling, starfield, star_count, irq, volume_colouring, output_filter;
};

// Each case parses into fresh settings. -1 in star_count means "the initial value".
const OptionCase CASES[] = {
    {"/", MAX ? 10 : 50, MAX ? 5 : 25, 0, 0, -1, 7, 0, 0},
    {"/0C", MAX ? 10 : 50, MAX ? 5 : 25, 1, 0, -1, 7, 0, 0},
    {"/1", 0, 0, 0, 0, -1, 7, 0, 0},
    {"/13", 12, 6, 0, 0, -1, 7, 0, 0},
    {"/9000", 808, 404, 0, 0, -1, 7, 0, 0},
    {"/20S50", 20, 10, 0, 1, 50, 7, 0, 0},
    {"/S", MAX ? 10 : 50, MAX ? 5 : 25, 0, 1, 0, 7, 0, 0},
    {"/IC", MAX ? 10 : 50, MAX ? 5 : 25, 1, 0, -1, 0, 0, 0},
    {"/vvc", MAX ? 10 : 50, MAX ? 5 : 25, 1, 0, -1, 7, 2, 0},
    {"/20F", 20, 10, 0, 0, -1, 7, 0, int16_t(MAX ? 1 : 0)},
    {"/20T", 20, 10, 0, 0, -1, 7, 0, int16_t(MAX ? 0 : 1)},
    {"/I5I9", MAX ? 10 : 50, MAX ? 5 : 25, 0, 0, -1, 9, 0, 0},
    {"/-2", -2 & 0x1FFE, (-2 & 0x1FFE) / 2, 0, 0, -1, 7, 0, 0},
    {"/S500", MAX ? 10 : 50, MAX ? 5 : 25, 0, 1, 500, 7, 0, 0},  // held to the table where it is used
    {"/C V", MAX ? 10 : 50, MAX ? 5 : 25, 1, 0, -1, 7, 0, 0},     // the walk stops at a blank
};

TEST(ParseOptions, Table) {
    for (const OptionCase& c : CASES) {
        // Without this, one row would leak into the next: "/I5I9" leaves irq at 9, and the "/-2"
        // row after it expects 7.
        play_settings = PlaySettings{};
        parse_options(c.options);
        const PlaySettings& s = play_settings;
        SCOPED_TRACE(c.options);
        // The expected numbers fit a mask of 0x1FFE: 13 gives 12, 9000 gives 808 and -2 gives
        // 8190. A 0 or a missing number gives the edition's default, while 1 is masked to a real
        // 0.
        EXPECT_EQ(s.noise_factor, c.noise_factor);
        EXPECT_EQ(s.noise_half, c.noise_half);
        EXPECT_EQ(s.colour_cycling, c.colour_cycling);
        EXPECT_EQ(s.starfield, c.starfield);
        // The marker has to be negative because 0 is a real result: "/S" without a number asks for
        // no stars.
        EXPECT_EQ(s.star_count, c.star_count < 0 ? edition::THIS.initial_star_count : c.star_count);
        EXPECT_EQ(s.irq, c.irq);
        EXPECT_EQ(s.volume_colouring, c.volume_colouring);
        EXPECT_EQ(s.output_filter, c.output_filter);
        EXPECT_EQ(s.noise_factor % 2, 0);
        EXPECT_EQ(s.noise_half * 2, s.noise_factor);
    }
}

// V counts up across separate calls, and a later string without a V leaves that count at 2.
TEST(ParseOptions, EveryLetterActsEachTimeAndNothingIsReset) {
    play_settings = PlaySettings{};
    parse_options("/V");
    parse_options("/V");
    EXPECT_EQ(play_settings.volume_colouring, 2);
    parse_options("/MEND4");
    EXPECT_EQ(play_settings.module_info, 1);
    EXPECT_EQ(play_settings.enable_mouse_disk, 1);
    EXPECT_EQ(play_settings.new_plasma, 1);
    EXPECT_EQ(play_settings.dma, 4);
    EXPECT_EQ(play_settings.volume_colouring, 2);
}

TEST(PlaySettings, InitialValuesOfTheEdition) {
    PlaySettings s;
    EXPECT_EQ(s.star_count, MAX ? 100 : 150);
    EXPECT_EQ(s.irq, 7);
    EXPECT_EQ(s.dma, 1);
    EXPECT_EQ(s.volume_divisor, 64);
    EXPECT_EQ(s.noise_factor, 0);  // no option string: no default noise either
    EXPECT_EQ(s.picture_flag, 0);
}

TEST(Numbers, DecimalReadAsTheLibraryDoes) {
    const std::pair<const char*, int16_t> cases[] = {
        {"22000", 22000}, {"  14", 14}, {"-1", -1}, {"+7x", 7}, {"x", 0}, {"", 0}, {"65537", 1}, {"40000", int16_t(40000)}};
    // Values wrap at 16 bits here: 65537 - 65536 = 1, and 40000 comes back as -25536.
    for (auto [text, value] : cases) EXPECT_EQ(read_decimal16(text), value) << text;
    // The frequency as given, so that a refusal can name it; held at the limits of a long.
    const std::pair<const char*, int32_t> frequencies[] = {
        {"22000", 22000},      {"64000", 64000}, {"33000", 33000},           {"70000", 70000},
        {"-4000", -4000},      {"abc", 0},       {" +8000x", 8000},          {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN}};
    for (auto [text, value] : frequencies) EXPECT_EQ(read_frequency(text), value) << text;
}

// A refusal names the number that was written, not the 32 bits that hold it.
TEST(Numbers, AFrequencyKeepsTheNumberAsWritten) {
    // Forty digits is the longest number kept whole; a longer one is cut there and gets "...". The
    // sign is not counted, so the longest text here is 44 characters and its terminator.
    const std::string forty(40, '7');
    const struct {
        std::string text;
        int32_t frequency;
        std::string named;
    } cases[] = {
        {"22000", 22000, "22000"},
        {"4294967296", INT32_MAX, "4294967296"},
        {"-4294967296", INT32_MIN, "-4294967296"},
        {" +0070x", 70, "70"},
        {"-0", 0, "0"},
        {"000", 0, "0"},
        {"abc", 0, "0"},
        {"", 0, "0"},
        {"-", 0, "0"},
        {forty, INT32_MAX, forty},
        {"-" + forty + "1", INT32_MIN, "-" + forty + "..."},
        {forty + forty, INT32_MAX, forty + "..."},
    };
    for (const auto& c : cases) {
        PlaySettings s;
        // Filling the field first shows that set_frequency writes its own terminator, even for
        // empty input; stray x characters would otherwise end up in the comparison.
        std::memset(s.frequency_text, 'x', sizeof s.frequency_text);
        set_frequency(s, c.text.c_str());
        EXPECT_EQ(s.frequency, c.frequency) << c.text;
        EXPECT_EQ(std::string(s.frequency_text), c.named) << c.text;
    }
}

}  // namespace
