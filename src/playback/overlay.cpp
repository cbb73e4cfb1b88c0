// The player overlay: loading Q-VEL.OVL into its paragraph-aligned area, unscrambling it,
// and calling its entries (the format: overlay_format.h and docs/overlay.md).
#include "playback/overlay.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gfx/palette_animation.h"
#include "gfx/video.h"
#include "platform/dos/dos.h"
#include "platform/player/host_call.h"
#include "platform/player/overlay_host.h"
#include "platform/machine/regs.h"
#include "playback/overlay_format.h"

PlayerOverlay player_overlay;

static_assert(offsetof(OverlayParams, sound_card) == 2 * host_call::PARAM_SOUND_CARD);
static_assert(offsetof(OverlayParams, timer_divisor) == 2 * host_call::PARAM_TIMER_DIVISOR);
static_assert(offsetof(OverlayParams, dma) == 2 * host_call::PARAM_DMA);
static_assert(offsetof(OverlayParams, irq) == 2 * host_call::PARAM_IRQ);
static_assert(offsetof(OverlayParams, base_port) == 2 * host_call::PARAM_BASE_PORT);
static_assert(offsetof(OverlayParams, volume_divisor) == 2 * host_call::PARAM_VOLUME_DIVISOR);
static_assert(offsetof(OverlayParams, channel_levels) == 2 * host_call::PARAM_CHANNEL_LEVEL_1);
static_assert(sizeof(OverlayParams) == host_call::PARAM_BYTES);
static_assert(OVERLAY_ENTRIES == overlay_format::HEADER_WORDS);

namespace {

constexpr const char* MISSING_MESSAGE = "\nERROR: Can't find Q-VEL.OVL\n";
constexpr const char* SHORT_MESSAGE = "\nERROR: Q-VEL.OVL is shorter than its header\n";
constexpr const char* OVERSIZED_MESSAGE = "\nERROR: Q-VEL.OVL is too large for its memory\n";
constexpr const char* NO_MEMORY_MESSAGE = "\nERROR: Not enough memory for Q-VEL.OVL\n";

enum Entry { ENTRY_PREPARE = 1, ENTRY_LOAD_MODULE = 2, ENTRY_START = 3, ENTRY_STOP = 4, ENTRY_SHUTDOWN = 5 };

// The bytes from the load segment to the end of the allocation: the image and the room
// after it that the overlay may use.
size_t area_bytes() {
    auto* start = static_cast<uint8_t*>(player_overlay.buffer);
    return size_t(OVERLAY_AREA_BYTES) - size_t(player_overlay.load_segment - start);
}

// The run ends here like the DOS program's did: a message and exit status 1; nothing of
// the screen is restored. Only the area goes back, so that no memory is left behind.
[[noreturn]] void fail_load(const char* message, DosFile* file) {
    if (file) dos_fclose(file);
    std::free(player_overlay.buffer);
    player_overlay.buffer = nullptr;
    player_overlay.load_segment = nullptr;
    dos_print(message);
    dos_exit(1);
}

uint16_t call_entry(int entry, Regs& regs) {
    const FarAddress& target = player_overlay.entries[entry];
    return far_call(target.segment, area_bytes(), target.offset, regs);
}

}  // namespace

uint8_t* paragraph_align(void* address) {
    auto at = reinterpret_cast<uintptr_t>(address);
    uintptr_t skip = (PARAGRAPH_BYTES - at % PARAGRAPH_BYTES) % PARAGRAPH_BYTES;
    return static_cast<uint8_t*>(address) + skip;
}

