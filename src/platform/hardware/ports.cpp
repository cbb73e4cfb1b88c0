// Port I/O.
//   21h       (R/W) first 8259 interrupt controller's mask register: stored
//   60h       (R)   keyboard controller data (kbc.cpp); an empty read is a poll with nothing new
//   224h/225h       Sound Blaster Pro mixer address and data (sbpro_mixer.cpp)
// Every other port reads FFh, as a bus with nothing on it.
#include "platform/hardware/ports.h"

#include "platform/hardware/kbc.h"
#include "platform/machine/machine_state.h"
#include "platform/hardware/sbpro_mixer.h"

uint8_t port_in(uint16_t port) {
    switch (port) {
        case 0x21: return pc::machine().interrupt_mask;
        case 0x60:
            ++pc::counters().keyboard_reads;
            if (!kbc::data_waiting()) pc::idle(pc::Poll::keyboard_port);
            return kbc::read_data();
        case 0x225: return sbpro::read_data();
        default: return 0xFF;
    }
}

void port_out(uint16_t port, uint8_t value) {
    switch (port) {
        case 0x21: pc::machine().interrupt_mask = value; return;
        case 0x224: sbpro::write_address(value); return;
        case 0x225: sbpro::write_data(value); return;
        default: return;
    }
}
