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
//   device  SDL's audio thread renders; opened at the first start, paused at stop and kept
//           open, silent, until the end of the run or a start of another card format
//           (closing takes tens of milliseconds, which the return to the browser waited for)
//   none    the main thread renders as machine time passes (a time listener), so that the
//           levels move; the sound goes nowhere
//   wav     as none, and the sound is appended to the run's WAV file
// A device that cannot be opened or a WAV file that cannot be written is reported once
// on standard error; the playback then goes on as with `none`. While the machine stands
// still (Pause) the device is held, silent, and goes on with what it was given; the push
// outputs stand still with the machine's clock.
#include "platform/player/player_engine.h"

#include <errno.h>  // program_invocation_short_name
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <new>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/audio_out.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fs.h"
#include "platform/machine/events.h"
#include "platform/machine/host_text.h"
#include "platform/player/host_call.h"
#include "platform/machine/machine.h"
#include "platform/player/module_layouts.h"
#include "platform/hardware/sbpro_mixer.h"

namespace player_engine {
namespace {

constexpr int LEVELS_PER_SECOND = 100;            // a piece of output between level updates
constexpr double FILTER_CUTOFF_HZ = 3200.0;
constexpr double MASTER_STEP_DB = 4.0;
constexpr int MASTER_NORMAL_STEP = 4;
constexpr int16_t VOLUME_DIVISOR_NORMAL = 64;
constexpr uint8_t SBPRO_OUTPUT_CONTROL = 0x0E, SBPRO_MASTER_VOLUME = 0x22;

uint16_t load_word(uint16_t* params, int index) {
    return std::atomic_ref<uint16_t>(params[index]).load(std::memory_order_relaxed);
}
void store_word(uint16_t* params, int index, uint16_t value) {
    std::atomic_ref<uint16_t>(params[index]).store(value, std::memory_order_relaxed);
}

void clear_levels(uint16_t* params) {
    if (!params) return;
    for (int c = 0; c < 4; ++c) store_word(params, host_call::PARAM_CHANNEL_LEVEL_1 + c, 0);
}

// The mixer's master volume of one side, from its 4-bit nibble.
float master_gain(unsigned nibble) {
    int step = int(nibble & 0x0F) >> 1;
    if (step == 0) return 0.0f;
    return float(std::pow(10.0, (step - MASTER_NORMAL_STEP) * MASTER_STEP_DB / 20.0));
}

// The four-byte tag of a ProTracker-style module at 1080 and its channel count; 0 when
// the tag is none of them.
int tracker_tag_channels(const uint8_t* tag) {
    auto is = [&](const char* t) { return std::memcmp(tag, t, 4) == 0; };
    auto digit = [](uint8_t c) { return c >= '0' && c <= '9' ? c - '0' : -1; };
    if (is("M.K.") || is("M!K!") || is("M&K!") || is("N.T.") || is("FLT4")) return 4;
    if (is("FLT8") || is("CD81") || is("OKTA") || is("OCTA")) return 8;
    if (std::memcmp(tag + 1, "CHN", 3) == 0 && digit(tag[0]) > 0) return digit(tag[0]);
    if ((std::memcmp(tag + 2, "CH", 2) == 0 || std::memcmp(tag + 2, "CN", 2) == 0) && digit(tag[0]) >= 0 &&
        digit(tag[1]) >= 0)
        return digit(tag[0]) * 10 + digit(tag[1]);
    if (std::memcmp(tag, "TDZ", 3) == 0 && digit(tag[3]) > 0) return digit(tag[3]);
    return 0;
}

// libopenmpt plays a ProTracker-style module cut off anywhere after its header, with
// silence for what is missing; a DOS loader read the parts it was promised and failed.
// The file must hold the header, every pattern its song plays and the declared samples.
bool tracker_module_truncated(std::span<const uint8_t> file) {
    constexpr size_t TAG_AT = 1080, HEADER = 1084, ORDERS_AT = 952, SONG_LENGTH_AT = 950;
    if (file.size() < HEADER) return false;
    int channels = tracker_tag_channels(file.data() + TAG_AT);
    if (channels == 0) return false;
    int song_length = std::min<int>(file[SONG_LENGTH_AT], 128);
    int patterns = 0;
    for (int i = 0; i < song_length; ++i)
        if (file[ORDERS_AT + i] < 0x80) patterns = std::max(patterns, file[ORDERS_AT + i] + 1);
    size_t samples = 0;
    for (int n = 0; n < 31; ++n) {
        size_t at = 20 + size_t(n) * 30 + 22;
        samples += size_t((file[at] << 8) | file[at + 1]) * 2;
    }
    size_t needed = HEADER + size_t(patterns) * size_t(channels) * 64 * 4 + samples;
    return file.size() < needed;
}

// The file lacks parts its header promises: ProTracker's layout and those of the three
// trackers after it (module_layouts.h); other formats are taken as the engine reads them.
bool module_truncated(const std::string& type, std::span<const uint8_t> file) {
    if (type == "mod") return tracker_module_truncated(file);
    if (type == "xm") return module_layouts::xm_truncated(file);
    if (type == "s3m") return module_layouts::s3m_truncated(file);
    if (type == "it") return module_layouts::it_truncated(file);
    return false;
}

// RBJ low-pass biquad, transposed direct form II.
struct LowPass {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;

