// Mouse driver, int 33h, on the mouse device (hardware/mouse_device.cpp).
//   AX=0000h reset and status -> AX FFFFh, BX buttons      AX=0007h horizontal limits CX..DX
//   AX=0003h position and buttons -> BX buttons, CX x, DX y AX=0008h vertical limits CX..DX
//   AX=0004h set position CX, DX                           AX=0015h state size -> BX
//   AX=0005h press data, BX button -> AX buttons, BX count, AX=0016h save state (BX size, ES:DX)
//            CX, DX position at the last press             AX=0017h restore state (BX size, ES:DX)
//   AX=0021h software reset -> AX FFFFh, BX buttons
// Without a driver (QVEL_MOUSE=none) nothing answers: the registers come back unchanged.
// A read that finds the pointer and buttons as they were is a poll with nothing new.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/bios/mouse_driver.h"
#include "platform/hardware/mouse_device.h"
#include "platform/machine/machine_state.h"

namespace mouse_device {
namespace {

State& device() { return pc::machine().mouse; }
Driver& state() { return pc::machine().mouse.driver; }

bool read_unchanged() {
    const State& m = device();
    return m.driver.x == m.read_x && m.driver.y == m.read_y && m.driver.buttons == m.read_buttons;
}

void driver_reset() {
    Driver fresh;
    fresh.y_max = int16_t(vertical_extent() - 1);
    fresh.x = 320;
    fresh.y = int16_t(vertical_extent() / 2);
    fresh.buttons = state().buttons;  // a held button stays held
    state() = fresh;
}

}  // namespace
}  // namespace mouse_device

void mouse_int33(Regs& r) {
    using namespace mouse_device;
    if (!device().present) return;
    switch (r.ax) {
        case 0x0000:
        case 0x0021:
            driver_reset();
            r.ax = 0xFFFF;
            r.bx = 3;
            return;
        case 0x0003:
            if (read_unchanged()) pc::idle(pc::Poll::mouse);
            device().read_x = state().x;
            device().read_y = state().y;
            device().read_buttons = state().buttons;
            r.bx = state().buttons;
            r.cx = uint16_t(state().x);
            r.dx = uint16_t(state().y);
            return;
        case 0x0004:
            state().x = int16_t(r.cx);
            state().y = int16_t(r.dx);
            keep_inside_limits();
            return;
        case 0x0005: {
            int b = std::min<int>(r.bx, 2);
            r.ax = state().buttons;
            r.bx = state().presses[b];
            r.cx = uint16_t(state().press_x[b]);
            r.dx = uint16_t(state().press_y[b]);
            state().presses[b] = 0;
            return;
        }
        case 0x0007:
        case 0x0008: {
            int16_t lo = int16_t(std::min<int16_t>(int16_t(r.cx), int16_t(r.dx)));
            int16_t hi = int16_t(std::max<int16_t>(int16_t(r.cx), int16_t(r.dx)));
            if (r.ax == 0x0007) state().x_min = lo, state().x_max = hi;
            else state().y_min = lo, state().y_max = hi;
            keep_inside_limits();
            return;
        }
        case 0x0015: r.bx = sizeof(Driver); return;
        case 0x0016:
            if (r.buffer && r.bx >= sizeof(Driver)) std::memcpy(r.buffer, &state(), sizeof(Driver));
            return;
        case 0x0017:
            if (r.buffer && r.bx >= sizeof(Driver)) {
                uint16_t held = state().buttons;
                std::memcpy(&state(), r.buffer, sizeof(Driver));
                state().buttons = held;  // the buttons are the hand's, not the driver's
                keep_inside_limits();
            }
            return;
        default: return;
    }
}
