// Port I/O as the program does it with inportb/outportb.
//   21h       first interrupt controller's mask register (stored, nothing masked for real)
//   60h       keyboard controller data: scan codes set 1, a queue with a latch
//   224h/225h Sound Blaster Pro mixer address and data
// Every other port reads FFh and ignores writes, as an empty bus does.
#pragma once
#include <cstdint>

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
