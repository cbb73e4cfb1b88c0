/*
 * Fills pc::Settings from the environment, each variable through its own small reader. read_all
 * walks the SETTINGS table with read_rows, which hands each reader the raw value, or null when the
 * variable is not set. The first reader to return false stops the walk, so rows after it and the
 * recorder's settings are not read. Numeric readers go through whole_number with their default
 * already in place, and a script may come from a file by way of read_script_file.
 */
#include "platform/host/host_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/host/audio_out.h"
#include "platform/host/record_settings.h"

namespace host_settings {

// Not set and set but empty look the same here. The pointer leads into the environment itself, so
// it is good only until that variable is changed.
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// An empty value counts as not set and leaves `out` alone, so callers put their default there
// first. A refused value leaves it alone too.
bool whole_number(const char* name, const char* value, unsigned long long low, unsigned long long high,
                  unsigned long long& out, const char* program) {
    std::string text = value ? value : "";
    if (text.empty()) return true;
    char* end = nullptr;
    // strtoull sets errno only on failure, so an ERANGE left from an earlier call would refuse a
    // good number.
    errno = 0;
    unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    // strtoull itself takes leading blanks and a sign, and would wrap "-1" to a huge number; hence
    // the digit test on the first character. The test of *end refuses "12x", and ERANGE catches
    // what overflows even when `high` is the type's maximum.
    if (!std::isdigit(uint8_t(text[0])) || *end != 0 || errno == ERANGE || n < low || n > high) {
        std::fprintf(stderr, "%s: %s is a whole number from %llu to %llu, not \"%s\"\n", program, name, low, high,
                     text.c_str());
        return false;
    }
    out = n;
    return true;
}

namespace {

// 320 x 32 pixels is wider than any screen; far more would overflow the window's size.
constexpr int MAX_SCALE = 32;

// No script a person writes comes near this; /dev/zero or a stray disk image would be
// read without end.
constexpr size_t MAX_SCRIPT_BYTES = 1 << 20;

// Replaces `text` with the whole file. A file that cannot be opened leaves `text` as it was, but a
// later failure may leave part of the file in it, so use it only on true.
bool read_script_file(const std::string& file, std::string& text, const char* program) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    // Opening a directory for reading succeeds, so it is refused here by its type. `st` is looked
    // at only after fstat has filled it.
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        if (fd >= 0) close(fd);
        std::fprintf(stderr, "%s: cannot read the input script %s\n", program, file.c_str());
        return false;
    }
    text.clear();
    char buffer[65536];
    bool failed = false;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal may interrupt a read before any byte has come; that is no failure, and the read
        // is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        // The check comes after each append, so `text` never passes 1048576 + 65536 bytes, however
        // long the source. Exactly 1048576 bytes are still accepted.
        if (text.size() > MAX_SCRIPT_BYTES) break;
    }
    close(fd);
    if (failed) {
        std::fprintf(stderr, "%s: cannot read the input script %s\n", program, file.c_str());
        return false;
    }
    if (text.size() > MAX_SCRIPT_BYTES) {
        std::fprintf(stderr, "%s: the input script %s is longer than 1 MiB; not read\n", program, file.c_str());
        return false;
    }
    return true;
}

std::string text_of(const char* value) { return value ? value : ""; }

// The words must match exactly, case included: "Window" is refused.
bool read_video(const char* value, pc::Settings& s, const char* program) {
    std::string video = text_of(value);
    if (video.empty()) video = "window";
    if (video != "window" && video != "none") {
        std::fprintf(stderr, "%s: QVEL_VIDEO is window or none, not \"%s\"\n", program, video.c_str());
        return false;
    }
    s.video = video == "window" ? pc::VideoOut::window : pc::VideoOut::none;
    return true;
}

bool read_audio(const char* value, pc::Settings& s, const char* program) {
    std::string audio = text_of(value);
    // rfind from position 0 can match only at the start. A bare "wav:" has size 4, names no file
    // and falls through to the refusal; "wav:a.wav" gives the path "a.wav".
    if (audio.rfind("wav:", 0) == 0 && audio.size() > 4) {
        s.audio = pc::AudioOut::wav;
        s.wav_path = audio.substr(4);
    } else if (audio == "device") {
        s.audio = pc::AudioOut::device;
    } else if (audio == "none") {
        s.audio = pc::AudioOut::none;
    } else if (audio.empty()) {
        s.audio = pc::AudioOut::device;  // settled by host_main once the window is open or not
    } else {
        std::fprintf(stderr, "%s: QVEL_AUDIO is device, none or wav:FILE, not \"%s\"\n", program, audio.c_str());
        return false;
    }
    return true;
}

bool read_script(const char* value, pc::Settings& s, const char* program) {
    std::string script_text = text_of(value);
    // "@FILE" names a file, and other text is the script itself. substr makes a separate copy of
    // the name, which must outlive the text.clear() inside read_script_file. An "@" at the start
    // of the file's own text is not followed again.
    if (!script_text.empty() && script_text[0] == '@' && !read_script_file(script_text.substr(1), script_text, program))
        return false;
    s.script = script_text;
    return true;
}

