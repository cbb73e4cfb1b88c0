// The program's entry: where it was started, and what its arguments ask for.
#include "control/start_up.h"

#include <cstdio>
#include <cstring>

#include "browser/browser.h"
#include "control/config_file.h"
#include "control/fields.h"
#include "control/play_settings.h"
#include "control/power_on.h"
#include "gfx/font8x8.h"
#include "gfx/video.h"
#include "mouse/mouse.h"
#include "platform/machine/clock.h"
#include "platform/bios/conio.h"
#include "platform/dos/dos.h"
#include "playback/overlay.h"

int16_t start_drive = 0;
char start_directory[60] = "\\";
char type_command[80] = "";
uint16_t start_video_mode = 3;

namespace {

// Text only; parse_options does the reading. The editions differ in their limits (200 or 300) and
// letters: F is listed only for max, N and T only for the other.
void print_option_lines() {
    if constexpr (edition::IS_MAX) {
        dos_print("\nOptions = /xxI7D1SyyVVCFME      xx = Fractal-Noise-Factor  0...200");
        dos_print("\n                               Syy = Starfield-Mode ON, with yy Stars (2...200)");
        dos_print("\n                                VV = No Screen Output + Volume-Palette-Coloring");
        dos_print("\n                                 V = switch Volume controlled Coloring ON");
        dos_print("\n                                 C = switch the Colorcycling ON");
        dos_print("\n                                 F = switch Output - Filter ON");
        dos_print("\n                                 M = MOD Information Text 3D");
        dos_print("\n                                 I = IRQ, default = I7");
        dos_print("\n                                 D = DMA, default = D1");
        dos_print("\n                                 E = enable Mouse & Harddisk Interrupt");
    } else {
        dos_print("\nOptions = /xxI7D1SyyVVCNMTE     xx = Fractal-Noise-Factor  0...300");
        dos_print("\n                               Syy = Starfield-Mode ON, with yy Stars (2...300)");
        dos_print("\n                                VV = No Screen Output + Volume-Palette-Coloring");
        dos_print("\n                                 V = switch Volume controlled Coloring ON");
        dos_print("\n                                 C = switch the Colorcycling ON");
        dos_print("\n                                 N = use the NEW Plasma-Fractal");
        dos_print("\n                                 M = MOD Information Text 3D");
        dos_print("\n                                 T = Textmode (no graphics)");
        dos_print("\n                                 I = IRQ, default = I7");
        dos_print("\n                                 D = DMA, default = D1");
        dos_print("\n                                 E = enable Mouse & Harddisk Interrupt");
    }
}


// Strictly less, because the terminating NUL needs a byte of the field too.
bool fits(const char* name) { return std::strlen(name) < size_t(NAME_FIELD); }

// Everything here derives from the current drive and directory, so those are asked for first.
void common_set_up() {
    con_directvideo(0);
    start_drive = int16_t(dos_getdisk());
    char letter = char('a' + start_drive);
    // Starts empty, so that if the call writes nothing the paths below name the root.
    char directory[64] = "";
    dos_getcurdir(start_drive + 1, directory);
    const char drive[] = {letter, ':', '\\', 0};
    join(start_directory, sizeof start_directory, {"\\", directory});
    join(current_path, sizeof current_path, {drive, directory, directory[0] ? "\\" : ""});
    drive_letter = letter;
    browser_drive = int16_t(start_drive + 1);
    // Needs current_path finished, with its closing backslash, as the file name is appended
    // directly.
    join(type_command, sizeof type_command, {"type ", current_path, edition::THIS.config_file});
    last_template = 1;
    init_mouse();
    // Records start_video_mode, which browse restores, so it must run before any mode change.
    get_video_mode();
}

// Needs at least three arguments, which qvel_main checks: module, frequency, sound card. A fourth
// starting with '/' is the option string, otherwise the picture. With options the picture is the
// last argument from the fifth on: "a.mod 22050 3 /C" has none, "a.mod 22050 3 /C b.bmp" has
// b.bmp.
void direct_play(int argc, char** argv) {
    int args = argc - 1;
    const char* last = argv[args];
    const bool options = args >= 4 && argv[4][0] == '/';
    const bool picture = options ? args >= 5 : args >= 4;
    // Only a name that is used as one must fit: the last argument may be the option
    // string or the sound card, copied but never used.
    if (!fits(argv[1]) || (picture && !fits(last))) {
        dos_print("\nERROR: File name too long (59 characters at most)\n");
        return;
    }
    PlaySettings& s = play_settings;
    // Comes before the test of volume_colouring below, which is one of the settings the options
    // choose.
    if (options) parse_options(argv[4]);
    // The flag alone tells whether picture_name counts, since the last argument is copied there in
    // either case.
    s.picture_flag = picture ? 1 : 0;
    copy_field(s.picture_name, sizeof s.picture_name, last);
    s.sound_card = read_decimal16(argv[3]);
    set_frequency(s, argv[2]);
    s.graphics_on = 1;
    // The VV option: no picture is drawn, so main_palette is read in here. scale_volume_palette
    // multiplies its entries and would otherwise work from the values power_on_program left.
    if (s.volume_colouring == 2) {
        s.graphics_on = 0;
        read_palette(&main_palette);
    }
    seed_random();
    copy_field(s.module_name, sizeof s.module_name, argv[1]);
    play_file();
    // Buttons and keys still pending from the playback are dealt with before control goes back to
    // DOS.
    wait_for_buttons_up();
    discard_keys();
    dos_setdisk(start_drive);
    con_setcursortype(NORMALCURSOR);
}

void browse() {
    read_config_file();
    list_directory();
    // The order matters: setting a text mode brings back the BIOS font and clears the screen, so
    // the program's font is loaded after it and the browser drawn last.
    con_textmode(C4350);
    load_browser_font();
    // Matches last_template, which common_set_up set to 1.
    parse_internal_template(1);
    redraw_browser();
    browser_loop();
    dos_setdisk(start_drive);
    con_setcursortype(NORMALCURSOR);
    // Changing the mode clears the screen, so the usage text is printed after it to stay visible.
    con_textmode(start_video_mode);
    print_usage();
}

}  // namespace

