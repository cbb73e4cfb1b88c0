// What the libraries under the host print of their own accord: SDL's log and ALSA's
// error messages (a machine without a sound card gets eight "ALSA lib ..." lines before
// SDL gives up). The host says what matters itself, in one line of its own, so they go
// nowhere unless QVEL_DEBUG=1 asks for them. Only host_main uses it.
#pragma once

namespace library_messages {

// Before SDL's first use.
void keep_quiet();

}  // namespace library_messages