bool read_drives(const char* value, pc::Settings& s, const char*) {
    s.drives = text_of(value);
    return true;
}

bool read_mouse(const char* value, pc::Settings& s, const char*) {
    // Only the exact word "none" turns the mouse off; other values leave it on without a message.
    // QVEL_SPEED treats "max" the same way.
    s.mouse = text_of(value) != "none";
    return true;
}

bool read_speed(const char* value, pc::Settings& s, const char*) {
    s.paced = text_of(value) != "max";
    return true;
}

bool read_stats(const char* value, pc::Settings& s, const char*) {
    s.stats = text_of(value) == "1";
    return true;
}

// Like QVEL_AT_END below: a wrong value only keeps the libraries as quiet as by default.
bool read_debug(const char* value, pc::Settings& s, const char* program) {
    std::string debug = text_of(value);
    s.debug = debug == "1";
    if (!debug.empty() && debug != "0" && debug != "1")
        std::fprintf(stderr, "%s: QVEL_DEBUG is 0 or 1, not \"%s\"; the libraries' own messages stay hidden\n", program,
                     debug.c_str());
    return true;
}

bool read_seed(const char* value, pc::Settings& s, const char* program) {
    unsigned long long n = 0;
    if (!whole_number("QVEL_SEED", value, 0, UINT32_MAX, n, program)) return false;
    // Kept apart from the number, so that QVEL_SEED=0 is a chosen seed and not the same as none.
    s.seeded = value && *value;
    s.seed = uint32_t(n);
    return true;
}

bool read_scale(const char* value, pc::Settings& s, const char* program) {
    // The scale when the variable is not set or empty.
    unsigned long long n = 2;
    if (!whole_number("QVEL_SCALE", value, 1, MAX_SCALE, n, program)) return false;
    s.scale = int(n);
    return true;
}

// Unlike the settings above, a wrong value here ends nothing: it changes only what
// happens at a song's end, and the DOS program's own way is there to fall back on.
bool read_at_end(const char* value, pc::Settings& s, const char* program) {
    std::string at_end = text_of(value);
    s.at_end = at_end == "next" ? pc::AtEnd::next : pc::AtEnd::loop;
    // True for whatever value is not empty, a refused one included, which then counts as a set
    // "loop".
    s.at_end_set = !at_end.empty();
    if (!at_end.empty() && at_end != "loop" && at_end != "next")
        std::fprintf(stderr, "%s: QVEL_AT_END is loop or next, not \"%s\"; playing on as with loop\n", program,
                     at_end.c_str());
    return true;
}

// Likewise: a wrong volume plays at full volume, as the card would.
bool read_volume(const char* volume, pc::Settings& s, const char* program) {
    // Not set leaves s.volume as the caller had it. An empty value is not taken as not set here:
    // its first character is no digit, so it gets the message, and like other refused values it
    // does not touch s.volume.
    if (!volume) return true;
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(volume, &end, 10);
    if (std::isdigit(uint8_t(volume[0])) && *end == 0 && errno == 0 && n >= 0 && n <= audio_out::VOLUME_MAX)
        s.volume = int(n);
    else
        std::fprintf(stderr, "%s: QVEL_VOLUME is a whole number from 0 to %d, not \"%s\"; playing at %d\n", program,
                     audio_out::VOLUME_MAX, volume, audio_out::VOLUME_MAX);
    return true;
}

// Likewise: the names played are the choice, and every format is the default.
bool read_formats(const char* formats, pc::Settings& s, const char* program) {
    // Comparing as std::string compares the characters; == on the bare pointers would compare
    // addresses.
    s.formats = formats && std::string(formats) == "dos" ? pc::Formats::dos : pc::Formats::all;
    if (formats && std::string(formats) != "all" && std::string(formats) != "dos")
        std::fprintf(stderr, "%s: QVEL_FORMATS is all or dos, not \"%s\"; playing every format as with all\n", program,
                     formats);
    return true;
}

// In this order: the messages of several wrong settings come in it.
constexpr Row SETTINGS[] = {
    {"QVEL_VIDEO", read_video},   {"QVEL_AUDIO", read_audio},   {"QVEL_SCRIPT", read_script},
    {"QVEL_DRIVES", read_drives}, {"QVEL_MOUSE", read_mouse},   {"QVEL_SPEED", read_speed},
    {"QVEL_STATS", read_stats},   {"QVEL_DEBUG", read_debug},   {"QVEL_SEED", read_seed},
    {"QVEL_SCALE", read_scale},   {"QVEL_AT_END", read_at_end}, {"QVEL_VOLUME", read_volume},
    {"QVEL_FORMATS", read_formats},
};

}  // namespace

// Settings read before a refusal stay in `s`. The value comes from getenv and not env(), because
// some readers, such as read_volume, tell null from "".
bool read_rows(std::span<const Row> rows, pc::Settings& s, const char* program) {
    for (const Row& row : rows)
        if (!row.read(std::getenv(row.name), s, program)) return false;
    return true;
}

// The recorder's settings come last and keep their own table (record_settings.h).
bool read_all(pc::Settings& s, const char* program) {
    return read_rows(SETTINGS, s, program) && recorder::read_settings(program);
}

}  // namespace host_settings
