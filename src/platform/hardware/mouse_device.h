// The mouse behind the int 33h driver: the host's pointer and buttons. Positions are in
// driver units: 640 across every mode; down, 8 per text row or one per graphics line.
#pragma once
#include <cstdint>

namespace mouse_device {

inline constexpr int LEFT = 0, RIGHT = 1, MIDDLE = 2;

void reset(bool driver_present);
bool driver_present();
// The host pointer, as fractions 0..1 of the emulated screen.
void host_move(double fx, double fy);
// A position in driver units (the input script's `mouse X Y`).
void move_to(int x, int y);
void button(int which, bool down);

// For the driver: the screen's height in driver units (8 a text row), and the position
// put back inside the limits the driver set.
int vertical_extent();
void keep_inside_limits();

}  // namespace mouse_device
