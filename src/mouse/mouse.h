// The calls to the DOS mouse driver, and the globals that mirror its answers.
#pragma once
#include <cstdint>

extern uint16_t has_mouse_driver;
extern uint16_t button_count;
extern int16_t pointer_x, pointer_y;   // driver units: 8 per text cell
extern uint16_t button_status;         // bit 0 left, bit 1 right, bit 2 middle
extern void* saved_mouse_state;

uint16_t software_reset_mouse();
uint16_t reset_mouse();
void read_mouse();
// Whether a button is down now, and until none is.
bool button_held();
void wait_for_buttons_up();
void set_mouse_position(int16_t x, int16_t y);
uint16_t get_button_presses(uint16_t button);
void set_vertical_range(int16_t min, int16_t max);
uint16_t get_mouse_state_size();
void* save_mouse_state();
void restore_mouse_state(void* buffer);
uint16_t init_mouse();
void shutdown_mouse();
