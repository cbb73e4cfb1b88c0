// The program's entry, and the values it records about where it was started.
#pragma once
#include <cstdint>

extern int16_t start_drive;           // 0 = A
extern char start_directory[60];      // "\\" or "\\MUSIC\\MODS"
extern char type_command[80];         // "type c:\\...\\q-vel.ini"
extern uint16_t start_video_mode;     // written by get_video_mode

int qvel_main(int argc, char** argv);

// The credit line and the usage text, each line by its own output call.
void print_usage();

// Seeds the program's one random generator from the time of day.
void seed_random();