    void design(double cutoff_hz, double rate_hz) {
        cutoff_hz = std::min(cutoff_hz, 0.45 * rate_hz);  // stays below Nyquist at low card rates
        constexpr double Q = 1.0 / std::numbers::sqrt2;
        double w = 2.0 * std::numbers::pi * cutoff_hz / rate_hz;
        double alpha = std::sin(w) / (2.0 * Q);
        double cw = std::cos(w), a0 = 1.0 + alpha;
        b0 = (1.0 - cw) / 2.0 / a0;
        b1 = (1.0 - cw) / a0;
        b2 = b0;
        a1 = -2.0 * cw / a0;
        a2 = (1.0 - alpha) / a0;
        z1 = z2 = 0;
    }
    float step(float x) {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return float(y);
    }
};

// The engine's seconds as milliseconds; a hostile module's nonsense (not finite, below 0,
// weeks long) stays within 32 bits.
uint32_t milliseconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    return uint32_t(std::min(seconds, 4.0e6) * 1000.0);
}

// A sink for libopenmpt's messages: a load error is reported by its code.
struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
};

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

std::optional<ModuleNames> module_names(std::span<const uint8_t> file) {
    if (file.empty() || file.size() > MAX_MODULE_BYTES) return std::nullopt;
    NullBuffer null_buffer;
    std::ostream log(&null_buffer);
    // Names only: the sample data and patterns need not be decoded.
    const std::map<std::string, std::string> ctls{{"load.skip_samples", "1"}, {"load.skip_plugins", "1"}};
    try {
        openmpt::module module(file.data(), file.size(), log, ctls);
        if (module_truncated(module.get_metadata("type"), file)) return std::nullopt;
        ModuleNames names;
        names.title = module.get_metadata("title");
        names.names = module.get_num_instruments() > 0 ? module.get_instrument_names() : module.get_sample_names();
        return names;
    } catch (...) {
        return std::nullopt;
    }
}

// --- Replay ---------------------------------------------------------------------------

struct Replay::State {
    NullBuffer null_buffer;
    std::ostream log{&null_buffer};
    std::unique_ptr<openmpt::module> module;
    bool once = false;
    std::atomic<bool> song_ended{false};   // set by the rendering thread
    std::atomic<uint32_t> position_ms{0};  // likewise
    uint32_t length_ms = 0;
    std::string title;
    int channels = 0;
    CardFormat card;
    LowPass filter[2];
    std::vector<float> mix;
};

Replay::Replay() : state_(std::make_unique<State>()) { set_card(*card_format(3, 54)); }
Replay::~Replay() = default;

