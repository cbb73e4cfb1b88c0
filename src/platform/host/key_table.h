// The PC keyboard, one row a key: its set-1 scan code, the host keys that stand for it
// (SDL scancodes: the main block's key and the keypad's twin), its name in input scripts,
// and the characters the BIOS gives for it on the US layout, without and with shift.
// The window (host key -> scan code), the input script (name -> scan code, character ->
// keys) and the BIOS buffer (scan code -> character) all read this one table.
#pragma once
#include <SDL_scancode.h>

#include <array>
#include <cstdint>

namespace key_table {

struct Key {
    uint8_t scan;
    SDL_Scancode host = SDL_SCANCODE_UNKNOWN;
    SDL_Scancode host_keypad = SDL_SCANCODE_UNKNOWN;   // the keypad key with the same code
    const char* name = nullptr;                        // beyond the one-character names
    char plain = 0, shifted = 0;
};

// Ctrl+Pause reaches the program as Ctrl and Scroll Lock, the PC's Ctrl+Break: display_sdl.cpp.
inline constexpr Key KEYS[] = {
    {0x01, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UNKNOWN, "esc", 27, 27},
    {0x02, SDL_SCANCODE_1, SDL_SCANCODE_UNKNOWN, nullptr, '1', '!'},
    {0x03, SDL_SCANCODE_2, SDL_SCANCODE_UNKNOWN, nullptr, '2', '@'},
    {0x04, SDL_SCANCODE_3, SDL_SCANCODE_UNKNOWN, nullptr, '3', '#'},
    {0x05, SDL_SCANCODE_4, SDL_SCANCODE_UNKNOWN, nullptr, '4', '$'},
    {0x06, SDL_SCANCODE_5, SDL_SCANCODE_UNKNOWN, nullptr, '5', '%'},
    {0x07, SDL_SCANCODE_6, SDL_SCANCODE_UNKNOWN, nullptr, '6', '^'},
    {0x08, SDL_SCANCODE_7, SDL_SCANCODE_UNKNOWN, nullptr, '7', '&'},
    {0x09, SDL_SCANCODE_8, SDL_SCANCODE_UNKNOWN, nullptr, '8', '*'},
    {0x0A, SDL_SCANCODE_9, SDL_SCANCODE_UNKNOWN, nullptr, '9', '('},
    {0x0B, SDL_SCANCODE_0, SDL_SCANCODE_UNKNOWN, nullptr, '0', ')'},
    {0x0C, SDL_SCANCODE_MINUS, SDL_SCANCODE_UNKNOWN, nullptr, '-', '_'},
    {0x0D, SDL_SCANCODE_EQUALS, SDL_SCANCODE_UNKNOWN, nullptr, '=', '+'},
    {0x0E, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_UNKNOWN, "backspace", 8, 8},
    {0x0F, SDL_SCANCODE_TAB, SDL_SCANCODE_UNKNOWN, "tab", 9, 0},
    {0x10, SDL_SCANCODE_Q, SDL_SCANCODE_UNKNOWN, nullptr, 'q', 'Q'},
    {0x11, SDL_SCANCODE_W, SDL_SCANCODE_UNKNOWN, nullptr, 'w', 'W'},
    {0x12, SDL_SCANCODE_E, SDL_SCANCODE_UNKNOWN, nullptr, 'e', 'E'},
    {0x13, SDL_SCANCODE_R, SDL_SCANCODE_UNKNOWN, nullptr, 'r', 'R'},
    {0x14, SDL_SCANCODE_T, SDL_SCANCODE_UNKNOWN, nullptr, 't', 'T'},
    {0x15, SDL_SCANCODE_Y, SDL_SCANCODE_UNKNOWN, nullptr, 'y', 'Y'},
    {0x16, SDL_SCANCODE_U, SDL_SCANCODE_UNKNOWN, nullptr, 'u', 'U'},
    {0x17, SDL_SCANCODE_I, SDL_SCANCODE_UNKNOWN, nullptr, 'i', 'I'},
    {0x18, SDL_SCANCODE_O, SDL_SCANCODE_UNKNOWN, nullptr, 'o', 'O'},
    {0x19, SDL_SCANCODE_P, SDL_SCANCODE_UNKNOWN, nullptr, 'p', 'P'},
    {0x1A, SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_UNKNOWN, nullptr, '[', '{'},
    {0x1B, SDL_SCANCODE_RIGHTBRACKET, SDL_SCANCODE_UNKNOWN, nullptr, ']', '}'},
    {0x1C, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, "enter", 13, 13},
    {0x1D, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL, "ctrl"},
    {0x1E, SDL_SCANCODE_A, SDL_SCANCODE_UNKNOWN, nullptr, 'a', 'A'},
    {0x1F, SDL_SCANCODE_S, SDL_SCANCODE_UNKNOWN, nullptr, 's', 'S'},
    {0x20, SDL_SCANCODE_D, SDL_SCANCODE_UNKNOWN, nullptr, 'd', 'D'},
    {0x21, SDL_SCANCODE_F, SDL_SCANCODE_UNKNOWN, nullptr, 'f', 'F'},
    {0x22, SDL_SCANCODE_G, SDL_SCANCODE_UNKNOWN, nullptr, 'g', 'G'},
    {0x23, SDL_SCANCODE_H, SDL_SCANCODE_UNKNOWN, nullptr, 'h', 'H'},
    {0x24, SDL_SCANCODE_J, SDL_SCANCODE_UNKNOWN, nullptr, 'j', 'J'},
    {0x25, SDL_SCANCODE_K, SDL_SCANCODE_UNKNOWN, nullptr, 'k', 'K'},
    {0x26, SDL_SCANCODE_L, SDL_SCANCODE_UNKNOWN, nullptr, 'l', 'L'},
    {0x27, SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_UNKNOWN, nullptr, ';', ':'},
    {0x28, SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_UNKNOWN, nullptr, '\'', '"'},
    {0x29, SDL_SCANCODE_GRAVE, SDL_SCANCODE_UNKNOWN, nullptr, '`', '~'},
    {0x2A, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_UNKNOWN, "shift"},
    {0x2B, SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_UNKNOWN, nullptr, '\\', '|'},
    {0x2C, SDL_SCANCODE_Z, SDL_SCANCODE_UNKNOWN, nullptr, 'z', 'Z'},
    {0x2D, SDL_SCANCODE_X, SDL_SCANCODE_UNKNOWN, nullptr, 'x', 'X'},
    {0x2E, SDL_SCANCODE_C, SDL_SCANCODE_UNKNOWN, nullptr, 'c', 'C'},
    {0x2F, SDL_SCANCODE_V, SDL_SCANCODE_UNKNOWN, nullptr, 'v', 'V'},
    {0x30, SDL_SCANCODE_B, SDL_SCANCODE_UNKNOWN, nullptr, 'b', 'B'},
    {0x31, SDL_SCANCODE_N, SDL_SCANCODE_UNKNOWN, nullptr, 'n', 'N'},
    {0x32, SDL_SCANCODE_M, SDL_SCANCODE_UNKNOWN, nullptr, 'm', 'M'},
    {0x33, SDL_SCANCODE_COMMA, SDL_SCANCODE_UNKNOWN, nullptr, ',', '<'},
    {0x34, SDL_SCANCODE_PERIOD, SDL_SCANCODE_UNKNOWN, nullptr, '.', '>'},
    {0x35, SDL_SCANCODE_SLASH, SDL_SCANCODE_UNKNOWN, nullptr, '/', '?'},
    {0x36, SDL_SCANCODE_RSHIFT},
    {0x37, SDL_SCANCODE_KP_MULTIPLY, SDL_SCANCODE_UNKNOWN, "kp*", '*', '*'},
    {0x38, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT, "alt"},
    {0x39, SDL_SCANCODE_SPACE, SDL_SCANCODE_UNKNOWN, "space", ' ', ' '},
    {0x3A, SDL_SCANCODE_CAPSLOCK},
    {0x3B, SDL_SCANCODE_F1, SDL_SCANCODE_UNKNOWN, "f1"},
    {0x3C, SDL_SCANCODE_F2, SDL_SCANCODE_UNKNOWN, "f2"},
    {0x3D, SDL_SCANCODE_F3, SDL_SCANCODE_UNKNOWN, "f3"},
    {0x3E, SDL_SCANCODE_F4, SDL_SCANCODE_UNKNOWN, "f4"},
    {0x3F, SDL_SCANCODE_F5, SDL_SCANCODE_UNKNOWN, "f5"},
    {0x40, SDL_SCANCODE_F6, SDL_SCANCODE_UNKNOWN, "f6"},
    {0x41, SDL_SCANCODE_F7, SDL_SCANCODE_UNKNOWN, "f7"},
    {0x42, SDL_SCANCODE_F8, SDL_SCANCODE_UNKNOWN, "f8"},
    {0x43, SDL_SCANCODE_F9, SDL_SCANCODE_UNKNOWN, "f9"},
    {0x44, SDL_SCANCODE_F10, SDL_SCANCODE_UNKNOWN, "f10"},
    {0x46, SDL_SCANCODE_SCROLLLOCK},
    {0x47, SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, "home"},
    {0x48, SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, "up"},
    {0x49, SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, "pgup"},
    {0x4A, SDL_SCANCODE_KP_MINUS, SDL_SCANCODE_UNKNOWN, "kp-", '-', '-'},
    {0x4B, SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, "left"},
    {0x4C, SDL_SCANCODE_KP_5},
    {0x4D, SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, "right"},
    {0x4E, SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_UNKNOWN, "kp+", '+', '+'},
    {0x4F, SDL_SCANCODE_END, SDL_SCANCODE_KP_1, "end"},
    {0x50, SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, "down"},
    {0x51, SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, "pgdn"},
    {0x52, SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, "ins"},
    {0x53, SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, "del"},
    {0x57, SDL_SCANCODE_F11, SDL_SCANCODE_UNKNOWN, "f11"},
    {0x58, SDL_SCANCODE_F12, SDL_SCANCODE_UNKNOWN, "f12"},
};

// Keys the PC keyboard never had, or that the host keeps for itself: what each does, the
// host keys for it and its name in input scripts. Pause is the PC's, but its work was the
// BIOS's (the hold state), never a byte for the program; Ctrl+Pause stays Ctrl+Break.
enum class HostAction { pause, play_pause, volume_up, volume_down, mute };

struct HostKey {
    HostAction action;
    SDL_Scancode host;
    const char* name;   // null for a second host key of the same action
};

inline constexpr HostKey HOST_KEYS[] = {
    {HostAction::pause, SDL_SCANCODE_PAUSE, "pause"},
    {HostAction::play_pause, SDL_SCANCODE_AUDIOPLAY, "play"},
    {HostAction::volume_up, SDL_SCANCODE_VOLUMEUP, "volumeup"},
    {HostAction::volume_down, SDL_SCANCODE_VOLUMEDOWN, "volumedown"},
    {HostAction::mute, SDL_SCANCODE_MUTE, "mute"},
    {HostAction::mute, SDL_SCANCODE_AUDIOMUTE, nullptr},
};

// The keypad's * - + are keys of their own, but the script types those characters on
// the main block (shift 8, minus, shift =).
inline constexpr bool keypad_only(uint8_t scan) { return scan == 0x37 || scan == 0x4A || scan == 0x4E; }

}  // namespace key_table
