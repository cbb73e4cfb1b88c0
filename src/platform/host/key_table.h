// The host's keys for the PC's, one row a PC key: its set-1 scan code (hardware/pc_keys.h)
// and the host keys that stand for it (SDL scancodes: the main block's key and the
// keypad's twin). The window turns host keys into scan codes by this table; the keyboard
// controller sees only scan codes.
#pragma once
#include <SDL_scancode.h>

#include <cstdint>

namespace key_table {

struct Key {
    uint8_t scan;
    SDL_Scancode host = SDL_SCANCODE_UNKNOWN;
    SDL_Scancode host_keypad = SDL_SCANCODE_UNKNOWN;   // the keypad key with the same code
};

// Ctrl+Pause reaches the program as Ctrl and Scroll Lock, the PC's Ctrl+Break: display_sdl.cpp.
inline constexpr Key KEYS[] = {
    {0x01, SDL_SCANCODE_ESCAPE},
    {0x02, SDL_SCANCODE_1},
    {0x03, SDL_SCANCODE_2},
    {0x04, SDL_SCANCODE_3},
    {0x05, SDL_SCANCODE_4},
    {0x06, SDL_SCANCODE_5},
    {0x07, SDL_SCANCODE_6},
    {0x08, SDL_SCANCODE_7},
    {0x09, SDL_SCANCODE_8},
    {0x0A, SDL_SCANCODE_9},
    {0x0B, SDL_SCANCODE_0},
    {0x0C, SDL_SCANCODE_MINUS},
    {0x0D, SDL_SCANCODE_EQUALS},
    {0x0E, SDL_SCANCODE_BACKSPACE},
    {0x0F, SDL_SCANCODE_TAB},
    {0x10, SDL_SCANCODE_Q},
    {0x11, SDL_SCANCODE_W},
    {0x12, SDL_SCANCODE_E},
    {0x13, SDL_SCANCODE_R},
    {0x14, SDL_SCANCODE_T},
    {0x15, SDL_SCANCODE_Y},
    {0x16, SDL_SCANCODE_U},
    {0x17, SDL_SCANCODE_I},
    {0x18, SDL_SCANCODE_O},
    {0x19, SDL_SCANCODE_P},
    {0x1A, SDL_SCANCODE_LEFTBRACKET},
    {0x1B, SDL_SCANCODE_RIGHTBRACKET},
    {0x1C, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER},
    {0x1D, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL},
    {0x1E, SDL_SCANCODE_A},
    {0x1F, SDL_SCANCODE_S},
    {0x20, SDL_SCANCODE_D},
    {0x21, SDL_SCANCODE_F},
    {0x22, SDL_SCANCODE_G},
    {0x23, SDL_SCANCODE_H},
    {0x24, SDL_SCANCODE_J},
    {0x25, SDL_SCANCODE_K},
    {0x26, SDL_SCANCODE_L},
    {0x27, SDL_SCANCODE_SEMICOLON},
    {0x28, SDL_SCANCODE_APOSTROPHE},
    {0x29, SDL_SCANCODE_GRAVE},
    {0x2A, SDL_SCANCODE_LSHIFT},
    {0x2B, SDL_SCANCODE_BACKSLASH},
    {0x2C, SDL_SCANCODE_Z},
    {0x2D, SDL_SCANCODE_X},
    {0x2E, SDL_SCANCODE_C},
    {0x2F, SDL_SCANCODE_V},
    {0x30, SDL_SCANCODE_B},
    {0x31, SDL_SCANCODE_N},
    {0x32, SDL_SCANCODE_M},
    {0x33, SDL_SCANCODE_COMMA},
    {0x34, SDL_SCANCODE_PERIOD},
    {0x35, SDL_SCANCODE_SLASH},
    {0x36, SDL_SCANCODE_RSHIFT},
    {0x37, SDL_SCANCODE_KP_MULTIPLY},
    {0x38, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT},
    {0x39, SDL_SCANCODE_SPACE},
    {0x3A, SDL_SCANCODE_CAPSLOCK},
    {0x3B, SDL_SCANCODE_F1},
    {0x3C, SDL_SCANCODE_F2},
    {0x3D, SDL_SCANCODE_F3},
    {0x3E, SDL_SCANCODE_F4},
    {0x3F, SDL_SCANCODE_F5},
    {0x40, SDL_SCANCODE_F6},
    {0x41, SDL_SCANCODE_F7},
    {0x42, SDL_SCANCODE_F8},
    {0x43, SDL_SCANCODE_F9},
    {0x44, SDL_SCANCODE_F10},
    {0x46, SDL_SCANCODE_SCROLLLOCK},
    {0x47, SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7},
    {0x48, SDL_SCANCODE_UP, SDL_SCANCODE_KP_8},
    {0x49, SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9},
    {0x4A, SDL_SCANCODE_KP_MINUS},
    {0x4B, SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4},
    {0x4C, SDL_SCANCODE_KP_5},
    {0x4D, SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6},
    {0x4E, SDL_SCANCODE_KP_PLUS},
    {0x4F, SDL_SCANCODE_END, SDL_SCANCODE_KP_1},
    {0x50, SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2},
    {0x51, SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3},
    {0x52, SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0},
    {0x53, SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD},
    {0x57, SDL_SCANCODE_F11},
    {0x58, SDL_SCANCODE_F12},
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

}  // namespace key_table
