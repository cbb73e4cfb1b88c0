// The player engine: the services behind the overlay's host-call stubs (host_call.h).
// It replays the module with libopenmpt as the chosen sound card played it and sends the
// card's output to the host's sound device, a WAV file or nowhere (QVEL_AUDIO).
//
// Sound cards (parameter word 0) and what they sound like:
//   1, 2  D/A converter on LPT1/LPT2     mono    8-bit
//   3     Sound Blaster                  mono    8-bit
//   4     PC speaker                     mono    6-bit (pulse-width output)
//   5     D/A converters on LPT1 + LPT2  stereo  8-bit
//   6     Sound Blaster Pro              stereo  8-bit, follows the mixer (sbpro_mixer.h)
//   7, 8  Stereo-on-1 on LPT1/LPT2       stereo  8-bit
// Stereo is the Amiga's hard split: channels 1 and 4 left, 2 and 3 right. The card's rate
// is 1193182 / timer divisor (word 1, unsigned), the rate the DOS output ran at; DMA, IRQ
// and base port (words 2..4) are recorded only. No interpolation, as the DOS mixers had
// none. Volume divisor (word 5): 64 normal, each halving doubles the gain, saturating.
// Channel levels 1..4 (words 6..9): 0..64, written about every 10 ms of output; with a
// sound device, as machine time passes, those of the sound heard when the picture shows.
//
// Threads: with a sound device, SDL's audio thread renders; the main thread and it share
// only the parameter block's words, the mixer registers, the levels with their place
// (level_ring.h) and the count of frames handed to the device, all through atomics. Without
// one, the main thread renders as machine time passes. The libopenmpt module is touched
// by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/player/replay.h"

namespace player_engine {

// Results of the services (AX of the host call); 0 is success.
enum Result : uint16_t {
    OK = 0,
    ERR_BAD_CARD = 1,      // sound card outside 1..8
    ERR_BAD_DIVISOR = 2,   // timer divisor 0: no rate
    ERR_NOT_PREPARED = 3,  // load module before a successful prepare
    ERR_NO_FILE = 4,       // missing or not openable
    ERR_EMPTY = 5,
    ERR_TOO_LARGE = 6,     // above MAX_MODULE_BYTES
    ERR_NOT_A_MODULE = 7,
    ERR_TRUNCATED = 8,
    ERR_NO_MODULE = 9,     // start without a loaded module
    ERR_BAD_NAME = 10,     // no name, or none that ends within MAX_NAME_BYTES
    ERR_NO_PARAMS = 11,
    ERR_NO_MEMORY = 12,    // the module does not fit the memory the process may have
};

inline constexpr uint32_t PIT_CLOCK_HZ = 1193182;
inline constexpr size_t MAX_MODULE_BYTES = 64u << 20;
inline constexpr size_t MAX_NAME_BYTES = 128;

// The services, on the main thread. `params` is the parameter block in the image.
uint16_t prepare(uint16_t* params);
// Read through dos_fopen. A file that cannot be played gives one line on standard error
// with its host path and why; the result says it to the program as before.
uint16_t load_module(uint16_t* params, const char* file_name);
uint16_t load_module_data(uint16_t* params, std::span<const uint8_t> file);
// The module plays; with QVEL_AT_END=next, at its end the machine presses and releases
// left Shift, which is no effect key of the playback and types nothing (the host does it,
// told of the song's end; it names the module meanwhile: machine/events.h).
uint16_t start(uint16_t* params);
uint16_t stop();
uint16_t shutdown();  // afterwards nothing touches the parameter block again

bool is_playing();
// Power-on: a playback ended as at the end of a run (device closed, WAV finished), the
// engine as it was before its first call; part of pc::reset_machine.
void reset();

// The host file begins as a module of a format the engine plays (its header probed, the
// file not loaded): how the host's file list tells modules from other files.
bool knows_module(const std::string& host_path);

// The memory from `begin` is about to be freed: when the engine's parameter block lies in
// it, the engine shuts down first, so that nothing touches that memory afterwards, even
// when the overlay's own stop and shutdown entries were no stubs.
void release_memory(const uint8_t* begin, size_t bytes);

}  // namespace player_engine
