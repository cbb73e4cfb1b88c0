// The desktop's player controls (desktop_bus.h), through sd-bus.
//   /org/mpris/MediaPlayer2  org.mpris.MediaPlayer2          Identity, DesktopEntry, Quit
//                            org.mpris.MediaPlayer2.Player   PlaybackStatus, Metadata,
//                                                            Position; Play, Pause, Next...
// Polled, never waited on: the name is asked for asynchronously and every call the bus
// makes is answered from poll(), so a bus that stalls cannot stall the window or the sound.
#include "platform/host/desktop_bus.h"

#include <poll.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/hardware/kbc.h"
#include "platform/host/audio_out.h"
#include "platform/host/host_files.h"
#include "platform/host/module_playing.h"
#include "platform/machine/machine.h"

namespace desktop_bus {
namespace {

constexpr const char* OBJECT = "/org/mpris/MediaPlayer2";
constexpr const char* ROOT = "org.mpris.MediaPlayer2";
constexpr const char* PLAYER = "org.mpris.MediaPlayer2.Player";
constexpr const char* NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// Long enough for what a Quit's answer leaves to send; a bus that reads nothing meanwhile
// is not waited for longer.
constexpr int CLOSE_WAIT_MS = 200;

struct State {
    sd_bus* bus = nullptr;
    bool first_name = true;   // the name asked for is the one without the instance
    ModulePlaying module;
    uint64_t track = 0;   // counts the modules started: each its own mpris:trackid
    // What the desktop was last told.
    std::string status_said = "Stopped";
    uint64_t track_said = 0;
};

State& state() {
    static State s;
    return s;
}

bool paused() { return kbc::paused(); }

const char* playback_status() {
    const State& s = state();
    if (!s.module.playing) return "Stopped";
    return paused() ? "Paused" : "Playing";
}

std::string track_path() { return "/q_vel/track/" + std::to_string(state().track); }

void let_go() {
    State& s = state();
    if (s.bus) sd_bus_close_unref(s.bus);
    s.bus = nullptr;
}

// ---- org.mpris.MediaPlayer2 ----

int get_string(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*, sd_bus_error*) {
    std::string value;
    if (std::strcmp(property, "Identity") == 0) value = pc::settings().program.empty() ? "q-vel" : pc::settings().program;
    else if (std::strcmp(property, "DesktopEntry") == 0) value = "q-vel";
    else if (std::strcmp(property, "PlaybackStatus") == 0) value = playback_status();
    return sd_bus_message_append(reply, "s", value.c_str());
}

int get_true(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
}

int get_false(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
}

// Play, Pause and Next mean something only while a module plays.
int get_while_playing(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", int(state().module.playing));
}

int get_schemes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "as", 1, "file");
}

// The desktop entry's.
int get_mime_types(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "as", 6, "audio/x-mod", "audio/x-xm", "audio/x-s3m", "audio/x-it",
                                 "audio/x-stm", "audio/x-mo3");
}

int quit(sd_bus_message* m, void*, sd_bus_error*) {
    pc::request_end();
    return sd_bus_reply_method_return(m, "");
}

int raise(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// ---- org.mpris.MediaPlayer2.Player ----

int get_metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    const State& s = state();
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r < 0) return r;
    std::string track = s.module.playing ? track_path() : NO_TRACK;
    r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", track.c_str());
    if (r >= 0 && s.module.playing) {
        const std::string& title = s.module.title.empty() ? s.module.file : s.module.title;
        r = sd_bus_message_append(reply, "{sv}", "xesam:title", "s", title.c_str());
        if (r >= 0 && s.module.length_ms > 0)
            r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x", int64_t(s.module.length_ms) * 1000);
        if (std::string url = file_url(s.module.file); r >= 0 && !url.empty())
            r = sd_bus_message_append(reply, "{sv}", "xesam:url", "s", url.c_str());
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int get_position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "x", state().module.playing ? int64_t(state().module.played_ms) * 1000 : int64_t(0));
}

int get_one(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", 1.0);
}

int get_volume(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    double volume = audio_out::muted() ? 0.0 : double(audio_out::volume()) / audio_out::VOLUME_MAX;
    return sd_bus_message_append(reply, "d", volume);
}

int play(sd_bus_message* m, void*, sd_bus_error*) {
    if (paused()) kbc::end_pause();
    return sd_bus_reply_method_return(m, "");
}

int pause(sd_bus_message* m, void*, sd_bus_error*) {
    if (state().module.playing && !paused()) kbc::press_pause();
    return sd_bus_reply_method_return(m, "");
}

