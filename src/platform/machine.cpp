// The machine as a whole: settings, the clock and the pacing of the display.
//
// A DOS loop that ran "as fast as it can" was tied to the display and ran a few hundred
// turns a second. Here a poll that finds nothing new waits for the next vertical refresh
// (70 Hz in text modes and 320x200, 60 Hz in 640x480) and presents the frame there, so the
// program's loops keep their DOS pace and give the CPU back. A turn is told by its polls:
// the second poll from the same place since a refresh is the next turn's.
//
// A key or a button that arrives while the machine waits ends the wait at once: the poll
// that waited sees it before the next refresh. And when nothing moves (no new picture for a
// refresh, a loop waiting for a key, no playback loop reading the keyboard port) the wait
// lasts until an input, the next blink change or the script's next command, so an idle
// screen costs a few wake-ups a second instead of one a refresh.
//
// What is presented is what the monitor would show: the VGA's picture is compared with
// the last one presented, since the program stores into the A000h window directly and
// no store can be seen on its way.
//
// Headless runs with a script use a virtual clock: each refresh moves it by one period,
// delays and waits by their length, so a run takes as long as its work and the sound it
// writes is exactly the time that passed. Once the script is over the clock becomes real,
// so a program left waiting for input that never comes does not spin.
#include "platform/machine.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/kbc.h"
#include "platform/mouse_device.h"
#include "platform/sbpro_mixer.h"
#include "platform/script.h"
#include "platform/vga.h"

namespace conio_state {
void reset();
}

namespace pc {
namespace {

using steady = std::chrono::steady_clock;

Settings the_settings;
Counters the_counters;
std::vector<std::function<void(uint64_t)>> time_listeners;
std::vector<std::function<void()>> shutdown_hooks;

bool virtual_clock = false;   // virtual while the headless script runs
uint64_t virtual_now = 0;
uint64_t real_base_time = 0;  // machine time at real_base
steady::time_point real_base = steady::now();
uint64_t next_refresh_due = 0;
bool present_needed = false;
uint8_t polled_since_refresh = 0;  // Poll bits
uint8_t polled_last_refresh = 0;   // the bits of the refresh before
int quiet_refreshes = 0;           // refreshes in a row that had no new picture
uint8_t interrupt_mask = 0xB8;
std::atomic<bool> end_requested{false};

uint64_t real_now() {
    return real_base_time + uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - real_base).count());
}

constexpr uint64_t BLINK_US = 233000;  // half a blink cycle: about 16 refreshes at 70 Hz

uint64_t refresh_period_us() { return 1000000u / uint64_t(vga::geometry().refresh_hz); }

void sleep_until_machine_time(uint64_t when) {
    uint64_t now = real_now();
    if (when > now) std::this_thread::sleep_for(std::chrono::microseconds(when - now));
}

// Real time until `when`; true when an input ended the wait before it.
bool wait_until_machine_time(uint64_t when) {
    if (!display::is_open()) {
        sleep_until_machine_time(when);
        return false;
    }
    uint64_t now = real_now();
    return when > now && display::wait_for_input(steady::now() + std::chrono::microseconds(when - now));
}

void check_end() {
    if (display::is_open()) display::pump_events();
    if (end_requested.exchange(false) || display::quit_requested()) throw ProgramEnd{0};
}

// Time moved: the script's commands and the listeners (the sound) catch up with it.
void time_passed() {
    uint64_t now = now_us();
    if (script::run_due(now)) quiet_refreshes = 0;  // a scripted key may draw
    for (auto& listener : time_listeners) listener(now);
    if (virtual_clock && script::finished(now)) {
        virtual_clock = false;
        real_base_time = now;
        real_base = steady::now();
    }
    check_end();
}

// Only a changed picture is sent to the window.
void present() {
    polled_last_refresh = polled_since_refresh;
    polled_since_refresh = 0;
    if (!display::is_open()) return;
    bool changed = vga::picture_changed(blink_phase());
    if (changed || present_needed) {
        display::present();
        ++the_counters.frames_presented;
        quiet_refreshes = 0;
    } else {
        ++quiet_refreshes;
    }
    present_needed = false;
}

// The refresh at `due` (the next one, or a later one while nothing moves), unless an
// input comes first.
void next_refresh(uint64_t due) {
    uint64_t period = refresh_period_us();
    if (virtual_clock) {
        virtual_now = std::max(virtual_now, due);
    } else if (the_settings.paced && wait_until_machine_time(due)) {
        quiet_refreshes = 0;  // what the input draws is presented at the next refresh
        time_passed();
        return;
    }
    uint64_t now = now_us();
    bool due_now = now >= next_refresh_due;
    if (now >= next_refresh_due + 4 * period) next_refresh_due = now;  // fell far behind: start afresh
    while (next_refresh_due <= now) next_refresh_due += period;
    if (due_now) present();
    time_passed();
}

