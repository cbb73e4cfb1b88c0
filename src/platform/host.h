// The host side of the emulated PC: settings, window or headless, the end of the run.
#pragma once

using ProgramMain = int (*)(int argc, char** argv);

// Sets up the machine from the environment (QVEL_*), rewrites the command line into DOS
// form, runs `program` on it and returns the exit status.
int host_main(int argc, char** argv, ProgramMain program);
