// The recording (recorder.h), the host's half: it starts the encoding half
// (recorder_backend.h, opened from the program folder only for a recording) at the first
// refresh, when the first mode's refresh rate is known, hands it the screen at each
// refresh that has a frame due, and the card's sound as it is rendered. A picture that
// did not change is a frame too: the video's clock is the machine's.
//
// Its sound comes from where a WAV file's does: the player engine's blocks, rendered by
// machine time, placed by their start, with silence between playbacks. A playback on the
// sound device renders on the device's audio thread instead; those blocks are queued here
// and follow one another from the playback's start.
//
// A write that fails (a full disk, a file size limit) is said once, with the file's name;
// nothing more is written, the run ends, and its status is 1.
#include "platform/host/recorder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hardware/vga.h"
#include "platform/host/record_settings.h"
#include "platform/host/recorder_backend.h"
#include "platform/host/scaler.h"
#include "platform/machine/machine_state.h"

namespace recorder {
namespace {

// What the sound device's audio thread rendered, taken into the track as it is heard: the
// server is given far more ahead than a refresh, and what it held at the end is let go.
struct DeviceSound {
    std::mutex mutex;
    std::deque<uint8_t> samples;
    uint32_t rate_hz = 0;
    int channels = 1;
    std::atomic<bool> taken{false};   // a recording is on
    uint64_t frames_taken = 0;        // into the track, this playback (main thread)
};

struct State {
    std::unique_ptr<Backend> backend;   // loaded for a recording, kept to the process's end
    bool started = false;   // this run's recording was begun (or failed to begin)
    bool on = false;        // and is being written
    bool broken = false;    // it could not be written
    bool playing = false;   // a playback is on: its sound fills the track
    scaler::Screen screen;
    std::array<uint32_t, 256> argb{};
    DeviceSound device;
};
// Never destroyed: the audio thread may still hand sound over as the process ends.
State& state() {
    static State* s = new State;
    return *s;
}

// Said once; nothing more is written, and the run ends.
void fail(const std::string& why) {
    State& s = state();
    s.on = false;
    s.device.taken = false;
    if (s.broken) return;
    s.broken = true;
    std::fprintf(stderr, "%s: the recording %s could not be written (%s); it ends with what was written\n",
                 pc::settings().program.c_str(), settings().path.c_str(), why.c_str());
    pc::request_end();
}

bool begin() {
    State& s = state();
    if (s.started || settings().path.empty()) return s.on;
    s.started = true;
    std::string error;
    Backend* backend = load_backend(error);
    int rate = settings().rate ? settings().rate : vga::geometry().refresh_hz;
    if (!backend || !backend->start(settings(), rate, pc::settings().debug, error)) {
        fail(error);
        return false;
    }
    s.on = true;
    s.device.taken = true;
    return true;
}

// The device's sound up to its first `heard_frames` frames this playback into the track.
void take_device_sound(uint64_t heard_frames) {
    State& s = state();
    DeviceSound& d = s.device;
    if (heard_frames <= d.frames_taken) return;
    std::vector<uint8_t> samples;
    uint32_t rate_hz;
    int channels;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        size_t frames = std::min<uint64_t>(heard_frames - d.frames_taken, d.samples.size() / size_t(d.channels));
        auto end = d.samples.begin() + std::ptrdiff_t(frames * size_t(d.channels));
        samples.assign(d.samples.begin(), end);
        d.samples.erase(d.samples.begin(), end);
        rate_hz = d.rate_hz;
        channels = d.channels;
    }
    d.frames_taken += samples.size() / size_t(channels);
    std::string error;
    if (!samples.empty() && !s.backend->sound(samples, rate_hz, channels, FOLLOWS, error)) fail(error);
}

// A playback's device sound begins and ends with nothing waiting: what was never heard goes.
void forget_device_sound() {
    DeviceSound& d = state().device;
    std::lock_guard<std::mutex> lock(d.mutex);
    d.samples.clear();
    d.frames_taken = 0;
}

// The screen as the monitor shows it, as the window has it: graphics as they are, text
// drawn with its font (again only when it changed).
Picture picture() {
    State& s = state();
    const scaler::Indices screen = s.screen.now(pc::blink_phase());
    s.argb = vga::dac_argb();
    return Picture{screen.data, screen.width, screen.height, &s.argb};
}

std::string program_folder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe = n > 0 ? std::string(path, size_t(n)) : ".";
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

}  // namespace

Backend* load_backend(std::string& error) {
    State& s = state();
    if (s.backend) return s.backend.get();
    // Beside the program (the build's program folder), or in its recorder folder (installed).
    std::string path = program_folder() + "/" + BACKEND_LIBRARY;
    if (access(path.c_str(), F_OK) != 0) path = program_folder() + "/recorder/" + BACKEND_LIBRARY;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto make = library ? reinterpret_cast<MakeBackend>(dlsym(library, BACKEND_SYMBOL)) : nullptr;
    if (!make) {
        const char* why = dlerror();
        error = why ? why : path + ": no recorder in it";
        return nullptr;
    }
    s.backend.reset(make());
    return s.backend.get();
}

bool active() { return state().on; }

void refreshed(uint64_t us) {
    State& s = state();
    if (!begin()) return;
    std::string error;
    if (s.on && !s.playing && !s.backend->pad_to(us, error)) return fail(error);
    if (s.on && s.backend->frame_due(us) && !s.backend->frames(us, picture(), error)) fail(error);
}

void sound(std::span<const uint8_t> samples, uint32_t rate_hz, int channels, uint64_t start_us) {
    State& s = state();
    if (start_us == FOLLOWS) {
        if (!s.device.taken) return;
        std::lock_guard<std::mutex> lock(s.device.mutex);
        if (s.device.rate_hz != rate_hz || s.device.channels != channels) s.device.samples.clear();   // never taken
        s.device.samples.insert(s.device.samples.end(), samples.begin(), samples.end());
        s.device.rate_hz = rate_hz;
        s.device.channels = channels;
        return;
    }
    std::string error;
    if (begin() && !s.backend->sound(samples, rate_hz, channels, start_us, error)) fail(error);
}

void heard(uint64_t frames) {
    if (state().on) take_device_sound(frames);
}

void playing(bool now) {
    State& s = state();
    if (!begin()) return;
    std::string error;
    forget_device_sound();
    if (now && !s.backend->pad_to(pc::now_us(), error)) return fail(error);   // silence until it begins
    s.playing = now;
    if (!now && s.on && !s.backend->drain(error)) fail(error);
}

bool finish() {
    State& s = state();
    if (s.on) refreshed(pc::now_us());   // the frames up to the run's end
    s.device.taken = false;
    if (s.started && s.backend) {
        std::string error;
        bool done = s.backend->finish(error);
        if (s.on && !done) fail(error);
    }
    bool ok = !s.broken;
    s.started = s.on = s.broken = s.playing = false;
    return ok;
}

}  // namespace recorder
