// What the configuration file gives the browser: colours, file masks, command templates
// and, in the max edition, the video mode of all graphics.
#pragma once
#include <cstdint>

inline constexpr int MASK_SLOTS = 50;
inline constexpr int MASK_FIELD = 16;       // 15 characters and the terminator
inline constexpr int TEMPLATE_SLOTS = 11;   // slot 0 is the browser's current path
inline constexpr int TEMPLATE_FIELD = 81;
inline constexpr int LINE_BUFFER_SIZE = 160;

struct FileMask {
    char pattern[MASK_FIELD];
};

struct CommandTemplate {
    char line[TEMPLATE_FIELD];
};

struct BrowserColours {
    int16_t normal_background = 0;
    int16_t normal_foreground = 2;
    int16_t marked_background = 4;   // also the cursor's
    int16_t marked_foreground = 15;  // also the cursor's
    int16_t directory_background = 1;
    int16_t directory_foreground = 15;
};

extern uint16_t graphics_mode;  // max edition: the BIOS mode of all graphics; 0 until read
extern bool graphics_mode_read;  // max edition: a video-mode line was read (00 means mode 0)
extern BrowserColours browser_colours;
extern FileMask file_masks[MASK_SLOTS];
extern int16_t mask_count;
extern CommandTemplate command_templates[TEMPLATE_SLOTS];
extern char line_buffer[LINE_BUFFER_SIZE];  // scratch text shared by many operations

// The browser's current directory lives in template slot 0.
inline char (&current_path)[TEMPLATE_FIELD] = command_templates[0].line;

void read_config_file();
