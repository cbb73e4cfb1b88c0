// Tiny 4-channel ProTracker modules ("M.K."), written byte by byte for tests.
//
// Layout: title (20 bytes), 31 sample headers of 30 bytes (name 22, length in words,
// finetune, volume 0..64, loop start and loop length in words, all big-endian), song
// length, restart byte, 128 order bytes, "M.K.", then each pattern as 64 rows x 4
// channels x 4 bytes, then the sample data (signed 8-bit).
// A note cell: sample high nibble | period bits 11..8, period bits 7..0,
// sample low nibble << 4 | effect, effect parameter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mod_fixture {

inline constexpr int ROWS = 64, CHANNELS = 4, CELL_BYTES = 4;
inline constexpr int HEADER_BYTES = 1084;  // up to and including "M.K."
inline constexpr int PATTERN_BYTES = ROWS * CHANNELS * CELL_BYTES;

// Amiga periods of a few notes of octave 2.
inline constexpr uint16_t C2 = 428, E2 = 339, G2 = 285, C3 = 214;

struct Sample {
    std::string name;
    std::vector<int8_t> data;  // even length
    uint8_t volume = 64;
    bool loop = true;          // the whole sample
};

struct Note {
    int pattern, row, channel;
    uint16_t period;
    uint8_t sample;            // 1..31, 0 = keep
    uint8_t effect = 0, param = 0;
};

struct Module {
    std::string title = "fixture";
    std::vector<Sample> samples;
    std::vector<Note> notes;
    int patterns = 1;
};

// A square wave of `bytes` bytes, `period_bytes` per cycle, at +-amplitude.
inline std::vector<int8_t> square_wave(int bytes, int period_bytes = 32, int amplitude = 127) {
    std::vector<int8_t> wave(bytes);
    for (int i = 0; i < bytes; ++i) wave[i] = int8_t((i % period_bytes) < period_bytes / 2 ? amplitude : -amplitude);
    return wave;
}

inline void put_be16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v);
}

inline std::vector<uint8_t> build(const Module& m) {
    size_t sample_bytes = 0;
    for (const auto& s : m.samples) sample_bytes += s.data.size();
    std::vector<uint8_t> out(HEADER_BYTES + size_t(m.patterns) * PATTERN_BYTES + sample_bytes, 0);

    for (size_t i = 0; i < m.title.size() && i < 20; ++i) out[i] = uint8_t(m.title[i]);
    for (size_t n = 0; n < m.samples.size() && n < 31; ++n) {
        const Sample& s = m.samples[n];
        size_t at = 20 + n * 30;
        for (size_t i = 0; i < s.name.size() && i < 22; ++i) out[at + i] = uint8_t(s.name[i]);
        uint16_t words = uint16_t(s.data.size() / 2);
        put_be16(out, at + 22, words);
        out[at + 24] = 0;  // finetune
        out[at + 25] = s.volume;
        put_be16(out, at + 26, 0);
        put_be16(out, at + 28, s.loop ? words : 1);
    }
    out[950] = uint8_t(m.patterns);  // song length: each pattern once, in order
    out[951] = 127;
    for (int p = 0; p < m.patterns; ++p) out[952 + p] = uint8_t(p);
    out[1080] = 'M', out[1081] = '.', out[1082] = 'K', out[1083] = '.';

    for (const Note& n : m.notes) {
        size_t at = HEADER_BYTES + size_t(n.pattern) * PATTERN_BYTES + size_t(n.row * CHANNELS + n.channel) * CELL_BYTES;
        out[at] = uint8_t((n.sample & 0xF0) | ((n.period >> 8) & 0x0F));
        out[at + 1] = uint8_t(n.period);
        out[at + 2] = uint8_t(((n.sample & 0x0F) << 4) | (n.effect & 0x0F));
        out[at + 3] = n.param;
    }
    size_t at = HEADER_BYTES + size_t(m.patterns) * PATTERN_BYTES;
    for (const auto& s : m.samples)
        for (int8_t b : s.data) out[at++] = uint8_t(b);
    return out;
}

// Effect Cxx: set the channel's volume.
inline constexpr uint8_t SET_VOLUME = 0x0C;

// One looped square-wave sample of 256 bytes; each channel starts a note in turn
// (channel c at row 8c) and is silenced with C00 16 rows later, so every channel's
// level rises and falls again within the pattern.
inline Module staggered_square() {
    Module m;
    m.title = "square test";
    m.samples.push_back({"square", square_wave(256), 64, true});
    const uint16_t periods[CHANNELS] = {C2, E2, G2, C3};
    for (int c = 0; c < CHANNELS; ++c) {
        m.notes.push_back({0, 8 * c, c, periods[c], 1});
        m.notes.push_back({0, 8 * c + 16, c, 0, 0, SET_VOLUME, 0});
    }
    return m;
}

// A note on channel `channel` alone, held for the whole pattern.
inline Module one_channel(int channel, uint16_t period = C2) {
    Module m;
    m.samples.push_back({"square", square_wave(256), 64, true});
    m.notes.push_back({0, 0, channel, period, 1});
    return m;
}

}  // namespace mod_fixture
