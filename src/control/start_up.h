// The program's entry; what it records about where it was started is in start_values.h.
#pragma once
#include <cstdint>

#include "control/start_values.h"

int qvel_main(int argc, char** argv);
// The host's way in, for files named on the installed command's line: the start-up of
// every run, then the host's files through template 1 one after another (run_host_files),
// and the end. No browser screen and no usage text: the run was asked only to play.
int qvel_play_host_files();

// The credit line and the usage text, each line by its own output call.
void print_usage();

