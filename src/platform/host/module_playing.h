// The module that plays, as the services announced it (events.cpp): the window's title
// and the desktop bus each keep one.
#pragma once
#include <cstdint>
#include <string>

struct ModulePlaying {
    bool playing = false;
    std::string file;    // its host path, or the name the program gave
    std::string title;   // the engine's title of it
    uint32_t length_ms = 0, played_ms = 0;
};