void load_overlay(const char* name) {
    if (player_overlay.loaded == 1) return;

    player_overlay.buffer = std::calloc(OVERLAY_AREA_BYTES, 1);
    if (!player_overlay.buffer) fail_load(NO_MEMORY_MESSAGE, nullptr);
    player_overlay.load_segment = paragraph_align(player_overlay.buffer);
    uint8_t* image = player_overlay.load_segment;
    const size_t capacity = area_bytes();

    DosFile* file = dos_fopen(name, "rb");
    if (!file) fail_load(MISSING_MESSAGE, nullptr);

    // The header words are plain: they are used as they are read.
    for (int k = 0; k < OVERLAY_ENTRIES; ++k) {
        int low = dos_fgetc(file);
        int high = low < 0 ? -1 : dos_fgetc(file);
        if (high < 0) fail_load(SHORT_MESSAGE, file);
        player_overlay.entries[k] = {image, uint16_t(low | (high << 8))};
    }

    size_t count = 0;
    for (int byte; (byte = dos_fgetc(file)) >= 0;) {
        if (count == capacity) fail_load(OVERSIZED_MESSAGE, file);
        image[count++] = uint8_t(byte);
    }
    player_overlay.image_bytes = uint16_t(count);

    // Whole words only; an odd last byte stays as it was stored.
    const uint16_t words = uint16_t(count / 2);
    for (uint16_t i = 0; i < words; ++i) {
        uint16_t stored = uint16_t(image[2 * i] | (image[2 * i + 1] << 8));
        uint16_t plain = overlay_format::unscramble_word(stored, uint16_t(words - i));
        image[2 * i] = uint8_t(plain & 0xFF);
        image[2 * i + 1] = uint8_t(plain >> 8);
    }

    dos_fclose(file);
    player_overlay.loaded = 1;
}

void free_overlay() {
    // The player must let go of the area even when the file's stop and shutdown entries
    // were no stubs and the calls of them were refused.
    if (player_overlay.buffer) release_image(player_overlay.load_segment, area_bytes());
    std::free(player_overlay.buffer);
    player_overlay.buffer = nullptr;
    player_overlay.loaded = 0;
}

void overlay_prepare() {
    if (player_overlay.loaded != 1) return;
    Regs regs;
    call_entry(ENTRY_PREPARE, regs);
}

void overlay_load_module(const char* file_part) {
    if (player_overlay.loaded != 1) return;
    player_overlay.load_error = 0;
    Regs regs;
    regs.buffer = const_cast<char*>(file_part);
    uint16_t result = call_entry(ENTRY_LOAD_MODULE, regs);
    if (result != 0) player_overlay.load_error = int16_t(result);
}

void overlay_start() {
    if (player_overlay.loaded != 1) return;
    Regs regs;
    call_entry(ENTRY_START, regs);
}

void overlay_stop() {
    if (player_overlay.loaded != 1) return;
    Regs regs;
    call_entry(ENTRY_STOP, regs);
}

void overlay_shutdown() {
    if (player_overlay.loaded != 1) return;
    Regs regs;
    call_entry(ENTRY_SHUTDOWN, regs);
}

// The file names the block; one that would reach past the area or sit on an odd byte
// (where the shared words could not be reached atomically) is treated as absent.
OverlayParams* overlay_params() {
    if (player_overlay.loaded != 1) return nullptr;
    size_t offset = player_overlay.entries[overlay_format::PARAMS_ENTRY].offset;
    if (offset % 2 != 0 || offset + sizeof(OverlayParams) > area_bytes()) return nullptr;
    return reinterpret_cast<OverlayParams*>(player_overlay.load_segment + offset);
}

void set_output_params(uint16_t sound_card, uint16_t timer_divisor, uint16_t dma, uint16_t irq, uint16_t base_port) {
    OverlayParams* params = overlay_params();
    if (!params) return;
    params->sound_card = sound_card;
    params->timer_divisor = timer_divisor;
    params->dma = dma;
    params->irq = irq;
    params->base_port = base_port;
}

void set_volume_divisor(int16_t divisor) {
    OverlayParams* params = overlay_params();
    if (!params) return;
    std::atomic_ref<uint16_t>(params->volume_divisor).store(uint16_t(divisor), std::memory_order_relaxed);
}

int16_t channel_level(int16_t n) {
    OverlayParams* params = overlay_params();
    if (!params || n < 1 || n > OVERLAY_CHANNELS) return 0;
    return int16_t(std::atomic_ref<uint16_t>(params->channel_levels[n - 1]).load(std::memory_order_relaxed));
}

int16_t apply_volume_colouring(int16_t divisor) {
    if (divisor == 0) return 0;
    const int16_t levels[4] = {channel_level(1), channel_level(2), channel_level(3), channel_level(4)};
    scale_volume_palette(levels, divisor);
    write_palette(&volume_palette);
    return 0;
}
