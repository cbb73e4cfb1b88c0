// The host side of the emulated PC: settings, window or headless, the end of the run.
#pragma once
#include <cstddef>

using ProgramMain = int (*)(int argc, char** argv);

// What the program tells the host about itself: the host turns arguments that name host
// files into DOS names, and must know which arguments are not files.
struct ProgramRules {
    ProgramMain main;
    const char* name;      // for messages when the command line gives none
    // An argument that starts with this and names a host folder is the program's option
    // string, passed as it stands: the program never takes a folder as an argument.
    char option_switch;
    // A relative DOS name longer than this goes as an absolute C: path, which the
    // program splits into folder and name.
    size_t file_field;
    // Plays the host's file list (host_files.h) through template 1 and ends: the
    // installed command given files runs this instead of `main`.
    int (*play_host_files)();
    // The program's field for a module's DOS path, with its terminator.
    size_t name_field;
};

// Sets up the machine from the environment (QVEL_*), rewrites the command line into DOS
// form by the program's rules, runs the program on it and returns the exit status.
int host_main(int argc, char** argv, const ProgramRules& program);
