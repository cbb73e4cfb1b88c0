// The Sound Blaster Pro mixer at base 220h (max edition): switching the output filter
// and the mono switch at the end of a playback.
//   224h (W)   mixer address        225h (R/W) mixer data
//   00h reset   04h voice   0Ah microphone   0Ch input   0Eh output control:
//   bit 1 stereo, bit 5 output filter bypassed   20h written 1Bh after the reset
//   22h master   26h FM   28h CD   2Eh line in
// The chip wants time between accesses: every access waits 1 ms first, the first one too.
// The standard edition never touches the mixer.
#include <cstdint>

#include "edition.h"
#include "platform/bios/conio.h"
#include "platform/hardware/ports.h"
#include "playback/overlay.h"

namespace {

constexpr uint16_t MIXER_ADDRESS = 0x224;
constexpr uint16_t MIXER_DATA = 0x225;
constexpr uint8_t MIXER_RESET = 0x00;
constexpr uint8_t OUTPUT_CONTROL = 0x0E;
constexpr uint8_t FILTER_BYPASS = 0x20;
constexpr uint8_t STEREO = 0x02;

// The reset clears every register, so these are read first and written back after it.
// Output control comes last: its saved byte is also set_mono_output's work byte.
constexpr int SAVED_COUNT = 8;
constexpr uint8_t SAVED_REGISTERS[SAVED_COUNT] = {0x22, 0x2E, 0x0A, 0x04, 0x26, 0x28, 0x0C, OUTPUT_CONTROL};
constexpr int OUTPUT_CONTROL_SLOT = SAVED_COUNT - 1;
uint8_t saved_values[SAVED_COUNT];

void mixer_out(uint16_t port, uint8_t value) {
    con_delay(1);
    port_out(port, value);
}

uint8_t mixer_in(uint16_t port) {
    con_delay(1);
    return port_in(port);
}

}  // namespace

// Each call inverts whatever the filter bit holds now; nothing remembers the state.
void toggle_output_filter() {
    if constexpr (!edition::IS_MAX) return;
    for (int i = 0; i < SAVED_COUNT; ++i) {
        mixer_out(MIXER_ADDRESS, SAVED_REGISTERS[i]);
        saved_values[i] = mixer_in(MIXER_DATA);
    }
    saved_values[OUTPUT_CONTROL_SLOT] ^= FILTER_BYPASS;
    mixer_out(MIXER_ADDRESS, MIXER_RESET);
    mixer_out(MIXER_DATA, 0xFF);
    mixer_out(MIXER_ADDRESS, 0x20);
    mixer_out(MIXER_DATA, 0x1B);
    for (int i = 0; i < SAVED_COUNT; ++i) {
        mixer_out(MIXER_ADDRESS, SAVED_REGISTERS[i]);
        mixer_out(MIXER_DATA, saved_values[i]);
    }
}

void set_mono_output() {
    if constexpr (!edition::IS_MAX) return;
    uint8_t& output_control = saved_values[OUTPUT_CONTROL_SLOT];
    mixer_out(MIXER_ADDRESS, OUTPUT_CONTROL);
    output_control = uint8_t(mixer_in(MIXER_DATA) & ~STEREO);
    mixer_out(MIXER_ADDRESS, OUTPUT_CONTROL);
    mixer_out(MIXER_DATA, output_control);
}
