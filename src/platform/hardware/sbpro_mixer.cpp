// Sound Blaster Pro mixer register file (see sbpro_mixer.h for the ports and bits).
// The audio thread reads the registers while the program writes them, so each one is
// an atomic byte; the address latch belongs to the main thread alone.
#include "platform/hardware/sbpro_mixer.h"

#include <array>

#include "platform/machine/machine_state.h"

namespace sbpro {
namespace {

State& state() { return pc::machine().mixer; }

// Reset defaults of the registers the program saves and restores. Mono and the filter
// in the path, as the card comes up; volumes at their middle setting.
void load_defaults() {
    for (auto& r : state().registers) r.store(0, std::memory_order_relaxed);
    state().registers[0x04] = 0x99;  // voice
    state().registers[0x0A] = 0x00;  // microphone
    state().registers[0x0C] = 0x00;  // input source and filter
    state().registers[OUTPUT_CONTROL] = 0x00;
    state().registers[MASTER_VOLUME] = MASTER_VOLUME_DEFAULT;
    state().registers[0x26] = 0x99;  // FM
    state().registers[0x28] = 0x00;  // CD
    state().registers[0x2E] = 0x00;  // line in
}

}  // namespace

void reset() {
    state().address = 0;
    load_defaults();
}

uint8_t read_data() { return state().registers[state().address].load(std::memory_order_relaxed); }
void write_address(uint8_t reg_index) { state().address = reg_index; }

void write_data(uint8_t value) {
    if (state().address == 0x00) {
        load_defaults();
        return;
    }
    state().registers[state().address].store(value, std::memory_order_relaxed);
}

uint8_t reg(uint8_t index) { return state().registers[index].load(std::memory_order_relaxed); }
void set_reg(uint8_t index, uint8_t value) { state().registers[index].store(value, std::memory_order_relaxed); }

}  // namespace sbpro
