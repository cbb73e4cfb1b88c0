// Standard output and the program's end. DOS wrote a program's output through the BIOS
// teletype, "\n" as CR LF; the same text also goes to the host's standard output so that
// a terminal keeps the usage text and the messages after the window has closed.
//
// The emulated screen shows every byte as DOS did. A host terminal is sent no control
// bytes but line ends and tabs, so that a file shown by F1 or an outside command's output
// cannot drive it with escape sequences; a closed standard output (a reader that went
// away: SIGPIPE is ignored) is not written to again.
//
// The DOS program leaves lines open ("Waiting for Directory ..." and the usage text end
// without a line end): on its screen the next text clears or overwrites them. On the
// host's terminal the next line would run on from there, so the host ends an open line
// before a line of its own on standard error when both go to one place (a terminal, or
// 2>&1), and at the end of the run when standard output is a terminal. A file or a pipe
// of standard output alone keeps the DOS program's bytes exactly.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "platform/hardware/vga.h"

namespace {

std::mutex stdout_mutex;            // the audio thread may write a line of the host's too
std::atomic<bool> line_open{false};  // the last byte written to standard output was no line end
bool shared_with_stderr = false;

// With stdout_mutex held.
void end_line_locked() {
    if (!line_open.exchange(false)) return;
    if (std::fputs("\n", stdout) == EOF || std::fflush(stdout) == EOF) std::clearerr(stdout);
}

// Standard error's writes: an open DOS line on the same terminal or file is ended first.
ssize_t write_stderr(void*, const char* bytes, size_t size) {
    if (shared_with_stderr && size > 0 && line_open) {
        std::lock_guard<std::mutex> lock(stdout_mutex);
        end_line_locked();
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(STDERR_FILENO, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? ssize_t(done) : -1;
        done += size_t(n);
    }
    return ssize_t(done);
}

bool same_file(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void dos_print(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') vga::teletype('\r');
        vga::teletype(uint8_t(*p));
    }
    static bool closed = false;
    static const bool terminal = isatty(fileno(stdout)) == 1;
    if (closed) return;
    std::string out;
    for (const char* p = text; *p; ++p) {
        auto c = uint8_t(*p);
        bool control = (c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7F;
        out += terminal && control ? '?' : char(c);
    }
    if (out.empty()) return;
    std::lock_guard<std::mutex> lock(stdout_mutex);
    if (std::fputs(out.c_str(), stdout) == EOF || std::fflush(stdout) == EOF) {
        if (errno == EPIPE) closed = true;
        std::clearerr(stdout);
        return;
    }
    line_open = out.back() != '\n';
}

void dos_exit(int status) { throw pc::ProgramEnd{status}; }

namespace pc {

void watch_host_lines() {
    shared_with_stderr = same_file(STDOUT_FILENO, STDERR_FILENO);
    if (!shared_with_stderr) return;
    // glibc's stderr is a variable; this stream writes straight through, unbuffered, as
    // stderr did, and is never closed.
    if (FILE* through = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, write_stderr, nullptr, nullptr})) {
        setvbuf(through, nullptr, _IONBF, 0);
        stderr = through;
    }
}

void end_open_line() {
    if (!line_open || isatty(STDOUT_FILENO) != 1) return;
    std::lock_guard<std::mutex> lock(stdout_mutex);
    end_line_locked();
}

}  // namespace pc
