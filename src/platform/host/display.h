// The host window: the emulated screen scaled to a 4:3 picture with sharp pixels, and
// the host's keys and pointer turned into the PC's. Only machine.cpp, host.cpp,
// now_playing.cpp (the title) and script.cpp (drops) use it.
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace display {

bool open(int scale);      // false when no display can be opened
void close();
bool is_open();
void present();            // the emulated screen as it is now
// Keys and pointer into the keyboard controller and the mouse; true when a key, a button
// or the window's close reached the machine (a move of the pointer alone is no news).
bool pump_events();
// Waits until `deadline`, or until pump_events has news: then true at once.
bool wait_for_input(std::chrono::steady_clock::time_point deadline);
bool quit_requested();     // the window was closed
void set_title(const char* title);
// Files dropped on the window together, as the window system sends them: through SDL's
// event queue, so that the input script drives the same path (host_files.h takes them).
void push_drop(const std::vector<std::string>& paths);

}  // namespace display
