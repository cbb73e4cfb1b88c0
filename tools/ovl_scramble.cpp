// ovl_scramble OUTFILE: writes the player overlay Q-VEL.OVL.
//
// The image holds no machine code: each entry is a host-call stub that the platform's
// far call recognises and runs (src/platform/player/host_call.h); entry 0, never called, is a
// lone far return that the platform refuses like any other non-stub. Layout:
//   0000h  parameter block, 10 words (volume divisor 64, the rest 0)
//   0014h  entry 0: CB, three bytes of padding
//   0018h  entries 1..5: the stubs of prepare, load module, start, stop, shutdown
//   0040h  end
// The file is the seven plain header words, then the image scrambled as the loader's
// unscrambling expects (src/playback/overlay_format.h).
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "../src/platform/player/host_call.h"
#include "../src/playback/overlay_format.h"

namespace {

constexpr uint16_t PARAMS_OFFSET = 0x0000;
constexpr uint16_t ENTRY0_OFFSET = PARAMS_OFFSET + host_call::PARAM_BYTES;
constexpr uint16_t FIRST_STUB_OFFSET = ENTRY0_OFFSET + 4;
constexpr int SERVICES = 5;
constexpr size_t IMAGE_BYTES = FIRST_STUB_OFFSET + SERVICES * host_call::STUB_BYTES;
static_assert(PARAMS_OFFSET % 2 == 0 && IMAGE_BYTES % 2 == 0);

void put_word(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = uint8_t(value & 0xFF);
    out[at + 1] = uint8_t(value >> 8);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ovl_scramble OUTFILE\n");
        return 2;
    }

    std::vector<uint8_t> image(IMAGE_BYTES, 0);
    put_word(image, PARAMS_OFFSET + 2 * host_call::PARAM_VOLUME_DIVISOR, 64);
    image[ENTRY0_OFFSET] = host_call::RETF_OPCODE;

    std::array<uint16_t, overlay_format::HEADER_WORDS> header{};
    header[0] = ENTRY0_OFFSET;
    for (int service = 1; service <= SERVICES; ++service) {
        uint16_t at = uint16_t(FIRST_STUB_OFFSET + (service - 1) * host_call::STUB_BYTES);
        auto stub = host_call::stub(uint8_t(service), PARAMS_OFFSET);
        for (int i = 0; i < host_call::STUB_BYTES; ++i) image[at + i] = stub[i];
        header[service] = at;
    }
    header[overlay_format::PARAMS_ENTRY] = PARAMS_OFFSET;

    std::vector<uint8_t> file(overlay_format::HEADER_BYTES, 0);
    for (int k = 0; k < overlay_format::HEADER_WORDS; ++k) put_word(file, 2 * k, header[k]);
    size_t words = image.size() / 2;
    for (size_t i = 0; i < words; ++i) {
        uint16_t plain = uint16_t(image[2 * i] | (image[2 * i + 1] << 8));
        uint16_t stored = overlay_format::scramble_word(plain, uint16_t(words - i));
        file.push_back(uint8_t(stored & 0xFF));
        file.push_back(uint8_t(stored >> 8));
    }
    if (image.size() % 2) file.push_back(image.back());

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
