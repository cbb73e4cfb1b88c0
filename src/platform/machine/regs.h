// The register set that the program hands to an interrupt service or a far call, as a
// DOS compiler's REGS/SREGS pair did. A service that takes a buffer (ES:DX, ES:BP, DS:DX)
// gets it in `buffer`; the platform never takes an address from the number registers.
#pragma once
#include <cstdint>

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    void* buffer = nullptr;
    bool carry = false;

    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t al() const { return uint8_t(ax); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
};
