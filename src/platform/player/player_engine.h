// The player engine: the services behind the overlay's host-call stubs (host_call.h).
// It replays the module with libopenmpt as the chosen sound card played it and sends the
// card's output to the host's sound device, a WAV file or nowhere (QVEL_AUDIO).
//
// The cards, the replay and the parameter words it reads: replay.h.
//
// Threads: with a sound device, SDL's audio thread renders; the main thread and it share
// only the parameter block's words and the mixer registers, all through atomics. Without
// one, the main thread renders as machine time passes. The libopenmpt module is touched
// by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/player/replay.h"

namespace player_engine {

// The services, on the main thread. `params` is the parameter block in the image.
uint16_t prepare(uint16_t* params);
// Read through dos_fopen. A file that cannot be played gives one line on standard error
// with its host path and why; the result says it to the program as before.
uint16_t load_module(uint16_t* params, const char* file_name);
uint16_t load_module_data(uint16_t* params, std::span<const uint8_t> file);
// The module plays; with QVEL_AT_END=next, at its end the machine presses and releases
// left Shift, which is no effect key of the playback and types nothing (now_playing.h
// names the module meanwhile).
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
