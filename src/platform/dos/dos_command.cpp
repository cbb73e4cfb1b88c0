// The command interpreter behind dos_system, the C library's system() on DOS. No shell
// ever sees the line, so no file name can carry shell syntax into it.
//
// The line ends at its first CR or LF, as a line typed at the DOS prompt did, and is split
// into words at blanks and tabs. Built-in commands (the first word, any case):
//   TYPE file...    the files in text mode (CR dropped, Ctrl-Z ends) on standard output,
//                   each up to 1 MiB (a line says when there is more); Ctrl+Break stops it
//   ECHO [text]     the rest of the line as written; alone "ECHO is on"; ON/OFF print nothing
//   CLS             clears the screen
//   CD, CHDIR [d:][path]   shows ("C:\MUSIC") or changes a drive's current directory
//   d:              makes drive d current
// Any other first word names a host program: a bare name is looked up on PATH, a DOS path
// ("TOOLS\PLAY", "C:\BIN\X") is translated first. The other words become its arguments:
// a word that names an existing DOS file or folder, or a new one in an existing folder
// when the word carries a drive or a backslash (C:\SAVED\X.MOD), becomes that host path,
// "." and ".." taken as DOS takes them (none above a root); a word that carries a drive or
// a backslash but names neither is refused with "File not found - WORD" and nothing runs;
// a word that begins with "-" or "/" is a switch and passes unchanged; a DOS device name
// that names no file (NUL, CON, AUX, PRN, COMn, LPTn, CLOCK$, in any folder, with any
// extension) is /dev/null for NUL and refused for the others with "Device not available
// - WORD", and nothing runs; every other word passes unchanged. The program runs in the
// host folder of the current drive and directory, with standard input from /dev/null;
// what it writes to standard output and standard error is shown through dos_print as it
// arrives, and the window is answered until it ends, also after it closed its output.
// The result is its exit status (128 + the signal when a signal ended it), 1 when a
// built-in failed, -1 when nothing could be run.
// However the program ends while a command runs (a signal, the window closed, the X
// connection lost: Xlib then calls exit), the command's process group is ended first.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bios/conio.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fs.h"
#include "platform/hardware/kbc.h"
#include "platform/machine/machine.h"

extern char** environ;

namespace {

constexpr int POLL_MS = 14;   // about one 70 Hz refresh: the screen keeps up while a command runs
// TYPE shows text; a file past this (a module, a disk image, a sparse file of 64 GB) is
// shown up to it, with a line saying so, instead of being read for minutes.
constexpr uint64_t TYPE_MAX_BYTES = 1 << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool same_word(std::string_view word, std::string_view name) {
    if (word.size() != name.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != name[i]) return false;
    }
    return true;
}

bool has_drive(std::string_view word) {
    return word.size() >= 2 && word[1] == ':' && ((word[0] >= 'a' && word[0] <= 'z') || (word[0] >= 'A' && word[0] <= 'Z'));
}

struct Word {
    std::string text;
    size_t end;   // where it ends in the line, for ECHO's rest of the line
};

std::vector<Word> split_words(std::string_view line) {
    std::vector<Word> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) words.push_back({std::string(line.substr(start, i - start)), i});
    }
    return words;
}

// dos_print takes C strings; a NUL byte in the data is left out.
void print_bytes(const char* data, size_t size) {
    std::string chunk;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) continue;
        chunk += data[i];
    }
    if (!chunk.empty()) dos_print(chunk.c_str());
}

int type_files(const std::vector<Word>& words) {
    if (words.size() < 2) {
        dos_print("Required parameter missing\n");
        return 1;
    }
    int status = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& name = words[i].text;
        DosFile* file = dos_fopen(name.c_str(), "r");
        if (!file) {
            auto host = dosfs::to_host(name);
            bool folder = host && access((*host + "/.").c_str(), F_OK) == 0;
            dos_print(((folder ? "Access denied - " : "File not found - ") + name + "\n").c_str());
            status = 1;
            continue;
        }
        // A long file is read in pieces with the window answered between them, so that
        // Ctrl+Break stops it as on DOS and a signal or a closed window ends the run.
        char buffer[512];
        uint64_t shown = 0;
        auto last_idle = std::chrono::steady_clock::now();
        bool broken = false;
        while (size_t n = dos_fread(buffer, 1, std::min<uint64_t>(sizeof buffer, TYPE_MAX_BYTES - shown), file)) {
            print_bytes(buffer, n);
            shown += n;
            if (std::chrono::steady_clock::now() - last_idle >= std::chrono::milliseconds(POLL_MS)) {
                try {
                    pc::idle(pc::Poll::command);
                } catch (...) {
                    dos_fclose(file);
                    throw;
                }
                last_idle = std::chrono::steady_clock::now();
                if (kbc::take_break()) {
                    kbc::bios_flush();
                    broken = true;
                    break;
                }
            }
            if (shown == TYPE_MAX_BYTES) break;
        }
        bool longer = !broken && shown == TYPE_MAX_BYTES && dos_fgetc(file) >= 0;
        dos_fclose(file);
        if (broken) {
            dos_print("^C\n");
            return 1;
        }
        if (longer) {
            dos_print(("\nLonger than 1 MiB, the rest not shown - " + name + "\n").c_str());
            status = 1;
        }
    }
    return status;
}

