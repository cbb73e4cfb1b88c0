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
// Pause puts the BIOS in its hold state (kbc.h) and the machine stands still there, as a
// PC did inside its keyboard interrupt: no refresh, no poll returns, the clock stops, the
// sound device plays silence, until the key that ends the hold. The window keeps its
// picture (shown again when uncovered); the input script's time runs on meanwhile.
//
// Headless runs with a script use a virtual clock, paced or not: each refresh moves it by
// one period, delays and waits by their length, so a run takes as long as its work and
// the sound it writes is exactly the time that passed. Once the script is over the clock becomes real,
// so a program left waiting for input that never comes does not spin.
#include "platform/machine/machine.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/host/desktop_bus.h"
#include "platform/host/display.h"
#include "platform/dos/dos_fs.h"
#include "platform/hardware/kbc.h"
#include "platform/machine/events.h"
#include "platform/machine/machine_state.h"
#include "platform/hardware/mouse_device.h"
#include "platform/host/now_playing.h"
#include "platform/player/player_engine.h"
#include "platform/hardware/sbpro_mixer.h"
#include "platform/host/script.h"
#include "platform/hardware/vga.h"

namespace pc {

Machine the_machine;

namespace {

using steady = std::chrono::steady_clock;

Settings the_settings;

Clock& clk() { return the_machine.clock; }

uint64_t real_now() {
    return clk().real_base_time + uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - clk().real_base).count());
}

constexpr uint64_t BLINK_US = 233000;  // half a blink cycle: about 16 refreshes at 70 Hz

// The longest a machine with nothing to do sleeps, so that a window closed meanwhile or a
// signal is not kept waiting.
constexpr uint64_t QUIET_WAIT_US = 250000;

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

// The input script's clock: the machine's, and the time it stood still.
uint64_t script_now() { return now_us() + clk().paused_us; }
uint64_t script_next_due() {
    uint64_t due = script::next_due_us();
    return due == UINT64_MAX ? due : due > clk().paused_us ? due - clk().paused_us : 0;
}

// The clock is real from machine time `at` on.
void clock_real_from(uint64_t at) {
    clk().virtual_clock = false;
    clk().real_base_time = at;
    clk().real_base = steady::now();
}

bool end_asked() { return the_machine.end_requested || display::quit_requested(); }

// The hold state: the machine stands still until the key that ends it, or an end.
void stand_still() {
    const uint64_t machine_at = now_us();
    const uint64_t paused_before = clk().paused_us;
    const auto held_from = steady::now();
    for (auto& listener : the_machine.pause_listeners) listener(true);
    now_playing::paused(true);
    while (kbc::paused() && !end_asked()) {
        desktop_bus::poll();   // its Play ends the hold
        if (!kbc::paused() || end_asked()) break;
        // The script's time goes on: at once to its next command in virtual time, with
        // the host's otherwise.
        if (clk().virtual_clock) {
            uint64_t due = script::next_due_us();
            if (due != UINT64_MAX) {
                clk().paused_us = std::max(clk().paused_us, due - std::min(due, machine_at));
                script::run_due(machine_at + clk().paused_us);
                continue;
            }
            clock_real_from(machine_at);   // the script is over: no key can come headless
        }
        auto held_us = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - held_from).count());
        clk().paused_us = std::max(clk().paused_us, paused_before + held_us);
        script::run_due(machine_at + clk().paused_us);
        if (!kbc::paused()) break;
        uint64_t due = script_next_due();
        uint64_t wait_us = std::min(QUIET_WAIT_US, due > machine_at ? due - machine_at : 0);
        if (display::is_open()) {
            display::wait_for_input(steady::now() + std::chrono::microseconds(wait_us));
            if (clk().present_needed) display::present();   // uncovered or resized meanwhile
            clk().present_needed = false;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
        }
    }
    if (end_asked()) return;
    // The clock goes on from where it stood.
    if (!clk().virtual_clock) clock_real_from(machine_at);
    now_playing::paused(false);
    for (auto& listener : the_machine.pause_listeners) listener(false);
}

void check_end() {
    if (display::is_open()) display::pump_events();
    if (kbc::paused()) stand_still();
    if (the_machine.end_requested.exchange(false) || display::quit_requested()) throw ProgramEnd{0};
}

// Time moved: the script's commands and the listeners (the sound) catch up with it.
void time_passed() {
    uint64_t now = now_us();
    if (script::run_due(script_now())) clk().quiet_refreshes = 0;  // a scripted key may draw
    for (auto& listener : the_machine.time_listeners) listener(now);
    desktop_bus::poll();
    if (clk().virtual_clock && script::finished(script_now())) clock_real_from(now);
    check_end();
}

// Only a changed picture is sent to the window; a recording takes every refresh.
void present() {
    events::refreshed(now_us());
    clk().polled_last_refresh = clk().polled_since_refresh;
    clk().polled_since_refresh = 0;
    if (!display::is_open()) return;
    bool changed = vga::picture_changed(blink_phase());
    if (changed || clk().present_needed) {
        display::present();
        ++clk().counters.frames_presented;
        clk().quiet_refreshes = 0;
    } else {
        ++clk().quiet_refreshes;
    }
    clk().present_needed = false;
}

