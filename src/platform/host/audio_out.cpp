// The sound card's output on the host: SDL's audio device, or a WAV file.
//
// On the way to the device the host's volume (audio_out.h) is the last step, on the
// device's float samples: after the card, its mixer and the conversion to the device's
// rate, so that the WAV and everything the card decides stay as they were.
//
// WAV layout (all little-endian): "RIFF", 36 + data bytes, "WAVE", "fmt ", 16,
// format 1 (PCM), channels, rate, bytes per second, bytes per frame, 8 bits per sample,
// "data", data bytes, the samples (unsigned, 80h is silence), a pad byte when odd.
// To an output that cannot seek both sizes are FFFFFFFFh, as streaming tools write them.
// A file's sizes are rewritten after each second of sound (the samples before them flushed
// first), at the end of each playback and at the end of the run, not with every append.
// Every write is checked: the first failure is said once on standard error and ends the
// recording, the sizes then counting what reached the file; at the format's limit the
// data ends on a whole frame, with a line saying so.
#include "platform/host/audio_out.h"
#include <SDL.h>

#include <fcntl.h>
#include <stdio_ext.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/machine/machine_state.h"

namespace audio_out {
namespace {

constexpr int HEADER_BYTES = 44;
constexpr uint32_t STREAMING_SIZE = 0xFFFFFFFFu;
constexpr int FIFO_WAIT_MS = 20;
constexpr int MAX_RENDERS_PER_FILL = 4096;  // a stream that never fills must not hang the device
constexpr size_t WAV_FILE_BUFFER_BYTES = 64 * 1024;

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

// The device's buffer is sized in time, the same at every rate, so that the music stops
// soon after the key that ends it. SDL's PulseAudio backend takes one buffer as the
// stream's whole latency, and neither corks nor flushes the stream when paused: after the
// key come the buffer the server holds and the one SDL had rendered, up to two buffers
// and the sink's share. On a null sink 16 ms kept key to silence within 30 ms at card
// rates of 4 to 44 kHz; 23 ms took up to 36 ms. The server's work grows as the buffer
// shrinks (it wakes about four times a buffer), and buffers near 10 ms underran on a busy
// host.
constexpr uint64_t DEVICE_BUFFER_MS = 16;
uint16_t device_buffer_frames(uint32_t rate_hz) {
    return uint16_t(std::clamp<uint64_t>(rate_hz * DEVICE_BUFFER_MS / 1000, 1, 0xFFFF));
}

// What the device and the sound server hold when a fill returns, in device buffers. SDL's
// PulseAudio backend asks the server for one buffer of latency and hands it the buffer
// just filled once the server has room for it: the buffer before it is still being
// played. SDL 2.26 tells nothing of it (SDL_GetQueuedAudioSize is for queued devices
// only); bench/level_offset.sh measures colour against sound with it.
constexpr uint64_t DEVICE_LATENCY_BUFFERS = 2;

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

// --- Device ---------------------------------------------------------------------------

bool Device::open(PcmFormat card, Render render, std::string& error) {
    close();
    if (left_behind_) {
        error = "the device left behind did not close";
        return false;
    }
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
    // one with silence at zero. The buffer's length is ours: SDL 2.26 frees a pointer it
    // never allocated when a device whose driver changed the frame count (the dummy
    // driver's power of two) is closed soon after opening, so no driver may change it;
    // PulseAudio's takes any count, and SDL rebuffers for a driver that wants another.
    const int changes = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, changes);
    if (id_ == 0) {
        error = SDL_GetError();
        close();
        return false;
    }
    buffer_frames_ = have.samples;
    rate_hz_ = uint32_t(have.freq);
    card_ = card;
    // The device opens paused: the callback cannot run before the feed is ready.
    if (!feed_.init(card, have.format, have.channels, have.freq, std::move(render))) {
        error = SDL_GetError();
        close();
        return false;
    }
    return true;
}

// The feed is the main thread's while the device is paused.
void Device::resume() {
    if (!id_) return;
    feed_.clear();
    SDL_PauseAudioDevice(id_, 0);
}

uint64_t Device::heard_frames(std::chrono::steady_clock::time_point now) const {
    if (!id_ || rate_hz_ == 0) return 0;
    const DeviceFeed::Handed handed = feed_.handed();
    const uint64_t held = DEVICE_LATENCY_BUFFERS * buffer_frames_;
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - handed.at).count();
    const uint64_t played_on = since > 0 ? std::min<uint64_t>(uint64_t(since) * rate_hz_ / 1000000u, held) : 0;
    const uint64_t device_frames = handed.frames + played_on > held ? handed.frames + played_on - held : 0;
    return device_frames * card_.rate_hz / rate_hz_;
}

