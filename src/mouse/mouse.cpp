// The mouse driver interface, int 33h. Each call mirrors the driver's answer into the
// globals the browser and the playback read; without a driver nothing is called.
#include "mouse/mouse.h"

#include <cstdlib>

#include "platform/bios/mouse_driver.h"

// Sends requests to the mouse driver through one register-loading helper and copies the answers
// into these shared globals. init_mouse has to run before polling, because while has_mouse_driver
// is 0 the button reads report nothing pressed. shutdown_mouse hands back the driver state that
// init_mouse saved.
uint16_t has_mouse_driver = 0;
uint16_t button_count = 0;
int16_t pointer_x = 0, pointer_y = 0;
uint16_t button_status = 0;
void* saved_mouse_state = nullptr;

namespace {

Regs call(uint16_t function, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, void* buffer = nullptr) {
    Regs r;
    r.ax = function;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.buffer = buffer;
    mouse_int33(r);
    return r;
}

}  // namespace

// A driver that answers changes AX; with none, the interrupt returns it as it was.
uint16_t software_reset_mouse() { return call(0x21).ax != 0x21 ? 1 : 0; }

uint16_t reset_mouse() {
    Regs r = call(0x00);
    // An answer of 0 here also switches off the later calls that test this flag.
    has_mouse_driver = r.ax;
    // Some drivers report two buttons as FFFFh.
    button_count = r.bx == 0xFFFF ? 2 : r.bx;
    return r.ax;
}

void read_mouse() {
    if (!has_mouse_driver) {
        button_status = 0;
        return;
    }
    Regs r = call(0x03);
    pointer_x = int16_t(r.cx);
    pointer_y = int16_t(r.dx);
    button_status = r.bx;
}

void set_mouse_position(int16_t x, int16_t y) {
    // The globals take the new position even when there is no driver to tell.
    pointer_x = x;
    pointer_y = y;
    if (has_mouse_driver) call(0x04, 0, uint16_t(x), uint16_t(y));
}

uint16_t get_button_presses(uint16_t button) {
    if (!has_mouse_driver) {
        button_status = 0;
        return 0;
    }
    Regs r = call(0x05, button);
    // Function 05h returns the current buttons in AX and the presses since the last query in BX.
    button_status = r.ax;
    return r.bx;
}

void set_vertical_range(int16_t min, int16_t max) {
    if (has_mouse_driver) call(0x08, 0, uint16_t(min), uint16_t(max));
}

uint16_t get_mouse_state_size() { return call(0x15).bx; }

void* save_mouse_state() {
    uint16_t size = get_mouse_state_size();
    // A size of 0 still asks for one byte, so null means only that allocation failed.
    void* buffer = std::malloc(size ? size : 1);
    if (!buffer) return nullptr;
    call(0x16, size, 0, 0, buffer);
    return buffer;
}

void restore_mouse_state(void* buffer) {
    uint16_t size = get_mouse_state_size();
    if (!buffer) return;
    call(0x17, size, 0, 0, buffer);
}

uint16_t init_mouse() {
    has_mouse_driver = software_reset_mouse();
    if (!has_mouse_driver) return 0;
    // Saved before reset_mouse, which would otherwise overwrite the settings to be kept.
    saved_mouse_state = save_mouse_state();
    return reset_mouse();
}

void shutdown_mouse() {
    if (!has_mouse_driver) return;
    restore_mouse_state(saved_mouse_state);
    std::free(saved_mouse_state);
    // With the pointer null, a second shutdown restores and frees nothing.
    saved_mouse_state = nullptr;
}

bool button_held() {
    read_mouse();
    return button_status > 0;
}

void wait_for_buttons_up() {
    // Each pass polls the driver afresh; without one the loop ends at once.
    while (button_held()) {
    }
}
