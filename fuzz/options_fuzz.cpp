// parse_options on any option string. Input: the string after the slash, up to its
// first NUL byte; the slash is put in front, as callers pass it.
#include <cstring>
#include <string>

#include "control/play_settings.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string options = "/" + std::string(reinterpret_cast<const char*>(data), size);
    options.resize(std::strlen(options.c_str()));

    play_settings = PlaySettings{};
    const PlaySettings before = play_settings;
    parse_options(options.c_str());
    const PlaySettings& s = play_settings;

    fuzz_harness::check(s.noise_factor % 2 == 0 && s.noise_factor >= 0 && s.noise_factor <= 8190,
                        "noise_factor even within 0..8190");
    fuzz_harness::check(s.noise_half == s.noise_factor / 2, "noise_half is half the noise factor");
    for (int16_t flag : {s.colour_cycling, s.starfield, s.output_filter, s.enable_mouse_disk, s.new_plasma, s.module_info})
        fuzz_harness::check(flag == 0 || flag == 1, "a switch is 0 or 1");
    // What the parser never touches.
    fuzz_harness::check(s.picture_flag == before.picture_flag && s.volume_divisor == before.volume_divisor &&
                            s.frequency == before.frequency && s.sound_card == before.sound_card &&
                            s.graphics_on == before.graphics_on,
                        "the parser sets only its own fields");
    fuzz_harness::check(std::memcmp(s.picture_name, before.picture_name, NAME_FIELD) == 0 &&
                            std::memcmp(s.module_name, before.module_name, NAME_FIELD) == 0,
                        "the parser leaves the names");
    return 0;
}
