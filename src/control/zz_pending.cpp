// TEMPORARY: weak stand-ins so the program links while the browser and playback are written.
#include <cstdint>
#define W __attribute__((weak))
W char drive_letter = 'c';
W int16_t browser_drive = 3;
W int16_t last_template = 1;
W void list_directory() {}
W void load_browser_font() {}
W void parse_internal_template(int16_t) {}
W void redraw_browser() {}
W void browser_loop() {}
W void read_config_file() {}
W void play_file() {}
W int16_t show_picture() { return 1; }
W void draw_text(int16_t, int16_t, int16_t, const char*) {}
W void draw_text_tall(int16_t, int16_t, int16_t, const char*) {}
W int16_t show_module_info() { return 0; }
W void show_module_info_text() {}
W void draw_column_plasma() {}
W void toggle_output_filter() {}
W void set_mono_output() {}
