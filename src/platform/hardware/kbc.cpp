// 8042 keyboard controller and the BIOS keyboard buffer (int 16h's store).
//   60h (R) data: scan codes of set 1; a make byte on press, make + 80h on release.
// The controller holds one byte; the queue stands in for the bytes that arrive while the
// program is not reading, and reading it empty gives the last byte again, as the latch
// does. A key the program takes from the BIOS buffer has been handled: its bytes, and all
// before them, leave the queue, as they would have left the real port long ago. The BIOS
// buffer keeps 15 keys, as the real ring of 16 words did. Pause puts the BIOS in its hold
// state (kbc.h): the next key that is no shift key ends it and is swallowed.
#include "platform/hardware/kbc.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>

#include "platform/hardware/pc_keys.h"
#include "platform/machine/machine_state.h"

namespace kbc {
namespace {

// ASCII without and with shift, by scan code.
struct KeyChars {
    char plain, shifted;
};
constexpr auto make_chars() {
    std::array<KeyChars, 0x60> t{};
    for (const auto& key : pc_keys::KEYS) t[key.scan] = {key.plain, key.shifted};
    return t;
}
constexpr auto CHARS = make_chars();

constexpr size_t QUEUE_LIMIT = 64;
constexpr size_t BIOS_LIMIT = 15;

State& state() { return pc::machine().keyboard; }

bool is_modifier(uint8_t scan) {
    return scan == SCAN_LSHIFT || scan == SCAN_RSHIFT || scan == SCAN_CTRL || scan == SCAN_ALT;
}

void push_byte(uint8_t b) {
    if (state().queue.size() >= QUEUE_LIMIT) state().queue.pop_front();
    state().queue.push_back({b, state().next_seq++});
}

void drop_handled(uint64_t seq) {
    while (!state().queue.empty() && state().queue.front().seq <= seq) {
        state().last_byte = state().queue.front().value;
        state().queue.pop_front();
    }
}

uint16_t bios_word(uint8_t scan) {
    if (scan < CHARS.size()) {
        char c = state().shift_held ? CHARS[scan].shifted : CHARS[scan].plain;
        if (state().ctrl_held && std::isalpha(uint8_t(c))) c = char(std::toupper(uint8_t(c)) - 'A' + 1);
        if (state().alt_held) c = 0;
        if (c) return uint16_t(scan << 8 | uint8_t(c));
    }
    // Extended keys (function keys, arrows, the keypad's navigation): ASCII 0. Shifted
    // function keys move to their own codes, as the BIOS reports them.
    if (state().shift_held && scan >= 0x3B && scan <= 0x44) scan = uint8_t(scan + 0x19);
    return uint16_t(scan << 8);
}

void track_modifier(uint8_t scan, bool down) {
    if (scan == SCAN_LSHIFT || scan == SCAN_RSHIFT) state().shift_held = down;
    if (scan == SCAN_CTRL) state().ctrl_held = down;
    if (scan == SCAN_ALT) state().alt_held = down;
}

}  // namespace

void reset() { state() = State{}; }

void press(uint8_t scan) {
    scan &= 0x7F;
    if (state().paused) {
        if (is_modifier(scan)) track_modifier(scan, true);
        else state().paused = false;
        return;
    }
    push_byte(scan);
    uint64_t seq = state().next_seq - 1;
    track_modifier(scan, true);
    bool ctrl_break = state().ctrl_held && scan == SCAN_SCROLL_LOCK;
    if (state().ctrl_held && (ctrl_break || scan == 0x2E)) state().break_pressed = true;   // 2Eh: C
    // The BIOS puts Ctrl+Break in the buffer as 0000h.
    uint16_t word = ctrl_break ? 0 : bios_word(scan);
    if (!is_modifier(scan) && state().bios_buffer.size() < BIOS_LIMIT) state().bios_buffer.push_back({word, seq});
}

void release(uint8_t scan) {
    scan &= 0x7F;
    if (!state().paused) push_byte(uint8_t(scan | BREAK));
    track_modifier(scan, false);
}

void press_pause() { state().paused = true; }
bool paused() { return state().paused; }
void end_pause() { state().paused = false; }

bool take_break() { return std::exchange(state().break_pressed, false); }

uint8_t read_data() {
    if (!state().queue.empty()) {
        state().last_byte = state().queue.front().value;
        state().queue.pop_front();
        if (state().last_byte < BREAK) state().last_make_read = state().last_byte;
    }
    return state().last_byte;
}

uint8_t take_last_make_read() { return std::exchange(state().last_make_read, uint8_t(0)); }

bool data_waiting() { return !state().queue.empty(); }

bool bios_key_waiting() { return !state().bios_buffer.empty(); }

uint16_t bios_read_key() {
    if (state().bios_buffer.empty()) return 0;
    State::Key k = state().bios_buffer.front();
    state().bios_buffer.pop_front();
    drop_handled(k.seq);
    return k.word;
}

void bios_flush() {
    if (!state().bios_buffer.empty()) drop_handled(state().bios_buffer.back().seq);
    state().bios_buffer.clear();
}

std::optional<uint8_t> scan_of_name(std::string_view name) {
    std::string n(name);
    for (auto& c : n) c = char(std::tolower(uint8_t(c)));
    if (n.size() > 2 && n[0] == '0' && n[1] == 'x') {
        char* end = nullptr;
        long v = std::strtol(n.c_str() + 2, &end, 16);
        if (*end == 0 && v > 0 && v < 0x80) return uint8_t(v);
        return std::nullopt;
    }
    if (n.size() == 1) {
        for (uint8_t s = 0; s < CHARS.size(); ++s)
            if (CHARS[s].plain == n[0] && n[0] != 0) return s;
        return std::nullopt;
    }
    for (const auto& key : pc_keys::KEYS)
        if (key.name && n == key.name) return key.scan;
    return std::nullopt;
}

std::optional<std::pair<uint8_t, bool>> keys_for_char(char c) {
    if (c == '\n') return std::pair<uint8_t, bool>{0x1C, false};
    for (uint8_t s = 0; s < CHARS.size(); ++s) {
        if (pc_keys::keypad_only(s)) continue;
        if (CHARS[s].plain == c) return std::pair<uint8_t, bool>{s, false};
        if (CHARS[s].shifted == c && c != 0) return std::pair<uint8_t, bool>{s, true};
    }
    return std::nullopt;
}

}  // namespace kbc
