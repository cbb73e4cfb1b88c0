// Tiny modules of the trackers after ProTracker, written byte by byte for tests: a
// FastTracker 2 module (XM), a Scream Tracker 3 module (S3M) and an Impulse Tracker
// module (IT) from one description: a title, named instruments of signed 8-bit data, and
// notes in one pattern.
//
// XM  "Extended Module: ", title (20), 1Ah, tracker (20), version 0104h, header size 276,
//     song length, restart, channels, patterns, instruments, flags, speed, BPM, 256 orders;
//     each pattern: header size 9, packing 0, rows, data size, cells (80h = empty, else
//     note, instrument, volume, effect, parameter); each instrument: header of 263 bytes
//     (name 22, one sample, keymap, envelopes), the sample's 40-byte header (name 22),
//     then its data as deltas. Note 49 is C-4, 8363 Hz.
// S3M title (28), 1Ah, type 16, orders, instruments, patterns, flags, version 1320h,
//     format 2 (unsigned samples), "SCRM", volumes, speed, tempo, 32 channel settings,
//     orders, then parapointers (offset / 16) to 80-byte instruments ("SCRS", name 28) and
//     to packed patterns (length, then per row: what byte, note, instrument; 0 ends a row).
//     Note 40h is C-4, played at C2Spd.
// IT  "IMPM", title (26), orders, instruments, samples, patterns, version 0214h, format
//     0200h, flags (stereo, instruments, linear slides), 64 pans, 64 volumes, orders, then
//     offsets of 554-byte instruments ("IMPI", name 26, the note-sample table), 80-byte
//     samples ("IMPS", name 26, signed data) and packed patterns (channel byte with mask
//     80h, mask, note, instrument; 0 ends a row). Note 60 is C-5, played at C5Speed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tracker_fixture {

inline constexpr int ROWS = 64;
inline constexpr int C4 = 48, E4 = 52, G4 = 55, C5 = 60;  // semitones from C-0

struct Instrument {
    std::string name;
    std::vector<int8_t> data;   // looped whole
    uint8_t volume = 64;
};

struct Note {
    int row, channel;
    int pitch;        // semitones from C-0
    int instrument;   // 1-based
};

struct Song {
    std::string title;
    std::vector<Instrument> instruments;
    std::vector<Note> notes;
    int channels = 4;
    int speed = 6, tempo = 125;
};

using Bytes = std::vector<uint8_t>;

