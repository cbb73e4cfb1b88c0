// The player engine (see player_engine.h for the cards and the parameter block).
//
// The signal path of one frame, in the order the DOS hardware had it:
//   libopenmpt, no interpolation, stereo separation 200 for stereo cards (channels 1, 4
//   left, 2, 3 right), looping the song forever as the DOS player did (with
//   QVEL_AT_END=next once, and silence after its end)
//   -> the volume divisor's gain 64 / divisor (a divisor of 0 or below counts as 64),
//      saturating at full scale as the 8-bit mixer did
//   -> Sound Blaster Pro only (the mixer's registers, read for every piece):
//      0Eh bit 1 clear: mono, both sides carry the mean of the two
//      0Eh bit 5 clear: the card's output low-pass, 2-pole Butterworth at 3.2 kHz
//      22h: master volume, 3 bits a side (bits 7-5 left, 3-1 right; bits 4 and 0 do
//           nothing, as on the CT1345), 4 dB a step, step 4 (the reset value 99h) is
//           normal loudness, step 0 silence; louder steps saturate at full scale
//   -> the card's resolution: 8 bits, 6 for the PC speaker; unsigned, 80h silence.
// Channel levels: libopenmpt's VU meters of the channel's two sides added up, x 64: the
// note's volume (0..64) times the sample's loudness. Each side's meter stops at half
// scale, so a full-scale sample at volume 64 reads about 47, one at volume 32 reads 32.
//
// Outputs (pc::settings().audio):
//   device  SDL's audio thread renders; the device is opened on a thread of its own at a
//           start (audio_out::DeviceThread), so the playback's first picture does not wait
//           for the sound server, and the music begins once the stream runs; paused at
//           stop and closed at once on that thread (DEVICE_IDLE_CLOSE_MS), which drops
//           what the server still holds and leaves it no stream to mix
//   none    the main thread renders as machine time passes (a time listener), so that the
//           levels move; the sound goes nowhere
//   wav     as none, and the sound is appended to the run's WAV file
// A device that cannot be opened or a WAV file that cannot be written is reported once
// on standard error; the playback then goes on as with `none`. While the machine stands
// still (Pause) the device is held and let go, silent at once, and opened again to go on
// from the frame heard, the levels' count with it; the push outputs stand still with the
// machine's clock.
#include "platform/player/player_engine.h"

#include <errno.h>  // program_invocation_short_name
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <new>
#include <string>
#include <vector>

#include "platform/host/audio_out.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fs.h"
#include "platform/machine/events.h"
#include "platform/machine/host_text.h"
#include "platform/player/host_call.h"
#include "platform/machine/machine.h"
#include "platform/hardware/sbpro_mixer.h"

namespace player_engine {
namespace {

// The device closes as soon as a playback ends: closing drops what the sound server still
// holds (about 150 ms with the latency asked for, audio_device.cpp), so the music stops
// at the key; pausing would let it play out. Opening one anew takes a few milliseconds
// with a sound server, on the device's own thread.
constexpr int DEVICE_IDLE_CLOSE_MS = 0;

// From the program's reading of the levels to the picture that shows them: the time
// listener that puts them into the block, the playback's turn, the wait for the retrace
// and the present. The levels are those of the frame heard when the picture shows; on
// Xvfb with a PulseAudio null sink this kept colour and sound within a few milliseconds
// (bench/level_offset.sh).
constexpr uint64_t PICTURE_DELAY_MS = 48;

}  // namespace

std::optional<CardFormat> card_format(uint16_t sound_card, uint16_t timer_divisor) {
    if (sound_card < 1 || sound_card > 8 || timer_divisor == 0) return std::nullopt;
    CardFormat f;
    f.card = sound_card;
    f.rate_hz = (PIT_CLOCK_HZ + timer_divisor / 2u) / timer_divisor;  // the timer's rate to the nearest Hz
    f.channels = sound_card >= 5 ? 2 : 1;
    f.bits = sound_card == 4 ? 6 : 8;
    f.sbpro_mixer = sound_card == 6;
    return f;
}

bool plays_extension(std::string_view extension) {
    if (extension.empty()) return false;
    std::string lower(extension);
    for (char& c : lower) c = char(std::tolower(uint8_t(c)));
    try {
        return openmpt::is_extension_supported2(lower);
    } catch (...) {
        return false;
    }
}

std::vector<std::string> extensions() {
    try {
        return openmpt::get_supported_extensions();
    } catch (...) {
        return {};
    }
}

namespace {

void clear_levels(uint16_t* params) {
    if (!params) return;
    for (int c = 0; c < 4; ++c) store_word(params, host_call::PARAM_CHANNEL_LEVEL_1 + c, 0);
}

enum class Output { none, device, push };

struct Engine {
    Replay replay;
    std::optional<CardFormat> format;
    uint16_t* params = nullptr;  // the playback's block, from prepare to shutdown
    uint16_t dma = 0, irq = 0, base_port = 0;
    bool playing = false;
    Output output = Output::none;

