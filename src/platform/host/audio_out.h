// Where a sound card's output goes: the host's sound device (SDL audio) or a WAV file.
// The card's output is unsigned 8-bit PCM at the card's own rate, mono or interleaved
// stereo, as the DOS card played it.
#pragma once
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

// SDL's handles by their own names (the same types SDL gives them), so that the player
// engine, which holds a device, never compiles against SDL.
struct _SDL_AudioStream;
typedef struct _SDL_AudioStream SDL_AudioStream;
typedef uint8_t Uint8;
typedef uint16_t SDL_AudioFormat;
typedef uint32_t SDL_AudioDeviceID;

namespace audio_out {

struct PcmFormat {
    uint32_t rate_hz = 0;
    int channels = 1;
    bool operator==(const PcmFormat&) const = default;
};

// The host's output volume (QVEL_VOLUME, the media keys): a share of the card's output,
// 0 to 100 %, applied on the way to the sound device only, after the card and its mixer,
// so that nothing is ever louder than the card played it; a WAV keeps what the card
// plays. Linear in amplitude: 50 is half the card's amplitude. Any thread may read it.
inline constexpr int VOLUME_MAX = 100, VOLUME_STEP = 10;
void set_volume(int percent);   // held to 0..100
int volume();
void set_muted(bool muted);
bool muted();

// Asks the sound server for a latency longer than the device's buffer, which spares the
// server work (the user's PULSE_LATENCY_MSEC is kept). Call it before the run starts a
// thread: it sets the environment. True when it set the variable (not the user).
bool ask_server_latency();
// What a PulseAudio server holds of a stream that asked for `latency_ms`, in frames.
uint64_t server_held_frames(uint32_t latency_ms, uint32_t rate_hz);

// Renders the next frames of the card's output into the whole span.
using Render = std::function<void(std::span<uint8_t>)>;

// Turns the card's output into a device's format as the device asks for it: renders
// about 10 ms of card output at a time into an SDL_AudioStream and hands out what the
// device wants. Runs on whichever thread calls fill.
class DeviceFeed {
public:
    DeviceFeed() = default;
    ~DeviceFeed() { release(); }
    DeviceFeed(const DeviceFeed&) = delete;
    DeviceFeed& operator=(const DeviceFeed&) = delete;

    bool init(PcmFormat card, SDL_AudioFormat device_format, int device_channels, int device_rate_hz, Render render);
    void fill(uint8_t* out, int bytes);
    void clear();  // what was rendered but not handed out is dropped; the count begins again
    void release();
    // The last `frames` handed out are kept, so that a hold can hand again what the device
    // had not played when it was let go (0: none kept).
    void keep_handed(uint64_t frames);
    // Only while nothing fills: of what was handed out, what comes after the first
    // `heard` frames is handed out again first (as much as is kept), before what was
    // rendered; the count stands at `heard`.
    void hand_again_after(uint64_t heard);
    Render take_render() { return std::move(render_); }
    void count_from(uint64_t frames) { count_handed(frames); }   // only while nothing fills

    // The frames of card output handed to the device since the last clear (in the
    // device's frames) and when, as the last fill left them. Any thread.
    struct Handed {
        uint64_t frames = 0;
        std::chrono::steady_clock::time_point at;
    };
    Handed handed() const;

private:
    void count_handed(uint64_t frames);

    void keep(const uint8_t* bytes, size_t count);

