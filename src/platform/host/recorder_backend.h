// The recorder's encoding half, in a library of its own (q-vel-record.so in the program
// folder) that the host opens only for a recording: FFmpeg's libraries and the codecs
// they bring are well over a hundred shared libraries, which a run that records nothing
// should neither load nor map (a process under a memory limit could no longer start).
// The host (recorder.cpp) hands it plain pictures and samples; it holds no machine state.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "platform/host/record_settings.h"

namespace recorder {

// A screen as DAC indices, one byte a pixel, `width` a row, and the colours of the DAC.
struct Picture {
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    const std::array<uint32_t, 256>* argb = nullptr;
};

// Every call but missing_encoder and start comes after a start that succeeded; a false
// return has `error` set, the reason in a few words, and nothing more is written then.
class Backend {
public:
    virtual ~Backend() = default;
    // The first of `names` the system's FFmpeg libraries have no encoder for.
    virtual std::optional<std::string> missing_encoder(std::initializer_list<const char*> names) = 0;
    // Creates the file (O_EXCL unless `s.overwrite`) for frames at `rate` a second.
    virtual bool start(const Settings& s, int rate, bool debug, std::string& error) = 0;
    // Whether a frame falls due by machine time `us`.
    virtual bool frame_due(uint64_t us) const = 0;
    // Every frame due by `us`, showing `picture`.
    virtual bool frames(uint64_t us, const Picture& picture, std::string& error) = 0;
    // Sound (recorder_audio.h): silence to `us`, card output from `start_us` (or FOLLOWS),
    // the resampler emptied at a playback's end.
    virtual bool pad_to(uint64_t us, std::string& error) = 0;
    virtual bool sound(std::span<const uint8_t> samples, uint32_t rate_hz, int channels, uint64_t start_us,
                       std::string& error) = 0;
    virtual bool drain(std::string& error) = 0;
    // The encoders emptied, the sound as long as the frames, the file finished and closed.
    virtual bool finish(std::string& error) = 0;
};

// What the library exports; each call makes a new backend.
inline constexpr const char* BACKEND_LIBRARY = "q-vel-record.so";
inline constexpr const char* BACKEND_SYMBOL = "qvel_recorder_backend";
using MakeBackend = Backend* (*)();

}  // namespace recorder

extern "C" recorder::Backend* qvel_recorder_backend();