void print_usage() {
    char credit[96];
    // The size limit cuts an overlong program name instead of running past the buffer.
    std::snprintf(credit, sizeof credit, "\n\n%s -- MOD and NST player with plasma, stars and 3D text, by the q-vel team\n",
                  edition::THIS.program_name);
    dos_print(credit);
    dos_print("\nUsage: q-vel  d:\\path\\music.mod  Frequenz  Soundcard /Options  (Picture[.bmp])");
    dos_print("\n\nFrequenz  = 4000...64000 Hz\n");
    dos_print("\nSoundcard =  1, 2     (D/A converter on LPT 1,2)");
    dos_print("\nSoundcard =  3        (Soundblaster mono)");
    dos_print("\nSoundcard =  4        (PC Speaker)");
    dos_print("\nSoundcard =  5        (D/A converters on LPT1 and LPT2 [stereo])");
    dos_print("\nSoundcard =  6        (Soundblaster  Pro               [stereo])");
    dos_print("\nSoundcard =  7, 8     (Stereo-on-1 card on LPT 1, 2    [stereo])\n");
    print_option_lines();
}

// Only the low 16 bits are kept, so times 65536 seconds apart give the same seed and the same
// random sequence.
void seed_random() { rt_srand(dos_time_seconds() & 0xFFFF); }

// The configuration is read before the files are run because they play through one of its
// templates. The globals are not reset here, unlike in qvel_main.
int qvel_play_host_files() {
    common_set_up();
    read_config_file();
    run_host_files();
    dos_setdisk(start_drive);
    con_setcursortype(NORMALCURSOR);
    shutdown_mouse();
    return 0;
}

// Chooses by the number of arguments alone: one prints the usage whatever it says, three or more
// play directly, none or two open the browser. The result is 0 in each case, even when direct_play
// refuses a name.
int qvel_main(int argc, char** argv) {
    power_on_program();
    int args = argc - 1;
    if (args == 1) {
        init_mouse();
        print_usage();
        shutdown_mouse();
        return 0;
    }
    common_set_up();
    if (args >= 3) direct_play(argc, argv);
    else browse();
    // Reached from both branches, so direct_play and browse can return early without releasing the
    // mouse themselves.
    shutdown_mouse();
    return 0;
}
