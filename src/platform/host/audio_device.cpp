// SDL's audio device, and the thread that opens, resumes and closes it away from the
// main thread (audio_out.h).
#include "platform/host/audio_out.h"
#include <SDL.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/machine/machine_state.h"

namespace audio_out {
namespace {

// The device's buffer and the sound server's latency, chosen on a PulseAudio null sink
// (bench/sound_server.sh). SDL 2.26's PulseAudio backend asks for one device buffer as the
// stream's whole latency, unless PULSE_LATENCY_MSEC says otherwise, and the server's work
// follows that latency: it wakes its sink and asks the client for more about four times
// in it. A 16 ms buffer as the latency cost the server 8 to 10 times openmpt123's stream;
// 80 ms still 3.4 times. Paused, the stream plays out what the server holds, so a long
// latency alone would let the music run on after the key (at 100 ms, 60 ms of it);
// closing the device drops it, but SDL waits two buffers before it lets the stream go.
// So: a long latency for the server (200 ms: 1.7 to 1.9 times openmpt123's cost), a short
// buffer for the close (8 ms), and the device closed when a playback ends and at Pause.
// Key to silence then took 16 to 18 ms (medians) at card rates of 4 to 44 kHz, Pause to
// silence 16 to 20 ms.
constexpr uint64_t DEVICE_BUFFER_MS = 8;
constexpr const char* SERVER_LATENCY_MS = "200";
uint16_t device_buffer_frames(uint32_t rate_hz) {
    return uint16_t(std::clamp<uint64_t>(rate_hz * DEVICE_BUFFER_MS / 1000, 1, 0xFFFF));
}

// The latency asked of the server, in ms (the user's PULSE_LATENCY_MSEC, or ours); 0
// when it is none libpulse would take, which then asks for one buffer.
std::atomic<uint32_t> server_latency_ms{0};

}  // namespace

// libpulse reads PULSE_LATENCY_MSEC when SDL connects the stream; SDL 2.26 has no hint
// for it. A user's own is kept.
bool ask_server_latency() {
    const bool ours = getenv("PULSE_LATENCY_MSEC") == nullptr;
    setenv("PULSE_LATENCY_MSEC", SERVER_LATENCY_MS, 0);
    const char* asked = getenv("PULSE_LATENCY_MSEC");
    char* end = nullptr;
    errno = 0;
    const unsigned long ms = std::strtoul(asked, &end, 10);
    const bool taken = std::isdigit(uint8_t(asked[0])) && *end == 0 && errno == 0 && ms > 0 && ms <= 60000;
    server_latency_ms = taken ? uint32_t(ms) : 0;
    return ours;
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
    card_ = card;
    if (!open_sdl(error)) {
        close();
        return false;
    }
    // The device opens paused: the callback cannot run before the feed is ready.
    if (!feed_.init(card, format_, channels_, int(rate_hz_), std::move(render))) {
        error = SDL_GetError();
        close();
        return false;
    }
    // Enough for what the device and the server hold, so that a hold loses none of it.
    const uint64_t held = server_frames_ ? buffer_frames_ + server_frames_ : 2u * buffer_frames_;
    feed_.keep_handed(std::min<uint64_t>(held + 2u * buffer_frames_, 2u * rate_hz_));
    return true;
}

bool Device::open_sdl(std::string& error) {
    SDL_AudioSpec want{}, have{};
    want.freq = int(card_.rate_hz);  // the server (or the stream, if it must) resamples
    want.format = AUDIO_F32SYS;
    want.channels = uint8_t(card_.channels);
    want.samples = device_buffer_frames(card_.rate_hz);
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
        return false;
    }
    buffer_frames_ = have.samples;
    rate_hz_ = uint32_t(have.freq);
    format_ = have.format;
    channels_ = have.channels;
    const char* driver = SDL_GetCurrentAudioDriver();
    server_frames_ = driver && std::string(driver) == "pulseaudio" ? server_held_frames(server_latency_ms, rate_hz_) : 0;
    return true;
}

// The feed is the main thread's while the device is paused.
void Device::resume() {
    if (!id_) return;
    feed_.clear();
    heard_floor_ = 0;
    SDL_PauseAudioDevice(id_, 0);
}

// SDL holds the device lock while the callback runs and takes it to pause, so once this
// returns the callback is not running and will not run again until resume.
void Device::pause() {
    if (!id_) return;
    SDL_PauseAudioDevice(id_, 1);
    feed_.clear();
    heard_floor_ = 0;
}

// Unlike pause, the feed keeps what it holds, and what the device has not played yet is
// handed to it again: the music goes on from what was heard.
void Device::hold(bool held) {
    if (!id_) return;
    if (!held) {
        SDL_PauseAudioDevice(id_, 0);
        return;
    }
    SDL_PauseAudioDevice(id_, 1);
    heard_floor_ = heard_device_frames(std::chrono::steady_clock::now());
    feed_.hand_again_after(heard_floor_);
    heard_floor_ = feed_.handed().frames;   // what could not be kept counts as heard
}

bool Device::let_go() {
    if (!id_) return true;
    SDL_PauseAudioDevice(id_, 1);
    const bool closed = close_within(id_, CLOSE_WAIT_MS);
    id_ = 0;
    if (!closed) {
        left_behind_ = true;
        std::fprintf(stderr, "%s: the sound device did not close within %d ms; left behind\n",
                     pc::settings().program.c_str(), CLOSE_WAIT_MS);
    }
    return closed;
}