// SDL holds the device lock while the callback runs and takes it to pause, so once this
// returns the callback is not running and will not run again until resume.
void Device::pause() {
    if (!id_) return;
    SDL_PauseAudioDevice(id_, 1);
    feed_.clear();
}

// Unlike pause, the feed keeps what it holds: the music goes on from there.
void Device::hold(bool held) {
    if (id_) SDL_PauseAudioDevice(id_, held ? 1 : 0);
}

// Closing waits for SDL's audio thread to end, and a sound server that stopped answering
// (a PulseAudio stopped by SIGSTOP, or hung) holds that thread in its poll without end. So
// the close runs on a thread of its own and is waited for a bounded time; past it the
// device is left behind, SDL's audio with it: it is neither quit nor opened again in this
// run (both would wait for the same thread, or race the close). The device is paused
// first, on this thread, so that the callback has run for the last time either way.
void Device::close() {
    if (id_) {
        SDL_PauseAudioDevice(id_, 1);
        if (!close_within(id_, CLOSE_WAIT_MS)) {
            left_behind_ = true;
            std::fprintf(stderr, "%s: the sound device did not close within %d ms; left behind\n",
                         pc::settings().program.c_str(), CLOSE_WAIT_MS);
        }
    }
    id_ = 0;
    buffer_frames_ = 0;
    rate_hz_ = 0;
    card_ = {};
    feed_.release();
    if (subsystem_ && !left_behind_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
}

bool Device::close_within(SDL_AudioDeviceID id, int wait_ms) {
    struct Closing {
        std::mutex lock;
        std::condition_variable done_cv;
        bool done = false;
    };
    auto closing = std::make_shared<Closing>();
    try {
        std::thread([id, closing] {
            SDL_CloseAudioDevice(id);
            std::lock_guard hold(closing->lock);
            closing->done = true;
            closing->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        SDL_CloseAudioDevice(id);   // no thread to spare: closed here, as it always was
        return true;
    }
    std::unique_lock hold(closing->lock);
    return closing->done_cv.wait_for(hold, std::chrono::milliseconds(wait_ms), [&] { return closing->done; });
}

void SDLCALL Device::callback(void* user, Uint8* out, int bytes) {
    static_cast<Device*>(user)->feed_.fill(out, bytes);
}

// --- DeviceThread ---------------------------------------------------------------------

void DeviceThread::play(PcmFormat card, Render render) {
    std::lock_guard lock(mutex_);
    want_play_ = true;
    held_ = false;
    ++play_count_;
    want_card_ = card;
    want_render_ = std::move(render);
    failure_.reset();
    if (!thread_.joinable()) {
        quit_ = false;
        thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

void DeviceThread::stop() {
    std::lock_guard lock(mutex_);
    if (resumed_) device_.pause();
    resumed_ = false;
    if (want_play_) idle_since_ = std::chrono::steady_clock::now();
    want_play_ = false;
    changed_.notify_all();
}

void DeviceThread::hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    if (resumed_) device_.hold(held);
}

void DeviceThread::close() {
    {
        std::lock_guard lock(mutex_);
        if (resumed_) device_.pause();
        resumed_ = want_play_ = false;
        quit_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    quit_ = false;   // a failed opening stays for take_failure: it may have ended just now
}

std::optional<std::string> DeviceThread::take_failure() {
    std::lock_guard lock(mutex_);
    std::optional<std::string> failure = std::move(failure_);
    failure_.reset();
    return failure;
}

bool DeviceThread::is_open() {
    std::lock_guard lock(mutex_);
    return open_;
}

// Under the lock the device is not being opened or closed: resumed_ is set only after an
// opening and cleared before a close.
std::optional<uint64_t> DeviceThread::heard_frames() {
    std::lock_guard lock(mutex_);
    if (!resumed_) return std::nullopt;
    return device_.heard_frames(std::chrono::steady_clock::now());
}

// The device is opened and closed here without the lock, so that play and stop never
// wait for the sound server; it is resumed and paused only under the lock, so that stop
// knows whether it renders.
void DeviceThread::run() {
    pthread_setname_np(pthread_self(), "qvel-sound");
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (want_play_ && open_ && device_.card() == want_card_) {
            if (!resumed_) {
                device_.resume();
                if (held_) device_.hold(true);
            }
            resumed_ = true;
            changed_.wait(lock);
        } else if (want_play_) {
            const uint64_t count = play_count_;
            const PcmFormat card = want_card_;
            Render render = want_render_;
            open_ = false;
            lock.unlock();
            device_.close();  // another card format
            std::string error;
            const bool opened = device_.open(card, std::move(render), error);
            lock.lock();
            open_ = opened;
            // A failure is this playback's only while no other has begun meanwhile.
            if (!opened && count == play_count_) {
                failure_ = error;
                want_play_ = false;
            }
        } else if (open_ && std::chrono::steady_clock::now() >= idle_since_ + idle_close_) {
            open_ = false;
            lock.unlock();
            device_.close();
            lock.lock();
        } else if (open_) {
            changed_.wait_until(lock, idle_since_ + idle_close_);
        } else {
            changed_.wait(lock);
        }
    }
    open_ = false;
    lock.unlock();
    device_.close();
    SDL_TLSCleanup();  // SDL keeps its error text per thread; this thread is not SDL's own
}

// --- WavWriter ------------------------------------------------------------------------

namespace {

// Opens without blocking, so that a FIFO nobody reads yet cannot hold the program: it is
// tried again until a reader comes or the program is asked to end.
int open_output(const std::string& path, std::string& error) {
    for (;;) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        int why = errno;
        if (why == EINTR) continue;
        // ENXIO is also what a UNIX socket and /dev/tty without a terminal give: only a
        // FIFO is waited for.
        struct stat st;
        if (why != ENXIO || stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
            error = std::strerror(why);
            return -1;
        }
        if (pc::end_pending()) {
            error = "a FIFO that nobody reads";
            return -1;
        }
        usleep(FIFO_WAIT_MS * 1000);
    }
}

}  // namespace

bool WavWriter::begin(const std::string& path, PcmFormat card, std::string& error) {
    if (!file_) {
        int fd = open_output(path, error);
        if (fd < 0) return false;
        struct stat st;
        seekable_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        file_ = fdopen(fd, "wb");
        if (!file_) {
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        // A pipe keeps stdio's small buffer, so that its reader gets the sound soon.
        if (seekable_) {
            buffer_.resize(WAV_FILE_BUFFER_BYTES);  // glibc ignores a size without a buffer
            std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
        }
        path_ = path;
        broken_ = at_limit_ = false;
        format_ = card;
        data_bytes_ = sizes_bytes_ = 0;
        uint8_t* header = header_;
        static_assert(sizeof header_ == HEADER_BYTES);
        std::memcpy(header, "RIFF", 4);
        put32(header + 4, seekable_ ? 36 : STREAMING_SIZE);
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
        put32(header + 40, seekable_ ? 0 : STREAMING_SIZE);
        if (std::fwrite(header, 1, HEADER_BYTES, file_) != HEADER_BYTES || std::fflush(file_) != 0)
            failed("cannot be written");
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
    if (converter_) {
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
    // Between playbacks the file is whole.
    if (file_ && seekable_ && data_bytes_ != sizes_bytes_) write_sizes();
}

void WavWriter::finish() {
    end();
    if (!file_) return;
    if (data_bytes_ % 2 && !broken_ && seekable_) {
        // RIFF pads chunks to even length; the pad is not data
        if (std::fputc(0, file_) == EOF) failed("cannot be written");
        write_sizes(1);
    }
    if (std::fclose(file_) != 0 && !broken_) failed("cannot be written");
    file_ = nullptr;
}

void WavWriter::failed(const char* what) {
    if (broken_) return;
    std::fprintf(stderr, "%s: the WAV file %s %s (%s); the recording ends there\n", pc::settings().program.c_str(),
                 path_.c_str(), what, std::strerror(errno));
    broken_ = true;
    if (file_ && seekable_) count_what_the_file_holds();
}

// A write that failed (a full disk, the file size limit) may have put part of its samples
// into the file. What stdio still holds is dropped, so that nothing more reaches the file,
// and the sizes are made those of what it holds, cut to an even length (no pad byte
// needed, a whole number of frames of one or two channels). Shrinking and rewriting the
// header never make the file larger, so they pass under a size limit and on a full disk.
void WavWriter::count_what_the_file_holds() {
    __fpurge(file_);
    int fd = fileno(file_);
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < HEADER_BYTES) return;
    uint64_t held = std::min<uint64_t>(uint64_t(st.st_size) - HEADER_BYTES, max_data_bytes_) & ~uint64_t(1);
    if (ftruncate(fd, off_t(HEADER_BYTES + held)) != 0) return;
    data_bytes_ = uint32_t(held);
    put32(header_ + 4, 36 + data_bytes_);
    put32(header_ + 40, data_bytes_);
    if (pwrite(fd, header_ + 4, HEADER_BYTES - 4, 4) == HEADER_BYTES - 4) sizes_bytes_ = data_bytes_;
}

void WavWriter::write(const uint8_t* bytes, size_t count) {
    if (broken_ || at_limit_) return;
    size_t frame = size_t(std::max(format_.channels, 1));
    size_t room = (max_data_bytes_ - data_bytes_) / frame * frame;
    if (count > room) {
        count = room;
        at_limit_ = true;
        std::fprintf(stderr, "%s: the WAV file %s has reached the format's limit of %u bytes of sound; the recording ends there\n",
                     pc::settings().program.c_str(), path_.c_str(), unsigned(data_bytes_ + count));
    }
    if (count > 0) {
        if (std::fwrite(bytes, 1, count, file_) != count) {
            failed("cannot be written");
            return;
        }
        data_bytes_ += uint32_t(count);
    }
    const uint32_t second = format_.rate_hz * uint32_t(frame);
    if (seekable_ && data_bytes_ != sizes_bytes_ && (at_limit_ || data_bytes_ - sizes_bytes_ >= second)) write_sizes();
}

// The samples go out first, so that the sizes never count more than the file holds. The
// header is written in place, at its offset, and the stream's position stays at the end.
void WavWriter::write_sizes(uint32_t pad) {
    if (broken_) return;
    put32(header_ + 4, 36 + data_bytes_ + pad);
    put32(header_ + 40, data_bytes_);
    if (std::fflush(file_) != 0 || pwrite(fileno(file_), header_ + 4, HEADER_BYTES - 4, 4) != HEADER_BYTES - 4) {
        failed("cannot be written");
        return;
    }
    sizes_bytes_ = data_bytes_;
}

}  // namespace audio_out
