// BMP pictures of 1, 4 and 8 bits per pixel, scaled and centred on the graphics frame.
#pragma once
#include <cstdint>

// Shows the picture named by play_settings.picture_name; 0 when drawn, 1 when it could
// not be opened or is of a kind not handled (then nothing is drawn).
int16_t show_picture();
