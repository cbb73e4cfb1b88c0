// Test support: the program's globals as they stand when the program starts, on a fresh
// machine (MachineTest), so no test sees what the one before it left.
#pragma once
#include <cstring>

#include "browser/browser.h"
#include "control/config_file.h"
#include "control/play_settings.h"
#include "control/start_values.h"
#include "gfx/video.h"
#include "mouse/mouse.h"
#include "support/machine_fixture.h"

namespace test_support {

// Their values as defined, before start-up or the configuration file has run.
inline void reset_program_globals() {
    play_settings = PlaySettings{};
    graphics_mode = 0;
    graphics_mode_read = false;
    browser_colours = BrowserColours{};
    std::memset(file_masks, 0, sizeof file_masks);
    mask_count = 0;
    std::memset(command_templates, 0, sizeof command_templates);
    browser_list = BrowserList{};
    drive_letter = 'c';
    browser_drive = 3;
    cursor_column = cursor_row = 0;
    last_mouse_x = last_mouse_y = 0;
    last_key = '1';
    last_template = 1;
    start_drive = 0;
    std::strcpy(start_directory, "\\");
    type_command[0] = 0;
    start_video_mode = 3;
    has_mouse_driver = button_count = button_status = 0;
    pointer_x = pointer_y = 0;
    saved_mouse_state = nullptr;
    main_palette = Palette{};
    volume_palette = Palette{};
}

class ProgramTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        reset_program_globals();
    }
};

}  // namespace test_support
