// The entry of both programs: the emulated PC starts, then runs the DOS program on it.
#include "control/play_settings.h"
#include "control/start_up.h"
#include "edition.h"
#include "platform/host/host.h"

// Options are one argument after '/' ("/mnt" is M, N and T); the playback's file field
// holds 24 characters, module_name NAME_FIELD with its terminator.
int main(int argc, char** argv) {
    return host_main(argc, argv,
                     ProgramRules{qvel_main, edition::THIS.program_name, '/', 24, qvel_play_host_files, NAME_FIELD});
}
