// One power-on for everything: after a playback and a browser session, the machine's
// power-on and the program's leave every device and every program global as a fresh
// start has them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "control/config_file.h"
#include "control/play_settings.h"
#include "control/power_on.h"
#include "control/start_up.h"
#include "control/start_values.h"
#include "gfx/column_plasma.h"
#include "gfx/picture_internal.h"
#include "gfx/stars.h"
#include "gfx/video.h"
#include "mouse/mouse.h"
#include "platform/bios/conio.h"
#include "platform/hardware/kbc.h"
#include "platform/hardware/mouse_device.h"
#include "platform/hardware/ports.h"
#include "platform/hardware/sbpro_mixer.h"
#include "platform/hardware/vga.h"
#include "platform/host/now_playing.h"
#include "platform/machine/clock.h"
#include "platform/player/player_engine.h"
#include "playback/overlay.h"
#include "support/machine_fixture.h"
#include "support/mod_fixture.h"

namespace {

// Takes a snapshot of the devices and the program's globals after a power-on, runs two program
// sessions, powers on again and compares a second snapshot with the first. A snapshot maps a name
// to a string, so that unlike things can be compared in one loop and a difference reported by
// name. bytes_of supplies the raw bytes of an object: it takes a reference, so an array is copied
// whole, but for a pointer only the address is compared, not what it points to.
template <typename T>
std::string bytes_of(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Everything a power-on sets, by name: each device as the program and the host see it,
// and each of the program's globals byte for byte.
std::map<std::string, std::string> everything() {
    std::map<std::string, std::string> s;
    s["vga mode"] = std::to_string(vga::mode());
    s["vga frame"] = std::string(vga::frame().begin(), vga::frame().end());
    s["vga bank"] = std::to_string(vga::bank());
    s["vga dac"] = bytes_of(vga::dac());
    std::string cells;
    for (int row = 0; row < vga::text_rows(); ++row)
        for (int column = 0; column < vga::text_columns(); ++column) cells += bytes_of(vga::cell(column, row));
    s["vga cells"] = cells;
    s["vga cursor"] = std::to_string(vga::cursor_column()) + "," + std::to_string(vga::cursor_row()) + "," +
                      std::to_string(vga::cursor_visible());
    s["vga font"] = std::to_string(vga::char_height()) + std::string(reinterpret_cast<const char*>(vga::glyph('A')), 8) +
                    std::to_string(vga::user_font_loaded());
    s["keyboard"] = std::to_string(kbc::data_waiting()) + std::to_string(con_kbhit());
    std::string mixer;
    // Reads all 256 register numbers, so a leftover in any of them shows up.
    for (int r = 0; r < 256; ++r) mixer += char(sbpro::reg(uint8_t(r)));
    s["mixer"] = mixer;
    // Port 0x21 is the mask register of the PC's first interrupt controller.
    s["interrupt mask"] = std::to_string(port_in(0x21));
    s["mouse"] = std::to_string(mouse_device::driver_present());
    // Real time runs on between two looks at a clock that is not virtual.
    s["clock"] = std::to_string(pc::virtual_time()) + bytes_of(pc::counters()) +
                 std::to_string(pc::virtual_time() ? pc::now_us() : 0);
    s["title"] = now_playing::title();
    s["engine"] = std::to_string(player_engine::is_playing());
    // This calls the generator itself, so taking a snapshot is not a purely passive look at the
    // machine.
    s["random"] = std::to_string(rt_rand());

// The variable's own name becomes the key and so appears in a failure. A new global is compared
// only once it has a line in this list.
#define GLOBAL(g) s[#g] = bytes_of(g)
    GLOBAL(play_settings);
    GLOBAL(graphics_mode);
    GLOBAL(graphics_mode_read);
    GLOBAL(browser_colours);
    GLOBAL(file_masks);
    GLOBAL(mask_count);
    GLOBAL(command_templates);
    GLOBAL(browser_list);
    GLOBAL(drive_letter);
    GLOBAL(browser_drive);
    GLOBAL(cursor_column);
    GLOBAL(cursor_row);
    GLOBAL(previous_column);
    GLOBAL(previous_row);
    GLOBAL(pointer_entry);
    GLOBAL(last_mouse_x);
    GLOBAL(last_mouse_y);
    GLOBAL(last_key);
    GLOBAL(last_template);
    GLOBAL(start_drive);
    GLOBAL(start_directory);
    GLOBAL(type_command);
    GLOBAL(start_video_mode);
    GLOBAL(has_mouse_driver);
    GLOBAL(button_count);
    GLOBAL(button_status);
    GLOBAL(pointer_x);
    GLOBAL(pointer_y);
    GLOBAL(saved_mouse_state);
    GLOBAL(player_overlay);
    GLOBAL(frame_base);
    GLOBAL(main_palette);
    GLOBAL(volume_palette);
    GLOBAL(star_y);
    GLOBAL(star_x);
    GLOBAL(star_fy);
    GLOBAL(star_fx);
    GLOBAL(star_vy);
    GLOBAL(star_vx);
    GLOBAL(star_under);
    GLOBAL(column_buffer);
    GLOBAL(picture_divisor);
    GLOBAL(picture_x0);
    GLOBAL(picture_y0);
    GLOBAL(last_window_offset);
#undef GLOBAL
    return s;
}

class PowerOn : public test_support::MachineTest {
protected:
    // The fresh start and the later one take the same four steps in the same order, so a
    // difference between their snapshots comes from state that outlived the reset.
    void power_on() {
        pc::reset_machine();
        dosfs::init(folder.path());
        power_on_program();
        pc::start_clock();
    }
    void run_program(std::vector<std::string> args, const std::string& script) {
        // The keys have to be set up beforehand, since qvel_main has control until the program
        // ends.
        run_script(script);
        args.insert(args.begin(), edition::THIS.program_name);
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must not change from here until
        // qvel_main is done.
        for (auto& a : args) argv.push_back(a.data());
        // The closing null is not counted in argc: four arguments and the program name give an
        // argc of 5 and six entries in argv.
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        // The program may end by returning or by throwing ProgramEnd. Both ways lead on to the
        // lines below, so the captured output is dropped and the shutdown hooks run before the
        // next session.
        try {
            qvel_main(int(args.size()), argv.data());
        } catch (const pc::ProgramEnd&) {
        }
        testing::internal::GetCapturedStdout();
        pc::run_shutdown_hooks();
    }
};

TEST_F(PowerOn, AfterAPlaybackAndABrowserSessionEveryDeviceAndGlobalIsAsAtAFreshStart) {
    std::filesystem::copy_file(QVEL_DIST "/Q-VEL.OVL", folder / "Q-VEL.OVL");
    std::filesystem::copy_file(std::string(QVEL_DIST) + "/" + edition::THIS.config_file,
                               folder / edition::THIS.config_file);
    // Two names with the same contents give the browser more than one module to list.
    folder.write("SONG.MOD", mod_fixture::build(mod_fixture::staggered_square()));
    folder.write("OTHER.MOD", mod_fixture::build(mod_fixture::staggered_square()));
    power_on();
    const auto fresh = everything();
    // Powers on once more after the snapshot, so the sessions start from a state that taking it
    // has not touched.
    power_on();

    // Stars, volume colouring and colour cycling, then the browser: down, a playback from
    // the list, and out.
    run_program({"SONG.MOD", "22000", "6", "/S50VC"}, "wait 1500; key esc");
    // There is no power-on between the two runs, so this one starts with whatever the playback
    // left behind. With no arguments, argc is 1.
    run_program({}, "wait 300; key down; wait 100; key enter; wait 1500; key esc; wait 500; key esc; wait 300; key esc");
    // Stops the test here, because two equal snapshots at the end would prove nothing if the
    // sessions had left no trace.
    ASSERT_NE(everything(), fresh) << "the session changed nothing: it tests nothing";

    power_on();
    const auto again = everything();
    // Compares with == inside EXPECT_TRUE, so a failure prints the entry's name and not the raw
    // bytes of, say, a whole video frame. Both maps come from everything(), so at() finds each
    // name.
    for (const auto& [name, value] : fresh) EXPECT_TRUE(again.at(name) == value) << name << " differs";
}

}  // namespace
