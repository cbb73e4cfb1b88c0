// The recorder's settings (QVEL_RECORD and its companions), read once by host_main.
#pragma once
#include <string>

namespace recorder {

enum class Container { mkv, mp4, webm };
enum class Quality { good, small, lossless };

struct Settings {
    std::string path;   // empty: nothing is recorded
    Container container = Container::mkv;
    int width = 1280, height = 960;   // QVEL_RECORD_SIZE
    int rate = 0;                     // QVEL_RECORD_RATE; 0: the refresh of the first mode
    Quality quality = Quality::good;  // QVEL_RECORD_QUALITY
    bool overwrite = false;           // QVEL_RECORD_OVERWRITE=1
};

inline constexpr int MAX_WIDTH = 7680, MAX_HEIGHT = 4320, MIN_WIDTH = 160, MIN_HEIGHT = 120, MAX_RATE = 240;

// The encoders of a container and quality, by FFmpeg's names.
struct Codecs {
    const char* video;
    const char* audio;
};
inline Codecs codecs(Container container, Quality quality) {
    switch (container) {
        case Container::mp4: return {"libx264", "aac"};
        case Container::webm: return {"libvpx-vp9", "libopus"};
        case Container::mkv: break;
    }
    return {quality == Quality::lossless ? "ffv1" : "libx264", "flac"};
}

// Reads and checks the settings; false after one line on standard error naming the
// problem and what is allowed (the run then ends with status 2, nothing written).
bool read_settings(const char* program);
const Settings& settings();

}  // namespace recorder
