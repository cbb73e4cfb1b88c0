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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/audio_out.h"
#include "platform/host/desktop_bus.h"
#include "platform/host/display.h"
#include "platform/dos/dos_fs.h"
#include "platform/host/host_files.h"
#include "platform/host/library_messages.h"
#include "platform/machine/machine.h"
#include "platform/host/record_settings.h"
#include "platform/host/recorder.h"
#include "platform/host/script.h"

namespace {

// 320 x 32 pixels is wider than any screen; far more would overflow the window's size.
constexpr int MAX_SCALE = 32;

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A setting that is a whole number from low to high, or not set (`value` stays).
bool whole_number_setting(const char* name, unsigned long long low, unsigned long long high, unsigned long long& value,
                          const char* program) {
    std::string text = env(name);
    if (text.empty()) return true;
    char* end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (!std::isdigit(uint8_t(text[0])) || *end != 0 || errno == ERANGE || n < low || n > high) {
        std::fprintf(stderr, "%s: %s is a whole number from %llu to %llu, not \"%s\"\n", program, name, low, high,
                     text.c_str());
        return false;
    }
    value = n;
    return true;
}

// No script a person writes comes near this; /dev/zero or a stray disk image would be
// read without end.
constexpr size_t MAX_SCRIPT_BYTES = 1 << 20;

bool read_script_file(const std::string& file, std::string& text, const char* program) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        if (fd >= 0) close(fd);
        std::fprintf(stderr, "%s: cannot read the input script %s\n", program, file.c_str());
        return false;
    }
    text.clear();
    char buffer[65536];
    bool failed = false;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        if (text.size() > MAX_SCRIPT_BYTES) break;
    }
    close(fd);
    if (failed) {
        std::fprintf(stderr, "%s: cannot read the input script %s\n", program, file.c_str());
        return false;
    }
    if (text.size() > MAX_SCRIPT_BYTES) {
        std::fprintf(stderr, "%s: the input script %s is longer than 1 MiB; not read\n", program, file.c_str());
        return false;
    }
    return true;
}

bool read_settings(pc::Settings& s, const char* program) {
    std::string video = env("QVEL_VIDEO"), audio = env("QVEL_AUDIO"), script_text = env("QVEL_SCRIPT");
    if (video.empty()) video = "window";
    if (video != "window" && video != "none") {
        std::fprintf(stderr, "%s: QVEL_VIDEO is window or none, not \"%s\"\n", program, video.c_str());
        return false;
    }
    s.video = video == "window" ? pc::VideoOut::window : pc::VideoOut::none;
    if (audio.rfind("wav:", 0) == 0 && audio.size() > 4) {
        s.audio = pc::AudioOut::wav;
        s.wav_path = audio.substr(4);
    } else if (audio == "device") {
        s.audio = pc::AudioOut::device;
    } else if (audio == "none") {
        s.audio = pc::AudioOut::none;
    } else if (audio.empty()) {
        s.audio = pc::AudioOut::device;  // settled below once the window is open or not
    } else {
        std::fprintf(stderr, "%s: QVEL_AUDIO is device, none or wav:FILE, not \"%s\"\n", program, audio.c_str());
        return false;
    }
    if (!script_text.empty() && script_text[0] == '@' && !read_script_file(script_text.substr(1), script_text, program))
        return false;
    s.script = script_text;
    s.drives = env("QVEL_DRIVES");
    s.mouse = std::string(env("QVEL_MOUSE")) != "none";
    s.paced = std::string(env("QVEL_SPEED")) != "max";
    s.stats = std::string(env("QVEL_STATS")) == "1";
    // Like QVEL_AT_END below: a wrong value only keeps the libraries as quiet as by default.
    std::string debug = env("QVEL_DEBUG");
    s.debug = debug == "1";
    if (!debug.empty() && debug != "0" && debug != "1")
        std::fprintf(stderr, "%s: QVEL_DEBUG is 0 or 1, not \"%s\"; the libraries' own messages stay hidden\n", program,
                     debug.c_str());
    unsigned long long n = 0;
    if (!whole_number_setting("QVEL_SEED", 0, UINT32_MAX, n, program)) return false;
    s.seeded = *env("QVEL_SEED") != 0;
    s.seed = uint32_t(n);
    n = 2;
    if (!whole_number_setting("QVEL_SCALE", 1, MAX_SCALE, n, program)) return false;
    s.scale = int(n);
    // Unlike the settings above, a wrong value here ends nothing: it changes only what
    // happens at a song's end, and the DOS program's own way is there to fall back on.
    std::string at_end = env("QVEL_AT_END");
    s.at_end = at_end == "next" ? pc::AtEnd::next : pc::AtEnd::loop;
    s.at_end_set = !at_end.empty();
    if (!at_end.empty() && at_end != "loop" && at_end != "next")
        std::fprintf(stderr, "%s: QVEL_AT_END is loop or next, not \"%s\"; playing on as with loop\n", program,
                     at_end.c_str());
    // Likewise: a wrong volume plays at full volume, as the card would.
    if (const char* volume = std::getenv("QVEL_VOLUME")) {
        char* end = nullptr;
        errno = 0;
        long n = std::strtol(volume, &end, 10);
        if (std::isdigit(uint8_t(volume[0])) && *end == 0 && errno == 0 && n >= 0 && n <= audio_out::VOLUME_MAX)
            s.volume = int(n);
        else
            std::fprintf(stderr, "%s: QVEL_VOLUME is a whole number from 0 to %d, not \"%s\"; playing at %d\n", program,
                         audio_out::VOLUME_MAX, volume, audio_out::VOLUME_MAX);
    }
    // Likewise: the names played are the choice, and every format is the default.
    const char* formats = std::getenv("QVEL_FORMATS");
    s.formats = formats && std::string(formats) == "dos" ? pc::Formats::dos : pc::Formats::all;
    if (formats && std::string(formats) != "all" && std::string(formats) != "dos")
        std::fprintf(stderr, "%s: QVEL_FORMATS is all or dos, not \"%s\"; playing every format as with all\n", program,
                     formats);
    return recorder::read_settings(program);
}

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

}  // namespace

