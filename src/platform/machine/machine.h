// The machine's host and test interface: the settings, the clock, the power-on and the
// end of a run. Only the platform and the tests include this; the program reaches the
// machine through the service headers, and the devices' state is machine_state.h's.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc {

enum class VideoOut { window, none };
enum class AudioOut { device, none, wav };
// At a song's real end: play on from the start (the DOS player's way), or press a key.
enum class AtEnd { loop, next };
// Which names are modules: every format the player engine knows, or the DOS program's own.
enum class Formats { all, dos };

// Read once from the environment (QVEL_*) by host_main; tests set them directly.
struct Settings {
    VideoOut video = VideoOut::none;
    AudioOut audio = AudioOut::none;
    std::string wav_path;
    std::string script;      // the input script's text (QVEL_SCRIPT, @FILE already read)
    std::string drives;      // QVEL_DRIVES
    bool mouse = true;       // QVEL_MOUSE=none clears it
    bool paced = true;       // QVEL_SPEED=max clears it
    int scale = 2;           // QVEL_SCALE
    bool stats = false;      // QVEL_STATS=1: counts on standard error at the end
    bool debug = false;      // QVEL_DEBUG=1: the libraries' own messages reach standard error
    std::string program;     // how messages on standard error name the program (host_main: argv[0])
    bool seeded = false;     // QVEL_SEED=N: the time of day is fixed at `seed` seconds
    uint32_t seed = 0;
    AtEnd at_end = AtEnd::loop;   // QVEL_AT_END
    int volume = 100;             // QVEL_VOLUME: the sound device's share of the card's output, %
    bool at_end_set = false;      // QVEL_AT_END given: the host's file list follows it too
    Formats formats = Formats::all;   // QVEL_FORMATS
    // Variables the run set in its environment for itself (PULSE_LATENCY_MSEC): outside
    // commands get the environment without them.
    std::vector<std::string> own_environment;
};

// What the machine counted, for benchmarks: frames presented, port 60h reads (one per
// turn of the playback loop), and machine time.
struct Counters {
    uint64_t frames_presented = 0;
    uint64_t keyboard_reads = 0;
};
Counters& counters();
// One line on standard error: machine seconds, frames presented and port 60h reads, each
// per second too (QVEL_STATS at the end, or the script's `stats`).
void print_counters();
Settings& settings();

// Machine time in microseconds: virtual in headless runs (it moves by one refresh per
// presented frame, by delays and by the script's waits), real otherwise.
uint64_t now_us();
bool virtual_time();

// Called on the main thread with the new machine time whenever time moves.
void add_time_listener(std::function<void(uint64_t now_us)> listener);
// Called on the main thread when the machine begins to stand still (Pause, true) and
// when it goes on (false); not at an end that comes meanwhile.
void add_pause_listener(std::function<void(bool paused)> listener);
// Called once when the program ends, in any way (normal end, dos_exit, window closed).
void add_shutdown_hook(std::function<void()> hook);

// Where a poll with nothing new came from. One turn of a loop may poll several of them
// (the playback loop reads port 60h and the mouse), and such a turn waits for one refresh,
// not one per poll.
enum class Poll : uint8_t { keyboard_port = 1, bios_keyboard = 2, mouse = 4, command = 8 };

// A poll that found nothing new. The first poll from `from` since the last refresh goes
// on at once; the next one from there begins a new turn of the loop, which waits for the
// next refresh. A changed picture is presented at each refresh, whatever changed it.
void idle(Poll from);
// The window needs the picture again although the screen may stand still (uncovered,
// resized): the next refresh presents it.
void present_again();
// The machine stands still for hold_ms of host time: nothing is presented or polled, and
// its clock does not move, so a test can look at the window meanwhile.
void hold(unsigned hold_ms);

// Thrown by dos_exit and by the host when the window is closed; host_main catches it.
struct ProgramEnd {
    int status;
};

// Puts every device into its power-on state (text mode 3, empty queues, reset mixer,
// mouse at rest) and the clock at 0. host_main calls it first; tests call it per case.
void reset_machine();

}  // namespace pc

// What host_main does around the program's run, which the tests do around theirs.
namespace pc {
// The end of a run: every shutdown hook, once.
void run_shutdown_hooks();
// An end asked for from outside (window closed, SIGINT/SIGTERM): the next poll ends the program.
void request_end();
// Waits delay_ms of machine time, presenting the frames that fall due meanwhile.
void delay(unsigned delay_ms);
// Chooses the clock once the settings and the script are in place: virtual while a
// headless run (paced or not) has a script to carry out.
void start_clock();
// A DOS line left open on standard output (no line end yet) is ended before a line of
// the host's on standard error when both go to one terminal or file (from then on), and
// at the end of the run when standard output is a terminal (dos_console.cpp).
void watch_host_lines();
void end_open_line();
}  // namespace pc
