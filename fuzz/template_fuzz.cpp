// parse_internal_template on any template line. Input: one selector byte, then the line.
// The line goes into its slot as the configuration reader leaves it: at most 79
// characters, with the line end if the line ended there, NUL-terminated; bytes after a
// NUL are not part of it. The selector picks the number asked for, -1..11, so the
// numbers outside 1..10 are asked for too (the line then sits in slot 1).
#include <algorithm>
#include <cstring>

#include "browser/browser.h"
#include "control/config_file.h"
#include "control/play_settings.h"
#include "harness.h"

namespace {

bool terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int16_t number = int16_t(data[0] % 13 - 1);
    const int16_t slot = number >= 1 && number < TEMPLATE_SLOTS ? number : 1;
    fuzz_harness::start_program();

    std::memset(command_templates, 0, sizeof command_templates);
    std::strcpy(current_path, "C:\\");
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t length = std::min<size_t>(strnlen(text, size - 1), 79);
    if (const void* end = std::memchr(text, '\n', length)) length = size_t(static_cast<const char*>(end) - text) + 1;
    std::memcpy(command_templates[slot].line, text, length);

    play_settings = PlaySettings{};
    std::strcpy(play_settings.module_name, "SONG.MOD");
    const PlaySettings before = play_settings;
    parse_internal_template(number);
    const PlaySettings& s = play_settings;

    fuzz_harness::check(terminated(s.picture_name, NAME_FIELD), "picture_name terminated in its field");
    fuzz_harness::check(terminated(s.frequency_text, FREQUENCY_TEXT_FIELD), "frequency_text terminated in its field");
    fuzz_harness::check(std::strcmp(s.module_name, before.module_name) == 0, "module_name is not the template's");
    fuzz_harness::check(s.picture_flag == 0 || s.picture_flag == 1, "picture_flag 0 or 1 after a template");
    fuzz_harness::check(s.picture_flag == 0 || s.picture_name[0] != 0 || s.picture_flag == before.picture_flag,
                        "a picture flag comes with a name");
    fuzz_harness::check(s.graphics_on == before.graphics_on || s.graphics_on == 1 || s.volume_colouring == 2,
                        "graphics_on is cleared only by VV");
    fuzz_harness::check(s.noise_factor % 2 == 0 && s.noise_half == s.noise_factor / 2, "noise invariants");
    fuzz_harness::check(std::strcmp(current_path, "C:\\") == 0, "current_path is not touched");
    for (int i = 1; i < TEMPLATE_SLOTS; ++i)
        fuzz_harness::check(i == slot || command_templates[i].line[0] == 0, "other slots are not touched");
    return 0;
}
