// The replay (replay.h): the signal path and the channel levels that player_engine.cpp
// describes at its head.
#include "platform/player/replay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <new>
#include <numbers>
#include <sstream>

#include "platform/hardware/sbpro_mixer.h"
#include "platform/player/host_call.h"
#include "platform/player/player_engine.h"
#include "platform/player/module_layouts.h"

namespace player_engine {
namespace {

constexpr int LEVELS_PER_SECOND = 100;            // a piece of output between level updates
constexpr double FILTER_CUTOFF_HZ = 3200.0;
constexpr double MASTER_STEP_DB = 4.0;
constexpr int MASTER_NORMAL_STEP = 4;
constexpr int16_t VOLUME_DIVISOR_NORMAL = 64;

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

// What the card's chain does to one piece, read before it: the volume divisor's gain and,
// on the Sound Blaster Pro, the mixer's mono switch, filter and master volume.
struct Replay::Chain {
    float gain = 1.0f;
    bool mono_switch = false, filter_in = false;
    float master[2] = {1.0f, 1.0f};
};

Replay::Chain Replay::read_mixer(uint16_t* params) const {
    const CardFormat& card = state_->card;
    Chain chain;
    if (params) {
        int16_t divisor = int16_t(load_word(params, host_call::PARAM_VOLUME_DIVISOR));
        if (divisor > 0) chain.gain = float(VOLUME_DIVISOR_NORMAL) / float(divisor);
    }
    if (card.sbpro_mixer) {
        uint8_t control = sbpro::reg(sbpro::OUTPUT_CONTROL), volume = sbpro::reg(sbpro::MASTER_VOLUME);
        chain.mono_switch = !(control & sbpro::STEREO_BIT);
        chain.filter_in = !(control & sbpro::FILTER_BYPASS_BIT);
        chain.master[0] = master_gain(volume >> 4);
        chain.master[1] = master_gain(volume & 0x0F);
    }
    return chain;
}

// The engine's frames of one piece into the mix buffer, silence for what it did not give.
void Replay::mix(size_t frames) {
    State& s = *state_;
    const size_t channels = size_t(s.card.channels);
    size_t got = 0;
    if (s.module) {
        try {
            got = channels == 2 ? s.module->read_interleaved_stereo(int32_t(s.card.rate_hz), frames, s.mix.data())
                                : s.module->read(int32_t(s.card.rate_hz), frames, s.mix.data());
        } catch (...) {
            got = 0;
        }
        // Played once, the engine gives fewer frames than asked only at the song's end;
        // each piece after it says so again, so that a key the program missed is
        // pressed again.
        if (s.once && got < frames) s.song_ended = true;
        s.position_ms = milliseconds(s.module->get_position_seconds());
    }
    std::fill(s.mix.begin() + ptrdiff_t(got * channels), s.mix.begin() + ptrdiff_t(frames * channels), 0.0f);
}

// The mix through the card: gain, the mixer's chain, the card's resolution.
void Replay::card_chain(const Chain& chain, uint8_t* to, size_t frames) {
    State& s = *state_;
    const CardFormat& card = s.card;
    const size_t channels = size_t(card.channels);
    const int top = 1 << (card.bits - 1);
    const int shift = 8 - card.bits;
    for (size_t i = 0; i < frames; ++i) {
        float v[2];
        for (size_t c = 0; c < channels; ++c) v[c] = std::clamp(s.mix[i * channels + c] * chain.gain, -1.0f, 1.0f);
        if (card.sbpro_mixer) {
            if (chain.mono_switch) v[0] = v[1] = 0.5f * (v[0] + v[1]);
            for (int c = 0; c < 2; ++c) {
                float filtered = s.filter[c].step(v[c]);  // runs always: switching it in does not click
                if (chain.filter_in) v[c] = filtered;
                v[c] *= chain.master[c];
            }
        }
        for (size_t c = 0; c < channels; ++c) {
            long q = std::clamp(std::lround(v[c] * float(top)), long(-top), long(top - 1));
            to[i * channels + c] = uint8_t(0x80 + (q << shift));
        }
    }
}

// The channel levels after the piece.
LevelRing::Levels Replay::levels() const {
    const State& s = *state_;
    LevelRing::Levels levels{};
    int module_channels = s.module ? s.module->get_num_channels() : 0;
    for (int c = 0; c < 4 && c < module_channels; ++c) {
        float vu = s.module->get_current_channel_vu_left(c) + s.module->get_current_channel_vu_right(c);
        levels[size_t(c)] = uint16_t(std::clamp(std::lround(vu * host_call::LEVEL_MAX), 0l, long(host_call::LEVEL_MAX)));
    }
    return levels;
}

void Replay::store_levels(uint16_t* params) {
    if (!params) return;
    const LevelRing::Levels now = levels();
    for (int c = 0; c < 4; ++c) store_word(params, host_call::PARAM_CHANNEL_LEVEL_1 + c, now[size_t(c)]);
}

void Replay::render_pieces(std::span<uint8_t> out, uint16_t* params, LevelRing* heard) {
    State& s = *state_;
    const size_t channels = size_t(s.card.channels);
    const size_t frames = out.size() / channels;
    const size_t piece = std::max<size_t>(1, s.card.rate_hz / LEVELS_PER_SECOND);
    s.mix.resize(piece * channels);
    for (size_t done = 0; done < frames;) {
        size_t n = std::min(piece, frames - done);
        const Chain chain = read_mixer(params);
        mix(n);
        card_chain(chain, out.data() + done * channels, n);
        if (heard) heard->push(n, levels());
        else store_levels(params);
        done += n;
    }
}

void Replay::render(std::span<uint8_t> out, uint16_t* params) { render_pieces(out, params, nullptr); }
void Replay::render(std::span<uint8_t> out, uint16_t* params, LevelRing& heard) { render_pieces(out, params, &heard); }

}  // namespace player_engine
