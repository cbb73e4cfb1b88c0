// The PC keyboard, one row a key: its set-1 scan code, its name in input scripts and the
// characters the BIOS gives for it on the US layout, without and with shift. The input
// script (name -> scan code, character -> keys) and the BIOS buffer (scan code ->
// character) read this table; the host's keys reach it by scan code (host/key_table.h).
#pragma once
#include <cstdint>

namespace pc_keys {

struct Key {
    uint8_t scan;
    const char* name = nullptr;   // beyond the one-character names
    char plain = 0, shifted = 0;
};

inline constexpr Key KEYS[] = {
    {0x01, "esc", 27, 27},
    {0x02, nullptr, '1', '!'},
    {0x03, nullptr, '2', '@'},
    {0x04, nullptr, '3', '#'},
    {0x05, nullptr, '4', '$'},
    {0x06, nullptr, '5', '%'},
    {0x07, nullptr, '6', '^'},
    {0x08, nullptr, '7', '&'},
    {0x09, nullptr, '8', '*'},
    {0x0A, nullptr, '9', '('},
    {0x0B, nullptr, '0', ')'},
    {0x0C, nullptr, '-', '_'},
    {0x0D, nullptr, '=', '+'},
    {0x0E, "backspace", 8, 8},
    {0x0F, "tab", 9, 0},
    {0x10, nullptr, 'q', 'Q'},
    {0x11, nullptr, 'w', 'W'},
    {0x12, nullptr, 'e', 'E'},
    {0x13, nullptr, 'r', 'R'},
    {0x14, nullptr, 't', 'T'},
    {0x15, nullptr, 'y', 'Y'},
    {0x16, nullptr, 'u', 'U'},
    {0x17, nullptr, 'i', 'I'},
    {0x18, nullptr, 'o', 'O'},
    {0x19, nullptr, 'p', 'P'},
    {0x1A, nullptr, '[', '{'},
    {0x1B, nullptr, ']', '}'},
    {0x1C, "enter", 13, 13},
    {0x1D, "ctrl"},
    {0x1E, nullptr, 'a', 'A'},
    {0x1F, nullptr, 's', 'S'},
    {0x20, nullptr, 'd', 'D'},
    {0x21, nullptr, 'f', 'F'},
    {0x22, nullptr, 'g', 'G'},
    {0x23, nullptr, 'h', 'H'},
    {0x24, nullptr, 'j', 'J'},
    {0x25, nullptr, 'k', 'K'},
    {0x26, nullptr, 'l', 'L'},
    {0x27, nullptr, ';', ':'},
    {0x28, nullptr, '\'', '"'},
    {0x29, nullptr, '`', '~'},
    {0x2A, "shift"},
    {0x2B, nullptr, '\\', '|'},
    {0x2C, nullptr, 'z', 'Z'},
    {0x2D, nullptr, 'x', 'X'},
    {0x2E, nullptr, 'c', 'C'},
    {0x2F, nullptr, 'v', 'V'},
    {0x30, nullptr, 'b', 'B'},
    {0x31, nullptr, 'n', 'N'},
    {0x32, nullptr, 'm', 'M'},
    {0x33, nullptr, ',', '<'},
    {0x34, nullptr, '.', '>'},
    {0x35, nullptr, '/', '?'},
    {0x36},
    {0x37, "kp*", '*', '*'},
    {0x38, "alt"},
    {0x39, "space", ' ', ' '},
    {0x3A},
    {0x3B, "f1"},
    {0x3C, "f2"},
    {0x3D, "f3"},
    {0x3E, "f4"},
    {0x3F, "f5"},
    {0x40, "f6"},
    {0x41, "f7"},
    {0x42, "f8"},
    {0x43, "f9"},
    {0x44, "f10"},
    {0x46},
    {0x47, "home"},
    {0x48, "up"},
    {0x49, "pgup"},
    {0x4A, "kp-", '-', '-'},
    {0x4B, "left"},
    {0x4C},
    {0x4D, "right"},
    {0x4E, "kp+", '+', '+'},
    {0x4F, "end"},
    {0x50, "down"},
    {0x51, "pgdn"},
    {0x52, "ins"},
    {0x53, "del"},
    {0x57, "f11"},
    {0x58, "f12"},
};

// The keypad's * - + are keys of their own, but the script types those characters on
// the main block (shift 8, minus, shift =).
inline constexpr bool keypad_only(uint8_t scan) { return scan == 0x37 || scan == 0x4A || scan == 0x4E; }

}  // namespace pc_keys
