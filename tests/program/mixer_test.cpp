// The Sound Blaster Pro mixer control: the output-filter toggle keeps the registers it
// saves, the mono switch clears only the stereo bit, and each port access waits 1 ms.
#include <gtest/gtest.h>

#include "edition.h"
#include "platform/machine/machine.h"
#include "platform/hardware/sbpro_mixer.h"
#include "playback/overlay.h"
#include "support/program_fixture.h"

namespace {

struct Register {
    uint8_t index, value;
};
// The saved registers, set to values unlike their reset defaults.
const Register SAVED[] = {{0x04, 0x35}, {0x0A, 0x06}, {0x0C, 0x28}, {0x22, 0xDD},
                          {0x26, 0x7B}, {0x28, 0x13}, {0x2E, 0x5A}};

class Mixer : public test_support::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        for (const Register& r : SAVED) sbpro::set_reg(r.index, r.value);
        sbpro::set_reg(0x30, 0x44);  // not saved: the reset takes it back to its default
    }
};

TEST_F(Mixer, TwoTogglesRestoreTheFilterBitAndKeepTheRest) {
    if constexpr (!edition::IS_MAX) GTEST_SKIP() << "max edition only";
    for (uint8_t output : {uint8_t(0x02), uint8_t(0x22), uint8_t(0x00), uint8_t(0xDD)}) {
        SCOPED_TRACE(int(output));
        sbpro::set_reg(0x0E, output);
        toggle_output_filter();
        EXPECT_EQ(sbpro::reg(0x0E), output ^ 0x20);  // stereo and the other bits kept
        for (const Register& r : SAVED) EXPECT_EQ(sbpro::reg(r.index), r.value) << int(r.index);
        EXPECT_EQ(sbpro::reg(0x20), 0x1B);
        EXPECT_EQ(sbpro::reg(0x30), 0x00);
        toggle_output_filter();
        EXPECT_EQ(sbpro::reg(0x0E), output);
        for (const Register& r : SAVED) EXPECT_EQ(sbpro::reg(r.index), r.value) << int(r.index);
        EXPECT_EQ(sbpro::reg(0x20), 0x1B);
    }
}

TEST_F(Mixer, MonoClearsOnlyTheStereoBit) {
    if constexpr (!edition::IS_MAX) GTEST_SKIP() << "max edition only";
    const Register cases[] = {{0x22, 0x20}, {0x02, 0x00}, {0x00, 0x00}, {0xFF, 0xFD}};
    for (const Register& c : cases) {
        sbpro::set_reg(0x0E, c.index);
        set_mono_output();
        EXPECT_EQ(sbpro::reg(0x0E), c.value) << int(c.index);
        for (const Register& r : SAVED) EXPECT_EQ(sbpro::reg(r.index), r.value);
    }
}

// 36 accesses for the toggle, 4 for the mono switch, each after its own 1 ms wait.
TEST_F(Mixer, EveryAccessWaitsOneMillisecond) {
    if constexpr (!edition::IS_MAX) GTEST_SKIP() << "max edition only";
    run_script("wait 60000");
    ASSERT_TRUE(pc::virtual_time());
    uint64_t start = pc::now_us();
    toggle_output_filter();
    EXPECT_EQ(pc::now_us() - start, 36000u);
    start = pc::now_us();
    set_mono_output();
    EXPECT_EQ(pc::now_us() - start, 4000u);
}

TEST_F(Mixer, StandardEditionLeavesTheMixerAlone) {
    if constexpr (edition::IS_MAX) GTEST_SKIP() << "standard edition only";
    sbpro::set_reg(0x0E, 0x22);
    toggle_output_filter();
    set_mono_output();
    EXPECT_EQ(sbpro::reg(0x0E), 0x22);
    EXPECT_EQ(sbpro::reg(0x20), 0x00);
    EXPECT_EQ(sbpro::reg(0x30), 0x44);
    for (const Register& r : SAVED) EXPECT_EQ(sbpro::reg(r.index), r.value);
}

}  // namespace
