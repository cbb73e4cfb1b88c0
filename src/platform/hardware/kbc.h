// The keyboard: the controller's data port 60h and the BIOS keyboard buffer behind
// kbhit/getch. The host (SDL, the input script) presses and releases keys by PC scan code.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace kbc {

inline constexpr uint8_t BREAK = 0x80;
inline constexpr uint8_t SCAN_LSHIFT = 0x2A, SCAN_RSHIFT = 0x36, SCAN_CTRL = 0x1D, SCAN_ALT = 0x38;
inline constexpr uint8_t SCAN_SCROLL_LOCK = 0x46;   // with Ctrl: Break
inline constexpr uint8_t SCAN_ESC = 0x01;

void reset();
void press(uint8_t scan);     // a make byte for port 60h; a key for the BIOS buffer
void release(uint8_t scan);   // make + 80h for port 60h

// Port 60h: the next byte of the queue, or the last one again when it is empty.
uint8_t read_data();
bool data_waiting();
// The last make byte read from port 60h since the last call (0 for none): the key that
// ended a playback. Asking clears it.
uint8_t take_last_make_read();

// The BIOS buffer: (scan << 8) | ASCII, ASCII 0 for extended keys.
bool bios_key_waiting();
uint16_t bios_read_key();
void bios_flush();

// Ctrl+Break or Ctrl+C pressed since the last call: DOS's break check, which ends a
// running program. Asking clears it.
bool take_break();

// The BIOS's hold state, which the Pause key starts: the int 9 handler held the machine
// until the next key, and swallowed that key. Shift, Ctrl and Alt change only their own
// state meanwhile, and Pause itself cannot end it (the BIOS saw Pause as Ctrl+Num Lock).
// While it holds, no byte reaches port 60h and no key the BIOS buffer: the program is
// not running to read them. machine.cpp holds the machine while it lasts.
void press_pause();
bool paused();
void end_pause();   // the host's own end of it (the media key Play/Pause)

// The scan code of a key name of the input script ("a", "enter", "f1", "kp+", "0x1f").
std::optional<uint8_t> scan_of_name(std::string_view name);
// The keys that type one character (a scan code, and whether shift is held), if any.
std::optional<std::pair<uint8_t, bool>> keys_for_char(char c);

}  // namespace kbc
