// The file browser: its list, its current place and the calls start-up makes into it.
#pragma once
#include <cstdint>

#include "control/config_file.h"

extern char drive_letter;       // the browser's drive, lower case
extern int16_t browser_drive;   // 1 = A
extern int16_t last_template;   // the command template in use, 1..10

void list_directory();
void load_browser_font();
void parse_internal_template(int16_t number);
void redraw_browser();
void browser_loop();
