// The program's entry; what it records about where it was started is in start_values.h.
#pragma once
#include <cstdint>

#include "control/start_values.h"

int qvel_main(int argc, char** argv);

// The credit line and the usage text, each line by its own output call.
void print_usage();

