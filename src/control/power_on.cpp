/*
 * Puts the settings and the browser, mouse, playback and graphics globals back to fixed values in
 * one pass, without touching the screen. common_set_up later replaces the drive, directory and
 * command values, so the reset has to come before it.
 */
#include "control/power_on.h"

#include <cstring>
#include <iterator>

#include "browser/browser.h"
#include "control/config_file.h"
#include "control/play_settings.h"
#include "control/start_values.h"
#include "gfx/column_plasma.h"
#include "gfx/picture_internal.h"
#include "gfx/stars.h"
#include "gfx/video.h"
#include "mouse/mouse.h"
#include "playback/overlay.h"

void power_on_program() {
    play_settings = PlaySettings{};
    graphics_mode = 0;
    graphics_mode_read = false;
    browser_colours = BrowserColours{};
    std::memset(file_masks, 0, sizeof file_masks);
    mask_count = 0;
    std::memset(command_templates, 0, sizeof command_templates);
    std::memset(line_buffer, 0, sizeof line_buffer);
    browser_list = BrowserList{};
    drive_letter = 'c';
    // Counts from 1 = A, so 3 agrees with the letter above; start_drive counts from 0.
    browser_drive = 3;
    cursor_column = cursor_row = 0;
    previous_column = previous_row = 0;
    pointer_entry = 0;
    last_mouse_x = last_mouse_y = 0;
    last_key = '1';
    last_template = 1;
    start_drive = 0;
    std::strcpy(start_directory, "\\");
    std::memset(type_command, 0, sizeof type_command);
    start_video_mode = 3;
    has_mouse_driver = button_count = button_status = 0;
    pointer_x = pointer_y = 0;
    saved_mouse_state = nullptr;
    player_overlay = PlayerOverlay{};
    frame_base = FarPtr{};
    main_palette = Palette{};
    volume_palette = Palette{};
    // The loop sees bare pointers, so the length has to be given; sizeof would measure a pointer.
    for (auto* table : {star_y, star_x, star_fy, star_fx, star_vy, star_vx}) std::fill_n(table, STAR_SLOTS, int16_t(0));
    std::fill(std::begin(star_under), std::end(star_under), uint8_t(0));
    std::fill(std::begin(column_buffer), std::end(column_buffer), int16_t(0));
    picture_divisor = 8;
    picture_x0 = picture_y0 = 0;
    // Resets last_window_offset together with a flag private to picture.cpp, which cannot be
    // assigned from here.
    start_picture_plot();
}
