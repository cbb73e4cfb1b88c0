// The libraries' own messages, kept off the terminal (library_messages.h).
//   SDL     SDL_LogSetOutputFunction: a log function that writes nothing
//   ALSA    snd_lib_error_set_handler: SDL opens libasound itself, by dlopen, when its
//           ALSA driver is tried; the library is opened here first (the same one, since
//           a process loads a library once) and kept, so its handler stays ours. Without
//           libasound there is nothing to keep quiet.
#include "platform/host/library_messages.h"

#include <SDL.h>
#include <dlfcn.h>

namespace library_messages {
namespace {

void no_log(void*, int, SDL_LogPriority, const char*) {}

// ALSA's snd_lib_error_handler_t.
void no_alsa_error(const char*, int, const char*, int, const char*, ...) {}
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

}  // namespace

void keep_quiet() {
    SDL_LogSetOutputFunction(no_log, nullptr);
    static void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!alsa) return;
    if (auto set = reinterpret_cast<SetAlsaErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(no_alsa_error);
}

}  // namespace library_messages
