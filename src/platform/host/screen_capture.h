// Pictures of the emulated screen: PNG at the screen's own resolution (text as 8-pixel
// wide cells, 640x400 for 80 columns), and the raw frame file:
//   "QVELFRM1", then little-endian 16-bit words: video mode, kind (0 graphics, 1 text),
//   width, height (pixels, or character cells); the 768-byte DAC; then width x height
//   pixel indices row by row, or for text the (character, attribute) pairs row by row.
#pragma once
#include <string>

namespace screen_capture {

bool save_png(const std::string& path);
bool save_frame(const std::string& path);
// A PNG under the first free name QVEL0001.PNG..QVEL9999.PNG in the current folder, or,
// when that folder takes no file, in $XDG_PICTURES_DIR or else $HOME; made so that no
// other file is overwritten or followed: a name already taken (by a file, a link, even
// one leading nowhere, or another instance at the same moment) is passed by. The file's
// path, or empty with `error` naming each folder tried and why.
std::string save_numbered_png(std::string& error);

}  // namespace screen_capture
