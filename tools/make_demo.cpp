// make_demo OUT.MOD OUT.BMP
//
// Makes the two files the program folder ships so that q-vel can be tried at once:
//
// DEMO.MOD  "q-vel demo", a 4-channel module in the ProTracker layout ("M.K."): six
//           instruments computed here (a square/saw bass and a pulse lead with loops, a
//           kick, a snare and a hihat from noise and falling sines, a soft chorused pad)
//           and a tune in A minor of 7 orders, about 54 seconds, after which the song ends.
//           Amiga panning puts channels 1 and 4 left and 2 and 3 right, so the left side
//           carries bass and pad and the right side drums and lead; volume slides, cuts
//           and different rhythms keep the four channel levels apart. The names of the
//           unused samples carry the credits and the effect keys, as trackers did.
// DEMO.BMP  a 320x200 Windows bitmap, 8 bits per pixel, uncompressed, bottom row first,
//           256 colours: a sunset with a striped sun, three ranges of mountains, a sea
//           that mirrors them and the name "q-vel" in chrome block letters. Sky, sea and
//           letters are long palette ramps, so colour cycling makes them flow.
//
// Everything is computed with fixed seeds and written byte by byte: each build makes the
// same two files.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double PI = 3.14159265358979323846;

// Deterministic noise for the drums and the picture (xorshift32).
struct Noise {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double uniform() { return next() / 4294967296.0; }           // 0 .. 1
    double bipolar() { return uniform() * 2.0 - 1.0; }           // -1 .. 1
};

void put_u16_be(Bytes& out, size_t at, unsigned value) {
    out[at] = uint8_t(value >> 8);
    out[at + 1] = uint8_t(value);
}

