// Where the program was started: recorded once by start-up (and the video mode by
// get_video_mode), read by the browser and the playback to go back there.
#pragma once
#include <cstdint>

extern int16_t start_drive;           // 0 = A
extern char start_directory[60];      // "\\" or "\\MUSIC\\MODS"
extern char type_command[80];         // "type c:\\...\\q-vel.ini"
extern uint16_t start_video_mode;     // written by get_video_mode

// Seeds the program's one random generator from the time of day, before each play.
void seed_random();