    std::string file;   // the module's host path, for the title and the messages

    audio_out::DeviceThread device{std::chrono::milliseconds(DEVICE_IDLE_CLOSE_MS)};
    LevelRing heard;  // the device's levels, rendered ahead of the sound they belong to
    audio_out::WavWriter wav;
    bool writing_wav = false;

    // Push mode: frames due = machine time since start x rate, counted from the start so
    // that no rounding accumulates.
    uint64_t start_us = 0;
    uint64_t frames_done = 0;
    std::vector<uint8_t> block;

    // Per run (until the shutdown hooks run).
    bool hook_added = false;
    bool device_failed = false;
    bool wav_failed = false;
    bool listener_added = false;  // until the machine's next power-on clears its listeners
};

// Never destroyed: the device must not be closed after SDL has gone at exit. A power-on
// (reset) ends the run and puts every other field back.
Engine& engine() {
    static Engine* e = new Engine;
    return *e;
}

void report(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
}

void advance_to(uint64_t now_us) {
    Engine& e = engine();
    if (!e.playing || e.output != Output::push) return;
    uint64_t elapsed = now_us > e.start_us ? now_us - e.start_us : 0;
    uint64_t due = elapsed * e.format->rate_hz / 1000000u;
    const size_t channels = size_t(e.format->channels);
    const size_t block_frames = 4096;
    while (e.frames_done < due) {
        size_t n = size_t(std::min<uint64_t>(block_frames, due - e.frames_done));
        e.block.resize(n * channels);
        e.replay.render(e.block, e.params);
        if (e.writing_wav) e.wav.append(e.block);
        pc::events::sound_played(e.block, e.format->rate_hz, e.format->channels,
                                 e.start_us + e.frames_done * 1000000u / e.format->rate_hz);
        e.frames_done += n;
    }
}

// What the device has played by now, read once a refresh: the levels of the frame heard
// when the picture shows go into the parameter block (the program colours what is heard,
// not what the feed, the device buffer and the server were given ahead of it; nothing is
// heard before the device plays), and a recording takes the sound heard.
void follow_heard() {
    Engine& e = engine();
    if (!e.playing || e.output != Output::device) return;
    const std::optional<uint64_t> heard = e.device.heard_frames();
    if (heard) pc::events::sound_heard(*heard);
    if (!e.params) return;
    const uint64_t shown = heard ? *heard + PICTURE_DELAY_MS * e.format->rate_hz / 1000 : 0;
    const LevelRing::Levels levels = e.heard.at(shown);
    for (int c = 0; c < 4; ++c) store_word(e.params, host_call::PARAM_CHANNEL_LEVEL_1 + c, levels[size_t(c)]);
}

// A device that could not be opened: the playback goes on as with QVEL_AUDIO=none from now.
// The device opens on its own thread, so a failure may come after the playback that asked
// for it ended: it is said then at the next playback or at the end of the run.
bool said_device_failure() {
    Engine& e = engine();
    std::optional<std::string> failure = e.device.take_failure();
    if (!failure || e.device_failed) return false;
    report("no sound device could be opened (" + *failure + "); playing silently (QVEL_AUDIO=none)");
    e.device_failed = true;
    return true;
}

void check_device() {
    Engine& e = engine();
    if (!e.playing || e.output != Output::device || !said_device_failure()) return;
    e.output = Output::push;
    e.start_us = pc::now_us();
    e.frames_done = 0;
}

// The song's end, on the main thread: the host decides what it does.
void announce_song_end() {
    Engine& e = engine();
    if (e.playing && e.replay.take_song_end()) pc::events::song_ended();
}

void end_of_run() {
    Engine& e = engine();
    shutdown();
    e.device.close();
    said_device_failure();
    e.wav.finish();
    e.hook_added = false;
    e.device_failed = false;
    e.wav_failed = false;
}

void add_hooks() {
    Engine& e = engine();
    if (!e.listener_added) {
        pc::add_time_listener([](uint64_t now_us) {
            check_device();
            advance_to(now_us);
            follow_heard();
            announce_song_end();
            if (engine().playing) pc::events::module_played(engine().replay.position_ms());
        });
        // A push output needs nothing: the clock stands still with the machine.
        pc::add_pause_listener([](bool paused) {
            if (engine().playing && engine().output == Output::device) engine().device.hold(paused);
        });
        e.listener_added = true;
    }
    if (!e.hook_added) {
        pc::add_shutdown_hook(end_of_run);
        e.hook_added = true;
    }
}

void open_output() {
    Engine& e = engine();
    const pc::Settings& settings = pc::settings();
    audio_out::PcmFormat pcm{e.format->rate_hz, e.format->channels};
    e.output = Output::push;
    e.writing_wav = false;
    said_device_failure();
    if (settings.audio == pc::AudioOut::device && !e.device_failed) {
        e.output = Output::device;  // opened, or resumed, once the playback has begun
        return;
    }
    if (settings.audio == pc::AudioOut::wav && !e.wav_failed) {
        std::string error;
        if (e.wav.begin(settings.wav_path, pcm, error)) {
            e.writing_wav = true;
        } else {
            report("cannot write " + settings.wav_path + " (" + error + "); playing silently");
            e.wav_failed = true;
        }
    }
}

}  // namespace

bool is_playing() { return engine().playing; }

void reset() {
    Engine& e = engine();
    end_of_run();
    e.dma = e.irq = e.base_port = 0;
    e.file.clear();
    e.start_us = e.frames_done = 0;
    e.block.clear();
    e.listener_added = false;
}

bool knows_module(const std::string& host_path) {
    std::FILE* f = std::fopen(host_path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> head(openmpt::probe_file_header_get_recommended_size());
    size_t got = std::fread(head.data(), 1, head.size(), f);
    bool sized = std::fseek(f, 0, SEEK_END) == 0;
    long size = sized ? std::ftell(f) : -1;
    std::fclose(f);
    if (got == 0 || size <= 0) return false;
    int result = openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, head.data(), got,
                                            uint64_t(size));
    return result == openmpt::probe_file_header_result_success;
}

void release_memory(const uint8_t* begin, size_t bytes) {
    const auto block = reinterpret_cast<uintptr_t>(engine().params);
    const auto first = reinterpret_cast<uintptr_t>(begin);
    if (block != 0 && first != 0 && block >= first && block - first < bytes) shutdown();
}

uint16_t prepare(uint16_t* params) {
    Engine& e = engine();
    shutdown();
    if (!params) return ERR_NO_PARAMS;
    uint16_t card = load_word(params, host_call::PARAM_SOUND_CARD);
    uint16_t divisor = load_word(params, host_call::PARAM_TIMER_DIVISOR);
    e.dma = load_word(params, host_call::PARAM_DMA);
    e.irq = load_word(params, host_call::PARAM_IRQ);
    e.base_port = load_word(params, host_call::PARAM_BASE_PORT);
    if (card < 1 || card > 8) return ERR_BAD_CARD;
    e.format = card_format(card, divisor);
    if (!e.format) return ERR_BAD_DIVISOR;
    e.params = params;
    e.replay.set_card(*e.format);
    return OK;
}

uint16_t load_module_data(uint16_t* params, std::span<const uint8_t> file) {
    Engine& e = engine();
    if (e.playing) stop();
    if (!e.format || !params) return ERR_NOT_PREPARED;
    e.params = params;
    e.file.clear();
    // A list the host hands over goes on from one song to the next, as other players do.
    const pc::Settings& settings = pc::settings();
    bool once = settings.at_end == pc::AtEnd::next || (!settings.at_end_set && pc::events::list_running());
    uint16_t result = e.replay.load(file, once);
    if (result == OK) e.replay.set_card(*e.format);
    return result;
}

namespace {

// Why a module does not play, for the line on standard error; nothing where the fault is
// not the file's.
const char* load_error_reason(uint16_t result) {
    switch (result) {
        case ERR_NO_FILE: return "no such file";
        case ERR_EMPTY: return "not a module that can be played (the file is empty)";
        case ERR_TOO_LARGE: return "file too large (over 64 MB)";
        case ERR_NOT_A_MODULE: return "not a module that can be played";
        case ERR_TRUNCATED: return "not a module that can be played (the file is cut short)";
        case ERR_NO_MEMORY: return "not enough memory for the module";
        default: return nullptr;
    }
}

uint16_t read_module(uint16_t* params, const char* file_name);

}  // namespace

uint16_t load_module(uint16_t* params, const char* file_name) {
    Engine& e = engine();
    e.file.clear();
    // A name refused since its listing is said here, in the one line about the module.
    struct HeldRefusals {
        HeldRefusals() { dosfs::hold_refusals(); }
        ~HeldRefusals() { dosfs::release_refusals(); }
    } held;
    uint16_t result = read_module(params, file_name);
    // A name with no end within MAX_NAME_BYTES is not read any further.
    if (result == ERR_NOT_PREPARED || result == ERR_BAD_NAME) return result;
    // The host path the name stands for, even when nothing is there (the folder's own).
    std::optional<std::string> host = dosfs::to_host(file_name, true);
    std::optional<dosfs::Refusal> refused = dosfs::release_refusals();
    e.file = host ? *host : file_name;
    if (refused && result != OK) {
        if (!refused->host_path.empty()) e.file = refused->host_path;
        report(pc::printable(e.file) + ": " + refused->why);
        return result;
    }
    const char* why = load_error_reason(result);
    struct stat st;
    // What is there but cannot be opened is no missing file.
    if (result == ERR_NO_FILE && host && stat(host->c_str(), &st) == 0)
        why = !S_ISREG(st.st_mode) ? "not a file" : "cannot be read (no permission)";
    if (why) report(pc::printable(e.file) + ": " + why);
    return result;
}

namespace {

uint16_t read_module(uint16_t* params, const char* file_name) {
    Engine& e = engine();
    if (!e.format || !params) return ERR_NOT_PREPARED;
    size_t name_length = file_name ? strnlen(file_name, MAX_NAME_BYTES) : 0;
    if (name_length == 0 || name_length == MAX_NAME_BYTES) return ERR_BAD_NAME;
    if (e.playing) stop();  // the module is the audio thread's while it plays
    e.replay.unload();
    DosFile* file = dos_fopen(file_name, "rb");
    if (!file) return ERR_NO_FILE;
    // The buffer is sized from the file at once: grown step by step it would need half
    // as much again on each step, and a failed allocation is a load error like any other.
    long length = dos_filelength(file);
    if (length > long(MAX_MODULE_BYTES)) {
        dos_fclose(file);
        return ERR_TOO_LARGE;
    }
    std::vector<uint8_t> data;
    bool too_large = false;
    try {
        data.resize(size_t(std::max(length, 0L)) + 1);   // one more: a file that grew shows
        size_t got = 0;
        for (size_t n; got < data.size() && (n = dos_fread(data.data() + got, 1, data.size() - got, file)) > 0;) {
            got += n;
            if (got == data.size() && got <= MAX_MODULE_BYTES) data.resize(std::min(got * 2, MAX_MODULE_BYTES + 1));
        }
        too_large = got > MAX_MODULE_BYTES;
        data.resize(got);
    } catch (const std::bad_alloc&) {
        dos_fclose(file);
        return ERR_NO_MEMORY;
    }
    dos_fclose(file);
    if (too_large) return ERR_TOO_LARGE;
    try {
        return load_module_data(params, data);
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
}

}  // namespace

uint16_t start(uint16_t* params) {
    Engine& e = engine();
    if (!params) return ERR_NO_PARAMS;
    if (e.playing) return OK;
    auto format = card_format(load_word(params, host_call::PARAM_SOUND_CARD),
                              load_word(params, host_call::PARAM_TIMER_DIVISOR));
    if (!format) return load_word(params, host_call::PARAM_TIMER_DIVISOR) == 0 ? ERR_BAD_DIVISOR : ERR_BAD_CARD;
    if (!e.replay.has_module()) return ERR_NO_MODULE;
    e.format = format;
    e.params = params;
    e.replay.set_card(*format);
    clear_levels(params);

    // A DOS driver switched the Sound Blaster Pro to stereo, filter bypassed, to play.
    if (format->sbpro_mixer)
        sbpro::set_reg(sbpro::OUTPUT_CONTROL,
                       sbpro::reg(sbpro::OUTPUT_CONTROL) | sbpro::STEREO_BIT | sbpro::FILTER_BYPASS_BIT);

    add_hooks();
    open_output();
    e.start_us = pc::now_us();
    e.frames_done = 0;
    e.replay.take_song_end();   // an end before this start is not this playback's
    e.playing = true;
    pc::events::module_started(e.file, e.replay.title(), e.replay.channels(), format->rate_hz, e.replay.length_ms());
    if (e.output == Output::device) {
        e.heard.reset();  // the device renders from its next resume, counted from 0
        e.device.play({format->rate_hz, format->channels},
                      [rate = format->rate_hz, channels = format->channels](std::span<uint8_t> out) {
                          engine().replay.render(out, engine().params, engine().heard);
                          pc::events::sound_played(out, rate, channels, pc::events::FOR_THE_DEVICE);
                      });
    }
    return OK;
}

uint16_t stop() {
    Engine& e = engine();
    if (!e.playing) return OK;
    if (e.output == Output::push) {
        advance_to(pc::now_us());
        if (e.writing_wav) e.wav.end();
    } else if (e.output == Output::device) {
        follow_heard();
        e.device.stop();
    }
    e.playing = false;
    clear_levels(e.params);
    pc::events::module_stopped();
    return OK;
}

// The device is paused (and closes when idle): the audio thread no longer renders, so
// nothing reads the parameter block.
uint16_t shutdown() {
    Engine& e = engine();
    stop();
    e.output = Output::none;
    e.writing_wav = false;
    e.replay.unload();
    e.format.reset();
    e.params = nullptr;
    return OK;
}

}  // namespace player_engine
