// The virtual clock of headless runs, pacing, and the input script.
#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/conio.h"
#include "platform/kbc.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/script.h"

namespace {

class Clock : public ::testing::Test {
protected:
    void SetUp() override {
        pc::settings() = pc::Settings{};
        pc::reset_machine();
        script::clear();
    }
    void TearDown() override { script::clear(); }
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

TEST_F(Clock, EmptyPollsMoveOneRefreshAt70HzInTextMode) {
    load("wait 1000");
    pc::mark_dirty();
    port_in(0x60);  // nothing queued: waits for the next refresh
    EXPECT_EQ(pc::now_us(), 1000000u / 70);
    uint64_t before = pc::now_us();
    for (int i = 0; i < 20; ++i) port_in(0x60);
    // Without drawing, every second empty poll waits a refresh.
    EXPECT_EQ(pc::now_us() - before, 10u * (1000000u / 70));
}

TEST_F(Clock, RefreshIs60HzIn640x480) {
    load("wait 1000");
    Regs r;
    r.ax = 0x4F02;
    r.bx = 0x101;
    bios_int10(r);
    pc::mark_dirty();
    port_in(0x60);
    uint64_t first = pc::now_us();
    pc::mark_dirty();
    port_in(0x60);
    EXPECT_EQ(pc::now_us() - first, 1000000u / 60);
}

TEST_F(Clock, ScriptKeysArriveAtTheirTime) {
    load("wait 100; key x; wait 100");
    while (port_in(0x60) != 0x2D) ASSERT_LT(pc::now_us(), 200000u);
    EXPECT_GE(pc::now_us(), 100000u);
    EXPECT_LT(pc::now_us(), 100000u + 1000000u / 70 + 1);
    EXPECT_EQ(port_in(0x60), 0xAD);
}

TEST_F(Clock, ClockTurnsRealOnceTheScriptIsOver) {
    load("wait 50");
    pc::delay(60);
    EXPECT_FALSE(pc::virtual_time());
    uint64_t at = pc::now_us();
    EXPECT_GE(at, 60000u);
    pc::delay(2);
    EXPECT_GE(pc::now_us(), at + 2000);
}

TEST_F(Clock, TypeCommandPressesShiftForCapitals) {
    load("type Hi!; wait 10");
    pc::delay(1);
    EXPECT_EQ(con_getch(), 'H');
    EXPECT_EQ(con_getch(), 'i');
    EXPECT_EQ(con_getch(), '!');
}

TEST(Script, FaultyCommandsAreRejectedWithTheirText) {
    const char* bad[] = {"wait", "wait -5", "wait 1x", "key", "key f13", "mouse 10", "mouse a b", "click up",
                         "shot", "jump 3"};
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(script::load(text, error)) << text;
        EXPECT_NE(error.find(text), std::string::npos) << error;
    }
    std::string error;
    EXPECT_TRUE(script::load("wait 10; key a\nmouse 8 16;click left; # a comment\n; frame x.frm", error)) << error;
    script::clear();
}

}  // namespace