void append_u16_le(Bytes& out, unsigned value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void append_u32_le(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

bool write_file(const char* path, const Bytes& bytes) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// ---------------------------------------------------------------------------------------
// Instruments
// ---------------------------------------------------------------------------------------

// An Amiga channel plays a sample at 7093789.2 / (2 * period) bytes a second (PAL clock).
// Single-cycle loops of 64 bytes (bass, pad) and 32 bytes (lead) sound at their note names;
// drums are computed at the rate of note C-3 (period 214) and played there.
constexpr double PAL_CLOCK_HZ = 7093789.2;
constexpr double DRUM_RATE_HZ = PAL_CLOCK_HZ / (2 * 214);

struct Sample {
    const char* name;
    std::vector<int8_t> data;
    int volume;                 // 0..64
    size_t loop_start = 0;      // bytes; loop_length 0 means no loop
    size_t loop_length = 0;
};

// Scales a signal so its peak reaches `peak` of 127 and stores it as signed bytes.
std::vector<int8_t> to_bytes(const std::vector<double>& signal, double peak) {
    double max_abs = 1e-9;
    for (double v : signal) max_abs = std::max(max_abs, std::fabs(v));
    std::vector<int8_t> out(signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
        out[i] = int8_t(std::lround(std::clamp(signal[i] / max_abs * peak, -127.0, 127.0)));
    return out;
}

// A square/saw mix whose upper harmonics die away over 16 cycles, then 4 cycles of the
// mellow tone that loop for as long as the note is held.
Sample make_bass() {
    constexpr int CYCLE = 64, ATTACK_CYCLES = 16, LOOP_CYCLES = 4, HARMONICS = 20;
    std::vector<double> s;
    for (int c = 0; c < ATTACK_CYCLES + LOOP_CYCLES; ++c) {
        const double damping = 0.04 + 0.26 * std::min(1.0, double(c) / ATTACK_CYCLES);
        for (int i = 0; i < CYCLE; ++i) {
            double v = 0;
            for (int k = 1; k <= HARMONICS; ++k) {
                const double weight = (k % 2 ? 1.0 : 0.5) / k * std::exp(-(k - 1) * damping);
                v += weight * std::sin(2 * PI * k * i / CYCLE);
            }
            s.push_back(v);
        }
    }
    return {"bass", to_bytes(s, 118), 56, size_t(ATTACK_CYCLES * CYCLE), size_t(LOOP_CYCLES * CYCLE)};
}

// A band-limited pulse whose width swings from 22 to 48 per cent over the 32-cycle loop.
Sample make_lead() {
    constexpr int CYCLE = 32, CYCLES = 32, HARMONICS = 12;
    constexpr int LENGTH = CYCLE * CYCLES;
    std::vector<double> s;
    for (int i = 0; i < LENGTH; ++i) {
        const double duty = 0.35 + 0.13 * std::sin(2 * PI * i / LENGTH);
        const double phase = double(i % CYCLE) / CYCLE;
        double v = 0;
        for (int k = 1; k <= HARMONICS; ++k)
            v += std::sin(PI * k * duty) / k * std::exp(-0.06 * k) * std::cos(2 * PI * k * (phase - duty / 2));
        s.push_back(v);
    }
    return {"lead", to_bytes(s, 112), 40, 0, size_t(LENGTH)};
}

// A sine falling from 155 to 45 Hz under a short noise click.
Sample make_kick(Noise& noise) {
    const int length = int(0.34 * DRUM_RATE_HZ) & ~1;
    std::vector<double> s;
    double phase = 0;
    for (int i = 0; i < length; ++i) {
        const double t = i / DRUM_RATE_HZ;
        phase += 2 * PI * (45 + 110 * std::exp(-t / 0.035)) / DRUM_RATE_HZ;
        const double body = std::sin(phase) * std::exp(-t / 0.14);
        const double click = 0.35 * noise.bipolar() * std::exp(-t / 0.003);
        s.push_back(std::tanh(1.6 * (body + click)));
    }
    return {"kick", to_bytes(s, 124), 64};
}

// Band-passed noise over two short tones.
Sample make_snare(Noise& noise) {
    const int length = int(0.26 * DRUM_RATE_HZ) & ~1;
    std::vector<double> s;
    double fast = 0, slow = 0;
    for (int i = 0; i < length; ++i) {
        const double t = i / DRUM_RATE_HZ;
        const double white = noise.bipolar();
        fast += 0.55 * (white - fast);
        slow += 0.04 * (white - slow);
        const double rattle = (fast - slow) * std::exp(-t / 0.075);
        const double tone = 0.55 * std::sin(2 * PI * 180 * t) * std::exp(-t / 0.03) +
                            0.3 * std::sin(2 * PI * 330 * t) * std::exp(-t / 0.018);
        s.push_back(1.6 * rattle + tone);
    }
    return {"snare", to_bytes(s, 120), 52};
}

// High-passed noise, quickly gone.
Sample make_hihat(Noise& noise) {
    const int length = int(0.09 * DRUM_RATE_HZ) & ~1;
    std::vector<double> s;
    double previous = 0;
    for (int i = 0; i < length; ++i) {
        const double t = i / DRUM_RATE_HZ;
        const double white = noise.bipolar();
        s.push_back((white - previous) * std::exp(-t / 0.022));
        previous = white;
    }
    return {"hihat", to_bytes(s, 110), 36};
}

// Three soft saws 127, 128 and 129 cycles to the loop: a slow chorus that loops without
// a seam, at the pitch of a 64-byte cycle.
Sample make_pad(Noise& noise) {
    constexpr int LENGTH = 8192, HARMONICS = 10;
    constexpr int CYCLES[3] = {127, 128, 129};
    double phases[3][HARMONICS + 1];
    for (auto& voice : phases)
        for (double& p : voice) p = 2 * PI * noise.uniform();
    std::vector<double> s;
    for (int i = 0; i < LENGTH; ++i) {
        double v = 0;
        for (int voice = 0; voice < 3; ++voice)
            for (int k = 1; k <= HARMONICS; ++k)
                v += std::pow(k, -1.3) * std::exp(-0.12 * k) *
                     std::sin(2 * PI * k * CYCLES[voice] * i / LENGTH + phases[voice][k]);
        s.push_back(v);
    }
    return {"pad", to_bytes(s, 104), 36, 0, size_t(LENGTH)};
}

// ---------------------------------------------------------------------------------------
// The tune
// ---------------------------------------------------------------------------------------

constexpr int CHANNELS = 4, ROWS = 64, BAR_ROWS = 16;
constexpr int BASS = 0, DRUMS = 1, LEAD = 2, PAD = 3;   // 1 and 4 left, 2 and 3 right
constexpr int SAMPLE_BASS = 1, SAMPLE_LEAD = 2, SAMPLE_KICK = 3, SAMPLE_SNARE = 4, SAMPLE_HIHAT = 5,
              SAMPLE_PAD = 6;

// Effects used: 0xy arpeggio, 4xy vibrato, Axy volume slide, Cxx set volume, Fxx speed.
constexpr int FX_ARPEGGIO = 0x0, FX_VIBRATO = 0x4, FX_VOLUME_SLIDE = 0xA, FX_VOLUME = 0xC, FX_SPEED = 0xF;

// ProTracker's periods for finetune 0, C-1 to B-3.
constexpr uint16_t PERIODS[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

struct Cell {
    uint8_t sample = 0;
    uint16_t period = 0;
    uint8_t effect = 0, param = 0;
};
using Pattern = std::array<std::array<Cell, CHANNELS>, ROWS>;

// "A-2", "C#3": a semitone from C-1 (0) to B-3 (35).
int pitch(const std::string& name) {
    static const char* NAMES[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    for (int n = 0; n < 12; ++n)
        if (name.compare(0, 2, NAMES[n]) == 0) return n + 12 * (name[2] - '1');
    return -1;
}

void set_note(Pattern& p, int row, int channel, int semitone, int sample) {
    p[row][channel].period = PERIODS[std::clamp(semitone, 0, 35)];
    p[row][channel].sample = uint8_t(sample);
}

void set_effect(Pattern& p, int row, int channel, int effect, int param) {
    p[row][channel].effect = uint8_t(effect);
    p[row][channel].param = uint8_t(param);
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        size_t end = at;
        while (end < text.size() && text[end] != ' ') ++end;
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// One bar of a melodic part, a word per row: a note ("E-3"), "." to hold, "off" to
// silence. A note's row gets `note_effect`, the rows that hold it `hold_effect` (a
// volume slide or a vibrato, which last one row each).
struct Bar {
    const char* rows;
    int note_effect = -1, note_param = 0;
    int hold_effect = -1, hold_param = 0;
};

void write_bar(Pattern& p, int bar, int channel, int sample, const Bar& b) {
    const auto cells = words(b.rows);
    bool sounding = false;
    for (int r = 0; r < BAR_ROWS && r < int(cells.size()); ++r) {
        const int row = bar * BAR_ROWS + r;
        const std::string& w = cells[r];
        if (w == "off") {
            set_effect(p, row, channel, FX_VOLUME, 0);
            sounding = false;
        } else if (w != ".") {
            set_note(p, row, channel, pitch(w), sample);
            if (b.note_effect >= 0) set_effect(p, row, channel, b.note_effect, b.note_param);
            sounding = true;
        } else if (sounding && b.hold_effect >= 0) {
            set_effect(p, row, channel, b.hold_effect, b.hold_param);
        }
    }
}

// A bass bar on a root: R root, O octave, F fifth; lower case the same note cut short by
// a volume of 0 on the next row; "-" silences, "." holds.
void write_bass(Pattern& p, int bar, const char* root, const char* line, int hold_effect = -1,
                int hold_param = 0) {
    const int base = pitch(root);
    bool sounding = false;
    for (int r = 0; r < BAR_ROWS && line[r]; ++r) {
        const int row = bar * BAR_ROWS + r;
        const char c = line[r];
        const int up = (c == 'O' || c == 'o') ? 12 : (c == 'F' || c == 'f') ? 7 : 0;
        if (c == '-') {
            set_effect(p, row, BASS, FX_VOLUME, 0);
            sounding = false;
        } else if (c == '.') {
            if (sounding && hold_effect >= 0) set_effect(p, row, BASS, hold_effect, hold_param);
        } else {
            set_note(p, row, BASS, base + up, SAMPLE_BASS);
            sounding = true;
            if (c >= 'a' && r + 1 < BAR_ROWS && line[r + 1] == '.') {
                set_effect(p, row + 1, BASS, FX_VOLUME, 0);
                sounding = false;
            }
        }
    }
}

// A drum bar, a letter per row: K kick, S snare, s soft snare, H hihat, h soft hihat.
void write_drums(Pattern& p, int bar, const char* line) {
    for (int r = 0; r < BAR_ROWS && line[r]; ++r) {
        const int row = bar * BAR_ROWS + r;
        int sample = 0, volume = 0;
        switch (line[r]) {
        case 'K': sample = SAMPLE_KICK, volume = 64; break;
        case 'S': sample = SAMPLE_SNARE, volume = 56; break;
        case 's': sample = SAMPLE_SNARE, volume = 28; break;
        case 'H': sample = SAMPLE_HIHAT, volume = 36; break;
        case 'h': sample = SAMPLE_HIHAT, volume = 18; break;
        default: continue;
        }
        set_note(p, row, DRUMS, pitch("C-3"), sample);
        set_effect(p, row, DRUMS, FX_VOLUME, volume);
    }
}

// A held pad chord: the root with an arpeggio of minor (0x37) or major (0x47) thirds.
void write_pad_chord(Pattern& p, int bar, const char* root, int arpeggio, int volume) {
    const int first = bar * BAR_ROWS;
    set_note(p, first, PAD, pitch(root), SAMPLE_PAD);
    set_effect(p, first, PAD, FX_VOLUME, volume);
    for (int r = 1; r < BAR_ROWS; ++r) set_effect(p, first + r, PAD, FX_ARPEGGIO, arpeggio);
}

// A pad note that swells from `volume` by `slide` (Axy, x up) over the bar.
void write_pad_swell(Pattern& p, int bar, const char* root, int volume, int slide, int rows) {
    const int first = bar * BAR_ROWS;
    set_note(p, first, PAD, pitch(root), SAMPLE_PAD);
    set_effect(p, first, PAD, FX_VOLUME, volume);
    for (int r = 1; r < rows; ++r) set_effect(p, first + r, PAD, FX_VOLUME_SLIDE, slide);
}

constexpr int MINOR = 0x37, MAJOR = 0x47;
const char* const GROOVE = "K.H.S.H.K.KHS.Hh";

std::vector<Pattern> compose() {
    std::vector<Pattern> patterns(5);

    // 0: the pad alone on the left, then the hihats on the right, then the bass.
    Pattern& intro = patterns[0];
    set_effect(intro, 0, DRUMS, FX_SPEED, 6);
    set_effect(intro, 0, LEAD, FX_SPEED, 125);   // values from 32 up set the tempo
    write_pad_swell(intro, 0, "A-2", 4, 0x10, 14);
    write_pad_swell(intro, 1, "F-2", 16, 0x10, 10);
    write_drums(intro, 1, "h.h.h.h.h.h.H.H.");
    write_pad_chord(intro, 2, "C-3", MAJOR, 40);
    write_drums(intro, 2, "H.h.H.h.H.h.H.hh");
    write_bass(intro, 2, "C-2", "R.......R.......", FX_VOLUME_SLIDE, 0x01);
    write_pad_chord(intro, 3, "G-2", MAJOR, 40);
    write_drums(intro, 3, "K.H.K.H.K.H.KsSS");
    write_bass(intro, 3, "G-1", "R.......R.r.O.r.", FX_VOLUME_SLIDE, 0x01);
    write_bar(intro, 3, LEAD, SAMPLE_LEAD, {". . . . . . . . . . . . E-3 . . .", -1, 0, FX_VIBRATO, 0x46});

    // 1: the groove and the first tune.
    Pattern& main_a = patterns[1];
    const char* const roots[4] = {"A-1", "F-1", "C-2", "G-1"};
    const char* const pads[4] = {"A-2", "F-2", "C-3", "G-2"};
    const int chords[4] = {MINOR, MAJOR, MAJOR, MAJOR};
    const Bar tune_a[4] = {
        {"A-2 . . C-3 . . E-3 . D-3 . C-3 . B-2 . . .", -1, 0, FX_VOLUME_SLIDE, 0x02},
        {"A-2 . . C-3 . . F-3 . E-3 . C-3 . A-2 . . .", -1, 0, FX_VOLUME_SLIDE, 0x02},
        {"G-2 . . C-3 . . E-3 . G-3 . E-3 . C-3 . . .", -1, 0, FX_VOLUME_SLIDE, 0x02},
        {"B-2 . . D-3 . . G-3 . F-3 . D-3 . B-2 . off .", -1, 0, FX_VOLUME_SLIDE, 0x02},
    };
    for (int bar = 0; bar < 4; ++bar) {
        write_drums(main_a, bar, bar == 3 ? "K.H.S.H.K.KHS.SS" : GROOVE);
        write_bass(main_a, bar, roots[bar], "R-r.O-r.R-r.F-O.");
        write_pad_chord(main_a, bar, pads[bar], chords[bar], 32);
        write_bar(main_a, bar, LEAD, SAMPLE_LEAD, tune_a[bar]);
    }

    // 2: the second tune, higher and held, over a bass that jumps octaves and a pad that
    // swells on each chord.
    Pattern& main_b = patterns[2];
    const Bar tune_b[4] = {
        {"E-3 . . . . . A-3 . . . G-3 . E-3 . . .", -1, 0, FX_VIBRATO, 0x36},
        {"F-3 . . . . . . . E-3 . . . C-3 . . .", -1, 0, FX_VIBRATO, 0x36},
        {"E-3 . . . G-3 . . . C-3 . . . D-3 . E-3 .", -1, 0, FX_VIBRATO, 0x36},
        {"D-3 . . . . . . . . . . . B-2 . off .", -1, 0, FX_VOLUME_SLIDE, 0x02},
    };
    for (int bar = 0; bar < 4; ++bar) {
        write_drums(main_b, bar, bar == 3 ? "K.H.S.H.K.S.SsSS" : "K.HhS.HhK.HKS.Hh");
        write_bass(main_b, bar, roots[bar], "RoRoR-o.RoRoF-O.");
        write_pad_swell(main_b, bar, pads[bar], 8, 0x10, 12);  // the left side breathes
        write_bar(main_b, bar, LEAD, SAMPLE_LEAD, tune_b[bar]);
    }

    // 3: a break where bass (left) and lead (right) answer each other.
    Pattern& dialogue = patterns[3];
    const Bar answers[4] = {
        {". . . . . . . . E-3 . D-3 . C-3 . A-2 off"},
        {". . . . . . . . F-3 . E-3 . C-3 . A-2 off"},
        {". . . . . . . . G-3 . E-3 . D-3 . C-3 off"},
        {". . . . . . . . B-2 . D-3 . G-3 . . .", -1, 0, FX_VIBRATO, 0x46},
    };
    for (int bar = 0; bar < 4; ++bar) {
        write_drums(dialogue, bar, bar == 3 ? "K...K...S.s.SsSS" : "K.......K.......");
        write_bass(dialogue, bar, roots[bar], "R.rO.rF-");
        write_bar(dialogue, bar, LEAD, SAMPLE_LEAD, answers[bar]);
    }
    write_pad_swell(dialogue, 2, "C-3", 8, 0x10, 12);
    write_pad_swell(dialogue, 3, "G-2", 24, 0x10, 8);

    // 4: the end: Am F G Am, everything fading, the last rows silent.
    Pattern& outro = patterns[4];
    const char* const end_roots[4] = {"A-1", "F-1", "G-1", "A-1"};
    write_drums(outro, 0, "K.H...H.K.H...H.");
    write_drums(outro, 1, "K.H...H.K.H...h.");
    write_drums(outro, 2, "K.......K.......");
    write_drums(outro, 3, "K...............");
    write_bass(outro, 0, end_roots[0], "R...O...R...F...");
    write_bass(outro, 1, end_roots[1], "R...O...R...F...");
    write_bass(outro, 2, end_roots[2], "R.......R.......", FX_VOLUME_SLIDE, 0x01);
    write_bass(outro, 3, end_roots[3], "R...............", FX_VOLUME_SLIDE, 0x01);
    write_pad_chord(outro, 0, "A-2", MINOR, 32);
    write_pad_chord(outro, 1, "F-2", MAJOR, 28);
    write_pad_swell(outro, 2, "G-2", 32, 0x01, 16);
    write_pad_swell(outro, 3, "A-2", 28, 0x01, 16);
    write_bar(outro, 0, LEAD, SAMPLE_LEAD, {"A-3 . . . . . . . G-3 . . . E-3 . . .", -1, 0, FX_VIBRATO, 0x36});
    write_bar(outro, 1, LEAD, SAMPLE_LEAD, {"F-3 . . . . . . . E-3 . . . C-3 . . .", -1, 0, FX_VIBRATO, 0x36});
    write_bar(outro, 2, LEAD, SAMPLE_LEAD, {"D-3 . . . . . . . B-2 . . . . . . .", -1, 0, FX_VOLUME_SLIDE, 0x01});
    write_bar(outro, 3, LEAD, SAMPLE_LEAD, {"A-2 . . . . . . . . . . . . . . .", -1, 0, FX_VOLUME_SLIDE, 0x01});
    return patterns;
}

constexpr uint8_t ORDERS[] = {0, 1, 2, 3, 1, 2, 4};

// The sample records after the six instruments: credits and the keys, as trackers wrote
// them. The left column of the standard edition's display holds 20 characters.
const char* const CREDITS[25] = {
    "",
    "q-vel demo tune",
    "every sound computed",
    "by make_demo, none",
    "recorded",
    "",
    "left:  bass, pad",
    "right: drums, lead",
    "",
    "keys while playing:",
    "E  volume colours",
    "C  colour cycling",
    "S  stars on and off",
    "keypad +/-  stars",
    "N  a new plasma",
    "L  the picture again",
    "I  this text again",
    "V  volume divisor",
    "",
    "greetings to all who",
    "still track in four",
    "channels",
    "",
    "",
    "",
};

Bytes build_module() {
    Noise noise{0x2545F491u};
    std::vector<Sample> samples;
    samples.push_back(make_bass());
    samples.push_back(make_lead());
    samples.push_back(make_kick(noise));
    samples.push_back(make_snare(noise));
    samples.push_back(make_hihat(noise));
    samples.push_back(make_pad(noise));
    const std::vector<Pattern> patterns = compose();

    // Header: title, 31 sample records of 30 bytes, song length, restart byte, 128 orders,
    // the "M.K." mark at 1080.
    Bytes mod(1084, 0);
    const char* title = "q-vel demo";
    std::memcpy(mod.data(), title, std::strlen(title));
    for (int i = 0; i < 31; ++i) {
        const size_t at = 20 + 30 * size_t(i);
        const bool instrument = i < int(samples.size());
        const char* name = instrument ? samples[i].name : CREDITS[i - samples.size()];
        std::memcpy(&mod[at], name, std::min<size_t>(22, std::strlen(name)));
        if (instrument) {
            const Sample& s = samples[i];
            put_u16_be(mod, at + 22, unsigned(s.data.size() / 2));
            mod[at + 24] = 0;  // finetune
            mod[at + 25] = uint8_t(s.volume);
            put_u16_be(mod, at + 26, unsigned(s.loop_start / 2));
            put_u16_be(mod, at + 28, s.loop_length ? unsigned(s.loop_length / 2) : 1);
        } else {
            put_u16_be(mod, at + 28, 1);  // an empty record still has the one-word "no loop"
        }
    }
    mod[950] = uint8_t(sizeof ORDERS);
    mod[951] = 127;  // ProTracker writes 127 here
    std::memcpy(&mod[952], ORDERS, sizeof ORDERS);
    std::memcpy(&mod[1080], "M.K.", 4);

    // Patterns: 64 rows of 4 cells, each cell sample high nibble and period, then sample
    // low nibble and effect, then the effect's parameter.
    for (const Pattern& p : patterns)
        for (const auto& row : p)
            for (const Cell& c : row) {
                mod.push_back(uint8_t((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
                mod.push_back(uint8_t(c.period));
                mod.push_back(uint8_t(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
                mod.push_back(c.param);
            }

    // Sample bytes in record order; a one-shot sample starts with a silent word, where the
    // Amiga parks a channel after the sound has played.
    for (Sample& s : samples) {
        if (s.loop_length == 0) s.data[0] = s.data[1] = 0;
        for (int8_t v : s.data) mod.push_back(uint8_t(v));
    }
    return mod;
}

// ---------------------------------------------------------------------------------------
// The picture
// ---------------------------------------------------------------------------------------

constexpr int WIDTH = 320, HEIGHT = 200, HORIZON = 128;
constexpr int SUN_X = 160, SUN_Y = 100, SUN_RADIUS = 34;

// Palette ranges (entry 0 stays black for the module information's dark text).
constexpr int SKY = 1, SKY_COUNT = 72;
constexpr int SUN = 73, SUN_COUNT = 16;
constexpr int FAR_HILLS = 89, MID_HILLS = 105, NEAR_HILLS = 121, HILL_COUNT = 16;
constexpr int SEA = 137, SEA_COUNT = 64;
constexpr int CHROME = 201, CHROME_COUNT = 32;
constexpr int OUTLINE = 233, SHADOW = 234, HIGHLIGHT = 235;
constexpr int STARS = 236, STAR_COUNT = 20;

struct Rgb {
    double r, g, b;  // 0..63, as the DAC takes them
};

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

struct Stop {
    double at;
    Rgb colour;
};

Rgb ramp(const std::vector<Stop>& stops, double t) {
    t = std::clamp(t, 0.0, 1.0);
    for (size_t i = 1; i < stops.size(); ++i)
        if (t <= stops[i].at)
            return mix(stops[i - 1].colour, stops[i].colour, (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at));
    return stops.back().colour;
}

using Palette = std::array<std::array<uint8_t, 3>, 256>;

void fill(Palette& pal, int first, int count, const std::vector<Stop>& stops) {
    for (int i = 0; i < count; ++i) {
        const Rgb c = ramp(stops, count > 1 ? double(i) / (count - 1) : 0.0);
        pal[first + i] = {uint8_t(std::lround(std::clamp(c.r, 0.0, 63.0))),
                          uint8_t(std::lround(std::clamp(c.g, 0.0, 63.0))),
                          uint8_t(std::lround(std::clamp(c.b, 0.0, 63.0)))};
    }
}

Palette make_palette() {
    Palette pal{};
    fill(pal, SKY, SKY_COUNT, {{0.0, {3, 2, 12}}, {0.3, {16, 5, 28}}, {0.55, {40, 10, 34}},
                               {0.76, {58, 24, 22}}, {0.9, {63, 42, 14}}, {1.0, {63, 56, 30}}});
    fill(pal, SUN, SUN_COUNT, {{0.0, {63, 38, 16}}, {0.6, {63, 54, 26}}, {1.0, {63, 62, 48}}});
    fill(pal, FAR_HILLS, HILL_COUNT, {{0.0, {44, 18, 36}}, {1.0, {28, 10, 30}}});
    fill(pal, MID_HILLS, HILL_COUNT, {{0.0, {26, 8, 30}}, {1.0, {13, 4, 21}}});
    fill(pal, NEAR_HILLS, HILL_COUNT, {{0.0, {12, 3, 16}}, {1.0, {3, 1, 7}}});
    fill(pal, SEA, SEA_COUNT, {{0.0, {1, 2, 9}}, {0.35, {8, 5, 22}}, {0.65, {30, 9, 32}},
                               {0.85, {52, 24, 24}}, {1.0, {62, 44, 22}}});
    fill(pal, CHROME, CHROME_COUNT, {{0.0, {63, 63, 63}}, {0.42, {26, 46, 63}}, {0.5, {6, 10, 34}},
                                     {0.58, {30, 16, 48}}, {1.0, {63, 46, 60}}});
    pal[OUTLINE] = {2, 0, 8};
    pal[SHADOW] = {6, 2, 16};
    pal[HIGHLIGHT] = {63, 63, 63};
    fill(pal, STARS, STAR_COUNT, {{0.0, {20, 18, 36}}, {1.0, {63, 63, 63}}});
    return pal;
}

// 4x4 ordered dither, 0 .. 15/16: smooths ramps of 64 steps across 70 rows.
double dither(int x, int y) {
    static constexpr int BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return BAYER[y & 3][x & 3] / 16.0;
}

int ramp_index(int first, int count, double t, int x, int y) {
    const int step = int(std::floor(std::clamp(t, 0.0, 1.0) * (count - 1) + dither(x, y)));
    return first + std::clamp(step, 0, count - 1);
}

// A ridge line by midpoint displacement, 0..1 at each column.
std::vector<double> ridge(Noise& noise, double roughness) {
    constexpr int SPAN = 512;
    std::vector<double> h(SPAN + 1, 0.0);
    h[0] = noise.uniform();
    h[SPAN] = noise.uniform();
    double amplitude = 0.6;
    for (int step = SPAN; step > 1; step /= 2, amplitude *= roughness)
        for (int x = step / 2; x < SPAN; x += step)
            h[x] = (h[x - step / 2] + h[x + step / 2]) / 2 + amplitude * noise.bipolar();
    std::vector<double> out(WIDTH);
    for (int x = 0; x < WIDTH; ++x) out[x] = h[x + 96];
    return out;
}

// Block letters for "q-vel", 9 rows of blocks: rows 2-6 are the small letters' body.
struct BlockLetter {
    int width;
    const char* rows[9];
};
const BlockLetter LOGO[] = {
    {5, {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", "....#"}},
    {4, {"....", "....", "....", "....", "####", "....", "....", "....", "...."}},
    {5, {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#..", ".....", "....."}},
    {5, {".....", ".....", ".###.", "#...#", "#####", "#....", ".####", ".....", "....."}},
    {3, {"#..", "#..", "#..", "#..", "#..", "#..", ".##", "...", "..."}},
};
constexpr int LOGO_BLOCK = 6, LOGO_ROWS = 9, LOGO_GAP = 1;

int logo_columns() {
    int columns = -LOGO_GAP;
    for (const BlockLetter& letter : LOGO) columns += letter.width + LOGO_GAP;
    return columns;
}

bool logo_at(int lx, int ly) {
    if (lx < 0 || ly < 0 || ly >= LOGO_ROWS * LOGO_BLOCK) return false;
    int column = lx / LOGO_BLOCK;
    const int row = ly / LOGO_BLOCK;
    for (const BlockLetter& letter : LOGO) {
        if (column < letter.width) return letter.rows[row][column] == '#';
        column -= letter.width + LOGO_GAP;
        if (column < 0) return false;
    }
    return false;
}

Bytes build_picture() {
    const Palette pal = make_palette();
    std::vector<uint8_t> px(WIDTH * HEIGHT, 0);
    auto at = [&](int x, int y) -> uint8_t& { return px[size_t(y) * WIDTH + x]; };
    Noise noise{0x9E3779B9u};

    // Sky, brighter towards the horizon and in a glow around the sun.
    for (int y = 0; y < HORIZON; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const double dx = x - SUN_X, dy = (y - SUN_Y) * 1.6;
            const double glow = 0.28 * std::exp(-(dx * dx + dy * dy) / (2 * 70.0 * 70.0));
            const double t = std::pow(double(y) / (HORIZON - 1), 1.25) + glow;
            at(x, y) = uint8_t(ramp_index(SKY, SKY_COUNT, t, x, y));
        }
    for (int i = 0; i < 90; ++i) {
        const int x = int(noise.uniform() * WIDTH), y = int(std::pow(noise.uniform(), 1.6) * 70);
        const int level = int(noise.uniform() * STAR_COUNT);
        if (at(x, y) < SKY + SKY_COUNT / 3) at(x, y) = uint8_t(STARS + level);
    }

    // The sun, cut by stripes that widen towards its foot.
    for (int y = SUN_Y - SUN_RADIUS; y < HORIZON; ++y)
        for (int x = SUN_X - SUN_RADIUS; x <= SUN_X + SUN_RADIUS; ++x) {
            const double r = std::hypot(x - SUN_X, y - SUN_Y);
            if (r > SUN_RADIUS) continue;
            const int below = y - (SUN_Y - 22);
            if (below >= 0 && (below % 6) < 1 + below / 8) continue;
            const double t = 1.0 - double(y - (SUN_Y - SUN_RADIUS)) / (2 * SUN_RADIUS) * 0.9 - 0.15 * r / SUN_RADIUS;
            at(x, y) = uint8_t(ramp_index(SUN, SUN_COUNT, t, x, y));
        }

    // Three ranges of hills, the nearer ones darker and higher at the sides, so the sun
    // stands in a valley.
    struct Range {
        int first;
        double base, side, relief, roughness;
    };
    const Range ranges[3] = {{FAR_HILLS, 4, 14, 34, 0.62}, {MID_HILLS, 2, 30, 24, 0.58}, {NEAR_HILLS, 0, 50, 22, 0.6}};
    std::vector<int> hill_top(WIDTH, HORIZON);  // the highest hill pixel per column, for the mirror
    for (const Range& range : ranges) {
        const std::vector<double> line = ridge(noise, range.roughness);
        for (int x = 0; x < WIDTH; ++x) {
            const double side = std::pow(std::fabs(x - SUN_X) / double(SUN_X), 1.8);
            const int height = int(range.base + range.side * side + range.relief * line[x]);
            const int top = HORIZON - std::max(1, height);
            hill_top[x] = std::min(hill_top[x], top);
            for (int y = std::max(0, top); y < HORIZON; ++y) {
                const double t = double(y - top) / std::max(1, HORIZON - top);
                at(x, y) = uint8_t(ramp_index(range.first, HILL_COUNT, std::sqrt(t), x, y));
            }
        }
    }

    // The sea: waves that shorten towards the viewer, the hills mirrored dark in it, and
    // the sun's road of glitter.
    for (int y = HORIZON; y < HEIGHT; ++y) {
        const double depth = double(y - HORIZON) / (HEIGHT - 1 - HORIZON);
        for (int x = 0; x < WIDTH; ++x) {
            const double wave = std::sin(x * (0.045 + 0.22 * depth) + y * 1.9 + 3 * std::sin(x * 0.013 + y * 0.37));
            const int mx = std::clamp(int(x + 4 * wave * depth), 0, WIDTH - 1);
            const int mirrored = 2 * HORIZON - 1 - y;
            double t = 0.88 - 0.8 * depth + 0.07 * wave;
            if (mirrored >= hill_top[mx]) t *= 0.42 + 0.1 * depth;
            const double road = 10 + 34 * depth;
            const double off = std::fabs(x - SUN_X + 5 * wave);
            if (off < road && wave > 0.15 + 0.6 * (off / road)) {
                at(x, y) = uint8_t(ramp_index(SUN, SUN_COUNT, 1.0 - 0.9 * depth - 0.3 * off / road, x, y));
                continue;
            }
            at(x, y) = uint8_t(ramp_index(SEA, SEA_COUNT, t, x, y));
        }
    }

    // "q-vel" in chrome: a shadow, a dark outline, the ramp from top to bottom and a
    // light top edge.
    const int logo_w = logo_columns() * LOGO_BLOCK, logo_h = LOGO_ROWS * LOGO_BLOCK;
    const int lx0 = (WIDTH - logo_w) / 2, ly0 = 10;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const int lx = x - lx0, ly = y - ly0;
            if (logo_at(lx, ly)) {
                const double t = double(ly) / (logo_h - 1);
                at(x, y) = logo_at(lx, ly - 1) ? uint8_t(ramp_index(CHROME, CHROME_COUNT, t, x, y))
                                                : uint8_t(HIGHLIGHT);
                continue;
            }
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) near = near || logo_at(lx + dx, ly + dy);
            if (near) at(x, y) = uint8_t(OUTLINE);
            else if (logo_at(lx - 4, ly - 4)) at(x, y) = uint8_t(SHADOW);
        }

    // BITMAPFILEHEADER, BITMAPINFOHEADER, 256 colours as blue, green, red, 0 (the 6-bit
    // values widened to 8 bits), then the rows from the bottom up, padded to 4 bytes.
    const uint32_t row_bytes = (WIDTH + 3) & ~3u;
    const uint32_t pixel_offset = 14 + 40 + 256 * 4;
    const uint32_t image_bytes = row_bytes * HEIGHT;
    Bytes bmp;
    bmp.push_back('B');
    bmp.push_back('M');
    append_u32_le(bmp, pixel_offset + image_bytes);
    append_u32_le(bmp, 0);
    append_u32_le(bmp, pixel_offset);
    append_u32_le(bmp, 40);
    append_u32_le(bmp, WIDTH);
    append_u32_le(bmp, HEIGHT);
    append_u16_le(bmp, 1);      // planes
    append_u16_le(bmp, 8);      // bits per pixel
    append_u32_le(bmp, 0);      // no compression
    append_u32_le(bmp, image_bytes);
    append_u32_le(bmp, 2835);   // 72 dots per inch, in dots per metre
    append_u32_le(bmp, 2835);
    append_u32_le(bmp, 256);
    append_u32_le(bmp, 0);
    for (const auto& c : pal) {
        auto widen = [](uint8_t v) { return uint8_t((v << 2) | (v >> 4)); };
        bmp.push_back(widen(c[2]));
        bmp.push_back(widen(c[1]));
        bmp.push_back(widen(c[0]));
        bmp.push_back(0);
    }
    for (int y = HEIGHT - 1; y >= 0; --y) {
        for (int x = 0; x < WIDTH; ++x) bmp.push_back(at(x, y));
        for (uint32_t pad = WIDTH; pad < row_bytes; ++pad) bmp.push_back(0);
    }
    return bmp;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_demo OUT.MOD OUT.BMP\n");
        return 2;
    }
    if (!write_file(argv[1], build_module())) {
        std::fprintf(stderr, "make_demo: cannot write %s\n", argv[1]);
        return 1;
    }
    if (!write_file(argv[2], build_picture())) {
        std::fprintf(stderr, "make_demo: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
