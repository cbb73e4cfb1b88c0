// The tables the configuration file fills, with their values before it is read.
#include "control/config_file.h"

uint16_t graphics_mode = 0;
bool graphics_mode_read = false;
BrowserColours browser_colours;
FileMask file_masks[MASK_SLOTS];
int16_t mask_count = 0;
CommandTemplate command_templates[TEMPLATE_SLOTS];
char line_buffer[LINE_BUFFER_SIZE];