uint16_t Replay::load(std::span<const uint8_t> file, bool once) {
    unload();
    if (file.empty()) return ERR_EMPTY;
    if (file.size() > MAX_MODULE_BYTES) return ERR_TOO_LARGE;
    std::unique_ptr<openmpt::module> module;
    try {
        module = std::make_unique<openmpt::module>(file.data(), file.size(), state_->log);
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    } catch (...) {
        return ERR_NOT_A_MODULE;
    }
    if (module_truncated(module->get_metadata("type"), file)) return ERR_TRUNCATED;
    module->set_repeat_count(once ? 0 : -1);
    module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    state_->title = module->get_metadata("title");
    state_->channels = module->get_num_channels();
    state_->length_ms = milliseconds(module->get_duration_seconds());
    state_->position_ms = 0;
    state_->once = once;
    state_->song_ended = false;
    state_->module = std::move(module);
    set_card(state_->card);
    return OK;
}

void Replay::unload() {
    state_->module.reset();
    state_->title.clear();
    state_->channels = 0;
    state_->song_ended = false;
    state_->length_ms = 0;
    state_->position_ms = 0;
}
bool Replay::has_module() const { return state_->module != nullptr; }
const CardFormat& Replay::card() const { return state_->card; }
const std::string& Replay::title() const { return state_->title; }
int Replay::channels() const { return state_->channels; }
bool Replay::take_song_end() { return state_->song_ended.exchange(false); }
uint32_t Replay::length_ms() const { return state_->length_ms; }
uint32_t Replay::position_ms() const { return state_->position_ms; }

void Replay::set_card(const CardFormat& format) {
    state_->card = format;
    for (auto& f : state_->filter) f.design(FILTER_CUTOFF_HZ, format.rate_hz);
    if (state_->module)
        state_->module->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT,
                                         format.channels == 2 ? 200 : 100);
}

void Replay::render(std::span<uint8_t> out, uint16_t* params) {
    State& s = *state_;
    const CardFormat& card = s.card;
    const size_t channels = size_t(card.channels);
    const size_t frames = out.size() / channels;
    const size_t piece = std::max<size_t>(1, card.rate_hz / LEVELS_PER_SECOND);
    const int top = 1 << (card.bits - 1);
    const int shift = 8 - card.bits;
    s.mix.resize(piece * channels);

    for (size_t done = 0; done < frames;) {
        size_t n = std::min(piece, frames - done);

        float gain = 1.0f;
        if (params) {
            int16_t divisor = int16_t(load_word(params, host_call::PARAM_VOLUME_DIVISOR));
            if (divisor > 0) gain = float(VOLUME_DIVISOR_NORMAL) / float(divisor);
        }
        bool mono_switch = false, filter_in = false;
        float master[2] = {1.0f, 1.0f};
        if (card.sbpro_mixer) {
            uint8_t control = sbpro::reg(SBPRO_OUTPUT_CONTROL), volume = sbpro::reg(SBPRO_MASTER_VOLUME);
            mono_switch = !(control & sbpro::STEREO_BIT);
            filter_in = !(control & sbpro::FILTER_BYPASS_BIT);
            master[0] = master_gain(volume >> 4);
            master[1] = master_gain(volume & 0x0F);
        }

        size_t got = 0;
        if (s.module) {
            try {
                got = channels == 2 ? s.module->read_interleaved_stereo(int32_t(card.rate_hz), n, s.mix.data())
                                    : s.module->read(int32_t(card.rate_hz), n, s.mix.data());
            } catch (...) {
                got = 0;
            }
            // Played once, the engine gives fewer frames than asked only at the song's end;
            // each piece after it says so again, so that a key the program missed is
            // pressed again.
            if (s.once && got < n) s.song_ended = true;
            s.position_ms = milliseconds(s.module->get_position_seconds());
        }
        std::fill(s.mix.begin() + ptrdiff_t(got * channels), s.mix.begin() + ptrdiff_t(n * channels), 0.0f);

        uint8_t* to = out.data() + done * channels;
        for (size_t i = 0; i < n; ++i) {
            float v[2];
            for (size_t c = 0; c < channels; ++c) v[c] = std::clamp(s.mix[i * channels + c] * gain, -1.0f, 1.0f);
            if (card.sbpro_mixer) {
                if (mono_switch) v[0] = v[1] = 0.5f * (v[0] + v[1]);
                for (int c = 0; c < 2; ++c) {
                    float filtered = s.filter[c].step(v[c]);  // runs always: switching it in does not click
                    if (filter_in) v[c] = filtered;
                    v[c] *= master[c];
                }
            }
            for (size_t c = 0; c < channels; ++c) {
                long q = std::clamp(std::lround(v[c] * float(top)), long(-top), long(top - 1));
                to[i * channels + c] = uint8_t(0x80 + (q << shift));
            }
        }

        if (params) {
            int module_channels = s.module ? s.module->get_num_channels() : 0;
            for (int c = 0; c < 4; ++c) {
                float vu = 0.0f;
                if (c < module_channels)
                    vu = s.module->get_current_channel_vu_left(c) + s.module->get_current_channel_vu_right(c);
                long level = std::clamp(std::lround(vu * host_call::LEVEL_MAX), 0l, long(host_call::LEVEL_MAX));
                store_word(params, host_call::PARAM_CHANNEL_LEVEL_1 + c, uint16_t(level));
            }
        }
        done += n;
    }
}