// The refresh at `due` (the next one, or a later one while nothing moves), unless an
// input comes first.
void next_refresh(uint64_t due) {
    uint64_t period = refresh_period_us();
    if (clk().virtual_clock) {
        clk().virtual_now = std::max(clk().virtual_now, due);
    } else if (the_settings.paced && wait_until_machine_time(due)) {
        clk().quiet_refreshes = 0;  // what the input draws is presented at the next refresh
        time_passed();
        return;
    }
    uint64_t now = now_us();
    bool due_now = now >= clk().next_refresh_due;
    if (now >= clk().next_refresh_due + 4 * period) clk().next_refresh_due = now;  // fell far behind: start afresh
    while (clk().next_refresh_due <= now) clk().next_refresh_due += period;
    if (due_now) present();
    time_passed();
}

// Nothing moves: a loop waits for a key (not the playback loop, which reads the keyboard
// port), and the last refresh had no new picture. The next change that can show is an
// input, a blink or the script's next command; a quarter second at most (QUIET_WAIT_US).
bool quiet() {
    return !clk().virtual_clock && the_settings.paced && display::is_open() && clk().quiet_refreshes > 0 &&
           !clk().present_needed && !(clk().polled_last_refresh & uint8_t(Poll::keyboard_port));
}
uint64_t quiet_until() {
    uint64_t now = now_us(), until = now + QUIET_WAIT_US;
    if (vga::blinking()) until = std::min(until, (now / BLINK_US + 1) * BLINK_US);
    return std::max(std::min(until, script_next_due()), clk().next_refresh_due);
}

}  // namespace

Settings& settings() { return the_settings; }
Counters& counters() { return clk().counters; }

uint64_t now_us() { return clk().virtual_clock ? clk().virtual_now : real_now(); }
bool virtual_time() { return clk().virtual_clock; }

void add_time_listener(std::function<void(uint64_t)> listener) { the_machine.time_listeners.push_back(std::move(listener)); }
void add_pause_listener(std::function<void(bool)> listener) { the_machine.pause_listeners.push_back(std::move(listener)); }
void add_shutdown_hook(std::function<void()> hook) { the_machine.shutdown_hooks.push_back(std::move(hook)); }

void run_shutdown_hooks() {
    auto hooks = std::move(the_machine.shutdown_hooks);
    the_machine.shutdown_hooks.clear();
    for (auto& hook : hooks) hook();
}

void print_counters() {
    double seconds = double(now_us()) / 1e6;
    auto per_second = [&](uint64_t count) { return seconds > 0 ? double(count) / seconds : 0.0; };
    std::fprintf(stderr, "%s: %.3f s, %llu frames presented (%.0f/s), %llu port 60h reads (%.0f/s)\n",
                 the_settings.program.c_str(), seconds, (unsigned long long)clk().counters.frames_presented,
                 per_second(clk().counters.frames_presented), (unsigned long long)clk().counters.keyboard_reads,
                 per_second(clk().counters.keyboard_reads));
}

void present_again() { clk().present_needed = true; }

void idle(Poll from) {
    auto bit = uint8_t(from);
    if (!(clk().polled_since_refresh & bit)) {
        clk().polled_since_refresh |= bit;
        check_end();
        return;
    }
    next_refresh(from == Poll::bios_keyboard && quiet() ? quiet_until() : clk().next_refresh_due);
    clk().polled_since_refresh = bit;
}

void hold(unsigned hold_ms) {
    if (clk().virtual_clock) return;
    // A script's command can come between the program's drawing and the next refresh: the
    // window shows what the VGA holds now, as a monitor would while the machine stands.
    if (display::is_open()) display::present();
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    clk().real_base += std::chrono::milliseconds(hold_ms);
}

// A delay is real time even unpaced: the program's waits belong to what it does.
void delay(unsigned delay_ms) {
    uint64_t target = now_us() + uint64_t(delay_ms) * 1000;
    for (uint64_t now = now_us(); now < target; now = now_us()) {
        uint64_t step_to = std::min(target, std::max(clk().next_refresh_due, now));
        if (clk().virtual_clock) clk().virtual_now = step_to;
        else sleep_until_machine_time(step_to);
        if (now_us() >= clk().next_refresh_due) {
            while (clk().next_refresh_due <= now_us()) clk().next_refresh_due += refresh_period_us();
            present();
        }
        time_passed();
    }
}

bool blink_phase() { return (now_us() / BLINK_US) % 2 == 0; }

void request_end() { the_machine.end_requested = true; }
bool end_pending() { return the_machine.end_requested; }

// Every part of the machine, in the order a power-on meets them; the clock last, since
// its first refresh falls one period of the new mode after 0.
void reset_machine() {
    Machine& m = the_machine;
    run_shutdown_hooks();   // a run left going ends as a run does
    player_engine::reset();
    m.time_listeners.clear();
    m.pause_listeners.clear();
    vga::reset();   // the state, the picture last shown, then mode 3 as the BIOS sets it
    kbc::reset();
    m.console = conio::State{};
    m.display = display::Input{};
    dosfs::reset();
    now_playing::reset();
    script::clear();
    mouse_device::reset(the_settings.mouse);
    sbpro::reset();
    m.interrupt_mask = 0xB8;
    m.end_requested = false;
    m.rand_state = 1;
    m.clock = Clock{};
    m.clock.next_refresh_due = refresh_period_us();
}

// Called by host_main and the tests once the script is loaded: the clock is virtual
// while a headless script runs.
void start_clock() {
    clk().virtual_clock = the_settings.video == VideoOut::none && the_settings.audio != AudioOut::device &&
                    !script::finished(0);
}

}  // namespace pc