inline void put8(Bytes& out, size_t at, unsigned v) { out[at] = uint8_t(v); }
inline void put16(Bytes& out, size_t at, unsigned v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
inline void put32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void put_text(Bytes& out, size_t at, const std::string& text, size_t width) {
    for (size_t i = 0; i < text.size() && i < width; ++i) out[at + i] = uint8_t(text[i]);
}
inline void grow(Bytes& out, size_t bytes) { out.resize(out.size() + bytes, 0); }
// Pads to the next 16-byte boundary (S3M parapointers) and gives the new end.
inline size_t align16(Bytes& out) {
    out.resize((out.size() + 15) / 16 * 16, 0);
    return out.size();
}

inline std::vector<int8_t> square_wave(int bytes, int period_bytes = 32, int amplitude = 100) {
    std::vector<int8_t> wave(static_cast<size_t>(bytes));
    for (int i = 0; i < bytes; ++i) wave[size_t(i)] = int8_t((i % period_bytes) < period_bytes / 2 ? amplitude : -amplitude);
    return wave;
}

// A note per row and channel, or none.
inline const Note* note_at(const Song& s, int row, int channel) {
    for (const Note& n : s.notes)
        if (n.row == row && n.channel == channel) return &n;
    return nullptr;
}

inline Bytes build_xm(const Song& s) {
    Bytes out(336, 0);
    put_text(out, 0, "Extended Module: ", 17);
    put_text(out, 17, s.title, 20);
    put8(out, 37, 0x1A);
    put_text(out, 38, "q-vel tests", 20);
    put16(out, 58, 0x0104);
    put32(out, 60, 276);
    put16(out, 64, 1);                       // song length
    put16(out, 66, 0);                       // restart
    put16(out, 68, unsigned(s.channels));
    put16(out, 70, 1);                       // patterns
    put16(out, 72, unsigned(s.instruments.size()));
    put16(out, 74, 1);                       // linear frequencies
    put16(out, 76, unsigned(s.speed));
    put16(out, 78, unsigned(s.tempo));
    // order 0 = pattern 0 (already zero)

    Bytes cells;
    for (int row = 0; row < ROWS; ++row)
        for (int c = 0; c < s.channels; ++c) {
            const Note* n = note_at(s, row, c);
            if (!n) {
                cells.push_back(0x80);
                continue;
            }
            cells.insert(cells.end(), {uint8_t(n->pitch + 1), uint8_t(n->instrument), 0, 0, 0});
        }
    size_t at = out.size();
    grow(out, 9);
    put32(out, at, 9);
    put8(out, at + 4, 0);
    put16(out, at + 5, ROWS);
    put16(out, at + 7, unsigned(cells.size()));
    out.insert(out.end(), cells.begin(), cells.end());

    for (const Instrument& ins : s.instruments) {
        at = out.size();
        grow(out, 263);
        put32(out, at, 263);
        put_text(out, at + 4, ins.name, 22);
        put16(out, at + 27, 1);              // one sample
        put32(out, at + 29, 40);             // its header's size; keymap and envelopes all 0
        size_t sh = out.size();
        grow(out, 40);
        const uint32_t length = uint32_t(ins.data.size());
        put32(out, sh, length);
        put32(out, sh + 4, 0);
        put32(out, sh + 8, length);
        put8(out, sh + 12, ins.volume);
        put8(out, sh + 14, 1);               // forward loop, 8-bit
        put8(out, sh + 15, 128);             // panning
        put_text(out, sh + 18, ins.name, 22);
        int8_t last = 0;
        for (int8_t v : ins.data) {
            out.push_back(uint8_t(int8_t(v - last)));
            last = v;
        }
    }
    return out;
}

inline Bytes build_s3m(const Song& s) {
    const size_t instruments = s.instruments.size();
    Bytes out(96, 0);
    put_text(out, 0, s.title, 27);
    put8(out, 28, 0x1A);
    put8(out, 29, 16);
    put16(out, 32, 2);                       // orders: 0, end
    put16(out, 34, unsigned(instruments));
    put16(out, 36, 1);                       // patterns
    put16(out, 40, 0x1320);
    put16(out, 42, 2);                       // unsigned samples
    put_text(out, 44, "SCRM", 4);
    put8(out, 48, 64);                       // global volume
    put8(out, 49, unsigned(s.speed));
    put8(out, 50, unsigned(s.tempo));
    put8(out, 51, 0x80 | 48);                // stereo, master volume 48
    for (int c = 0; c < 32; ++c) put8(out, 64 + size_t(c), c < s.channels ? unsigned(c % 4 == 0 || c % 4 == 3 ? c : 8 + c) : 255);
    out.push_back(0);                        // order 0: pattern 0
    out.push_back(255);
    const size_t pointers = out.size();
    grow(out, 2 * instruments + 2);

    std::vector<size_t> headers;
    for (size_t i = 0; i < instruments; ++i) {
        size_t at = align16(out);
        headers.push_back(at);
        put16(out, pointers + 2 * i, unsigned(at / 16));
        grow(out, 80);
        const Instrument& ins = s.instruments[i];
        put8(out, at, 1);
        put32(out, at + 16, uint32_t(ins.data.size()));
        put32(out, at + 20, 0);
        put32(out, at + 24, uint32_t(ins.data.size()));
        put8(out, at + 28, ins.volume);
        put8(out, at + 31, 1);               // looped
        put32(out, at + 32, 8363);
        put_text(out, at + 48, ins.name, 27);
        put_text(out, at + 76, "SCRS", 4);
    }

    size_t at = align16(out);
    put16(out, pointers + 2 * instruments, unsigned(at / 16));
    Bytes packed;
    for (int row = 0; row < ROWS; ++row) {
        for (int c = 0; c < s.channels; ++c) {
            const Note* n = note_at(s, row, c);
            if (!n) continue;
            packed.insert(packed.end(),
                          {uint8_t(0x20 | c), uint8_t(((n->pitch / 12) << 4) | (n->pitch % 12)), uint8_t(n->instrument)});
        }
        packed.push_back(0);
    }
    grow(out, 2);
    put16(out, at, unsigned(packed.size() + 2));
    out.insert(out.end(), packed.begin(), packed.end());

    for (size_t i = 0; i < instruments; ++i) {
        size_t data = align16(out);
        put8(out, headers[i] + 13, unsigned((data / 16) >> 16));
        put16(out, headers[i] + 14, unsigned(data / 16));
        for (int8_t v : s.instruments[i].data) out.push_back(uint8_t(v + 128));
    }
    return out;
}

inline Bytes build_it(const Song& s) {
    const size_t n = s.instruments.size();
    Bytes out(192, 0);
    put_text(out, 0, "IMPM", 4);
    put_text(out, 4, s.title, 25);
    put16(out, 30, 0x1004);
    put16(out, 32, 2);                       // orders: 0, end
    put16(out, 34, unsigned(n));             // instruments
    put16(out, 36, unsigned(n));             // samples, one each
    put16(out, 38, 1);                       // patterns
    put16(out, 40, 0x0214);
    put16(out, 42, 0x0200);
    put16(out, 44, 1 | 4 | 8);               // stereo, instruments, linear slides
    put8(out, 48, 128);
    put8(out, 49, 48);
    put8(out, 50, unsigned(s.speed));
    put8(out, 51, unsigned(s.tempo));
    put8(out, 52, 128);
    for (int c = 0; c < 64; ++c) {
        // Amiga sides: channels 1 and 4 left, 2 and 3 right; the rest off.
        put8(out, 64 + size_t(c), c < s.channels ? (c % 4 == 0 || c % 4 == 3 ? 0 : 64) : 128 + 32);
        put8(out, 128 + size_t(c), 64);
    }
    out.push_back(0);
    out.push_back(255);
    const size_t offsets = out.size();
    grow(out, 4 * (2 * n + 1));

    for (size_t i = 0; i < n; ++i) {
        size_t at = out.size();
        put32(out, offsets + 4 * i, uint32_t(at));
        grow(out, 554);
        put_text(out, at, "IMPI", 4);
        put16(out, at + 20, 256);            // fade-out
        put8(out, at + 24, 128);             // global volume
        put8(out, at + 25, 32 | 128);        // pan 32, not used
        put8(out, at + 30, 1);               // one sample
        put_text(out, at + 32, s.instruments[i].name, 25);
        put8(out, at + 60, 0xFF);            // no MIDI channel
        put8(out, at + 61, 0xFF);
        put16(out, at + 62, 0xFFFF);
        for (int note = 0; note < 120; ++note) {
            put8(out, at + 64 + 2 * size_t(note), unsigned(note));
            put8(out, at + 65 + 2 * size_t(note), unsigned(i + 1));
        }
    }
    std::vector<size_t> samples;
    for (size_t i = 0; i < n; ++i) {
        size_t at = out.size();
        samples.push_back(at);
        put32(out, offsets + 4 * (n + i), uint32_t(at));
        grow(out, 80);
        const Instrument& ins = s.instruments[i];
        put_text(out, at, "IMPS", 4);
        put8(out, at + 17, 64);              // global volume
        put8(out, at + 18, 1 | 16);          // sample present, looped, 8-bit
        put8(out, at + 19, ins.volume);
        put_text(out, at + 20, ins.name, 25);
        put8(out, at + 46, 1);               // signed
        put8(out, at + 47, 32);
        put32(out, at + 48, uint32_t(ins.data.size()));
        put32(out, at + 52, 0);
        put32(out, at + 56, uint32_t(ins.data.size()));
        put32(out, at + 60, 8363);
    }

    Bytes packed;
    for (int row = 0; row < ROWS; ++row) {
        for (int c = 0; c < s.channels; ++c) {
            const Note* note = note_at(s, row, c);
            if (!note) continue;
            packed.insert(packed.end(), {uint8_t(0x80 | (c + 1)), 0x03, uint8_t(note->pitch + 12), uint8_t(note->instrument)});
        }
        packed.push_back(0);
    }
    size_t at = out.size();
    put32(out, offsets + 4 * 2 * n, uint32_t(at));
    grow(out, 8);
    put16(out, at, unsigned(packed.size()));
    put16(out, at + 2, ROWS);
    out.insert(out.end(), packed.begin(), packed.end());

    for (size_t i = 0; i < n; ++i) {
        put32(out, samples[i] + 72, uint32_t(out.size()));
        for (int8_t v : s.instruments[i].data) out.push_back(uint8_t(v));
    }
    return out;
}

// Two named instruments (a square and a softer, wider square) and a chord that starts
// on the first rows and holds: every format's song of the tests.
inline Song chord_song(const std::string& title) {
    Song s;
    s.title = title;
    s.instruments.push_back({"square lead", square_wave(256, 32, 100), 64});
    s.instruments.push_back({"wide pad", square_wave(512, 64, 60), 48});
    s.instruments.push_back({"third voice", square_wave(256, 16, 80), 40});
    s.notes = {{0, 0, C4, 1}, {0, 1, E4, 2}, {4, 2, G4, 3}, {8, 3, C5, 1}, {32, 0, G4, 1}, {32, 1, C4, 2}};
    return s;
}

}  // namespace tracker_fixture
