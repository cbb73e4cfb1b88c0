// host_main: the machine's power-on, the program's run, and its end.
//
// Host settings (environment):
//   QVEL_VIDEO   window | none        QVEL_AUDIO  device | none | wav:FILE
//   QVEL_SCRIPT  commands, or @FILE   QVEL_DRIVES e=/some/dir;f=/other
//   QVEL_MOUSE   none                 QVEL_SPEED  max        QVEL_SCALE  window scale
//   QVEL_STATS   1: frames presented and port 60h reads per second, at the end
//   QVEL_SEED    N: the time of day fixed at N seconds, so a scripted run repeats exactly
//   QVEL_AT_END  loop | next: at a song's end it plays on, or the machine presses a key
//   QVEL_VOLUME  0...100: the sound device's share of the card's output (100)
//   QVEL_FORMATS all | dos: modules of every format the engine plays, or only the names
//                the DOS program played (MOD and NST)
//   QVEL_PROGRAM_FOLDER  where the files the start folder lacks are opened from (the
//                installed commands set it)
//   QVEL_ARGS    dos | files: the DOS dispatch by argument count, or (the installed
//                commands) FILE... plays the files, the DOS form FILE FREQ CARD ... as before
//   QVEL_DEBUG   1: SDL's and ALSA's own messages reach standard error (library_messages.h)
//   QVEL_RECORD  FILE.mkv | FILE.mp4 | FILE.webm: a video of the run (recorder.h), with
//                QVEL_RECORD_SIZE WxH (1280x960), QVEL_RECORD_RATE refresh | N,
//                QVEL_RECORD_QUALITY good | small | lossless, QVEL_RECORD_OVERWRITE 1
//                (record_settings.h)
#include "platform/host/host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/audio_out.h"
#include "platform/host/desktop_bus.h"
#include "platform/host/display.h"
#include "platform/dos/dos_fs.h"
#include "platform/host/host_files.h"
#include "platform/host/host_settings.h"
#include "platform/host/library_messages.h"
#include "platform/machine/machine.h"
#include "platform/host/record_settings.h"
#include "platform/host/recorder.h"
#include "platform/host/script.h"

namespace {

using host_settings::env;

extern "C" void on_signal(int) { pc::request_end(); }

// The signals that end a run as a normal end, so that an outside command's group and the
// WAV file are ended with it: a closed terminal (SIGHUP), SIGQUIT, and those whose default
// would end the process at once (SIGUSR1, SIGUSR2, SIGALRM from a stray kill or timer). A
// signal the program was started with ignored (nohup, a background job) stays ignored.
void catch_ending_signals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        std::signal(sig, on_signal);
    }
}

// Arguments naming host files reach the program as DOS names; the rest unchanged.
std::string dos_argument(const char* arg, const ProgramRules& rules) {
    struct stat st;
    if (stat(arg, &st) != 0 || (arg[0] == rules.option_switch && S_ISDIR(st.st_mode))) return arg;
    std::optional<std::string> dos = dosfs::from_host(arg);
    if (!dos) return arg;
    bool relative = dos->size() < 2 || (*dos)[1] != ':';
    if (relative && dos->size() > rules.file_field) return "C:\\" + *dos;
    return *dos;
}

bool decimal(const char* text) {
    if (*text == '+' || *text == '-') ++text;
    if (!*text) return false;
    for (; *text; ++text)
        if (!std::isdigit(uint8_t(*text))) return false;
    return true;
}

// What the installed command's arguments ask for: none is the browser and a module
// followed by two numbers the DOS direct play, as always; anything else is files to play.
bool names_files(int argc, char** argv) {
    if (argc < 2) return false;
    return !(argc >= 4 && decimal(argv[2]) && decimal(argv[3]));
}

// QVEL_ARGS: a wrong value is named, and the DOS rule is kept.
bool files_on_command_line(const char* program) {
    std::string args = env("QVEL_ARGS");
    if (args == "files") return true;
    if (!args.empty() && args != "dos")
        std::fprintf(stderr, "%s: QVEL_ARGS is dos or files, not \"%s\"; taking the arguments as DOS does\n", program,
                     args.c_str());
    return false;
}

