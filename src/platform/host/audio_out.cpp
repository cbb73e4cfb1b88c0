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
    int got = 0;
    // What a hold kept goes first, then what is rendered.
    if (again_at_ < again_.size()) {
        const size_t n = std::min(again_.size() - again_at_, size_t(bytes));
        std::memcpy(out, again_.data() + again_at_, n);
        again_at_ += n;
        got = int(n);
        if (again_at_ == again_.size()) again_.clear(), again_at_ = 0;
    }
    int renders = 0;
    while (stream_ && got < bytes && SDL_AudioStreamAvailable(stream_) < bytes - got &&
           renders++ < MAX_RENDERS_PER_FILL) {
        render_(block_);
        if (SDL_AudioStreamPut(stream_, block_.data(), int(block_.size())) != 0) break;
    }
    if (stream_ && got < bytes) got += std::max(SDL_AudioStreamGet(stream_, out + got, bytes - got), 0);
    count_handed(handed_frames_.load(std::memory_order_relaxed) + uint64_t(got / frame_bytes_));
    keep(out, size_t(got));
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
    kept_end_ = kept_bytes_ = 0;
    again_.clear();
    again_at_ = 0;
    count_handed(0);
}

void DeviceFeed::keep_handed(uint64_t frames) {
    kept_.assign(size_t(frames) * size_t(frame_bytes_), 0);
    kept_end_ = kept_bytes_ = 0;
}

void DeviceFeed::keep(const uint8_t* bytes, size_t count) {
    const size_t size = kept_.size();
    if (size == 0) return;
    if (count >= size) {
        std::memcpy(kept_.data(), bytes + count - size, size);
        kept_end_ = 0;
        kept_bytes_ = size;
        return;
    }
    const size_t first = std::min(count, size - kept_end_);
    std::memcpy(kept_.data() + kept_end_, bytes, first);
    std::memcpy(kept_.data(), bytes + first, count - first);
    kept_end_ = (kept_end_ + count) % size;
    kept_bytes_ = std::min(size, kept_bytes_ + count);
}

void DeviceFeed::hand_again_after(uint64_t heard) {
    const uint64_t handed = handed_frames_.load(std::memory_order_relaxed);
    const uint64_t unheard = handed > heard ? handed - heard : 0;
    const size_t bytes = size_t(std::min<uint64_t>(unheard * uint64_t(frame_bytes_), kept_bytes_));
    // What was kept and never handed out again (a second hold soon after the first) stays
    // behind it.
    std::vector<uint8_t> again(bytes);
    const size_t size = kept_.size();
    const size_t from = (kept_end_ + size - bytes) % std::max<size_t>(size, 1);
    for (size_t i = 0; i < bytes; ++i) again[i] = kept_[(from + i) % size];
    again.insert(again.end(), again_.begin() + std::ptrdiff_t(again_at_), again_.end());
    again_ = std::move(again);
    again_at_ = 0;
    kept_bytes_ -= bytes;
    kept_end_ = from;
    count_handed(handed - bytes / size_t(frame_bytes_));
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
    kept_.clear();
    kept_end_ = kept_bytes_ = 0;
    again_.clear();
    again_at_ = 0;
}

// --- What the device has played -------------------------------------------------------

uint64_t server_held_frames(uint32_t latency_ms, uint32_t rate_hz) {
    return uint64_t(latency_ms) * rate_hz * SERVER_HELD_SHARE_NUM / SERVER_HELD_SHARE_DEN / 1000;
}

uint64_t Device::heard_device_frames(std::chrono::steady_clock::time_point now) const {
    const DeviceFeed::Handed handed = feed_.handed();
    const uint64_t held = server_frames_ ? buffer_frames_ + server_frames_ : DEVICE_LATENCY_BUFFERS * buffer_frames_;
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - handed.at).count();
    const uint64_t played_on = since > 0 ? std::min<uint64_t>(uint64_t(since) * rate_hz_ / 1000000u, held) : 0;
    const uint64_t device_frames = handed.frames + played_on > held ? handed.frames + played_on - held : 0;
    // Gone on after a hold, the device plays again what it had not played: what was heard
    // before stays heard.
    return std::max(device_frames, heard_floor_);
}

uint64_t Device::heard_frames(std::chrono::steady_clock::time_point now) const {
    if (!id_ || rate_hz_ == 0) return 0;
    return heard_device_frames(now) * card_.rate_hz / rate_hz_;
}

}  // namespace audio_out