    SDL_AudioStream* stream_ = nullptr;
    SDL_AudioFormat device_format_ = 0;   // set by init
    int frame_bytes_ = 1;                 // likewise
    // The last bytes handed out (before the volume), a ring: `kept_end_` is where the next
    // goes, `kept_bytes_` how many it holds. The filling thread's.
    std::vector<uint8_t> kept_;
    size_t kept_end_ = 0, kept_bytes_ = 0;
    std::vector<uint8_t> again_;   // to hand out before the stream, from again_at_
    size_t again_at_ = 0;
    // Written by the filling thread alone, odd while it writes: a reader tries again.
    std::atomic<uint32_t> handed_version_{0};
    std::atomic<uint64_t> handed_frames_{0};
    std::atomic<int64_t> handed_at_ns_{0};
    Render render_;
    std::vector<uint8_t> block_;
};

// The host's default sound device, playing the card's output through SDL's audio thread.
// After pause(), hold(true) and close() return, the thread no longer renders. A paused
// device plays silence after what the server holds; closing one drops that, and takes
// tens of milliseconds (DeviceThread opens and closes it away from the main thread).
class Device {
public:
    Device() = default;
    ~Device() { close(); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Opens paused; false with SDL's reason.
    bool open(PcmFormat card, Render render, std::string& error);
    // Both drop what the feed still holds, so that a playback never hears the one before.
    void resume();
    void pause();
    // The machine stands still (Pause): the device renders no more, and what it was handed
    // but had not played by now (heard_frames) is kept to be played first when it goes on,
    // so that the music goes on where it was heard. let_go then closes the device (which
    // drops what the server holds: silence at once) and keeps the rest; take_back opens
    // it again for the same card, paused, to go on with hold(false).
    void hold(bool held);
    bool let_go();   // false: the close did not end (the device is left behind)
    bool take_back(std::string& error);
    void close();
    bool is_open() const { return id_ != 0; }
    // The card output it was opened for.
    PcmFormat card() const { return card_; }
    // What the device gave, 0 while closed.
    uint16_t buffer_frames() const { return buffer_frames_; }
    uint32_t rate_hz() const { return rate_hz_; }
    // The frames of card output (counted from the last resume) heard at `now`: those
    // handed to the device, less what the device and the sound server hold (two buffers,
    // or with PulseAudio one and server_held_frames), played on in real time since the
    // last fill.
    uint64_t heard_frames(std::chrono::steady_clock::time_point now) const;

    // How long a close waits for SDL's audio thread before the device is left behind.
    static constexpr int CLOSE_WAIT_MS = 1000;

private:
    static void callback(void* user, Uint8* out, int bytes);
    static bool close_within(SDL_AudioDeviceID id, int wait_ms);
    bool open_sdl(std::string& error);
    uint64_t heard_device_frames(std::chrono::steady_clock::time_point now) const;

    SDL_AudioDeviceID id_ = 0;
    bool subsystem_ = false;
    bool left_behind_ = false;   // a close that did not end: no device again in this run
    uint16_t buffer_frames_ = 0;
    uint64_t server_frames_ = 0;  // what the server holds besides the buffer, 0: one buffer
    uint32_t rate_hz_ = 0;
    SDL_AudioFormat format_ = 0;   // the device's own, as SDL gave it
    int channels_ = 0;
    uint64_t heard_floor_ = 0;     // device frames heard when last held: never fewer since
    PcmFormat card_;
    DeviceFeed feed_;
};

// The sound device as the engine uses it: opened, resumed and closed on a thread of its
// own, so that neither a playback's first picture nor the return to the browser waits for
// the sound server (opening and closing a stream with PulseAudio can take from a
// millisecond to seconds). A device left paused keeps the server's stream running on
// silence (SDL does not cork it), so it is closed once nothing has played for
// `idle_close` (0: as soon as the playback ends); a playback within that time finds it
// open.
class DeviceThread {
public:
    explicit DeviceThread(std::chrono::milliseconds idle_close) : idle_close_(idle_close) {}
    ~DeviceThread() { close(); }
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;

