// Standard output and the program's end. DOS wrote a program's output through the BIOS
// teletype, "\n" as CR LF; the same text also goes to the host's standard output so that
// a terminal keeps the usage text and the messages after the window has closed.
#include <cstdio>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/vga.h"

void dos_print(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') vga::teletype('\r');
        vga::teletype(uint8_t(*p));
    }
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void dos_exit(int status) { throw pc::ProgramEnd{status}; }
