// The entry of both programs: the emulated PC starts, then runs the DOS program on it.
#include "control/start_up.h"
#include "platform/host.h"

int main(int argc, char** argv) { return host_main(argc, argv, qvel_main); }
