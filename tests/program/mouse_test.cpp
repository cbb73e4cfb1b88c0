// The mouse driver interface against the platform's int 33h driver.
#include <gtest/gtest.h>

#include "mouse/mouse.h"
#include "platform/machine/machine.h"
#include "platform/hardware/mouse_device.h"
#include "support/program_fixture.h"

namespace {

// Drives the mouse functions and compares the globals they fill, such as pointer_x and
// button_status, with what the simulated driver and scripted button events yield. Every test calls
// init_mouse before the other mouse functions. Teardown calls shutdown_mouse before the base
// fixture goes, also after a test that has already shut down, so a repeated shutdown has to be
// accepted.
class Mouse : public test_support::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
    }
    void TearDown() override {
        shutdown_mouse();
        ProgramTest::TearDown();
    }
};

TEST_F(Mouse, InitFindsTheDriverAndSavesItsState) {
    EXPECT_EQ(init_mouse(), 0xFFFF);
    EXPECT_EQ(has_mouse_driver, 0xFFFF);
    EXPECT_EQ(button_count, 3);
    EXPECT_NE(saved_mouse_state, nullptr);
}

TEST_F(Mouse, NoDriverMeansNoCallsAndNoButtons) {
    pc::settings().mouse = false;
    pc::reset_machine();
    EXPECT_EQ(init_mouse(), 0);
    EXPECT_EQ(has_mouse_driver, 0);
    // With no driver read_mouse must leave the pointer alone, so this 11 survives it;
    // set_mouse_position still records its arguments.
    pointer_x = 11;
    read_mouse();
    EXPECT_EQ(button_status, 0);
    EXPECT_EQ(pointer_x, 11);
    EXPECT_EQ(get_button_presses(1), 0);
    set_mouse_position(40, 48);
    EXPECT_EQ(pointer_x, 40);
    EXPECT_EQ(pointer_y, 48);
    shutdown_mouse();
    EXPECT_EQ(saved_mouse_state, nullptr);
}

TEST_F(Mouse, PressCountsAreReadOnce) {
    init_mouse();
    run_script("click right; click right; wait 100");
    pc::delay(20);
    EXPECT_EQ(get_button_presses(1), 2);
    EXPECT_EQ(get_button_presses(1), 0);
    EXPECT_EQ(get_button_presses(0), 0);
}

TEST_F(Mouse, PositionSetIsRecordedAtOnceAndReadBack) {
    init_mouse();
    set_mouse_position(80, 96);
    EXPECT_EQ(pointer_x, 80);
    EXPECT_EQ(pointer_y, 96);
    pointer_x = pointer_y = 0;
    read_mouse();
    EXPECT_EQ(pointer_x, 80);
    EXPECT_EQ(pointer_y, 96);
}

TEST_F(Mouse, VerticalRangeHoldsThePointerToTheScreenRows) {
    init_mouse();
    set_vertical_range(0, 392);
    // 392 / 8 = 49, the last of 50 rows, so 393 and 5000 must not come out as row 50 or beyond.
    for (int y : {-50, 0, 200, 392, 393, 5000}) {
        mouse_device::move_to(8, y);
        read_mouse();
        EXPECT_GE(pointer_y, 0);
        EXPECT_LE(pointer_y, 392);
        EXPECT_LE(pointer_y / 8, 49);
    }
}

TEST_F(Mouse, HeldButtonsAreReported) {
    init_mouse();
    run_script("press left; wait 50; release left; wait 50");
    // 10 lies within the 50 the button is held; the later 10 + 60 = 70 lies past the release.
    pc::delay(10);
    read_mouse();
    EXPECT_EQ(button_status, 1);
    pc::delay(60);
    read_mouse();
    EXPECT_EQ(button_status, 0);
}

TEST_F(Mouse, ShutdownRestoresTheSavedState) {
    init_mouse();
    set_vertical_range(0, 50);
    mouse_device::move_to(0, 300);
    shutdown_mouse();
    EXPECT_EQ(saved_mouse_state, nullptr);
    // The range saved at start is back: the pointer may go below row 50 again.
    mouse_device::move_to(0, 150);
    read_mouse();
    // read_mouse asks the driver only while this is nonzero, so the test sets it by hand after the
    // shutdown.
    has_mouse_driver = 1;
    read_mouse();
    EXPECT_EQ(pointer_y, 150);
}

}  // namespace
