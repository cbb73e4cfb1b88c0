// The playback driver: one file from its kind to the end of its music.
//
// The loop reads the keyboard controller itself, as the DOS program did: a key acts once
// it is released, and the overlay plays on by itself meanwhile. The keys also land in the
// BIOS buffer, which is emptied at the end so that the caller does not see them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/config_file.h"
#include "control/fields.h"
#include "control/play_settings.h"
#include "control/start_values.h"
#include "gfx/column_plasma.h"
#include "gfx/font8x8.h"
#include "gfx/module_info.h"
#include "gfx/palette_animation.h"
#include "gfx/picture.h"
#include "gfx/plasma.h"
#include "gfx/stars.h"
#include "gfx/video.h"
#include "mouse/mouse.h"
#include "platform/bios/conio.h"
#include "platform/dos/dos.h"
#include "platform/player/formats.h"
#include "platform/hardware/ports.h"
#include "playback/overlay.h"

namespace {

// Scan codes, set 1.
constexpr uint8_t KEY_F = 0x21, KEY_E = 0x12, KEY_V = 0x2F, KEY_L = 0x26, KEY_I = 0x17, KEY_N = 0x31,
                  KEY_C = 0x2E, KEY_S = 0x1F, KEY_PAD_PLUS = 0x4E, KEY_PAD_MINUS = 0x4A;
constexpr uint8_t BREAK = 0x80;

constexpr uint16_t KEYBOARD_DATA = 0x60;
constexpr uint16_t PIC1_MASK = 0x21;
constexpr uint32_t TIMER_HZ = 1193182;  // the PIT's input clock
constexpr uint16_t SB_BASE_PORT = 0x220;
constexpr int16_t VOLUME_COLOUR_DIVISOR = 50;
constexpr uint16_t LOWEST_FREQUENCY = 4000, HIGHEST_FREQUENCY = 64000;
constexpr int16_t FIRST_CARD = 1, LAST_CARD = 8;

// The name the overlay opens: 20 characters after a backslash, or the whole name; a
// longer whole name is cut to the field.
constexpr int FILE_PART_FIELD = 25;
constexpr int FILE_PART_AFTER_BACKSLASH = 20;
char file_part[FILE_PART_FIELD];

enum class Kind { none, picture, module };

Kind kind_of(const char* name) {
    size_t length = strnlen(name, NAME_FIELD);
    if (length < 3 || length == size_t(NAME_FIELD)) return Kind::none;  // short, or not ended in its field
    const char* end = name + length - 3;
    if (end[0] == 'B' && end[1] == 'M' && end[2] == 'P') return Kind::picture;
    // Both letters in the same case; the third is not looked at (MOD, mod, NST, MOX).
    const char pairs[4][2] = {{'m', 'o'}, {'M', 'O'}, {'n', 's'}, {'N', 'S'}};
    for (const auto& pair : pairs)
        if (end[0] == pair[0] && end[1] == pair[1]) return Kind::module;
    return Kind::none;
}

// Until the key that is down now (if any) has come up.
void wait_for_key_release() {
    while (port_in(KEYBOARD_DATA) < BREAK) {
    }
}

void show_picture_file() {
    PlaySettings& s = play_settings;
    copy_field(s.picture_name, sizeof s.picture_name, s.module_name, sizeof s.module_name);
    set_video_mode(graphics_video_mode());
    s.picture_flag = 1;
    show_picture();
    wait_for_buttons_up();
    while (!con_kbhit() && !button_held()) {
    }
    discard_keys();
    set_video_mode(start_video_mode);
}

// The timer divisor is a 16-bit count of 1193182 Hz ticks: a frequency it cannot carry,
// or a sound card the overlay does not know, is named and not played. The frequency is
// named as it was written, not as the 32 bits that hold it.
bool output_settings_valid() {
    const PlaySettings& s = play_settings;
    char line[128];
    if (s.frequency < LOWEST_FREQUENCY || s.frequency > HIGHEST_FREQUENCY) {
        char value[16];
        std::snprintf(value, sizeof value, "%ld", long(s.frequency));
        std::snprintf(line, sizeof line, "\nERROR: Frequency %s Hz is outside %u...%u Hz\n",
                      s.frequency_text[0] ? s.frequency_text : value,
                      unsigned(LOWEST_FREQUENCY), unsigned(HIGHEST_FREQUENCY));
        dos_print(line);
        return false;
    }
    if (s.sound_card < FIRST_CARD || s.sound_card > LAST_CARD) {
        std::snprintf(line, sizeof line, "\nERROR: Soundcard %d is outside %d...%d\n", int(s.sound_card), int(FIRST_CARD),
                      int(LAST_CARD));
        dos_print(line);
        return false;
    }
    return true;
}

void draw_background() {
    PlaySettings& s = play_settings;
    if (s.picture_flag == 1) show_picture();
    else if (edition::IS_STANDARD && s.new_plasma == 1) draw_column_plasma();
    else draw_plasma();
}

// The overlay opens the module in its own directory: a name that starts at a root (its
// first or third character a backslash) is split into that directory and the name in it.
void load_module() {
    const char* name = play_settings.module_name;
    if (name[0] == '\\' || (name[1] != 0 && name[2] == '\\')) {
        const char* last = std::strrchr(name, '\\');
        copy_field(file_part, sizeof file_part, last + 1, FILE_PART_AFTER_BACKSLASH);
        char directory[NAME_FIELD];
        size_t length = size_t(last - name);
        bool root = length == 0 || name[length - 1] == ':';
        copy_field(directory, sizeof directory, name, root ? length + 1 : length);
        if (directory[0] != 0 && directory[1] == ':') {
            char letter = directory[0];
            if (letter >= 'a' && letter <= 'z') dos_setdisk(letter - 'a');
            else if (letter >= 'A' && letter <= 'Z') dos_setdisk(letter - 'A');
        }
        dos_chdir(directory);
    } else {
        copy_field(file_part, sizeof file_part, name, sizeof file_part - 1);
    }
    overlay_load_module(file_part);
}

// The count the keys start from is the one the table holds.
void change_star_count(int step) {
    PlaySettings& s = play_settings;
    star_backgrounds(0);
    int count = stars_in_table(s.star_count) + step;
    if (count > edition::STAR_CAP) count = edition::STAR_CAP;
    if (count < 10) count = 10;
    s.star_count = int16_t(count);
}

// The keys of the sound and its colours, which work without graphics too; false for
// any other key.
bool act_on_sound_key(uint8_t key) {
    PlaySettings& s = play_settings;
    if constexpr (edition::IS_MAX) {
        if (key == KEY_F) {
            toggle_output_filter();
            return true;
        }
    }
    if (key == KEY_E) {
        s.volume_colouring ^= 1;
        return true;
    }
    if (key == KEY_V) {
        s.volume_divisor = int16_t(s.volume_divisor / 2);
        if (s.volume_divisor < 2) s.volume_divisor = 64;
        set_volume_divisor(s.volume_divisor);
        return true;
    }
    return false;
}

// The keys of the picture, with graphics on; false for any other key.
bool act_on_picture_key(uint8_t key) {
    PlaySettings& s = play_settings;
    switch (key) {
        case KEY_F:  // standard edition: a new column plasma
            if constexpr (edition::IS_MAX) return false;
            s.picture_flag = int16_t(-std::abs(s.picture_flag));
            draw_column_plasma();
            star_backgrounds(1);
            return true;
        case KEY_L:
            s.picture_flag = int16_t(std::abs(s.picture_flag));
            if (s.picture_flag == 0) return true;
            if constexpr (edition::IS_MAX) set_video_mode(graphics_video_mode());
            else clear_frame();
            show_picture();
            star_backgrounds(1);
            return true;
        case KEY_I:
            s.module_info ^= 1;
            star_backgrounds(0);
            show_module_info();
            star_backgrounds(1);
            return true;
        case KEY_N:
            s.picture_flag = int16_t(-std::abs(s.picture_flag));
            if constexpr (edition::IS_MAX) set_video_mode(graphics_video_mode());
            draw_plasma();
            star_backgrounds(1);
            return true;
        case KEY_C:
            s.colour_cycling ^= 1;
            return true;
        case KEY_S:
            s.starfield ^= 1;
            star_backgrounds(s.starfield);
            return true;
        case KEY_PAD_PLUS:
            change_star_count(+10);
            return true;
        case KEY_PAD_MINUS:
            change_star_count(-10);
            return true;
        default:
            return false;
    }
}

// False for a key that ends the playback.
bool act_on_key(uint8_t key) {
    if (act_on_sound_key(key)) return true;
    if (play_settings.graphics_on == 0) return false;
    return act_on_picture_key(key);
}

void playback_loop() {
    const PlaySettings& s = play_settings;
    for (;;) {
        if (s.graphics_on == 1) cycle_colours();
        if (s.volume_colouring > 0) apply_volume_colouring(VOLUME_COLOUR_DIVISOR);
        uint8_t key = port_in(KEYBOARD_DATA);
        if (s.enable_mouse_disk == 1 && button_held()) return;
        if (key >= BREAK) continue;
        wait_for_key_release();  // the picture stands still while a key is held
        if (!act_on_key(key)) return;
    }
}

void play_module() {
    PlaySettings& s = play_settings;
    if (!output_settings_valid()) return;
    if constexpr (edition::IS_STANDARD) {
        if (s.text_mode() == 1) {
            s.graphics_on = 0;
            s.picture_flag = 0;
            con_textmode(C4350);
            load_browser_font();
            show_module_info_text();
            read_palette(&main_palette);  // volume colouring (V, or E later) scales the text colours
        }
    }
    dos_setdisk(start_drive);
    if (s.graphics_on == 1) {
        set_video_mode(graphics_video_mode());
        draw_background();
        if (s.module_info == 1) show_module_info();
        init_stars();
        star_backgrounds(1);
    }
    load_overlay("q-vel.ovl");
    const uint16_t timer_divisor = uint16_t(TIMER_HZ / uint32_t(s.frequency));
    set_output_params(uint16_t(s.sound_card), timer_divisor, uint16_t(s.dma), uint16_t(s.irq), SB_BASE_PORT);
    overlay_prepare();
    load_module();
    dos_setdisk(start_drive);
    dos_chdir(start_directory);
    if (player_overlay.load_error != 0) {
        free_overlay();
        if (s.graphics_on == 1) set_video_mode(start_video_mode);
        return;
    }
    wait_for_buttons_up();
    overlay_start();
    set_volume_divisor(s.volume_divisor);
    if (s.enable_mouse_disk == 1) port_out(PIC1_MASK, 0);  // every interrupt line open
    wait_for_key_release();  // the key that started the playback
    if constexpr (edition::IS_MAX) {
        if (s.output_filter == 1) toggle_output_filter();
    }
    playback_loop();

    // The overlay must be quiet before its memory goes.
    overlay_stop();
    overlay_shutdown();
    free_overlay();
    discard_keys();
    wait_for_buttons_up();
    if (s.graphics_on == 1) set_video_mode(start_video_mode);
    if constexpr (edition::IS_MAX) {
        if (s.sound_card == 6) set_mono_output();
    }
}

}  // namespace

void play_file() {
    const char* name = play_settings.module_name;
    Kind kind = kind_of(name);
    // The host's engine plays formats the DOS overlay did not know; the host says which
    // names those are, and names the file that is played by neither. A name that does
    // not end within its field is no name to ask about.
    const bool ended = strnlen(name, NAME_FIELD) < size_t(NAME_FIELD);
    if (kind == Kind::none && ended && host_module_name(name)) kind = Kind::module;
    switch (kind) {
        case Kind::picture: show_picture_file(); return;
        case Kind::module: play_module(); return;
        case Kind::none:
            if (ended) host_name_not_played(name);
            return;
    }
}