int play_pause(sd_bus_message* m, void*, sd_bus_error*) {
    if (paused()) kbc::end_pause();
    else if (state().module.playing) kbc::press_pause();
    return sd_bus_reply_method_return(m, "");
}

// A key the playback acts on, as the user would press it; a hold ends first, or the key
// would only end the hold.
void key_to_playback(uint8_t scan) {
    if (!state().module.playing) return;
    if (paused()) kbc::end_pause();
    kbc::press(scan);
    kbc::release(scan);
}

// Left Shift is no effect key: the playback ends as at a song's end with QVEL_AT_END=next,
// and a list goes on to its next module.
int next(sd_bus_message* m, void*, sd_bus_error*) {
    key_to_playback(kbc::SCAN_LSHIFT);
    return sd_bus_reply_method_return(m, "");
}

// Esc: the playback ends, and a list with it.
int stop(sd_bus_message* m, void*, sd_bus_error*) {
    key_to_playback(kbc::SCAN_ESC);
    return sd_bus_reply_method_return(m, "");
}

// No earlier module and no seeking: the player says so (CanGoPrevious, CanSeek), and the
// calls change nothing, as the interface has it.
int nothing(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// A file:// URI plays as a file dropped on the window does.
int open_uri(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* uri = nullptr;
    int r = sd_bus_message_read(m, "s", &uri);
    if (r < 0) return r;
    std::string path = path_of_url(uri);
    if (path.empty()) return sd_bus_error_set_const(error, SD_BUS_ERROR_INVALID_ARGS, "only file:// URIs play");
    if (host_files::offer({path}, host_files::From::drop) == 0)
        return sd_bus_error_set_const(error, SD_BUS_ERROR_INVALID_ARGS, "no module that plays");
    return sd_bus_reply_method_return(m, "");
}

constexpr uint64_t CONST = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr uint64_t CHANGES = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
constexpr uint64_t UNPRIV = SD_BUS_VTABLE_UNPRIVILEGED;

const sd_bus_vtable ROOT_TABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", raise, UNPRIV),
    SD_BUS_METHOD("Quit", "", "", quit, UNPRIV),
    SD_BUS_PROPERTY("CanQuit", "b", get_true, 0, CONST),
    SD_BUS_PROPERTY("CanRaise", "b", get_false, 0, CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", get_false, 0, CONST),
    SD_BUS_PROPERTY("Identity", "s", get_string, 0, CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", get_string, 0, CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", get_schemes, 0, CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", get_mime_types, 0, CONST),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable PLAYER_TABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", next, UNPRIV),
    SD_BUS_METHOD("Previous", "", "", nothing, UNPRIV),
    SD_BUS_METHOD("Pause", "", "", pause, UNPRIV),
    SD_BUS_METHOD("PlayPause", "", "", play_pause, UNPRIV),
    SD_BUS_METHOD("Stop", "", "", stop, UNPRIV),
    SD_BUS_METHOD("Play", "", "", play, UNPRIV),
    SD_BUS_METHOD("Seek", "x", "", nothing, UNPRIV),
    SD_BUS_METHOD("SetPosition", "ox", "", nothing, UNPRIV),
    SD_BUS_METHOD("OpenUri", "s", "", open_uri, UNPRIV),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", get_string, 0, CHANGES),
    SD_BUS_PROPERTY("Rate", "d", get_one, 0, CONST),
    SD_BUS_PROPERTY("MinimumRate", "d", get_one, 0, CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", get_one, 0, CONST),
    SD_BUS_PROPERTY("Metadata", "a{sv}", get_metadata, 0, CHANGES),
    SD_BUS_PROPERTY("Volume", "d", get_volume, 0, 0),
    SD_BUS_PROPERTY("Position", "x", get_position, 0, 0),
    SD_BUS_PROPERTY("CanGoNext", "b", get_while_playing, 0, CHANGES),
    SD_BUS_PROPERTY("CanGoPrevious", "b", get_false, 0, CONST),
    SD_BUS_PROPERTY("CanPlay", "b", get_while_playing, 0, CHANGES),
    SD_BUS_PROPERTY("CanPause", "b", get_while_playing, 0, CHANGES),
    SD_BUS_PROPERTY("CanSeek", "b", get_false, 0, CONST),
    SD_BUS_PROPERTY("CanControl", "b", get_true, 0, CONST),
    SD_BUS_VTABLE_END,
};

// The bus's answer to the name asked for: taken by another run, the instance name is
// asked for once; refused or no answer, the run goes on unnamed and keeps its connection
// (a name is all the desktop looks for, so nothing calls).
int name_answered(sd_bus_message* m, void*, sd_bus_error*);

void ask_name() {
    State& s = state();
    std::string name = name_for(s.first_name, long(getpid()));
    if (sd_bus_request_name_async(s.bus, nullptr, name.c_str(), 0, name_answered, nullptr) < 0) let_go();
}

int name_answered(sd_bus_message* m, void*, sd_bus_error*) {
    constexpr uint32_t EXISTS = 3;   // DBUS_REQUEST_NAME_REPLY_EXISTS
    uint32_t answer = 0;
    if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "u", &answer) < 0) return 0;
    if (answer == EXISTS && state().first_name) {
        state().first_name = false;
        ask_name();
    }
    return 0;
}

