// Completeness of XM, S3M and IT files by their own offsets (see module_layouts.h).
#include "platform/player/module_layouts.h"

#include <algorithm>

namespace module_layouts {
namespace {

// Little-endian reads that give 0 past the end; every sum is 64-bit, so no size in a
// hostile header can wrap it.
struct Reader {
    std::span<const uint8_t> file;
    // A read past the end gives 0 instead of failing, so a caller may read a field first and test
    // with holds() afterwards.
    uint64_t u8(uint64_t at) const { return at < file.size() ? file[size_t(at)] : 0; }
    uint64_t u16(uint64_t at) const { return u8(at) | (u8(at + 1) << 8); }
    uint64_t u32(uint64_t at) const { return u16(at) | (u16(at + 2) << 16); }
    // `end` is exclusive: a part that stops exactly at the last byte of the file still fits.
    bool holds(uint64_t end) const { return end <= file.size(); }
};

// Order values that name no pattern: 254 is stepped over, 255 ends the list.
constexpr uint8_t ORDER_SKIP = 254, ORDER_END = 255;

}  // namespace

// Nothing here is found through an offset table: `at` walks from part to part, each starting where
// the sizes of the one before it say it ends.
bool xm_truncated(std::span<const uint8_t> file) {
    const Reader r{file};
    constexpr uint64_t HEADER_SIZE_AT = 60;
    if (!r.holds(HEADER_SIZE_AT + 4)) return true;
    if (r.u16(58) != 0x0104) return false;  // older layouts keep their parts in another order
    // The header's size counts from offset 60, its own field included: a size of 276 puts the
    // first pattern at 336.
    uint64_t at = HEADER_SIZE_AT + r.u32(HEADER_SIZE_AT);
    if (!r.holds(at)) return true;
    const uint64_t patterns = r.u16(70), instruments = r.u16(72);
    for (uint64_t p = 0; p < patterns; ++p) {
        // Nine bytes reach just past the packed size, the word at 7.
        if (!r.holds(at + 9)) return true;
        at += r.u32(at) + r.u16(at + 7);
        if (!r.holds(at)) return true;
    }
    for (uint64_t i = 0; i < instruments; ++i) {
        if (!r.holds(at + 29)) return true;
        const uint64_t header = r.u32(at), samples = r.u16(at + 27);
        const uint64_t sample_header = samples > 0 ? r.u32(at + 29) : 0;
        if (samples > 0 && !r.holds(at + 33)) return true;
        // An instrument takes at least the 29 bytes just read, even if its stated size is smaller.
        at += std::max<uint64_t>(header, 29);
        uint64_t data = 0;
        // The sample headers stand together and their data follows, so the lengths are summed
        // first: two samples of 1000 and 500 bytes with 40-byte headers move `at` by 80, then by
        // 1500.
        for (uint64_t s = 0; s < samples; ++s) {
            if (!r.holds(at + 4)) return true;
            data += r.u32(at);
            at += sample_header;
        }
        at += data;
        if (!r.holds(at)) return true;
    }
    return false;
}

bool s3m_truncated(std::span<const uint8_t> file) {
    const Reader r{file};
    constexpr uint64_t ORDERS_AT = 96;
    if (!r.holds(ORDERS_AT)) return true;
    const uint64_t orders = r.u16(32), instruments = r.u16(34), patterns = r.u16(36);
    // Orders take one byte each and pointers two: 10 orders and 4 instruments put the tables at
    // 106 and 114.
    const uint64_t instrument_pointers = ORDERS_AT + orders, pattern_pointers = instrument_pointers + 2 * instruments;
    if (!r.holds(pattern_pointers + 2 * patterns)) return true;
    for (uint64_t i = 0; i < instruments; ++i) {
        const uint64_t at = r.u16(instrument_pointers + 2 * i) * 16;
        if (at == 0) continue;
        if (!r.holds(at + 80)) return true;
        if (r.u8(at) != 1) continue;  // only a sample instrument has data in the file
        const uint64_t flags = r.u8(at + 31);
        uint64_t length = r.u32(at + 16);
        if (flags & 2) length *= 2;   // stereo
        if (flags & 4) length *= 2;   // 16-bit
        // A 24-bit segment with its high byte first, at 13, and the low word at 14: 01h and 0002h
        // give 10002h x 16 = 100020h.
        const uint64_t data = ((r.u8(at + 13) << 16) | r.u16(at + 14)) * 16;
        if (length > 0 && !r.holds(data + length)) return true;
    }
    // Only patterns reached before the end mark count; one that no order plays may be missing.
    for (uint64_t o = 0; o < orders; ++o) {
        const uint64_t pattern = r.u8(ORDERS_AT + o);
        if (pattern == ORDER_END) break;
        if (pattern == ORDER_SKIP || pattern >= patterns) continue;
        const uint64_t at = r.u16(pattern_pointers + 2 * pattern) * 16;
        if (at == 0) continue;  // an empty pattern
        // The stored length includes its own two bytes, so 0 or 1 is raised to 2.
        if (!r.holds(at + 2) || !r.holds(at + std::max<uint64_t>(r.u16(at), 2))) return true;
    }
    return false;
}

bool it_truncated(std::span<const uint8_t> file) {
    const Reader r{file};
    constexpr uint64_t ORDERS_AT = 192, INSTRUMENT_BYTES = 554, SAMPLE_BYTES = 80, PATTERN_HEADER = 8;
    if (!r.holds(ORDERS_AT)) return true;
    const uint64_t orders = r.u16(32), instruments = r.u16(34), samples = r.u16(36), patterns = r.u16(38);
    const uint64_t instrument_offsets = ORDERS_AT + orders, sample_offsets = instrument_offsets + 4 * instruments,
                   pattern_offsets = sample_offsets + 4 * samples;
    if (!r.holds(pattern_offsets + 4 * patterns)) return true;
    for (uint64_t i = 0; i < instruments; ++i) {
        const uint64_t at = r.u32(instrument_offsets + 4 * i);
        if (at != 0 && !r.holds(at + INSTRUMENT_BYTES)) return true;
    }
    for (uint64_t s = 0; s < samples; ++s) {
        const uint64_t at = r.u32(sample_offsets + 4 * s);
        if (at == 0) continue;
        if (!r.holds(at + SAMPLE_BYTES)) return true;
        const uint64_t flags = r.u8(at + 18), length = r.u32(at + 48), data = r.u32(at + 72);
        // Without bit 0 the length and data offset are not trusted to mean anything, and the slot
        // passes.
        if (!(flags & 1) || length == 0) continue;  // no sample data
        // A compressed sample's size is known only by unpacking it: its start must be there.
        const uint64_t bytes = (flags & 8) ? 1 : length * ((flags & 2) ? 2 : 1) * ((flags & 4) ? 2 : 1);
        // Length counts sample points: 1000 of them, 16-bit and stereo, need 4000 bytes from
        // `data`.
        if (!r.holds(data + bytes)) return true;
    }
    for (uint64_t o = 0; o < orders; ++o) {
        const uint64_t pattern = r.u8(ORDERS_AT + o);
        if (pattern == ORDER_END) break;
        if (pattern == ORDER_SKIP || pattern >= patterns) continue;
        const uint64_t at = r.u32(pattern_offsets + 4 * pattern);
        if (at == 0) continue;  // an empty pattern of 64 rows
        // Unlike in S3M, the length leaves out the header: 100 packed bytes end at `at` + 108.
        if (!r.holds(at + PATTERN_HEADER) || !r.holds(at + PATTERN_HEADER + r.u16(at))) return true;
    }
    return false;
}

}  // namespace module_layouts
