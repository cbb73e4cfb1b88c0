// Standard output and the program's end. DOS wrote a program's output through the BIOS
// teletype, "\n" as CR LF; the same text also goes to the host's standard output so that
// a terminal keeps the usage text and the messages after the window has closed.
//
// The emulated screen shows every byte as DOS did. A host terminal is sent no control
// bytes but line ends and tabs, so that a file shown by F1 or an outside command's output
// cannot drive it with escape sequences; a closed standard output (a reader that went
// away: SIGPIPE is ignored) is not written to again.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/vga.h"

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
    if (std::fputs(out.c_str(), stdout) == EOF || std::fflush(stdout) == EOF) {
        if (errno == EPIPE) closed = true;
        std::clearerr(stdout);
    }
}

void dos_exit(int status) { throw pc::ProgramEnd{status}; }