// The desktop learns of a new status or module when it happens, not by asking.
void say_changes() {
    State& s = state();
    const char* status = playback_status();
    bool status_changed = s.status_said != status, track_changed = s.track_said != s.track;
    if (!status_changed && !track_changed) return;
    s.status_said = status;
    s.track_said = s.track;
    int r = track_changed ? sd_bus_emit_properties_changed(s.bus, OBJECT, PLAYER, "PlaybackStatus", "Metadata",
                                                           "CanPlay", "CanPause", "CanGoNext", nullptr)
                          : sd_bus_emit_properties_changed(s.bus, OBJECT, PLAYER, "PlaybackStatus", "CanPlay",
                                                           "CanPause", "CanGoNext", nullptr);
    if (r < 0) let_go();
}

bool session_bus_there() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st;
    return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool unreserved(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string name_for(bool first, long pid) {
    std::string name = "org.mpris.MediaPlayer2.q_vel";
    return first ? name : name + ".instance" + std::to_string(pid);
}

std::string file_url(const std::string& path) {
    if (path.empty()) return "";
    std::string absolute = path;
    if (path[0] != '/') {
        // A DOS name the program gave (no host file) has no place on the host.
        if (path.find('\\') != std::string::npos || path.find(':') != std::string::npos) return "";
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return "";
        absolute = std::string(cwd) + "/" + path;
    }
    std::string url = "file://";
    for (char ch : absolute) {
        auto c = uint8_t(ch);
        if (unreserved(c)) {
            url += ch;
        } else {
            static const char HEX[] = "0123456789ABCDEF";
            url += '%';
            url += HEX[c >> 4];
            url += HEX[c & 15];
        }
    }
    return url;
}

std::string path_of_url(const std::string& url) {
    std::string rest;
    if (url.rfind("file:///", 0) == 0) rest = url.substr(7);
    else if (url.rfind("file://localhost/", 0) == 0) rest = url.substr(16);
    else return "";
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        if (i + 2 >= rest.size()) return "";
        int high = hex_digit(rest[i + 1]), low = hex_digit(rest[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return "";
        path += char(high * 16 + low);
        i += 2;
    }
    return path;
}

void open() {
    State& s = state();
    if (s.bus || !session_bus_there()) return;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return;
    s.bus = bus;
    if (sd_bus_add_object_vtable(bus, nullptr, OBJECT, ROOT, ROOT_TABLE, nullptr) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, OBJECT, PLAYER, PLAYER_TABLE, nullptr) < 0) {
        let_go();
        return;
    }
    s.first_name = true;
    ask_name();
}

void poll() {
    State& s = state();
    if (!s.bus) return;
    for (;;) {
        int r = sd_bus_process(s.bus, nullptr);
        if (r < 0) {   // gone away: the run plays on without it
            let_go();
            return;
        }
        if (r == 0) break;
        if (!s.bus) return;
    }
    say_changes();
}

void close() {
    State& s = state();
    if (!s.bus) return;
    say_changes();
    // What waits to be written (a Quit's answer) goes out first, for a moment at most.
    for (int waited = 0; s.bus && waited < CLOSE_WAIT_MS; waited += 10) {
        uint64_t queued = 0;
        if (sd_bus_get_n_queued_write(s.bus, &queued) < 0 || queued == 0) break;
        if (sd_bus_process(s.bus, nullptr) < 0) break;
        if (sd_bus_wait(s.bus, 10000) < 0) break;
    }
    let_go();
}

void started(const std::string& file, const std::string& title, uint32_t length_ms) {
    State& s = state();
    s.module = ModulePlaying{true, file, title, length_ms, 0};
    ++s.track;
}

void played(uint32_t played_ms) { state().module.played_ms = played_ms; }

void stopped() {
    State& s = state();
    if (!s.module.playing) return;
    s.module.playing = false;
    ++s.track;   // the metadata is empty again
}

}  // namespace desktop_bus