    // The device plays `card` through `render` as soon as it is open: at once when it is
    // open for that card, after the opening otherwise. A failed opening is kept for
    // take_failure; the device then stays closed until the next play.
    void play(PcmFormat card, Render render);
    // Once this returns, `render` is not called again until the next play.
    void stop();
    // The machine stands still (Pause): a playing device is held and closed on the
    // thread, so that the sound stops at once, and opened again to go on where it was
    // heard when the machine goes on. Never waits for the device.
    void hold(bool held);
    // The device closed and the thread ended, waiting for both; a failed opening is kept.
    void close();
    // The reason the last opening failed, once.
    std::optional<std::string> take_failure();
    bool is_open();  // open, playing or paused (not while it is being opened)
    // The frames of the playing card output heard by now (Device::heard_frames); nothing
    // while the device does not play.
    std::optional<uint64_t> heard_frames();

private:
    void run();
    void let_go_held(std::unique_lock<std::mutex>& lock);
    void take_back_held(std::unique_lock<std::mutex>& lock);

    const std::chrono::milliseconds idle_close_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    Device device_;            // opened and closed only by the thread
    bool open_ = false;        // device_ is open (set by the thread)
    bool resumed_ = false;     // device_ renders; paused under mutex_
    bool want_play_ = false;
    bool held_ = false;        // the machine stands still; a device opened meanwhile waits
    bool let_go_ = false;      // closed by a hold; the feed keeps the playback's sound
    bool kept_ = false;        // device_ goes on with what the hold kept (not a resume)
    uint64_t held_count_ = 0;  // the playback (play_count_) that was held
    std::optional<uint64_t> held_heard_;  // heard_frames while held
    bool quit_ = false;
    uint64_t play_count_ = 0;  // a play while an opening goes on is another playback
    PcmFormat want_card_;
    Render want_render_;
    std::chrono::steady_clock::time_point idle_since_;
    std::optional<std::string> failure_;
};

// One WAV file per run: PCM, 8-bit unsigned, in the format of the run's first playback;
// later playbacks are converted to it and follow one after the other. The RIFF sizes are
// rewritten after each second of sound, at the end of each playback and at the end of the
// run: a killed process leaves a valid file that lacks at most its last second.
// The most sound a WAV file can hold: its RIFF size (36 + data + a pad byte) must fit in
// 32 bits; a whole number of frames of one or two channels.
inline constexpr uint32_t MAX_WAV_DATA_BYTES = 0xFFFFFFFFu - 36 - 1;

class WavWriter {
public:
    // `max_data_bytes` is the format's limit; a smaller one shows the limit at work.
    explicit WavWriter(uint32_t max_data_bytes = MAX_WAV_DATA_BYTES) : max_data_bytes_(max_data_bytes) {}
    ~WavWriter() { finish(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // A playback of `card` begins: the first opens the file at `path`. False (with the
    // reason) when it cannot be written. An output that cannot seek (a pipe, a FIFO, a
    // terminal) gets a streaming header, its sizes at their maximum, and is never sought;
    // a FIFO is waited for until it has a reader or the program is asked to end.
    bool begin(const std::string& path, PcmFormat card, std::string& error);
    void append(std::span<const uint8_t> samples);
    void end();     // the playback is over: what the converter still holds goes out
    void finish();  // the run is over: the file is closed; a later begin starts a new one
    bool is_open() const { return file_ != nullptr; }
    PcmFormat format() const { return format_; }
    uint32_t data_bytes() const { return data_bytes_; }

private:
    void write(const uint8_t* bytes, size_t count);
    void write_sizes(uint32_t pad = 0);
    void failed(const char* what);   // said once; nothing more is written
    void count_what_the_file_holds();

    uint32_t max_data_bytes_;
    std::vector<char> buffer_;  // the file's stdio buffer, declared before it
    std::FILE* file_ = nullptr;
    std::string path_;
    bool seekable_ = true;
    bool broken_ = false;      // a write failed
    bool at_limit_ = false;    // the format's limit was reached
    PcmFormat format_;
    uint32_t data_bytes_ = 0;
    uint32_t sizes_bytes_ = 0;  // the data size the header holds
    uint8_t header_[44] = {};
    SDL_AudioStream* converter_ = nullptr;
    std::vector<uint8_t> converted_;
};

}  // namespace audio_out
