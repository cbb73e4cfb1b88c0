// The sound card's output on its way to SDL's audio device: the host's volume, the feed
// that renders the card's output and converts it to the device's format, and what the
// device has played by now (for the levels, read at the frame being heard).
//
// On the way to the device the host's volume (audio_out.h) is the last step, on the
// device's float samples: after the card, its mixer and the conversion to the device's
// rate, so that the WAV and everything the card decides stay as they were.
// The device and its thread are in audio_device.cpp, the WAV file in wav_writer.cpp.
#include "platform/host/audio_out.h"
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace audio_out {
namespace {

constexpr int MAX_RENDERS_PER_FILL = 4096;  // a stream that never fills must not hang the device

// What the device and the sound server hold when a fill returns. SDL hands the server the
// buffer just filled once the server has room for it. With a latency of one buffer (any
// driver but PulseAudio with PULSE_LATENCY_MSEC) the buffer before it is still being
// played: two buffers. With a longer latency the server holds a share of it besides the
// buffer: 70 % on a null sink with 200 ms asked (the stream's queue and the sink's part,
// about 140 ms; two thirds put the colour 2 to 6 ms before the sound). SDL 2.26 tells
// nothing of it (SDL_GetQueuedAudioSize is for queued devices only); bench/level_offset.sh
// measures colour against sound with it.
constexpr uint64_t DEVICE_LATENCY_BUFFERS = 2;
constexpr uint64_t SERVER_HELD_SHARE_NUM = 7, SERVER_HELD_SHARE_DEN = 10;

std::atomic<int> volume_percent{VOLUME_MAX};
std::atomic<bool> volume_muted{false};

// The volume on the device's samples; 1 leaves them as the card played them.
template <typename Sample>
void scale(uint8_t* out, int bytes, float gain) {
    auto* samples = reinterpret_cast<Sample*>(out);
    for (size_t i = 0; i < size_t(bytes) / sizeof(Sample); ++i) samples[i] = Sample(float(samples[i]) * gain);
}

}  // namespace

void set_volume(int percent) { volume_percent = std::clamp(percent, 0, VOLUME_MAX); }
int volume() { return volume_percent; }
void set_muted(bool muted) { volume_muted = muted; }
bool muted() { return volume_muted; }

// --- DeviceFeed ---------------------------------------------------------------------

bool DeviceFeed::init(PcmFormat card, SDL_AudioFormat device_format, int device_channels, int device_rate_hz,
                      Render render) {
    release();
    stream_ = SDL_NewAudioStream(AUDIO_U8, uint8_t(card.channels), int(card.rate_hz), device_format,
                                 uint8_t(device_channels), device_rate_hz);
    if (!stream_) return false;
    device_format_ = device_format;
    frame_bytes_ = int(SDL_AUDIO_BITSIZE(device_format) / 8) * std::max(device_channels, 1);
    render_ = std::move(render);
    size_t frames = std::max<size_t>(1, card.rate_hz / 100);
    block_.assign(frames * size_t(card.channels), 0x80);
    return true;
}

void DeviceFeed::fill(uint8_t* out, int bytes) {
    int renders = 0;
    while (stream_ && SDL_AudioStreamAvailable(stream_) < bytes && renders++ < MAX_RENDERS_PER_FILL) {
        render_(block_);
        if (SDL_AudioStreamPut(stream_, block_.data(), int(block_.size())) != 0) break;
    }
    int got = stream_ ? SDL_AudioStreamGet(stream_, out, bytes) : 0;
    if (got < 0) got = 0;
    count_handed(handed_frames_.load(std::memory_order_relaxed) + uint64_t(got / frame_bytes_));
    // Only signed and float device formats are asked for; silence is zero.
    if (got < bytes) std::memset(out + got, 0, size_t(bytes - got));
    int percent = volume_muted ? 0 : volume_percent.load();
    if (percent == VOLUME_MAX) return;
    float gain = float(percent) / float(VOLUME_MAX);
    if (device_format_ == AUDIO_F32SYS) scale<float>(out, got, gain);
    else if (device_format_ == AUDIO_S16SYS) scale<int16_t>(out, got, gain);
}

void DeviceFeed::clear() {
    if (stream_) SDL_AudioStreamClear(stream_);
    count_handed(0);
}

void DeviceFeed::count_handed(uint64_t frames) {
    const uint32_t version = handed_version_.load(std::memory_order_relaxed);
    handed_version_.store(version + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    handed_frames_.store(frames, std::memory_order_relaxed);
    handed_at_ns_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    handed_version_.store(version + 2, std::memory_order_release);
}

// A fill comes every few milliseconds and writes two words: a reader meets one at most
// once or twice, and otherwise takes what it read.
DeviceFeed::Handed DeviceFeed::handed() const {
    Handed h;
    for (int tries = 0; tries < 8; ++tries) {
        const uint32_t before = handed_version_.load(std::memory_order_acquire);
        h.frames = handed_frames_.load(std::memory_order_relaxed);
        h.at = std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(handed_at_ns_.load(std::memory_order_relaxed)));
        std::atomic_thread_fence(std::memory_order_acquire);
        if (before % 2 == 0 && handed_version_.load(std::memory_order_relaxed) == before) break;
    }
    return h;
}

void DeviceFeed::release() {
    if (stream_) SDL_FreeAudioStream(stream_);
    stream_ = nullptr;
    render_ = nullptr;
}

// --- What the device has played -------------------------------------------------------

uint64_t server_held_frames(uint32_t latency_ms, uint32_t rate_hz) {
    return uint64_t(latency_ms) * rate_hz * SERVER_HELD_SHARE_NUM / SERVER_HELD_SHARE_DEN / 1000;
}

uint64_t Device::heard_frames(std::chrono::steady_clock::time_point now) const {
    if (!id_ || rate_hz_ == 0) return 0;
    const DeviceFeed::Handed handed = feed_.handed();
    const uint64_t held = server_frames_ ? buffer_frames_ + server_frames_ : DEVICE_LATENCY_BUFFERS * buffer_frames_;
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - handed.at).count();
    const uint64_t played_on = since > 0 ? std::min<uint64_t>(uint64_t(since) * rate_hz_ / 1000000u, held) : 0;
    const uint64_t device_frames = handed.frames + played_on > held ? handed.frames + played_on - held : 0;
    return device_frames * card_.rate_hz / rate_hz_;
}

}  // namespace audio_out