// --- The services ---------------------------------------------------------------------

namespace {

enum class Output { none, device, push };

struct Engine {
    Replay replay;
    std::optional<CardFormat> format;
    uint16_t* params = nullptr;  // the playback's block, from prepare to shutdown
    uint16_t dma = 0, irq = 0, base_port = 0;
    bool playing = false;
    Output output = Output::none;

    std::string file;   // the module's host path, for the title and the messages

    audio_out::Device device;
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
        e.frames_done += n;
    }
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
    e.wav.finish();
    e.hook_added = false;
    e.device_failed = false;
    e.wav_failed = false;
}

void add_hooks() {
    Engine& e = engine();
    if (!e.listener_added) {
        pc::add_time_listener([](uint64_t now_us) {
            advance_to(now_us);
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
    if (settings.audio == pc::AudioOut::device && !e.device_failed) {
        if (e.device.is_open() && e.device.card() == pcm) {
            e.output = Output::device;
            return;
        }
        std::string error;
        if (e.device.open(pcm, [](std::span<uint8_t> out) { engine().replay.render(out, engine().params); },
                          error)) {
            e.output = Output::device;
            return;
        }
        report("no sound device could be opened (" + error + "); playing silently (QVEL_AUDIO=none)");
        e.device_failed = true;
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
        sbpro::set_reg(SBPRO_OUTPUT_CONTROL,
                       sbpro::reg(SBPRO_OUTPUT_CONTROL) | sbpro::STEREO_BIT | sbpro::FILTER_BYPASS_BIT);

    add_hooks();
    open_output();
    e.start_us = pc::now_us();
    e.frames_done = 0;
    e.replay.take_song_end();   // an end before this start is not this playback's
    e.playing = true;
    pc::events::module_started(e.file, e.replay.title(), e.replay.channels(), format->rate_hz, e.replay.length_ms());
    if (e.output == Output::device) e.device.resume();
    return OK;
}

uint16_t stop() {
    Engine& e = engine();
    if (!e.playing) return OK;
    if (e.output == Output::push) {
        advance_to(pc::now_us());
        if (e.writing_wav) e.wav.end();
    } else if (e.output == Output::device) {
        e.device.pause();
    }
    e.playing = false;
    clear_levels(e.params);
    pc::events::module_stopped();
    return OK;
}

// The device stays open, paused: the audio thread no longer renders, so nothing reads
// the parameter block.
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
