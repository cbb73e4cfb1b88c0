// The Sound Blaster Pro mixer chip at base 220h.
//   224h (W)   address: selects a register
//   225h (R/W) data: the selected register
// Registers the player engine follows:
//   0Eh bit 1  stereo output (0: mono)
//   0Eh bit 5  output filter bypassed (0: the card's ~3.2 kHz low-pass is in the path)
//   22h        master volume: high nibble left, low nibble right
// Writing any value to register 00h restores the reset defaults.
#pragma once
#include <atomic>
#include <cstdint>

namespace sbpro {

inline constexpr uint8_t OUTPUT_CONTROL = 0x0E, MASTER_VOLUME = 0x22;   // the registers
inline constexpr uint8_t STEREO_BIT = 0x02, FILTER_BYPASS_BIT = 0x20;      // of OUTPUT_CONTROL
inline constexpr uint8_t MASTER_VOLUME_DEFAULT = 0x99;  // the reset value; normal loudness

void reset();
uint8_t read_data();
void write_address(uint8_t reg);
void write_data(uint8_t value);

// The register file as the audio thread sees it.
uint8_t reg(uint8_t index);
void set_reg(uint8_t index, uint8_t value);

}  // namespace sbpro
