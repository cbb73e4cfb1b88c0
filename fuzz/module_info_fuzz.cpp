// show_module_info, or in the standard edition show_module_info_text, on any file.
// Input: one selector byte, then the module file.
//   selector bits 0..1 (max edition): the configured graphics mode, from MODES
//   selector bits 2..3: the palette the colours are chosen from, from PALETTES
//   selector bit 4 (standard edition): the text-mode variant in 80x50
//   selector bits 5..6: the file's name, from NAMES: a MOD, or a module of another format
//                       whose header the host makes of what the engine reads
#include <array>
#include <cstring>

#include "control/config_file.h"
#include "control/play_settings.h"
#include "gfx/module_info.h"
#include "gfx/video.h"
#include "harness.h"
#include "platform/bios/conio.h"

namespace {

constexpr std::array<uint16_t, 4> MODES = {0x101, 0x13, 0x12, 0x2E};
constexpr std::array<const char*, 4> NAMES = {"SONG.MOD", "SONG.XM", "SONG.S3M", "SONG.IT"};

enum Palettes { MODE_PALETTE, ALL_BLACK, ALL_WHITE, RAMPS };

void set_palette(int kind) {
    if (kind == MODE_PALETTE) return;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            main_palette.rgb[i][c] = kind == ALL_BLACK ? 0 : kind == ALL_WHITE ? 63 : uint8_t((i * 7 + c * 13) % 64);
}

[[maybe_unused]] void text_mode(uint16_t mode) { con_textmode(mode); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    fuzz_harness::start_program();
    const char* name = NAMES[(selector >> 5) & 3];
    fuzz_harness::write_file(name, data + 1, size - 1);

    play_settings = PlaySettings{};
    std::strcpy(play_settings.module_name, name);
    if constexpr (!edition::IS_MAX) {
        if (selector & 0x10) {
            text_mode(C4350);
            show_module_info_text();
            fuzz_harness::check(std::strcmp(play_settings.module_name, name) == 0, "module_name is left");
            return 0;
        }
    } else {
        graphics_mode = MODES[selector & 3];
    }
    set_video_mode(graphics_video_mode());
    read_palette(&main_palette);
    set_palette((selector >> 2) & 3);
    show_module_info();
    fuzz_harness::check(std::strcmp(play_settings.module_name, name) == 0, "module_name is left");
    return 0;
}
