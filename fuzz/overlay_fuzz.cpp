// load_overlay on any Q-VEL.OVL, then one playback through whatever entries it holds, as
// the playback driver calls them. Input: one selector byte, then
//   selector bit 0 clear: the file as it is
//   selector bit 0 set:   the 14 header bytes, then the image in plain; the target
//                         scrambles it as the overlay's build tool does, so that the
//                         fuzzer reaches the stubs and the parameter block directly
// A file the loader cannot take ends the run (ProgramEnd, status 1) and leaves nothing
// loaded and no area allocated.
#include <algorithm>
#include <vector>

#include "harness.h"
#include "support/mod_fixture.h"
#include "playback/overlay.h"
#include "playback/overlay_format.h"

namespace {

std::vector<uint8_t> scrambled(const uint8_t* data, size_t size) {
    const size_t header = std::min<size_t>(size, overlay_format::HEADER_BYTES);
    std::vector<uint8_t> file(data, data + size);
    const size_t words = (size - header) / 2;
    for (size_t i = 0; i < words; ++i) {
        size_t at = header + 2 * i;
        uint16_t plain = uint16_t(file[at] | (file[at + 1] << 8));
        uint16_t stored = overlay_format::scramble_word(plain, uint16_t(words - i));
        file[at] = uint8_t(stored & 0xFF);
        file[at + 1] = uint8_t(stored >> 8);
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static bool module_written = [] {
        fuzz_harness::start_program();
        const auto module = mod_fixture::build(mod_fixture::staggered_square());
        fuzz_harness::write_file("SONG.MOD", module.data(), module.size());
        return true;
    }();
    (void)module_written;

    const uint8_t selector = data[0];
    ++data;
    --size;
    fuzz_harness::start_program();
    if (selector & 1) {
        const auto file = scrambled(data, size);
        fuzz_harness::write_file("Q-VEL.OVL", file.data(), file.size());
    } else {
        fuzz_harness::write_file("Q-VEL.OVL", data, size);
    }

    player_overlay = PlayerOverlay{};
    try {
        load_overlay("q-vel.ovl");
    } catch (const pc::ProgramEnd& end) {
        fuzz_harness::check(end.status == 1, "a failed load ends with status 1");
        fuzz_harness::check(player_overlay.loaded == 0 && player_overlay.buffer == nullptr,
                            "a failed load leaves nothing behind");
        return 0;
    }
    fuzz_harness::check(player_overlay.loaded == 1, "a load that returns has loaded");
    fuzz_harness::check(size >= 14 && player_overlay.image_bytes == size - 14, "image_bytes is the file less its header");

    set_output_params(3, 54, 1, 7, 0x220);
    set_volume_divisor(64);
    overlay_prepare();
    overlay_load_module("SONG.MOD");
    overlay_start();
    for (int16_t n : {int16_t(-1), int16_t(0), int16_t(OVERLAY_CHANNELS + 1)})
        fuzz_harness::check(channel_level(n) == 0, "there are only channels 1..4");
    for (int16_t n = 1; n <= OVERLAY_CHANNELS; ++n) channel_level(n);
    set_volume_divisor(2);
    overlay_stop();
    overlay_shutdown();
    free_overlay();
    fuzz_harness::check(player_overlay.loaded == 0 && player_overlay.buffer == nullptr, "freed");
    return 0;
}
