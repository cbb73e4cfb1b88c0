// Playback: one playback from the file's kind to the end of the music, the player
// overlay Q-VEL.OVL (its loader and the interface through which it is called) and the
// Sound Blaster Pro mixer control.
#pragma once
#include <cstdint>

// --- The player overlay ---------------------------------------------------------------

inline constexpr int OVERLAY_AREA_BYTES = 40000;
inline constexpr int PARAGRAPH_BYTES = 16;
inline constexpr int OVERLAY_ENTRIES = 7;  // 0..5 code, 6 the parameter block
inline constexpr int OVERLAY_CHANNELS = 4;

// The aligned area always holds this much image.
inline constexpr int OVERLAY_IMAGE_LIMIT = OVERLAY_AREA_BYTES - (PARAGRAPH_BYTES - 1);

struct FarAddress {
    uint8_t* segment = nullptr;  // a paragraph: on a 16-byte boundary
    uint16_t offset = 0;
};

struct PlayerOverlay {
    void* buffer = nullptr;          // the 40000-byte area as allocated, for freeing it
    uint8_t* load_segment = nullptr; // the first paragraph in it; the image starts here
    FarAddress entries[OVERLAY_ENTRIES] = {};
    uint16_t image_bytes = 0;
    uint16_t loaded = 0;
    int16_t load_error = 0;          // of the last overlay_load_module; 0 = success
};

extern PlayerOverlay player_overlay;

// The block of words inside the image through which settings pass in and channel
// levels come out. The levels and the volume divisor are shared with the playing
// overlay; they are read and written through std::atomic_ref.
struct OverlayParams {
    uint16_t sound_card;
    uint16_t timer_divisor;
    uint16_t dma;
    uint16_t irq;
    uint16_t base_port;
    uint16_t volume_divisor;
    uint16_t channel_levels[OVERLAY_CHANNELS];
};
static_assert(sizeof(OverlayParams) == 20);

// The first paragraph boundary at or after `address`.
uint8_t* paragraph_align(void* address);

// Loads and unscrambles the overlay file; a second call while loaded does nothing. A
// missing, short or oversized file ends the run with a message and exit status 1.
void load_overlay(const char* name);
void free_overlay();

// The entries; each does nothing while the overlay is not loaded.
void overlay_prepare();
void overlay_load_module(const char* file_part);
void overlay_start();
void overlay_stop();
void overlay_shutdown();

// The parameter block, or null while not loaded or when the file's block does not lie
// on a word boundary inside the area.
OverlayParams* overlay_params();
void set_output_params(uint16_t sound_card, uint16_t timer_divisor, uint16_t dma, uint16_t irq, uint16_t base_port);
void set_volume_divisor(int16_t divisor);
// Level of channel n (1..4), 0 for any other n.
int16_t channel_level(int16_t n);
// Volume colouring, once a turn: volume_palette = main_palette scaled by the four
// channel levels (scale_volume_palette), sent to the DAC. Returns 0.
int16_t apply_volume_colouring(int16_t divisor);

// --- The playback driver and the mixer ------------------------------------------------

void play_file();

// Max edition only.
void toggle_output_filter();
void set_mono_output();
