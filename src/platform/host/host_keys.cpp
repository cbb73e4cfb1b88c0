// The host's own keys:
//   Pause              the BIOS's hold state (kbc.h): the machine stands still until the
//                      next key, which is swallowed; Pause again changes nothing
//   Play/Pause         the same hold, and pressed again it ends it
//   Volume Up, Down    the device's output volume in steps of 10 (audio_out.h); Up also
//                      ends a mute
//   Mute               the device silent, and again as it was
#include "platform/host/host_keys.h"

#include <cctype>
#include <string>

#include "platform/host/audio_out.h"
#include "platform/hardware/kbc.h"
#include "platform/host/now_playing.h"

namespace host_keys {

using key_table::HostAction;

std::optional<HostAction> of_host(SDL_Scancode key) {
    for (const auto& k : key_table::HOST_KEYS)
        if (k.host == key) return k.action;
    return std::nullopt;
}

std::optional<HostAction> of_name(std::string_view name) {
    std::string n(name);
    for (auto& c : n) c = char(std::tolower(uint8_t(c)));
    for (const auto& k : key_table::HOST_KEYS)
        if (k.name && n == k.name) return k.action;
    return std::nullopt;
}

void press(HostAction action) {
    switch (action) {
        case HostAction::pause: kbc::press_pause(); return;
        case HostAction::play_pause:
            if (kbc::paused()) kbc::end_pause();
            else kbc::press_pause();
            return;
        case HostAction::volume_up:
            audio_out::set_muted(false);
            audio_out::set_volume(audio_out::volume() + audio_out::VOLUME_STEP);
            break;
        case HostAction::volume_down: audio_out::set_volume(audio_out::volume() - audio_out::VOLUME_STEP); break;
        case HostAction::mute: audio_out::set_muted(!audio_out::muted()); break;
    }
    now_playing::volume_changed();
}

}  // namespace host_keys