int echo(std::string_view line, const std::vector<Word>& words) {
    if (words.size() == 1) {
        dos_print("ECHO is on\n");
        return 0;
    }
    if (words.size() == 2 && (same_word(words[1].text, "ON") || same_word(words[1].text, "OFF"))) return 0;
    std::string rest(line.substr(words[0].end + 1));
    dos_print((rest + "\n").c_str());
    return 0;
}

std::string drive_and_dir(int drive) {
    char dir[64];
    if (dos_getcurdir(drive + 1, dir) != 0) return {};
    return std::string(1, char('A' + drive)) + ":\\" + dir;
}

int change_dir(const std::vector<Word>& words) {
    if (words.size() == 1) {
        dos_print((drive_and_dir(dos_getdisk()) + "\n").c_str());
        return 0;
    }
    const std::string& path = words[1].text;
    if (path.size() == 2 && has_drive(path)) {
        std::string shown = drive_and_dir((path[0] | 0x20) - 'a');
        if (shown.empty()) {
            dos_print("Invalid drive\n");
            return 1;
        }
        dos_print((shown + "\n").c_str());
        return 0;
    }
    if (dosfs::change_dir(path) != 0) {
        dos_print("Invalid directory\n");
        return 1;
    }
    return 0;
}

int select_drive(const std::string& word) {
    int drive = (word[0] | 0x20) - 'a';
    dos_setdisk(drive);
    if (dos_getdisk() != drive) {
        dos_print("Invalid drive\n");
        return 1;
    }
    return 0;
}

// DOS's device names, which name the device in every folder, with any extension. NUL
// takes what is written and gives nothing, as /dev/null does; the others (the console, the
// serial and printer ports, the clock) have nothing on the host a command could be given.
constexpr std::string_view DOS_DEVICES[] = {"NUL", "CON", "AUX", "PRN", "COM1", "COM2", "COM3", "COM4",
                                            "LPT1", "LPT2", "LPT3", "CLOCK$"};

std::optional<std::string_view> device_named(std::string_view word) {
    size_t start = word.find_last_of("\\:");
    std::string_view name = word.substr(start == std::string_view::npos ? 0 : start + 1);
    name = name.substr(0, name.find('.'));
    for (std::string_view device : DOS_DEVICES)
        if (same_word(name, device)) return device;
    return std::nullopt;
}

// The host form of one word; nothing for a DOS path that names no file and no new one
// in an existing folder, which must not reach the program as it stands ("..\\" would
// become a file of that name), nor a device but NUL. An existing file of a device's name
// (one the browser listed) is that file.
std::optional<std::string> host_argument(const std::string& word) {
    if (word[0] == '-' || word[0] == '/') return word;
    if (auto host = dosfs::to_host(word)) return *host;
    if (auto device = device_named(word)) {
        if (*device == "NUL" && dosfs::to_host(word, true)) return std::string("/dev/null");
        return std::nullopt;
    }
    if (has_drive(word) || word.find('\\') != std::string::npos) return dosfs::to_host(word, true);
    return word;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int exit_status(int wstatus) {
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus) : -1;
}

// The group is asked to end, and made to after a moment; the command's status.
int end_group(pid_t pid) {
    constexpr int GRACE_MS = 300;
    kill(-pid, SIGTERM);
    int wstatus = 0, status = -1;
    for (int waited_ms = 0;; waited_ms += 10) {
        pid_t got = waitpid(pid, &wstatus, WNOHANG);
        if (got == pid) {
            status = exit_status(wstatus);
            break;
        }
        if (got < 0 && errno != EINTR) break;   // reaped already
        if (waited_ms >= GRACE_MS) {
            kill(-pid, SIGKILL);
            status = wait_for(pid);
            break;
        }
        usleep(10000);
    }
    kill(-pid, SIGKILL);  // what is left of the group: children that outlived their parent
    return status;
}

pid_t running_group = 0;   // the command's group while it runs

// Xlib ends the process with exit() when the X connection is lost or the window goes.
void end_running_group_at_exit() {
    if (running_group > 0) end_group(std::exchange(running_group, 0));
}

