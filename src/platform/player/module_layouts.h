// Whether a module of the trackers after ProTracker holds what its header promises.
//
// libopenmpt plays such a file cut off anywhere after its first bytes, with silence for
// what is missing; a DOS loader read the parts it was promised and failed. These checks
// follow each format's own offsets and sizes (all little-endian):
//   XM  (version 0104h)  the header (60 + its size), every pattern (its header size +
//       packed data size), every instrument (its header size; for each of its samples a
//       sample header of the size at 29) and the samples' data (lengths at 0 of each header)
//   S3M  the header (96 + orders + 2 x instruments + 2 x patterns), every instrument's 80
//       bytes at its parapointer x 16 and its data at its memory segment x 16 (length,
//       doubled for 16-bit and for stereo), every pattern the orders play (2 + its length)
//   IT   the header (192 + orders + 4 x (instruments + samples + patterns)), every
//       instrument's 554 bytes and sample's 80 bytes at their offsets, every uncompressed
//       sample's data, every pattern the orders play (8 + its packed length)
// Pure functions on the file's bytes; the engine asks only for a file it loaded as that type.
#pragma once
#include <cstdint>
#include <span>

namespace module_layouts {

bool xm_truncated(std::span<const uint8_t> file);
bool s3m_truncated(std::span<const uint8_t> file);
bool it_truncated(std::span<const uint8_t> file);

}  // namespace module_layouts
