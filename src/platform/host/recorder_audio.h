// The recording's sound: the card's output, whatever its rate and channels, resampled to
// 48 kHz stereo and encoded, placed on the machine's clock: what a playback renders
// follows on from its start, and while nothing plays the track is silence.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/host/record_settings.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVStream;
struct AVAudioFifo;
struct AVFrame;
struct SwrContext;

namespace recorder {

inline constexpr int AUDIO_RATE = 48000;

// Takes every packet the encoder has ready into the file; false when the file takes none.
bool write_packets(AVFormatContext* file, AVCodecContext* encoder, AVStream* stream);

class AudioTrack {
public:
    AudioTrack() = default;
    ~AudioTrack();
    AudioTrack(const AudioTrack&) = delete;
    AudioTrack& operator=(const AudioTrack&) = delete;

    // The encoder and its stream in `file`; false with the reason.
    bool open(AVFormatContext* file, const char* encoder, Quality quality, std::string& error);
    // Silence up to machine time `us`, unless the track is there already.
    bool pad_to(uint64_t us);
    // The card's output from machine time `start_us` on; FOLLOWS: after what the track holds.
    static constexpr uint64_t FOLLOWS = UINT64_MAX;   // as recorder.h's
    bool add(std::span<const uint8_t> samples, uint32_t rate_hz, int channels, uint64_t start_us);
    // A playback ended: what the resampler holds goes out.
    bool drain_resampler();
    // The run ended at `end_us`: the track is made as long and the encoder emptied.
    bool finish(uint64_t end_us);

private:
    bool convert(const uint8_t* samples, int frames);
    bool encode(bool last);
    uint64_t target(uint64_t us) const { return us * AUDIO_RATE / 1000000u; }

    AVFormatContext* file_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* stream_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* resampler_ = nullptr;
    uint32_t in_rate_ = 0;
    int in_channels_ = 0;
    int frame_size_ = 1024;
    uint64_t samples_in_ = 0;    // into the FIFO, silence included
    uint64_t samples_out_ = 0;   // handed to the encoder
};

}  // namespace recorder