// Shows what the program writes until it ends. A program that leaves a child of its own
// holding the pipe open is not waited for past its own end, and one that closed its
// output is waited for with the window still answered. Ctrl+Break or Ctrl+C ends the
// command's group, as DOS's break ended the running program; a signal or the window
// closed ends the run (pc::idle throws) and the caller ends the group.
int relay_output(pid_t pid, int from_child) {
    using clock = std::chrono::steady_clock;
    auto last_idle = clock::now();
    char buffer[4096];
    bool exited = false, open = true;
    int status = -1;
    int nap_ms = 1;   // after its output closed: a command that is ending is reaped at once
    for (;;) {
        if (open) {
            pollfd p{from_child, POLLIN, 0};
            int ready = poll(&p, 1, exited ? 0 : POLL_MS);
            if (ready < 0 && errno != EINTR) {
                open = false;
            } else if (ready > 0) {
                ssize_t n = read(from_child, buffer, sizeof buffer);
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                if (n <= 0) open = false;
                else print_bytes(buffer, size_t(n));
            } else if (ready == 0 && exited) {
                break;
            }
        } else if (exited) {
            break;
        } else {
            poll(nullptr, 0, nap_ms);   // a signal cuts the nap short
            nap_ms = std::min(nap_ms * 2, POLL_MS);
        }
        if (!exited) {
            int wstatus = 0;
            if (waitpid(pid, &wstatus, WNOHANG) == pid) {
                exited = true;
                status = exit_status(wstatus);
            }
        }
        if (clock::now() - last_idle >= std::chrono::milliseconds(POLL_MS)) {
            pc::idle(pc::Poll::command);   // the window is shown and answered; a closed window ends the run here
            last_idle = clock::now();
            if (kbc::take_break()) {
                kbc::bios_flush();   // the break is taken, not left as a key for the browser
                int ended = end_group(pid);
                return exited ? status : ended;
            }
        }
    }
    return status;
}

// The program's host path and its arguments' host paths; nothing, said on the screen as
// DOS said it, when one of them names nothing.
std::optional<std::vector<std::string>> host_words(const std::vector<Word>& words) {
    std::string program = words[0].text;
    if (has_drive(program) || program.find('\\') != std::string::npos) {
        auto host = dosfs::to_host(program);
        if (!host) {
            dos_print("Bad command or file name\n");
            return std::nullopt;
        }
        program = *host;
    }
    std::vector<std::string> args{program};
    for (size_t i = 1; i < words.size(); ++i) {
        auto argument = host_argument(words[i].text);
        if (!argument) {
            bool device = device_named(words[i].text).has_value();
            dos_print(((device ? "Device not available - " : "File not found - ") + words[i].text + "\n").c_str());
            return std::nullopt;
        }
        args.push_back(*argument);
    }
    return args;
}

// The run's environment without what the run set for itself; a copy, so that nothing is
// set or unset while the sound device's thread may read it.
std::vector<char*> command_environment() {
    const std::vector<std::string>& own = pc::settings().own_environment;
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const bool skip = std::any_of(own.begin(), own.end(), [&](const std::string& name) {
            return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
        });
        if (!skip) env.push_back(*e);
    }
    env.push_back(nullptr);
    return env;
}

// Starts the command in `cwd` with its output (standard output and error) on `output` and
// nothing on its input, in a group of its own; posix_spawnp's error, 0 when it started.
int spawn_command(std::vector<std::string>& args, const std::string& cwd, int output, pid_t& pid) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attr, &signals);
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXFSZ, SIGCHLD})
        sigaddset(&signals, sig);
    posix_spawnattr_setsigdefault(&attr, &signals);
    // A group of its own, so that an early end takes the command's own children with it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    // posix_spawnp, unlike execvp, never hands a file it cannot execute to /bin/sh.
    std::vector<char*> env = command_environment();
    int error = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return error;
}

// The running command's output shown until it ends; its group ended however the run ends.
int run_to_end(pid_t pid, int from_child) {
    static bool exit_hook = std::atexit(end_running_group_at_exit) == 0;
    (void)exit_hook;
    kbc::take_break();   // only a break pressed while it runs ends it
    running_group = pid;
    int status = -1;
    try {
        status = relay_output(pid, from_child);
    } catch (...) {
        running_group = 0;
        end_group(pid);
        close(from_child);
        throw;
    }
    running_group = 0;
    close(from_child);
    return status;
}

int run_program(const std::vector<Word>& words) {
    std::optional<std::vector<std::string>> args = host_words(words);
    if (!args) return -1;
    auto cwd = dosfs::to_host(".");
    int pipe_fds[2];
    if (!cwd || pipe2(pipe_fds, O_CLOEXEC) != 0) {
        dos_print("Bad command or file name\n");
        return -1;
    }
    pid_t pid = 0;
    int error = spawn_command(*args, *cwd, pipe_fds[1], pid);
    close(pipe_fds[1]);
    if (error != 0) {
        close(pipe_fds[0]);
        dos_print("Bad command or file name\n");
        return -1;
    }
    return run_to_end(pid, pipe_fds[0]);
}

}  // namespace

int dos_system(const char* command_line) {
    if (!command_line) return 1;   // system(NULL): an interpreter is there
    std::string_view line(command_line);
    line = line.substr(0, line.find_first_of("\r\n"));
    std::vector<Word> words = split_words(line);
    if (words.empty()) return 0;
    const std::string& first = words[0].text;
    if (same_word(first, "TYPE")) return type_files(words);
    if (same_word(first, "ECHO")) return echo(line, words);
    if (same_word(first, "CLS")) {
        con_clrscr();
        return 0;
    }
    if (same_word(first, "CD") || same_word(first, "CHDIR")) return change_dir(words);
    if (first.size() == 2 && has_drive(first)) return select_drive(first);
    return run_program(words);
}
