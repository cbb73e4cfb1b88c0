// The host window: the emulated screen scaled to a 4:3 picture with sharp pixels, and
// the host's keys and pointer turned into the PC's. Only machine.cpp, host.cpp and
// now_playing.cpp (the title) use it.
#pragma once

namespace display {

bool open(int scale);      // false when no display can be opened
void close();
bool is_open();
void present();            // the emulated screen as it is now
void pump_events();        // keys and pointer into the keyboard controller and the mouse
bool quit_requested();     // the window was closed
void set_title(const char* title);

}  // namespace display
