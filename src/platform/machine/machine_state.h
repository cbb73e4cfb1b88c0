// The emulated PC as one object: every device's state, owned by pc::Machine, and put
// into its power-on state by pc::reset_machine(). Private to the platform: each device
// file reaches its own part through pc::machine(); the program reaches none of it except
// through the services (bios_int10, port_in, con_*, dos_*, mouse_int33, rt_rand).
// The settings (pc::settings()) are how the host runs the machine, not part of it.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/hardware/vga.h"

namespace vga {

struct State {
    uint16_t mode = 3;
    Geometry geo{Kind::text, 80, 25, 70};
    int bank = 0;
    std::vector<uint8_t> frame = std::vector<uint8_t>(FRAME_BYTES);
    std::array<uint8_t, 768> dac{};
    std::array<Cell, TEXT_COLUMNS * MAX_TEXT_ROWS> cells{};
    int cursor_column = 0, cursor_row = 0;
    uint8_t cursor_start = 13, cursor_end = 14;
    bool blink_enabled = true;
    int char_height = 16;
    std::array<uint8_t, 256 * 32> font{};  // glyphs of up to 32 lines, char_height used
    bool user_font = false;
};

// The picture last presented, as far as it decides what the monitor shows.
struct Shown {
    uint16_t mode = 0xFFFF;
    Geometry geo{Kind::text, 0, 0, 0};
    std::vector<uint8_t> pixels;   // graphics: the visible part of the frame; empty while the DAC moves
    std::array<uint8_t, 768> dac{};
    std::array<Cell, TEXT_COLUMNS * MAX_TEXT_ROWS> cells{};
    std::array<uint8_t, 256 * 32> font{};
    int cursor_column = -1, cursor_row = -1;
    uint8_t cursor_start = 0, cursor_end = 0;
    bool blink_enabled = false, blink_on = false;
    int char_height = 0;
    uint64_t text_version = 0;  // moves when what a text screen shows changes, not its colours
    std::vector<uint8_t> rendered;   // render's DAC indices, kept so a present allocates nothing
};

}  // namespace vga

namespace kbc {

struct State {
    struct Byte {
        uint8_t value;
        uint64_t seq;
    };
    struct Key {
        uint16_t word;
        uint64_t seq;  // of its make byte
    };
    std::deque<Byte> queue;
    uint64_t next_seq = 1;
    uint8_t last_byte = 0x9C;  // Enter released: how the controller stands after a command is typed
    std::deque<Key> bios_buffer;
    bool shift_held = false, ctrl_held = false, alt_held = false;
    bool break_pressed = false;
    bool paused = false;   // the BIOS's hold state (Pause)
    uint8_t last_make_read = 0;   // by port 60h, for the host's list (host_files.h)
};

}  // namespace kbc

namespace host_files {

struct State {
    std::deque<std::string> list;   // DOS paths still to play
    std::vector<std::string> drop;  // host paths of a drop in progress
    bool running = false;           // a file handed out is playing or about to
};

}  // namespace host_files

namespace conio {

struct State {
    uint8_t text_attr = 0x07;
    int pending_scan = -1;  // the second byte of an extended key
};

}  // namespace conio

namespace display {

// What the window knows of the host's input; the SDL handles stay in display_sdl.cpp.
struct Input {
    bool quit = false;
    // A window that opens (or is entered) under the pointer hears of it as a motion to
    // where the pointer rests; only a real move afterwards reaches the mouse.
    bool pointer_arriving = true;
    int arrival_x = 0, arrival_y = 0;
    bool arrival_known = false;
};

}  // namespace display

namespace script {

struct Command {
    uint64_t at_us = 0;
    void (*run)(const Command&) = nullptr;   // the command's row in script.cpp
    int a = 0, b = 0;
    std::string text;
    std::vector<std::string> paths;   // drop
};

struct State {
    std::vector<Command> commands;
    size_t next_command = 0;
    uint64_t end_us = 0;
};

}  // namespace script

namespace mouse_device {

// What the driver keeps, and what functions 15h-17h save and restore.
struct Driver {
    int16_t x = 320, y = 100;
    uint16_t buttons = 0;
    int16_t x_min = 0, x_max = 639, y_min = 0, y_max = 199;
    uint16_t presses[3] = {};
    int16_t press_x[3] = {}, press_y[3] = {};
};

struct State {
    bool present = true;
    Driver driver;
    // The last answer of function 3, to tell a poll with nothing new.
    int16_t read_x = -1, read_y = -1;
    uint16_t read_buttons = 0xFFFF;
};

}  // namespace mouse_device

namespace sbpro {

// The audio thread reads the registers while the program writes them, so each one is an
// atomic byte; the address latch belongs to the main thread alone.
struct State {
    std::array<std::atomic<uint8_t>, 256> registers{};
    uint8_t address = 0;
};

}  // namespace sbpro

namespace dosfs {

// Drives, current directories, searches and the folder tables: defined in dos/dos_fs_state.h.
struct State;
struct StateDeleter {
    void operator()(State* state) const;
};
std::unique_ptr<State, StateDeleter> power_on_state();

}  // namespace dosfs

namespace pc {

// The clock and the pacing of the display (machine.cpp).
struct Clock {
    bool virtual_clock = false;   // virtual while the headless script runs
    uint64_t virtual_now = 0;
    uint64_t real_base_time = 0;  // machine time at real_base
    std::chrono::steady_clock::time_point real_base = std::chrono::steady_clock::now();
    uint64_t next_refresh_due = 0;
    bool present_needed = true;
    uint8_t polled_since_refresh = 0;  // Poll bits
    uint8_t polled_last_refresh = 0;   // the bits of the refresh before
    int quiet_refreshes = 0;           // refreshes in a row that had no new picture
    // The input script's time runs on while the machine stands still (Pause), so that
    // its next key can end the hold: its clock is the machine's plus this.
    uint64_t paused_us = 0;
    Counters counters;
};

struct Machine {
    vga::State vga;
    vga::Shown shown;            // the picture last presented
    kbc::State keyboard;         // the controller's queue and the BIOS buffer
    conio::State console;
    display::Input display;
    std::unique_ptr<dosfs::State, dosfs::StateDeleter> dos = dosfs::power_on_state();
    script::State script;
    host_files::State host_files;
    mouse_device::State mouse;
    sbpro::State mixer;
    uint8_t interrupt_mask = 0xB8;   // port 21h
    Clock clock;
    std::atomic<bool> end_requested{false};   // set from signal handlers
    uint32_t rand_state = 1;
    // What the engine and the title listen for; a power-on removes them all.
    std::vector<std::function<void(uint64_t)>> time_listeners;
    std::vector<std::function<void(bool)>> pause_listeners;
    std::vector<std::function<void()>> shutdown_hooks;
};

bool end_pending();   // an end asked for and not yet carried out
bool blink_phase();   // phase of blinking text and the cursor at the current time

// One machine per process, defined in machine.cpp.
extern Machine the_machine;
inline Machine& machine() { return the_machine; }

}  // namespace pc
