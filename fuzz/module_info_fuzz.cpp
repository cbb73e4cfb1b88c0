// show_module_info (and, in the standard edition, show_module_info_text) on any file.
// Input: one selector byte, then the module file.
//   selector bits 0..1 (max edition): the configured graphics mode, from MODES
//   selector bits 2..3: the palette the colours are chosen from, from PALETTES
#include <array>
#include <cstring>

#include "control/config_file.h"
#include "control/play_settings.h"
#include "gfx/font8x8.h"
#include "gfx/module_info.h"
#include "gfx/video.h"
#include "harness.h"
#include "platform/conio.h"

namespace {

constexpr std::array<uint16_t, 4> MODES = {0x101, 0x13, 0x12, 0x2E};

void set_palette(int kind) {
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) {
            switch (kind) {
                case 0: break;                                                  // the mode's own
                case 1: main_palette.rgb[i][c] = 0; break;                      // all black
                case 2: main_palette.rgb[i][c] = 63; break;                     // all white
                default: main_palette.rgb[i][c] = uint8_t((i * 7 + c * 13) % 64); break;
            }
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    fuzz_harness::start();
    fuzz_harness::write_file("SONG.MOD", data + 1, size - 1);

    play_settings = PlaySettings{};
    std::strcpy(play_settings.module_name, "SONG.MOD");
    if constexpr (edition::IS_MAX) graphics_mode = MODES[selector & 3];
    set_video_mode(graphics_video_mode());
    read_palette(&main_palette);
    set_palette((selector >> 2) & 3);
    show_module_info();
    fuzz_harness::check(std::strcmp(play_settings.module_name, "SONG.MOD") == 0, "module_name is left as it was");

    if constexpr (!edition::IS_MAX) {
        con_textmode(C4350);
        show_module_info_text();
    }
    return 0;
}
