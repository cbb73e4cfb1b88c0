// The desktop's player controls (MPRIS) on the session bus: the panel's play and pause,
// the media keys on Wayland (which reach a player only through the bus). With a session
// bus the run offers org.mpris.MediaPlayer2.q_vel (a second run the same name with
// ".instance<PID>"): the module that plays (title, host file, length, position), whether
// it plays, and Play, Pause, PlayPause (the machine's hold, as the Pause key), Next (ends
// the playback as a key that is no effect key), Stop (Esc), OpenUri (a drop) and Quit.
// Without a bus (no DBUS_SESSION_BUS_ADDRESS and no $XDG_RUNTIME_DIR/bus, or one that does
// not answer) nothing is said and nothing changes; a bus is never launched. A bus that goes
// away during a run is let go, and the run plays on.
//
// It all runs on the main thread, with no thread of its own: the clock polls it once a
// refresh and while the machine stands still (poll() reads what waits and never blocks),
// and it learns what plays from what the services announce (events.cpp).
#pragma once
#include <cstdint>
#include <string>

namespace desktop_bus {

// Connects when a session bus is there and asks for the name; the name's answer comes in
// a later poll. Once per run, after the machine's power-on.
void open();
// Handles what the bus sent and says what changed (PropertiesChanged). Cheap when there
// is no bus: one test.
void poll();
// Sends what is left to send, for a moment at most, and lets the bus go.
void close();

// What plays, from the services' announcements.
void started(const std::string& file, const std::string& title, uint32_t length_ms);
void played(uint32_t played_ms);
void stopped();

// The name asked for: "org.mpris.MediaPlayer2.q_vel", or with ".instance<pid>" when the
// first is taken.
std::string name_for(bool first, long pid);
// xesam:url of a host file: "file://" and the path, each byte outside the unreserved set
// and "/" as %XX; relative paths from the current folder. Empty for a name with no host
// file.
std::string file_url(const std::string& path);
// The host path of a file:// URI (%XX decoded), or empty for another scheme, a host name
// other than localhost, a NUL or a bad escape.
std::string path_of_url(const std::string& url);

}  // namespace desktop_bus
