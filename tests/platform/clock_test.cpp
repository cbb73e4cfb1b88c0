// The virtual clock of headless runs, pacing, and the input script.
#include <gtest/gtest.h>

#include "platform/bios/bios.h"
#include "platform/bios/conio.h"
#include "platform/hardware/kbc.h"
#include "platform/machine/machine.h"
#include "platform/hardware/ports.h"
#include "platform/host/script.h"
#include "platform/hardware/vga.h"

#include <chrono>
#include <vector>

namespace {

// Drives the machine layer through its calls and reads the effect back from the clock, port 60h,
// the keyboard and the picture-changed query. The fixture puts settings, machine and script back
// to their start state before each test; load() then installs a script and starts the clock, in
// that order, so that time is virtual and begins at zero. The Picture and Script tests have no
// fixture and reset what they touch themselves.
class Clock : public ::testing::Test {
protected:
    void SetUp() override {
        pc::settings() = pc::Settings{};
        pc::reset_machine();
        script::clear();
    }
    void TearDown() override { script::clear(); }
    // A failed ASSERT here leaves only load(), not the test that called it: the clock is then not
    // started and the test runs on.
    void load(const std::string& text) {
        std::string error;
        ASSERT_TRUE(script::load(text, error)) << error;
        pc::start_clock();
    }
};

TEST_F(Clock, HeadlessScriptRunsInVirtualTime) {
    load("wait 1000");
    EXPECT_TRUE(pc::virtual_time());
    EXPECT_EQ(pc::now_us(), 0u);
    pc::delay(250);
    EXPECT_EQ(pc::now_us(), 250000u);
}

// One turn of a loop, whatever it polls, waits for one refresh; a poll from the same
// place again is the next turn. Whether anything was drawn does not matter.
TEST_F(Clock, EachTurnWaitsOneRefreshWhateverItPolls) {
    struct Case {
        const char* what;
        uint16_t mode;
        std::vector<pc::Poll> turn;
        // Whole microseconds, rounded down: 14285 for 70 Hz, 16666 for 60 Hz.
        uint64_t period_us;
    };
    const Case cases[] = {
        {"port 60h alone, text mode", 3, {pc::Poll::keyboard_port}, 1000000 / 70},
        {"port 60h alone, 13h", 0x13, {pc::Poll::keyboard_port}, 1000000 / 70},
        {"port 60h and the mouse, 13h", 0x13, {pc::Poll::keyboard_port, pc::Poll::mouse}, 1000000 / 70},
        {"kbhit and the mouse, 640x480", 0x101, {pc::Poll::bios_keyboard, pc::Poll::mouse}, 1000000 / 60},
        {"a running command", 3, {pc::Poll::command}, 1000000 / 70},
    };
    for (const auto& c : cases) {
        // gtest calls SetUp once per test, so the loop calls it again to give each case a fresh
        // machine and script.
        SetUp();
        load("wait 10000");
        Regs r;
        r.ax = 0x4F02;
        r.bx = c.mode;
        bios_int10(r);
        // The first turn goes at once; the second ends on the schedule of the old mode.
        for (int turn = 0; turn < 2; ++turn)
            for (pc::Poll p : c.turn) pc::idle(p);
        uint64_t before = pc::now_us();
        for (int turn = 0; turn < 20; ++turn)
            for (pc::Poll p : c.turn) pc::idle(p);
        uint64_t step = (pc::now_us() - before) / 20;
        // One microsecond of slack either way, as the average is rounded down: at 70 Hz a step of
        // 14284 to 14286 passes.
        EXPECT_GE(step + 1, c.period_us) << c.what;
        EXPECT_LE(step, c.period_us + 1) << c.what;
    }
}

TEST_F(Clock, KeyboardPortPollsPaceThePlaybackLoop) {
    load("wait 1000");
    // The first read goes at once, so it stays outside the measurement. The 70 that follow take 70
    // * 14285 = 999950 us, just short of the script's end at 1000000, where virtual time would
    // stop.
    port_in(0x60);
    uint64_t before = pc::now_us();
    for (int i = 0; i < 70; ++i) port_in(0x60);
    EXPECT_EQ(pc::now_us() - before, 70u * (1000000u / 70));
}

// Every way the picture changes counts, including stores into the A000h window that no
// service sees; an unchanged picture is not a change. While graphics colours move no copy
// of the frame is kept, so the refresh after they stop may count once more.
TEST(Picture, ChangedByEveryPathAndOnlyThen) {
    pc::settings() = pc::Settings{};
    struct Case {
        const char* what;
        uint16_t mode;
        void (*change)();
        bool colours = false;
    };
    const Case cases[] = {
        {"A000h store in 13h", 0x13, [] { FarPtr{0xA000, 0}[1234] = 7; }},
        {"A000h store in a bank", 0x101, [] { vga::select_bank(3); FarPtr{0xA000, 0}[10] = 9; }},
        {"BIOS pixel", 0x12, [] { Regs r; r.ax = 0x0C05; r.cx = 100; r.dx = 100; bios_int10(r); }},
        {"DAC entry", 0x13, [] { Regs r; r.ax = 0x1010; r.bx = 4; r.dx = 0x3F00; r.cx = 0; bios_int10(r); }, true},
        {"text cell", 3, [] { vga::cell(5, 5).ch = 'Q'; }},
        {"cursor", 3, [] { vga::set_cursor(10, 3); }},
        {"font", 3, [] { static uint8_t glyph[16] = {0xFF}; Regs r; r.ax = 0x1110; r.bx = 0x1000; r.cx = 1; r.dx = 'A'; r.buffer = glyph; bios_int10(r); }},
        {"mode set", 0x13, [] { vga::set_mode(3); }},
    };
    for (const auto& c : cases) {
        pc::reset_machine();
        vga::set_mode(c.mode);
        // Asking also marks the picture as presented: the same question twice gives true, then
        // false. Each check below depends on the calls before it.
        EXPECT_TRUE(vga::picture_changed(true)) << c.what << ": the first picture";
        EXPECT_FALSE(vga::picture_changed(true)) << c.what << ": nothing changed";
        c.change();
        EXPECT_TRUE(vga::picture_changed(true)) << c.what;
        // Either answer is allowed here, so it is dropped; the next call must say unchanged.
        if (c.colours) vga::picture_changed(true);
        EXPECT_FALSE(vga::picture_changed(true)) << c.what << ": presented already";
        if (c.colours) {
            FarPtr{0xA000, 0}[99] = 5;
            EXPECT_TRUE(vga::picture_changed(true)) << c.what << ": then a store";
        }
    }
    pc::reset_machine();
    EXPECT_TRUE(vga::picture_changed(true));
    // Only the argument differs from the call before: that alone is a change in text mode, but not
    // in 13h.
    EXPECT_TRUE(vga::picture_changed(false)) << "text blinks";
    vga::set_mode(0x13);
    EXPECT_TRUE(vga::picture_changed(true));
    EXPECT_FALSE(vga::picture_changed(false)) << "graphics do not blink";
}

TEST_F(Clock, HoldStopsTheClockAndIsNothingInVirtualTime) {
    load("wait 1000");
    pc::hold(50);
    EXPECT_EQ(pc::now_us(), 0u);
    // Without a script, start_clock() gives the real clock, which the second half needs.
    script::clear();
    pc::start_clock();
    ASSERT_FALSE(pc::virtual_time());
    uint64_t before = pc::now_us();
    pc::hold(30);
    // A clock running through the hold would show at least 30000 us.
    EXPECT_LT(pc::now_us() - before, 25000u) << "the real clock moved on during the hold";
}

// Pause holds the machine as the BIOS did, until the next key, which it swallows. The
// machine's clock stands still meanwhile and the script's runs on, headless at once (the
// 5 s pass in no time) and in real time alike: the key after it reaches the program at
// the machine time that does not count the hold.
TEST_F(Clock, PauseStopsTheClockUntilTheNextKeyWhichItSwallows) {
    struct Case {
        bool virtual_clock;
        const char* script;
        uint64_t hold_ms;
    } cases[] = {{true, "wait 100; key pause; wait 5000; key a; wait 100; key b; wait 100", 5000},
                 {false, "wait 100; key pause; wait 300; key a; wait 100; key b; wait 100", 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        pc::reset_machine();
        // With the sound device as the output the clock is real (no device is opened here).
        const pc::AudioOut audio = pc::settings().audio;
        if (!c.virtual_clock) pc::settings().audio = pc::AudioOut::device;
        load(c.script);
        pc::settings().audio = audio;
        ASSERT_EQ(pc::virtual_time(), c.virtual_clock);
        auto from = std::chrono::steady_clock::now();
        while (!con_kbhit()) ASSERT_LT(pc::now_us(), 1000000u);
        auto real_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
        EXPECT_EQ(con_getch(), 'b') << "the key that ended the hold reached the program";
        EXPECT_FALSE(kbc::paused());
        // 200 ms, give or take the refresh each key waits for (and headless the one at
        // which the hold began, from which the script's time then counts).
        EXPECT_GE(pc::now_us(), 185000u);
        EXPECT_LT(pc::now_us(), c.virtual_clock ? 200000u + 2 * 1000000u / 70 + 1 : 200000u + 150000u);
        if (!c.virtual_clock) EXPECT_GE(uint64_t(real_ms), c.hold_ms + 150) << "the hold took no host time";
    }
}

TEST_F(Clock, ScriptKeysArriveAtTheirTime) {
    // 2Dh is the make code of X, and its release adds 80h, hence ADh on the next read. The polling
    // itself moves the clock on, and the loop gives up at 200 ms, when the script ends.
    load("wait 100; key x; wait 100");
    while (port_in(0x60) != 0x2D) ASSERT_LT(pc::now_us(), 200000u);
    EXPECT_GE(pc::now_us(), 100000u);
    // The key may be seen up to one refresh late: 100000 + 14285, so at most 114285 us.
    EXPECT_LT(pc::now_us(), 100000u + 1000000u / 70 + 1);
    EXPECT_EQ(port_in(0x60), 0xAD);
}

TEST_F(Clock, ClockTurnsRealOnceTheScriptIsOver) {
    load("wait 50");
    // The delay crosses the script's end at 50 ms, and its last 10 ms must still count.
    pc::delay(60);
    EXPECT_FALSE(pc::virtual_time());
    uint64_t at = pc::now_us();
    EXPECT_GE(at, 60000u);
    pc::delay(2);
    EXPECT_GE(pc::now_us(), at + 2000);
}

TEST_F(Clock, TypeCommandPressesShiftForCapitals) {
    // The small i between two shifted characters shows that Shift is released again.
    load("type Hi!; wait 10");
    pc::delay(1);
    EXPECT_EQ(con_getch(), 'H');
    EXPECT_EQ(con_getch(), 'i');
    EXPECT_EQ(con_getch(), '!');
}

TEST(Script, FaultyCommandsAreRejectedWithTheirText) {
    const char* bad[] = {"wait", "wait -5", "wait 1x", "key", "key f13", "mouse 10", "mouse a b", "click up",
                         "shot", "jump 3", "hold", "hold -1", "hold 60001"};
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(script::load(text, error)) << text;
        EXPECT_NE(error.find(text), std::string::npos) << error;
    }
    std::string error;
    EXPECT_TRUE(script::load("wait 10; key a\nmouse 8 16;click left; # a comment\n; frame x.frm; hold 10", error)) << error;
    // The host's keys: Pause and the media keys.
    EXPECT_TRUE(script::load("key pause; down play; up mute; key VolumeUp; key volumedown; key mute", error)) << error;
    script::clear();
}

}  // namespace
