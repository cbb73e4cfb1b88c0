// show_picture on any file. Input: one selector byte, then the BMP file.
//   selector bits 0..2 (max edition): the configured graphics mode, from MODES
//   selector bit 7: the picture is named without ".BMP", so the renderer appends it
// A picture the renderer refuses must leave the frame, the palette and the DAC as they were.
#include <array>
#include <cstring>

#include "control/config_file.h"
#include "control/play_settings.h"
#include "gfx/picture.h"
#include "gfx/video.h"
#include "harness.h"
#include "platform/hardware/vga.h"

namespace {

// 0 is the direct-play default (101h); 93h is 13h with the keep-memory bit.
constexpr std::array<uint16_t, 8> MODES = {0, 0x13, 0x101, 0x12, 0x2E, 0x5F, 0x03, 0x93};

std::array<uint8_t, 640 * 480> frame_before;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    fuzz_harness::start_program();
    fuzz_harness::write_file("PIC.BMP", data + 1, size - 1);

    play_settings = PlaySettings{};
    std::strcpy(play_settings.picture_name, selector & 0x80 ? "PIC" : "PIC.BMP");
    if constexpr (edition::IS_MAX) graphics_mode = MODES[selector & 7];
    set_video_mode(graphics_video_mode());
    read_palette(&main_palette);

    const auto frame = vga::frame();
    const size_t frame_bytes = std::min(frame.size(), frame_before.size());
    std::memcpy(frame_before.data(), frame.data(), frame_bytes);
    const Palette palette_before = main_palette;
    const auto dac_before = vga::dac();

    const int16_t result = show_picture();
    fuzz_harness::check(result == 0 || result == 1, "show_picture gives 0 or 1");
    fuzz_harness::check(std::memchr(play_settings.picture_name, 0, NAME_FIELD) != nullptr,
                        "picture_name stays terminated inside its field");
    if (result == 1) {
        fuzz_harness::check(std::memcmp(frame_before.data(), vga::frame().data(), frame_bytes) == 0,
                            "a refused picture draws nothing");
        fuzz_harness::check(std::memcmp(&palette_before, &main_palette, sizeof main_palette) == 0,
                            "a refused picture leaves main_palette");
        fuzz_harness::check(dac_before == vga::dac(), "a refused picture leaves the DAC");
    }
    return 0;
}
