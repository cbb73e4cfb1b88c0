// The host's own keys (key_table.h's HOST_KEYS): Pause holds the machine as the BIOS did,
// the media keys pause it too and set the output volume. The window and the input script
// press them; they never reach the program.
#pragma once
#include <SDL_scancode.h>

#include <optional>
#include <string_view>

#include "platform/host/key_table.h"

namespace host_keys {

std::optional<key_table::HostAction> of_host(SDL_Scancode key);
std::optional<key_table::HostAction> of_name(std::string_view name);   // the input script's
void press(key_table::HostAction action);

}  // namespace host_keys
