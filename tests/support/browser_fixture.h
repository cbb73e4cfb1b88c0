// Test support: the browser as start-up leaves it, on the test's folder as C:\, with the
// mask *.MOD and no templates; keys from input scripts in virtual time.
#pragma once
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "gfx/font8x8.h"
#include "control/play_settings.h"
#include "control/start_up.h"
#include "mouse/mouse.h"
#include "platform/bios/conio.h"
#include "platform/machine/machine.h"
#include "support/program_fixture.h"

namespace test_support {

class BrowserTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        init_mouse();
        set_masks({"*.MOD"});
        std::strcpy(current_path, "c:\\");
        start_drive = 2;
    }
    void TearDown() override {
        shutdown_mouse();
        ProgramTest::TearDown();
    }

    static void set_masks(const std::vector<std::string>& masks) {
        std::memset(file_masks, 0, sizeof file_masks);
        mask_count = int16_t(masks.size());
        for (size_t i = 0; i < masks.size(); ++i) std::strcpy(file_masks[i].pattern, masks[i].c_str());
    }
    static void set_template(int number, const std::string& line) {
        std::memset(command_templates[number].line, 0, TEMPLATE_FIELD);
        std::strncpy(command_templates[number].line, line.c_str(), TEMPLATE_FIELD - 1);
    }
    // A host program in the start folder that notes each file it is given in ORDER.TXT.
    void write_log_program() const { folder.write("LOG.SH", "#!/bin/sh\nbasename \"$1\" >> ORDER.TXT\n"); }
    std::string order() const { return host_folder::read_host(folder / "ORDER.TXT"); }

    // As start-up enters the browser.
    static void open() {
        con_textcolor(browser_colours.normal_foreground);
        con_textbackground(browser_colours.normal_background);
        list_directory();
        con_textmode(C4350);
        load_browser_font();
        redraw_browser();
    }
    // The script's times count from the clock's start, so a later script waits for now
    // first; keys go 20 ms apart, as the BIOS buffer holds 15; Esc leaves at the end.
    void run(const std::string& script) {
        std::string spaced = "wait " + std::to_string(pc::now_us() / 1000 + 1);
        std::stringstream commands(script);
        for (std::string command; std::getline(commands, command, ';');)
            if (command.find_first_not_of(' ') != std::string::npos) spaced += ";" + command + "; wait 20";
        run_script(spaced + "; key esc");
        browser_loop();
    }
};

}  // namespace test_support
