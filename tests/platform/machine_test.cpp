// The machine's one reset: whatever the program did to a device, pc::reset_machine puts it
// back as at power-on, seen through the services the program calls.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "platform/bios/bios.h"
#include "platform/machine/clock.h"
#include "platform/bios/conio.h"
#include "platform/dos/dos.h"
#include "platform/hardware/kbc.h"
#include "platform/machine/machine.h"
#include "platform/bios/mouse_driver.h"
#include "platform/hardware/ports.h"
#include "platform/host/script.h"
#include "platform/hardware/vga.h"
#include "support/machine_fixture.h"

namespace {

using test_support::MachineTest;

// Each row of the table disturbs one device through the BIOS, DOS, port or host calls, resets the
// machine, and then asks the device for its power-on state. All rows share one machine and run in
// order, so every check starts from a fresh reset and whatever a check itself changes is undone
// before the next row is judged.
class PowerOn : public MachineTest {};

TEST_F(PowerOn, ResetPutsEveryDeviceBack) {
    // The directory row changes into this folder, so it has to exist before the table runs.
    folder.make_folder("SUB");
    // A copy by value, so that the palette change made later cannot alter what it is compared
    // with.
    const std::array<uint8_t, 768> dac_at_power_on = vga::dac();
    // Drawing a number moves the generator on; the random row expects this same first number again
    // after a reseed and a reset.
    const int first_rand = rt_rand();
    pc::reset_machine();
    struct Case {
        const char* device;
        std::function<void()> change;
        // May disturb the device too: the colour row prints a character and the random row draws a
        // number.
        std::function<bool()> at_power_on;
    };
    // The drive row mixes two numberings: dos_getdisk counts from 0, so C: is 2, while
    // dos_getcurdir counts from 1, so C: is 3. Its buffer starts as "x", so an empty string must
    // have been written by the call.
    const Case cases[] = {
        {"video mode", [] { Regs r; r.ax = 0x0013; bios_int10(r); },
         [] { Regs r; r.ax = 0x0F00; bios_int10(r); return r.al() == 3 && r.ah() == 80; }},
        {"DAC", [] { Regs r; r.ax = 0x1010; r.bx = 1; r.dx = 0x3F00; bios_int10(r); },
         [&] { return vga::dac() == dac_at_power_on; }},
        {"BIOS keyboard buffer", [] { kbc::press(0x1E); }, [] { return !kbc::bios_key_waiting(); }},
        {"port 60h latch", [] { kbc::press(0x1E); port_in(0x60); }, [] { return port_in(0x60) == 0x9C; }},
        {"BIOS hold state (Pause)", [] { kbc::press_pause(); }, [] { return !kbc::paused(); }},
        {"console colours", [] { con_textcolor(14); con_textbackground(1); },
         [] { con_gotoxy(1, 1); con_putch('x'); return vga::cell(0, 0).attr == 0x07; }},
        {"extended key half read", [] { kbc::press(0x48); con_getch(); }, [] { return !con_kbhit(); }},
        {"mouse position", [] { Regs r; r.ax = 4; r.cx = 10; r.dx = 20; mouse_int33(r); },
         [] { Regs r; r.ax = 3; mouse_int33(r); return r.cx == 320 && r.dx == 100 && r.bx == 0; }},
        {"mixer register", [] { port_out(0x224, 0x22); port_out(0x225, 0x11); },
         [] { port_out(0x224, 0x22); return port_in(0x225) == 0x99; }},
        {"interrupt mask", [] { port_out(0x21, 0x00); }, [] { return port_in(0x21) == 0xB8; }},
        {"random generator", [] { rt_srand(77); }, [&] { return rt_rand() == first_rand; }},
        {"input script", [] { std::string e; script::load("wait 5000; key a", e); },
         [] { return script::finished(0); }},
        {"current drive and directory", [] { dos_setdisk(3); dos_chdir("C:\\SUB"); },
         [] { char dir[64] = "x"; return dos_getdisk() == 2 && dos_getcurdir(3, dir) == 0 && dir[0] == 0; }},
        {"clock and counters", [] { con_delay(50); port_in(0x60); },
         [] { return pc::now_us() < 50'000 && pc::counters().keyboard_reads == 0; }},
    };
    for (const Case& c : cases) {
        c.change();
        pc::reset_machine();
        // An expectation, not an assertion, so one device that fails does not hide those after it.
        EXPECT_TRUE(c.at_power_on()) << c.device;
    }
}

}  // namespace
