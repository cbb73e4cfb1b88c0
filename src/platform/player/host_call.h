// The host-call stub: how the player overlay's code reaches the player engine.
//
// Each entry of Q-VEL.OVL is an 8-byte stub; far_call (overlay_host.h) runs the service
// it names and refuses anything else:
//   +0 CD FE   int FEh, the host-call trap (no BIOS or DOS service lives at vector FEh)
//   +2 51 56   'Q' 'V'
//   +4 svc     the service, HOST_PREPARE .. HOST_SHUTDOWN
//   +5 lo hi   offset of the parameter block in the image (even)
//   +7 CB      retf
// The parameter block: PARAM_WORDS 16-bit words, indices below. Settings pass in through
// words 0..5; the engine writes the channel levels 1..4 (0..64) into words 6..9.
// Standard headers only: the overlay's build tool includes this one too.
#pragma once
#include <array>
#include <cstdint>

namespace host_call {

inline constexpr int STUB_BYTES = 8;
inline constexpr uint8_t INT_OPCODE = 0xCD, TRAP_VECTOR = 0xFE;
inline constexpr uint8_t SIGNATURE_0 = 'Q', SIGNATURE_1 = 'V';
inline constexpr uint8_t RETF_OPCODE = 0xCB;

enum Service : uint8_t {
    HOST_PREPARE = 1,
    HOST_LOAD_MODULE = 2,  // the buffer register holds the zero-terminated file name
    HOST_START = 3,
    HOST_STOP = 4,
    HOST_SHUTDOWN = 5,
};

// Words of the parameter block.
inline constexpr int PARAM_SOUND_CARD = 0, PARAM_TIMER_DIVISOR = 1, PARAM_DMA = 2, PARAM_IRQ = 3,
                     PARAM_BASE_PORT = 4, PARAM_VOLUME_DIVISOR = 5, PARAM_CHANNEL_LEVEL_1 = 6;
inline constexpr int PARAM_WORDS = 10;
inline constexpr int PARAM_BYTES = PARAM_WORDS * 2;
inline constexpr uint16_t LEVEL_MAX = 64;

// AX of a refused far call (carry set as well).
inline constexpr uint16_t REFUSED = 0xFFFF;

constexpr std::array<uint8_t, STUB_BYTES> stub(uint8_t service, uint16_t params_offset) {
    return {INT_OPCODE, TRAP_VECTOR, SIGNATURE_0, SIGNATURE_1, service,
            uint8_t(params_offset & 0xFF), uint8_t(params_offset >> 8), RETF_OPCODE};
}

}  // namespace host_call