// Nothing moves: a loop waits for a key (not the playback loop, which reads the keyboard
// port), and the last refresh had no new picture. The next change that can show is an
// input, a blink or the script's next command; a quarter second at most, so the sound
// of a window closed meanwhile or a signal is not kept waiting.
constexpr uint64_t QUIET_WAIT_US = 250000;
bool quiet() {
    return !virtual_clock && the_settings.paced && display::is_open() && quiet_refreshes > 0 && !present_needed &&
           !(polled_last_refresh & uint8_t(Poll::keyboard_port));
}
uint64_t quiet_until() {
    uint64_t now = now_us(), until = now + QUIET_WAIT_US;
    if (vga::blinking()) until = std::min(until, (now / BLINK_US + 1) * BLINK_US);
    return std::max(std::min(until, script::next_due_us()), next_refresh_due);
}

}  // namespace

Settings& settings() { return the_settings; }
Counters& counters() { return the_counters; }

uint64_t now_us() { return virtual_clock ? virtual_now : real_now(); }
bool virtual_time() { return virtual_clock; }

void add_time_listener(std::function<void(uint64_t)> listener) { time_listeners.push_back(std::move(listener)); }
void add_shutdown_hook(std::function<void()> hook) { shutdown_hooks.push_back(std::move(hook)); }

void run_shutdown_hooks() {
    auto hooks = std::move(shutdown_hooks);
    shutdown_hooks.clear();
    for (auto& hook : hooks) hook();
}

void print_counters() {
    double seconds = double(now_us()) / 1e6;
    auto per_second = [&](uint64_t count) { return seconds > 0 ? double(count) / seconds : 0.0; };
    std::fprintf(stderr, "%s: %.3f s, %llu frames presented (%.0f/s), %llu port 60h reads (%.0f/s)\n",
                 the_settings.program.c_str(), seconds, (unsigned long long)the_counters.frames_presented,
                 per_second(the_counters.frames_presented), (unsigned long long)the_counters.keyboard_reads,
                 per_second(the_counters.keyboard_reads));
}

void present_again() { present_needed = true; }

void idle(Poll from) {
    auto bit = uint8_t(from);
    if (!(polled_since_refresh & bit)) {
        polled_since_refresh |= bit;
        check_end();
        return;
    }
    next_refresh(from == Poll::bios_keyboard && quiet() ? quiet_until() : next_refresh_due);
    polled_since_refresh = bit;
}

void hold(unsigned hold_ms) {
    if (virtual_clock) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    real_base += std::chrono::milliseconds(hold_ms);
}

// A delay is real time even unpaced: the program's waits belong to what it does.
void delay(unsigned delay_ms) {
    uint64_t target = now_us() + uint64_t(delay_ms) * 1000;
    for (uint64_t now = now_us(); now < target; now = now_us()) {
        uint64_t step_to = std::min(target, std::max(next_refresh_due, now));
        if (virtual_clock) virtual_now = step_to;
        else sleep_until_machine_time(step_to);
        if (now_us() >= next_refresh_due) {
            while (next_refresh_due <= now_us()) next_refresh_due += refresh_period_us();
            present();
        }
        time_passed();
    }
}

bool blink_phase() { return (now_us() / BLINK_US) % 2 == 0; }

uint8_t pic_mask() { return interrupt_mask; }
void set_pic_mask(uint8_t mask) { interrupt_mask = mask; }
void request_end() { end_requested = true; }
bool end_pending() { return end_requested; }

void reset_machine() {
    vga::reset();
    kbc::reset();
    conio_state::reset();
    sbpro::reset();
    mouse_device::reset(the_settings.mouse);
    interrupt_mask = 0xB8;
    end_requested = false;
    the_counters = Counters{};
    virtual_now = 0;
    real_base_time = 0;
    real_base = steady::now();
    next_refresh_due = refresh_period_us();
    present_needed = true;
    polled_since_refresh = polled_last_refresh = 0;
    quiet_refreshes = 0;
    virtual_clock = false;
}

// Called by host_main and the tests once the script is loaded: the clock is virtual
// while a headless script runs.
void start_clock() {
    virtual_clock = the_settings.video == VideoOut::none && the_settings.audio != AudioOut::device &&
                    the_settings.paced && !script::finished(0);
}

}  // namespace pc
