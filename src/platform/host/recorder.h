// The recording (QVEL_RECORD): every refresh of the machine as a video frame on one
// canvas, and the sound the card plays, muxed into one file by FFmpeg's libraries.
// The machine's refreshes and the player engine's sound reach it through what the
// services announce (machine/events.h, host/events.cpp); host_main finishes it.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace recorder {

class Backend;
// The encoding half (recorder_backend.h), loaded at the first call; null with the reason.
Backend* load_backend(std::string& error);
// Card output that follows on from the track's last, not placed by time (the device's).
inline constexpr uint64_t FOLLOWS = UINT64_MAX;

bool active();   // a recording was asked for and has not failed
// A refresh of the monitor at machine time `us`: the frames due by then show the picture
// the VGA holds now.
void refreshed(uint64_t us);
// Card output (unsigned 8-bit, mono or interleaved stereo) rendered from machine time `start_us`.
void sound(std::span<const uint8_t> samples, uint32_t rate_hz, int channels, uint64_t start_us);
// The first `frames` frames the sound device was given (sound() with FOLLOWS) since the
// playback began have been heard: the track takes them. At the playback's end the rest
// is let go, as the device lets it go.
void heard(uint64_t frames);
// A playback began (true) or ended (false); in between nothing plays, and the sound is silence.
void playing(bool now);
// The end of the run: the file is finished. False (said on standard error) when the
// recording could not be written; what was written is kept.
bool finish();

}  // namespace recorder