int host_main(int argc, char** argv, const ProgramRules& program) {
    std::string name = base_name(argc > 0 ? argv[0] : program.name);
    // A reader of standard output that went away ends nothing: the copy stops instead.
    std::signal(SIGPIPE, SIG_IGN);
    pc::watch_host_lines();
    // Past a file size limit (ulimit -f) the write fails with EFBIG and is said, as a full
    // disk is, instead of the process being ended by SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    pc::Settings& s = pc::settings();
    s.program = name;
    if (!read_settings(s, name.c_str())) return 2;
    if (!s.debug) library_messages::keep_quiet();
    bool audio_chosen = std::getenv("QVEL_AUDIO") && *std::getenv("QVEL_AUDIO");

    // Files given are looked at before a window opens: none to play opens none.
    bool play_list = files_on_command_line(name.c_str()) && names_files(argc, argv);
    std::vector<std::string> files;
    if (play_list) {
        files = host_files::playable({argv + 1, argv + argc}, host_files::From::command_line);
        if (files.empty()) return 1;  // each named why it does not play
    }

    char cwd[4096];
    const char* start_dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    dosfs::read_ahead(start_dir);   // a big start folder is read while the window opens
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

    pc::reset_machine();
    dosfs::init(start_dir);
    if (!s.drives.empty()) dosfs::mount_list(s.drives);
    if (*env("QVEL_PROGRAM_FOLDER") && !dosfs::set_program_folder(env("QVEL_PROGRAM_FOLDER")))
        std::fprintf(stderr, "%s: QVEL_PROGRAM_FOLDER \"%s\" is no folder; not used\n", name.c_str(),
                     env("QVEL_PROGRAM_FOLDER"));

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

    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) words.push_back(i > 0 ? dos_argument(argv[i], program) : std::string(argv[i]));
    words[0] = name;
    std::vector<char*> dos_argv;
    for (auto& w : words) dos_argv.push_back(w.data());
    dos_argv.push_back(nullptr);

    int status = 0;
    try {
        status = play_list ? program.play_host_files() : program.main(argc, dos_argv.data());
        // Files dropped on the window as the run ended (a direct play, which a drop ends)
        // play before the end.
        while (status == 0 && host_file_waiting()) status = program.play_host_files();
    } catch (const pc::ProgramEnd& end) {
        status = end.status;
    }
    pc::run_shutdown_hooks();
    if (!recorder::finish() && status == 0) status = 1;
    desktop_bus::close();
    display::close();
    if (s.stats) pc::print_counters();
    pc::end_open_line();
    return status;
}
