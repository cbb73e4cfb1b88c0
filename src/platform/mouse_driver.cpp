// Mouse driver, int 33h, on the host's pointer.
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

#include "platform/machine.h"
#include "platform/mouse_device.h"
#include "platform/mouse_driver.h"
#include "platform/vga.h"

namespace mouse_device {
namespace {

struct State {
    int16_t x = 320, y = 100;
    uint16_t buttons = 0;
    int16_t x_min = 0, x_max = 639, y_min = 0, y_max = 199;
    uint16_t presses[3] = {};
    int16_t press_x[3] = {}, press_y[3] = {};
};

bool present = true;
State state;
// The last answer of function 3, to tell a poll with nothing new.
int16_t read_x = -1, read_y = -1;
uint16_t read_buttons = 0xFFFF;

int vertical_extent() {
    vga::Geometry g = vga::geometry();
    return g.kind == vga::Kind::text ? g.height * 8 : g.height;
}

void clamp_position() {
    state.x = std::clamp(state.x, state.x_min, state.x_max);
    state.y = std::clamp(state.y, state.y_min, state.y_max);
}

void driver_reset() {
    State fresh;
    fresh.y_max = int16_t(vertical_extent() - 1);
    fresh.x = 320;
    fresh.y = int16_t(vertical_extent() / 2);
    fresh.buttons = state.buttons;  // a held button stays held
    state = fresh;
}

}  // namespace

void reset(bool driver) {
    present = driver;
    state = State{};
    read_x = read_y = -1;
    read_buttons = 0xFFFF;
}

bool driver_present() { return present; }

void host_move(double fx, double fy) {
    state.x = int16_t(std::clamp(fx, 0.0, 0.999) * 640);
    state.y = int16_t(std::clamp(fy, 0.0, 0.999) * vertical_extent());
    clamp_position();
}

// Far outside the range a position is at its nearest edge, not wrapped round to 16 bits.
void move_to(int x, int y) {
    state.x = int16_t(std::clamp(x, int(INT16_MIN), int(INT16_MAX)));
    state.y = int16_t(std::clamp(y, int(INT16_MIN), int(INT16_MAX)));
    clamp_position();
}

void button(int which, bool down) {
    if (which < 0 || which > 2) return;
    uint16_t bit = uint16_t(1 << which);
    if (down && !(state.buttons & bit)) {
        ++state.presses[which];
        state.press_x[which] = state.x;
        state.press_y[which] = state.y;
    }
    state.buttons = down ? uint16_t(state.buttons | bit) : uint16_t(state.buttons & ~bit);
}

}  // namespace mouse_device

void mouse_int33(Regs& r) {
    using namespace mouse_device;
    if (!present) return;
    switch (r.ax) {
        case 0x0000:
        case 0x0021:
            driver_reset();
            r.ax = 0xFFFF;
            r.bx = 3;
            return;
        case 0x0003:
            if (state.x == read_x && state.y == read_y && state.buttons == read_buttons) pc::idle(pc::Poll::mouse);
            read_x = state.x;
            read_y = state.y;
            read_buttons = state.buttons;
            r.bx = state.buttons;
            r.cx = uint16_t(state.x);
            r.dx = uint16_t(state.y);
            return;
        case 0x0004:
            state.x = int16_t(r.cx);
            state.y = int16_t(r.dx);
            clamp_position();
            return;
        case 0x0005: {
            int b = std::min<int>(r.bx, 2);
            r.ax = state.buttons;
            r.bx = state.presses[b];
            r.cx = uint16_t(state.press_x[b]);
            r.dx = uint16_t(state.press_y[b]);
            state.presses[b] = 0;
            return;
        }
        case 0x0007:
        case 0x0008: {
            int16_t lo = int16_t(std::min<int16_t>(int16_t(r.cx), int16_t(r.dx)));
            int16_t hi = int16_t(std::max<int16_t>(int16_t(r.cx), int16_t(r.dx)));
            if (r.ax == 0x0007) state.x_min = lo, state.x_max = hi;
            else state.y_min = lo, state.y_max = hi;
            clamp_position();
            return;
        }
        case 0x0015: r.bx = sizeof(State); return;
        case 0x0016:
            if (r.buffer && r.bx >= sizeof(State)) std::memcpy(r.buffer, &state, sizeof(State));
            return;
        case 0x0017:
            if (r.buffer && r.bx >= sizeof(State)) {
                uint16_t held = state.buttons;
                std::memcpy(&state, r.buffer, sizeof(State));
                state.buttons = held;  // the buttons are the hand's, not the driver's
                clamp_position();
            }
            return;
        default: return;
    }
}
