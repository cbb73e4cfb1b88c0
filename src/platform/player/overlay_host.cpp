// Far calls into the player overlay. The overlay's entries are host-call stubs
// (host_call.h); a call runs the player engine's service that the stub names:
//   1 prepare       the engine reads sound card, timer divisor, DMA, IRQ, base port
//   2 load module   buffer = the zero-terminated file name; AX 0 or an error code
//   3 start         the music plays on by itself; channel levels go into the block
//   4 stop
//   5 shutdown      nothing of the engine touches the image afterwards
// Refused with AX = FFFFh and carry set: a target whose 8 bytes do not lie in the image,
// bytes that are not a stub, an unknown service, and a parameter block that is not
// inside the image or not on a word boundary. Bytes are only compared, never executed.
#include "platform/player/overlay_host.h"

#include <atomic>
#include <cstdint>

#include "platform/player/host_call.h"
#include "platform/player/player_engine.h"

namespace {

uint16_t finish(Regs& regs, uint16_t ax) {
    regs.ax = ax;
    regs.carry = ax != 0;
    return ax;
}

}  // namespace

void release_image(uint8_t* image, size_t image_size) { player_engine::release_memory(image, image_size); }

uint16_t far_call(uint8_t* image, size_t image_size, uint16_t entry_offset, Regs& regs) {
    using namespace host_call;
    if (!image || image_size < STUB_BYTES || entry_offset > image_size - STUB_BYTES) return finish(regs, REFUSED);
    const uint8_t* stub = image + entry_offset;
    if (stub[0] != INT_OPCODE || stub[1] != TRAP_VECTOR || stub[2] != SIGNATURE_0 || stub[3] != SIGNATURE_1 ||
        stub[7] != RETF_OPCODE)
        return finish(regs, REFUSED);
    uint8_t service = stub[4];
    size_t params_offset = size_t(stub[5] | (stub[6] << 8));
    if (image_size < PARAM_BYTES || params_offset > image_size - PARAM_BYTES || params_offset % 2 != 0)
        return finish(regs, REFUSED);
    uint8_t* block = image + params_offset;
    if (reinterpret_cast<uintptr_t>(block) % std::atomic_ref<uint16_t>::required_alignment != 0)
        return finish(regs, REFUSED);
    auto* params = reinterpret_cast<uint16_t*>(block);

    switch (service) {
        case HOST_PREPARE: return finish(regs, player_engine::prepare(params));
        case HOST_LOAD_MODULE:
            return finish(regs, player_engine::load_module(params, static_cast<const char*>(regs.buffer)));
        case HOST_START: return finish(regs, player_engine::start(params));
        case HOST_STOP: return finish(regs, player_engine::stop());
        case HOST_SHUTDOWN: return finish(regs, player_engine::shutdown());
        default: return finish(regs, REFUSED);
    }
}
