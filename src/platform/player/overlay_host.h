// Far calls into the loaded player overlay. The platform runs only host-call stubs
// (docs/overlay.md): a call to anything else is refused with AX = FFFFh and carry set.
// It never executes bytes from a file as machine code.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/machine/regs.h"

// `image` is the loaded image (its first byte is offset 0), `image_size` how many bytes of
// it are the program's; `entry_offset` is the offset the overlay's header gave. Returns AX.
uint16_t far_call(uint8_t* image, size_t image_size, uint16_t entry_offset, Regs& regs);
// The image is about to be freed: a service that still holds its parameter block lets
// go of it first (the music stops), whatever entries the overlay did or did not call.
void release_image(uint8_t* image, size_t image_size);
