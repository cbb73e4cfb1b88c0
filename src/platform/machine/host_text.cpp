/*
 * Goes through the text once, copying printable ASCII and the sequences utf8_length accepts, with
 * one '?' for each other byte.
 */
#include "platform/machine/host_text.h"

#include <cstddef>
#include <cstdint>

namespace pc {
namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is none (or an overlong form).
size_t utf8_length(std::string_view text, size_t at) {
    auto byte = [&](size_t i) { return uint8_t(text[i]); };
    uint8_t lead = byte(at);
    size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    // Must come before the reads below, which are unchecked; a sequence cut off by the text's end
    // counts as none.
    if (n == 0 || at + n > text.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // E0 9F BF would be 7FFh, which fits in two bytes.
    if (n == 3 && lead == 0xE0 && byte(at + 1) < 0xA0) return 0;
    if (n == 3 && lead == 0xED && byte(at + 1) >= 0xA0) return 0;   // surrogates
    if (n == 4 && lead == 0xF0 && byte(at + 1) < 0x90) return 0;
    // F4 90 80 80 would be 110000h, past Unicode's last code point, 10FFFFh.
    if (n == 4 && lead == 0xF4 && byte(at + 1) >= 0x90) return 0;
    return n;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint8_t c = uint8_t(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++i;
        } else if (size_t n = c >= 0x80 ? utf8_length(text, i) : 0; n > 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            // Only one byte is skipped, so what follows a broken lead is still read: E2 41 gives
            // "?A".
            out += '?';
            ++i;
        }
    }
    return out;
}

}  // namespace pc