std::string base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The window opens if one is asked for and a display answers; the sound goes to the
// device with a window and nowhere without, unless QVEL_AUDIO chose.
void open_window(pc::Settings& s, const std::string& name) {
    bool audio_chosen = *env("QVEL_AUDIO");
    if (s.video == pc::VideoOut::window) {
        if (display::open(s.scale)) {
            display::set_title(name.c_str());
        } else {
            std::fprintf(stderr, "%s: no display could be opened; running headless (QVEL_VIDEO=none)\n", name.c_str());
            s.video = pc::VideoOut::none;
        }
    }
    if (!audio_chosen) s.audio = s.video == pc::VideoOut::window ? pc::AudioOut::device : pc::AudioOut::none;
    audio_out::set_volume(s.volume);
    audio_out::set_muted(false);
}

void mount_drives(const char* start_dir, const pc::Settings& s, const std::string& name) {
    dosfs::init(start_dir);
    if (!s.drives.empty()) dosfs::mount_list(s.drives);
    if (*env("QVEL_PROGRAM_FOLDER") && !dosfs::set_program_folder(env("QVEL_PROGRAM_FOLDER")))
        std::fprintf(stderr, "%s: QVEL_PROGRAM_FOLDER \"%s\" is no folder; not used\n", name.c_str(),
                     env("QVEL_PROGRAM_FOLDER"));
}

// The program's argv: host files as DOS names, and argv[0] the name messages use.
std::vector<std::string> dos_words(int argc, char** argv, const ProgramRules& program, const std::string& name) {
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) words.push_back(i > 0 ? dos_argument(argv[i], program) : std::string(argv[i]));
    words[0] = name;
    return words;
}

int run_program(int argc, char** argv, const ProgramRules& program, const std::string& name, bool play_list) {
    std::vector<std::string> words = dos_words(argc, argv, program, name);
    std::vector<char*> dos_argv;
    for (auto& w : words) dos_argv.push_back(w.data());
    dos_argv.push_back(nullptr);
    try {
        int status = play_list ? program.play_host_files() : program.main(argc, dos_argv.data());
        // Files dropped on the window as the run ended (a direct play, which a drop ends)
        // play before the end.
        while (status == 0 && host_file_waiting()) status = program.play_host_files();
        return status;
    } catch (const pc::ProgramEnd& end) {
        return end.status;
    }
}

void ignore_write_signals() {
    // A reader of standard output that went away ends nothing: the copy stops instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file size limit (ulimit -f) the write fails with EFBIG and is said, as a full
    // disk is, instead of the process being ended by SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int host_main(int argc, char** argv, const ProgramRules& program) {
    std::string name = base_name(argc > 0 ? argv[0] : program.name);
    ignore_write_signals();
    pc::watch_host_lines();
    pc::Settings& s = pc::settings();
    s.program = name;
    if (!host_settings::read_all(s, name.c_str())) return 2;
    if (!s.debug) library_messages::keep_quiet();

    // Files given are looked at before a window opens: none to play opens none.
    bool play_list = files_on_command_line(name.c_str()) && names_files(argc, argv);
    std::vector<std::string> files;
    if (play_list) {
        files = host_files::playable({argv + 1, argv + argc}, host_files::From::command_line);
        if (files.empty()) return 1;  // each named why it does not play
    }

    // Before any thread of the run. Ours is for this program's stream alone: a sound
    // player run as an outside command asks for its own.
    if (audio_out::ask_server_latency()) s.own_environment.push_back("PULSE_LATENCY_MSEC");
    char cwd[4096];
    const char* start_dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    dosfs::read_ahead(start_dir);   // a big start folder is read while the window opens
    open_window(s, name);
    pc::reset_machine();
    mount_drives(start_dir, s, name);

    std::string error;
    if (!script::load(s.script, error)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        display::close();
        return 2;
    }
    pc::start_clock();
    catch_ending_signals();
    desktop_bus::open();

    host_files::set_name_field(program.name_field);
    if (play_list && host_files::queue(files, host_files::From::command_line) == 0) {
        display::close();
        return 1;
    }
    int status = run_program(argc, argv, program, name, play_list);
    pc::run_shutdown_hooks();
    if (!recorder::finish() && status == 0) status = 1;
    desktop_bus::close();
    display::close();
    if (s.stats) pc::print_counters();
    pc::end_open_line();
    return status;
}
