// QVEL_RECORD=FILE (.mkv, .mp4 or .webm), QVEL_RECORD_SIZE=WxH, QVEL_RECORD_RATE=refresh|N,
// QVEL_RECORD_QUALITY=good|small|lossless, QVEL_RECORD_OVERWRITE=1. Everything that can be
// known before the run is checked here, so that a refused recording writes nothing.
#include "platform/host/record_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/host_settings.h"
#include "platform/host/recorder.h"
#include "platform/host/recorder_backend.h"

namespace recorder {
namespace {

using host_settings::env;

// Keeps its defaults, with an empty path, until read_settings has passed every check, so after a
// refusal settings() still says that nothing is recorded.
Settings the_settings;

bool ends_with(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    // A path that is nothing but the ending is refused: ".mkv" has 4 characters and n is 4. The
    // test also keeps s.size() - n below from wrapping round.
    if (s.size() <= n) return false;
    // Only the path's side is lowered, so tail must be given in lower case. The cast keeps bytes
    // above 127 from reaching tolower as negative numbers, which it does not allow.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(uint8_t(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

// The result is false every time, so that a check can print its line and fail in one return
// statement.
bool refuse(const char* program, const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", program, line.c_str());
    return false;
}

bool read_container(Settings& s, const char* program) {
    if (ends_with(s.path, ".mkv")) s.container = Container::mkv;
    else if (ends_with(s.path, ".mp4")) s.container = Container::mp4;
    else if (ends_with(s.path, ".webm")) s.container = Container::webm;
    else return refuse(program, "QVEL_RECORD is a file ending in .mkv, .mp4 or .webm, not \"" + s.path + "\"");
    return true;
}

// A whole number from text, all of it.
bool whole(const std::string& text, long& n) {
    // strtol would skip leading blanks and take a sign; asking for a digit first refuses " 60",
    // "+60" and "-60".
    if (text.empty() || !std::isdigit(uint8_t(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    n = std::strtol(text.c_str(), &end, 10);
    // With "60fps" strtol stops at the f, so *end is not 0; a number too large for a long sets
    // errno, which is why it is cleared before the call.
    return *end == 0 && errno == 0;
}

bool read_size(Settings& s, const char* program) {
    std::string text = env("QVEL_RECORD_SIZE");
    if (text.empty()) return true;
    size_t x = text.find('x');
    long w = 0, h = 0;
    // The text is split at its first x: "1280x960" gives 1280 and 960, while "1280x960x2" leaves
    // "960x2", which whole() refuses. The npos test must come first, as the substr calls rely on
    // x. The limits are checked while the numbers are still long, so the casts to int below lose
    // nothing.
    bool ok = x != std::string::npos && whole(text.substr(0, x), w) && whole(text.substr(x + 1), h) &&
              w >= MIN_WIDTH && h >= MIN_HEIGHT && w <= MAX_WIDTH && h <= MAX_HEIGHT && w % 2 == 0 && h % 2 == 0;
    if (!ok)
        return refuse(program, "QVEL_RECORD_SIZE is WIDTHxHEIGHT in even numbers from 160x120 to 7680x4320, not \"" +
                                   text + "\"");
    s.width = int(w);
    s.height = int(h);
    return true;
}

bool read_rate(Settings& s, const char* program) {
    std::string text = env("QVEL_RECORD_RATE");
    long n = 0;
    // The rate stays 0 here, which begin() in recorder.cpp replaces with the refresh rate of the
    // mode. A typed 0 does not mean the same: it is refused below.
    if (text.empty() || text == "refresh") return true;
    if (!whole(text, n) || n < 1 || n > MAX_RATE)
        return refuse(program, "QVEL_RECORD_RATE is refresh or frames a second from 1 to 240, not \"" + text + "\"");
    s.rate = int(n);
    return true;
}

bool read_quality(Settings& s, const char* program) {
    std::string text = env("QVEL_RECORD_QUALITY");
    if (text.empty() || text == "good") s.quality = Quality::good;
    else if (text == "small") s.quality = Quality::small;
    else if (text == "lossless") s.quality = Quality::lossless;
    else return refuse(program, "QVEL_RECORD_QUALITY is good, small or lossless, not \"" + text + "\"");
    // Needs the container, so read_container must have run before. Without this test codecs()
    // would quietly pass over lossless for .mp4 and .webm and return their usual encoders.
    if (s.quality == Quality::lossless && s.container != Container::mkv)
        return refuse(program, "QVEL_RECORD_QUALITY=lossless records into a .mkv file (FFV1 and FLAC); .mp4 and "
                               ".webm take good or small");
    return true;
}

bool read_overwrite(Settings& s, const char* program) {
    std::string text = env("QVEL_RECORD_OVERWRITE");
    if (!text.empty() && text != "0" && text != "1")
        return refuse(program, "QVEL_RECORD_OVERWRITE is 0 or 1, not \"" + text + "\"");
    s.overwrite = text == "1";
    return true;
}

// The file can be made: it does not exist (or may be replaced) and its folder takes files.
bool check_path(const Settings& s, const char* program) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder is refused as a folder too.
    if (stat(s.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return refuse(program, "QVEL_RECORD names the folder " + s.path + "; a file ending in .mkv, .mp4 or .webm is needed");
    // lstat looks at the link itself, so even a link that points nowhere counts as existing and is
    // not replaced unasked.
    if (lstat(s.path.c_str(), &st) == 0 && !s.overwrite)
        return refuse(program, "the recording " + s.path + " exists; QVEL_RECORD_OVERWRITE=1 replaces it");
    size_t slash = s.path.rfind('/');
    // "a.mkv" gives ".", "/a.mkv" gives "/" and "out/a.mkv" gives "out". The slash == 0 case is
    // needed because substr(0, 0) would leave an empty name.
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : s.path.substr(0, slash);
    // A file to be replaced must be writable itself; a new one needs a folder that can be written
    // and entered. ENOTDIR is set by hand because the stat before it succeeded, and the message
    // below prints errno.
    bool writable = lstat(s.path.c_str(), &st) == 0 ? access(s.path.c_str(), W_OK) == 0
                    : stat(folder.c_str(), &st) != 0       ? false
                    : !S_ISDIR(st.st_mode)                 ? (errno = ENOTDIR, false)
                                                           : access(folder.c_str(), W_OK | X_OK) == 0;
    if (!writable)
        return refuse(program, "the recording " + s.path + " cannot be written (" + std::strerror(errno) +
                                   "); QVEL_RECORD needs a file in a folder you can write");
    return true;
}

const char* container_name(Container c) { return c == Container::mkv ? ".mkv" : c == Container::mp4 ? ".mp4" : ".webm"; }

}  // namespace

bool read_settings(const char* program) {
    Settings s;
    s.path = env("QVEL_RECORD");
    // Cleared before the first check, so that neither an early return nor a refusal leaves the
    // settings of an earlier call in place.
    the_settings = Settings{};
    if (s.path.empty()) return true;
    if (!read_container(s, program) || !read_size(s, program) || !read_rate(s, program) ||
        !read_quality(s, program) || !read_overwrite(s, program))
        return false;
    // The names depend on both settings: .mkv asks for ffv1 and flac when lossless, otherwise for
    // libx264 and flac.
    Codecs c = codecs(s.container, s.quality);
    std::string error;
    // Reached only when a path was given and the variables were accepted, so a run without a
    // recording never opens the library. The backend is kept, and begin() later gets the same one.
    Backend* backend = load_backend(error);
    if (!backend)
        return refuse(program, "the recorder could not be loaded (" + error + "); QVEL_RECORD needs " +
                                   BACKEND_LIBRARY + " beside the program");
    if (auto missing = backend->missing_encoder({c.video, c.audio}))
        return refuse(program, std::string("this system's FFmpeg libraries have no ") + *missing + " encoder, which " +
                                   container_name(s.container) + " files are recorded with; another of .mkv, .mp4 "
                                   "and .webm may be recorded");
    if (!check_path(s, program)) return false;
    the_settings = s;
    return true;
}

const Settings& settings() { return the_settings; }

}  // namespace recorder
