// The mouse: the host's pointer and buttons, in driver units inside the driver's limits
// (bios/mouse_driver.cpp is int 33h on it).
#include "platform/hardware/mouse_device.h"

#include <algorithm>
#include <cstdint>

#include "platform/hardware/vga.h"
#include "platform/machine/machine_state.h"

namespace mouse_device {
namespace {

State& device() { return pc::machine().mouse; }
Driver& state() { return pc::machine().mouse.driver; }

}  // namespace

int vertical_extent() {
    vga::Geometry g = vga::geometry();
    return g.kind == vga::Kind::text ? g.height * 8 : g.height;
}

void keep_inside_limits() {
    state().x = std::clamp(state().x, state().x_min, state().x_max);
    state().y = std::clamp(state().y, state().y_min, state().y_max);
}

void reset(bool driver) {
    device() = State{};
    device().present = driver;
}

bool driver_present() { return device().present; }

void host_move(double fx, double fy) {
    state().x = int16_t(std::clamp(fx, 0.0, 0.999) * 640);
    state().y = int16_t(std::clamp(fy, 0.0, 0.999) * vertical_extent());
    keep_inside_limits();
}

// Far outside the range a position is at its nearest edge, not wrapped round to 16 bits.
void move_to(int x, int y) {
    state().x = int16_t(std::clamp(x, int(INT16_MIN), int(INT16_MAX)));
    state().y = int16_t(std::clamp(y, int(INT16_MIN), int(INT16_MAX)));
    keep_inside_limits();
}

void button(int which, bool down) {
    if (which < 0 || which > 2) return;
    uint16_t bit = uint16_t(1 << which);
    if (down && !(state().buttons & bit)) {
        ++state().presses[which];
        state().press_x[which] = state().x;
        state().press_y[which] = state().y;
    }
    state().buttons = down ? uint16_t(state().buttons | bit) : uint16_t(state().buttons & ~bit);
}

}  // namespace mouse_device