// Another device (the user's default changed meanwhile) may want another format: the
// feed then starts again from what it renders, the count going on at the same place.
bool Device::take_back(std::string& error) {
    if (id_) return true;
    if (left_behind_ || !subsystem_ || rate_hz_ == 0) {
        error = "the device left behind did not close";
        return false;
    }
    const uint32_t rate = rate_hz_;
    const SDL_AudioFormat format = format_;
    const int channels = channels_;
    if (!open_sdl(error)) return false;
    if (rate_hz_ != rate || format_ != format || channels_ != channels) {
        const uint64_t heard = heard_floor_ * rate_hz_ / rate;
        if (!feed_.init(card_, format_, channels_, int(rate_hz_), feed_.take_render())) {
            error = SDL_GetError();
            return false;
        }
        const uint64_t held = server_frames_ ? buffer_frames_ + server_frames_ : 2u * buffer_frames_;
        feed_.keep_handed(std::min<uint64_t>(held + 2u * buffer_frames_, 2u * rate_hz_));
        feed_.clear();
        feed_.count_from(heard);
        heard_floor_ = heard;
    }
    return true;
}

// Closing waits for SDL's audio thread to end, and a sound server that stopped answering
// (a PulseAudio stopped by SIGSTOP, or hung) holds that thread in its poll without end. So
// the close runs on a thread of its own and is waited for a bounded time; past it the
// device is left behind, SDL's audio with it: it is neither quit nor opened again in this
// run (both would wait for the same thread, or race the close). The device is paused
// first, on this thread, so that the callback has run for the last time either way.
void Device::close() {
    let_go();
    buffer_frames_ = 0;
    server_frames_ = 0;
    rate_hz_ = 0;
    format_ = 0;
    channels_ = 0;
    heard_floor_ = 0;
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
    held_ = kept_ = false;
    held_heard_.reset();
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
    resumed_ = kept_ = false;
    held_heard_.reset();
    if (want_play_) idle_since_ = std::chrono::steady_clock::now();
    want_play_ = false;
    changed_.notify_all();
}

void DeviceThread::hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
}

void DeviceThread::close() {
    {
        std::lock_guard lock(mutex_);
        if (resumed_) device_.pause();
        resumed_ = want_play_ = kept_ = false;
        held_heard_.reset();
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
// opening and cleared before a close. Held, the machine heard what it had heard.
std::optional<uint64_t> DeviceThread::heard_frames() {
    std::lock_guard lock(mutex_);
    if (!resumed_) return held_heard_;
    return device_.heard_frames(std::chrono::steady_clock::now());
}

// Silent at once: the close drops what the server holds, a pause would let it play out.
void DeviceThread::let_go_held(std::unique_lock<std::mutex>& lock) {
    device_.hold(true);
    held_heard_ = device_.heard_frames(std::chrono::steady_clock::now());
    resumed_ = false;
    kept_ = let_go_ = true;
    held_count_ = play_count_;
    lock.unlock();
    const bool closed = device_.let_go();
    lock.lock();
    if (!closed) {
        open_ = let_go_ = kept_ = false;
        if (held_count_ == play_count_) want_play_ = false;
    }
}

void DeviceThread::take_back_held(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::string error;
    const bool opened = device_.take_back(error);
    lock.lock();
    let_go_ = false;
    if (opened) return;
    open_ = kept_ = false;
    lock.unlock();
    device_.close();
    lock.lock();
    if (held_count_ == play_count_) {
        failure_ = error;
        want_play_ = false;
    }
}

// The device is opened and closed here without the lock, so that play, stop and hold
// never wait for the sound server; it is resumed, paused and held only under the lock, so
// that stop knows whether it renders.
void DeviceThread::run() {
    pthread_setname_np(pthread_self(), "qvel-sound");
    std::unique_lock lock(mutex_);
    while (!quit_) {
        // A device let go by a hold goes on only for the playback that was held.
        const bool this_one = !let_go_ || held_count_ == play_count_;
        if (want_play_ && open_ && device_.card() == want_card_ && this_one) {
            if (held_ && resumed_) {
                let_go_held(lock);
            } else if (!held_ && let_go_) {
                take_back_held(lock);
            } else {
                if (!held_ && !resumed_) {
                    if (kept_) device_.hold(false);
                    else device_.resume();
                    resumed_ = true;
                    kept_ = false;
                    held_heard_.reset();
                }
                changed_.wait(lock);
            }
        } else if (want_play_) {
            const uint64_t count = play_count_;
            const PcmFormat card = want_card_;
            Render render = want_render_;
            open_ = let_go_ = kept_ = false;
            lock.unlock();
            device_.close();  // another card format, or a device let go for another playback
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
            open_ = let_go_ = kept_ = false;
            lock.unlock();
            device_.close();
            lock.lock();
        } else if (open_) {
            changed_.wait_until(lock, idle_since_ + idle_close_);
        } else {
            changed_.wait(lock);
        }
    }
    open_ = let_go_ = kept_ = false;
    lock.unlock();
    device_.close();
    SDL_TLSCleanup();  // SDL keeps its error text per thread; this thread is not SDL's own
}

}  // namespace audio_out
