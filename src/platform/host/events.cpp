// The host's side of what the services announce (machine/events.h).
#include "platform/machine/events.h"

#include "platform/hardware/kbc.h"
#include "platform/host/desktop_bus.h"
#include "platform/host/host_files.h"
#include "platform/host/now_playing.h"
#include "platform/host/recorder.h"

namespace pc::events {

void folder_listed(const std::string& dos_dir, const std::string& host_dir) { now_playing::listed(dos_dir, host_dir); }

void text_written(std::string_view text) { now_playing::written(text); }

void module_started(const std::string& file, const std::string& title, int channels, uint32_t rate_hz,
                    uint32_t length_ms) {
    now_playing::started(file, title, channels, rate_hz, length_ms);
    desktop_bus::started(file, title, length_ms);
    recorder::playing(true);
}

void module_played(uint32_t played_ms) {
    now_playing::played(played_ms);
    desktop_bus::played(played_ms);
}

void module_stopped() {
    now_playing::stopped();
    desktop_bus::stopped();
    recorder::playing(false);
}

void refreshed(uint64_t us) { recorder::refreshed(us); }

void sound_played(std::span<const uint8_t> samples, uint32_t rate_hz, int channels, uint64_t start_us) {
    recorder::sound(samples, rate_hz, channels, start_us);
}

void sound_heard(uint64_t frames) { recorder::heard(frames); }

// A key the playback does not act on ends the song, as a user would press one; again
// only once the last one was read.
void song_ended() {
    if (kbc::data_waiting()) return;
    kbc::press(kbc::SCAN_LSHIFT);
    kbc::release(kbc::SCAN_LSHIFT);
}

bool list_running() { return host_files::list_running(); }

}  // namespace pc::events
