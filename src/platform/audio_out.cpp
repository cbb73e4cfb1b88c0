// The sound card's output on the host: SDL's audio device, or a WAV file.
//
// WAV layout (all little-endian): "RIFF", 36 + data bytes, "WAVE", "fmt ", 16,
// format 1 (PCM), channels, rate, bytes per second, bytes per frame, 8 bits per sample,
// "data", data bytes, the samples (unsigned, 80h is silence), a pad byte when odd.
#include "platform/audio_out.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace audio_out {
namespace {

constexpr int HEADER_BYTES = 44;
constexpr uint32_t MAX_DATA_BYTES = 0xFFFFFFFFu - HEADER_BYTES;
constexpr int MAX_RENDERS_PER_FILL = 4096;  // a stream that never fills must not hang the device

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

// The device's buffer is sized in time, so that the music stops soon after the key that
// ends it at any rate. SDL wants a power of two of frames: the largest that lasts at most
// 25 ms lasts 12.5 to 25 ms. Sound servers such as PulseAudio take one buffer as the
// stream's whole latency, and buffers near 10 ms underran on a busy host.
constexpr uint64_t DEVICE_BUFFER_MAX_MS = 25;
uint16_t device_buffer_frames(uint32_t rate_hz) {
    uint32_t frames = 1;
    while (frames < 0x8000 && uint64_t(frames) * 2 * 1000 <= rate_hz * DEVICE_BUFFER_MAX_MS) frames *= 2;
    return uint16_t(frames);
}

}  // namespace

// --- DeviceFeed ---------------------------------------------------------------------

bool DeviceFeed::init(PcmFormat card, SDL_AudioFormat device_format, int device_channels, int device_rate_hz,
                      Render render) {
    release();
    stream_ = SDL_NewAudioStream(AUDIO_U8, uint8_t(card.channels), int(card.rate_hz), device_format,
                                 uint8_t(device_channels), device_rate_hz);
    if (!stream_) return false;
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
    // Only signed and float device formats are asked for; silence is zero.
    if (got < bytes) std::memset(out + got, 0, size_t(bytes - got));
}

void DeviceFeed::release() {
    if (stream_) SDL_FreeAudioStream(stream_);
    stream_ = nullptr;
    render_ = nullptr;
}

// --- Device ---------------------------------------------------------------------------

bool Device::open(PcmFormat card, Render render, std::string& error) {
    close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    subsystem_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = int(card.rate_hz);  // the server (or the stream, if it must) resamples
    want.format = AUDIO_F32SYS;
    want.channels = uint8_t(card.channels);
    want.samples = device_buffer_frames(card.rate_hz);
    want.callback = callback;
    want.userdata = this;
    // Any rate and channel count will do: the stream converts. The sample format stays
    // one with silence at zero.
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                              SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                  SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (id_ == 0) {
        error = SDL_GetError();
        close();
        return false;
    }
    buffer_frames_ = have.samples;
    rate_hz_ = uint32_t(have.freq);
    // The device opens paused: the callback cannot run before the feed is ready.
    if (!feed_.init(card, have.format, have.channels, have.freq, std::move(render))) {
        error = SDL_GetError();
        close();
        return false;
    }
    return true;
}

void Device::resume() {
    if (id_) SDL_PauseAudioDevice(id_, 0);
}

// SDL holds the device lock while the callback runs and takes it to pause, so once this
// returns the callback is not running and will not run again until resume.
void Device::pause() {
    if (id_) SDL_PauseAudioDevice(id_, 1);
}

// Closing waits for SDL's audio thread to end.
void Device::close() {
    if (id_) SDL_CloseAudioDevice(id_);
    id_ = 0;
    buffer_frames_ = 0;
    rate_hz_ = 0;
    feed_.release();
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
}

void SDLCALL Device::callback(void* user, Uint8* out, int bytes) {
    static_cast<Device*>(user)->feed_.fill(out, bytes);
}

// --- WavWriter ------------------------------------------------------------------------

bool WavWriter::begin(const std::string& path, PcmFormat card, std::string& error) {
    if (!file_) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) {
            error = std::strerror(errno);
            return false;
        }
        format_ = card;
        data_bytes_ = 0;
        uint8_t header[HEADER_BYTES] = {};
        std::memcpy(header, "RIFF", 4);
        std::memcpy(header + 8, "WAVE", 4);
        std::memcpy(header + 12, "fmt ", 4);
        put32(header + 16, 16);
        put16(header + 20, 1);
        put16(header + 22, uint16_t(card.channels));
        put32(header + 24, card.rate_hz);
        put32(header + 28, card.rate_hz * uint32_t(card.channels));
        put16(header + 32, uint16_t(card.channels));
        put16(header + 34, 8);
        std::memcpy(header + 36, "data", 4);
        std::fwrite(header, 1, sizeof header, file_);
        write_sizes();
    }
    end();
    if (card != format_) {
        converter_ = SDL_NewAudioStream(AUDIO_U8, uint8_t(card.channels), int(card.rate_hz), AUDIO_U8,
                                        uint8_t(format_.channels), int(format_.rate_hz));
        if (!converter_) {
            error = SDL_GetError();
            return false;
        }
    }
    return true;
}

void WavWriter::append(std::span<const uint8_t> samples) {
    if (!file_) return;
    if (!converter_) {
        write(samples.data(), samples.size());
        return;
    }
    SDL_AudioStreamPut(converter_, samples.data(), int(samples.size()));
    int available = SDL_AudioStreamAvailable(converter_);
    if (available <= 0) return;
    converted_.resize(size_t(available));
    int got = SDL_AudioStreamGet(converter_, converted_.data(), available);
    if (got > 0) write(converted_.data(), size_t(got));
}

void WavWriter::end() {
    if (!converter_) return;
    SDL_AudioStreamFlush(converter_);
    int available = SDL_AudioStreamAvailable(converter_);
    if (available > 0) {
        converted_.resize(size_t(available));
        int got = SDL_AudioStreamGet(converter_, converted_.data(), available);
        if (got > 0) write(converted_.data(), size_t(got));
    }
    SDL_FreeAudioStream(converter_);
    converter_ = nullptr;
}

void WavWriter::finish() {
    end();
    if (!file_) return;
    if (data_bytes_ % 2) {
        std::fputc(0, file_);  // RIFF pads chunks to even length; the pad is not data
        std::fseek(file_, 4, SEEK_SET);
        uint8_t riff[4];
        put32(riff, 36 + data_bytes_ + 1);
        std::fwrite(riff, 1, 4, file_);
    }
    std::fclose(file_);
    file_ = nullptr;
}

void WavWriter::write(const uint8_t* bytes, size_t count) {
    count = std::min<size_t>(count, MAX_DATA_BYTES - data_bytes_);
    if (count == 0) return;
    std::fwrite(bytes, 1, count, file_);
    data_bytes_ += uint32_t(count);
    write_sizes();
}

void WavWriter::write_sizes() {
    uint8_t size[4];
    std::fseek(file_, 4, SEEK_SET);
    put32(size, 36 + data_bytes_);
    std::fwrite(size, 1, 4, file_);
    std::fseek(file_, 40, SEEK_SET);
    put32(size, data_bytes_);
    std::fwrite(size, 1, 4, file_);
    std::fseek(file_, 0, SEEK_END);
    std::fflush(file_);
}

}  // namespace audio_out
