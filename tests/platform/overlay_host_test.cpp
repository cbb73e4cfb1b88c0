// Far calls into the overlay image: host-call stubs run their service, anything else is
// refused with AX = FFFFh and carry set.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/player/host_call.h"
#include "support/mod_fixture.h"
#include "platform/player/overlay_host.h"
#include "platform/player/player_engine.h"
#include "support/machine_fixture.h"

namespace {

namespace hc = host_call;

// Lays out a small overlay image by hand, with call stubs low down and a parameter block above
// them, and far-calls into it by offset. The block is shared with the player engine: the test
// writes card and divisors there, and the engine writes the channel levels back while it plays. A
// playback needs its services in order: prepare, load, start, then stop and shutdown.
constexpr uint16_t PARAMS_AT = 0x40;
constexpr uint16_t STUB_AT = 0x10;
// The block's ten words end at 54h, so this leaves room above them for a second stub and block at
// the very end.
constexpr size_t IMAGE_BYTES = 0x80;

class OverlayHost : public test_support::MachineTest {
public:  // the cases of the refusal table reach in
    void SetUp() override {
        MachineTest::SetUp();
        // Gives the test 600 s of virtual time, far more than the 500 ms the playback spends.
        run_script("wait 600000");
        fresh_image();
    }
    // Rebuilds the whole image, so nothing spoiled by an earlier case is left. The timer divisor
    // 54 means 1193182 / 54, about 22096 Hz.
    void fresh_image() {
        image.fill(0);
        put_stub(STUB_AT, hc::HOST_PREPARE);
        set_word(hc::PARAM_SOUND_CARD, 3);
        set_word(hc::PARAM_TIMER_DIVISOR, 54);
        set_word(hc::PARAM_VOLUME_DIVISOR, 64);
    }
    // The engine stops first, since a playback writes levels into the block inside this fixture's
    // image.
    void TearDown() override {
        player_engine::shutdown();
        MachineTest::TearDown();
    }
    // Does not check bounds: the stub's 8 bytes must fit in the array, including its 16 spare
    // bytes.
    void put_stub(uint16_t at, uint8_t service, uint16_t params_at = PARAMS_AT) {
        auto stub = hc::stub(service, params_at);
        std::memcpy(image.data() + at, stub.data(), stub.size());
    }
    // Stores the low byte first, as the 8086 does: 1234h becomes 34h, 12h.
    void set_word(int index, uint16_t value) {
        image[PARAMS_AT + 2 * index] = uint8_t(value);
        image[PARAMS_AT + 2 * index + 1] = uint8_t(value >> 8);
    }
    uint16_t word(int index) const {
        return uint16_t(image[PARAMS_AT + 2 * index] | (image[PARAMS_AT + 2 * index + 1] << 8));
    }
    // A size below the array's makes the image look cut short without moving anything in it.
    uint16_t call(uint16_t at, Regs& regs, size_t size = IMAGE_BYTES) {
        return far_call(image.data(), size, at, regs);
    }
    uint16_t call(uint16_t at) {
        Regs regs;
        return call(at, regs);
    }

    // The spare 16 bytes take the stub placed at 79h, whose last byte falls at 80h, just outside
    // the size told to the call. With the alignment, a block at an even offset is also at an even
    // address.
    alignas(16) std::array<uint8_t, IMAGE_BYTES + 16> image{};
};

// Each case spoils one thing about an otherwise good prepare stub.
TEST_F(OverlayHost, AnythingButAStubIsRefused) {
    // The sizes sit right at the limits. A 20-byte block at 128 - 18 = 110 would end at 130, past
    // 128; an image of 10h + 7 bytes lacks the stub's last byte. For the block at FFFEh, a 16-bit
    // sum would wrap to 12h and seem to fit.
    struct Case {
        const char* what;
        std::function<void(OverlayHost&)> spoil;
        uint16_t entry = STUB_AT;
        size_t image_size = IMAGE_BYTES;
    } cases[] = {
        {"no int", [](OverlayHost& t) { t.image[STUB_AT] = 0x90; }},
        {"int 21h", [](OverlayHost& t) { t.image[STUB_AT + 1] = 0x21; }},
        {"first signature byte", [](OverlayHost& t) { t.image[STUB_AT + 2] = 'q'; }},
        {"second signature byte", [](OverlayHost& t) { t.image[STUB_AT + 3] = 'X'; }},
        {"service 0", [](OverlayHost& t) { t.image[STUB_AT + 4] = 0; }},
        {"service 6", [](OverlayHost& t) { t.image[STUB_AT + 4] = 6; }},
        {"service FFh", [](OverlayHost& t) { t.image[STUB_AT + 4] = 0xFF; }},
        {"near return", [](OverlayHost& t) { t.image[STUB_AT + 7] = 0xC3; }},
        {"block at an odd offset", [](OverlayHost& t) { t.put_stub(STUB_AT, hc::HOST_PREPARE, PARAMS_AT + 1); }},
        {"block past the end", [](OverlayHost& t) { t.put_stub(STUB_AT, hc::HOST_PREPARE, IMAGE_BYTES - 18); }},
        {"block far past the end", [](OverlayHost& t) { t.put_stub(STUB_AT, hc::HOST_PREPARE, 0xFFFE); }},
        {"zeros", [](OverlayHost&) {}, 0x08},
        {"a lone far return", [](OverlayHost& t) { t.image[0x08] = hc::RETF_OPCODE; }, 0x08},
        {"stub reaching past the end", [](OverlayHost& t) { t.put_stub(IMAGE_BYTES - 7, hc::HOST_PREPARE); },
         uint16_t(IMAGE_BYTES - 7)},
        {"entry beyond the image", [](OverlayHost&) {}, 0xFFFF},
        {"image too small for the stub", [](OverlayHost&) {}, STUB_AT, STUB_AT + 7},
        {"image too small for the block", [](OverlayHost&) {}, STUB_AT, PARAMS_AT + 19},
    };
    for (const Case& c : cases) {
        fresh_image();
        c.spoil(*this);
        Regs regs;
        // Any value but FFFFh, so that the refusal code found in AX must have been put there by
        // the call.
        regs.ax = 0x1234;
        EXPECT_EQ(call(c.entry, regs, c.image_size), hc::REFUSED) << c.what;
        EXPECT_EQ(regs.ax, hc::REFUSED) << c.what;
        EXPECT_TRUE(regs.carry) << c.what;
    }
    Regs regs;
    EXPECT_EQ(far_call(nullptr, IMAGE_BYTES, STUB_AT, regs), hc::REFUSED);
    EXPECT_TRUE(regs.carry);
}

TEST_F(OverlayHost, AStubRunsItsServiceAndReturnsItsResult) {
    Regs regs;
    // Set beforehand, so that a success has to clear it.
    regs.carry = true;
    EXPECT_EQ(call(STUB_AT, regs), player_engine::OK);
    EXPECT_EQ(regs.ax, 0);
    EXPECT_FALSE(regs.carry);

    // Here the stub is good and the service itself fails: its own error comes back with carry set,
    // not the refusal code.
    set_word(hc::PARAM_TIMER_DIVISOR, 0);
    EXPECT_EQ(call(STUB_AT, regs), player_engine::ERR_BAD_DIVISOR);
    EXPECT_TRUE(regs.carry);
}

TEST_F(OverlayHost, AStubFillingTheLastBytesOfTheImageIsAccepted) {
    // Stub at 78h and block at 6Ch both end exactly at 80h and overlap in the level words. The
    // block's card and divisor are still zero, so the service may report an error; only a refusal
    // would be wrong.
    put_stub(IMAGE_BYTES - hc::STUB_BYTES, hc::HOST_PREPARE, IMAGE_BYTES - hc::PARAM_BYTES);
    Regs regs;
    EXPECT_NE(call(IMAGE_BYTES - hc::STUB_BYTES, regs), hc::REFUSED);
}

TEST_F(OverlayHost, OnePlaybackThroughTheStubs) {
    folder.write("SONG.MOD", mod_fixture::build(mod_fixture::staggered_square()));
    folder.write("NOTES.TXT", std::string(2000, 'x'));
    // With the prepare stub at 10h, the stubs stand 8 bytes apart and end at 38h, below the block
    // at 40h.
    put_stub(0x18, hc::HOST_LOAD_MODULE);
    put_stub(0x20, hc::HOST_START);
    put_stub(0x28, hc::HOST_STOP);
    put_stub(0x30, hc::HOST_SHUTDOWN);

    ASSERT_EQ(call(STUB_AT), 0);
    Regs load;
    // The three failed loads come after a good prepare and must not keep the real module from
    // loading afterwards.
    char missing[] = "GONE.MOD";
    load.buffer = missing;
    EXPECT_EQ(call(0x18, load), player_engine::ERR_NO_FILE);
    char text[] = "NOTES.TXT";
    load.buffer = text;
    EXPECT_EQ(call(0x18, load), player_engine::ERR_NOT_A_MODULE);
    load.buffer = nullptr;
    EXPECT_EQ(call(0x18, load), player_engine::ERR_BAD_NAME);
    // Lower case on purpose: the file was written as SONG.MOD.
    char song[] = "song.mod";
    load.buffer = song;
    ASSERT_EQ(call(0x18, load), 0);
    EXPECT_FALSE(load.carry);

    ASSERT_EQ(call(0x20), 0);
    pc::delay(500);
    // Read from the image itself, which shows that the engine writes to the block the stub points
    // to.
    EXPECT_GT(word(hc::PARAM_CHANNEL_LEVEL_1), 30);
    EXPECT_EQ(call(0x28), 0);
    EXPECT_EQ(word(hc::PARAM_CHANNEL_LEVEL_1), 0);
    EXPECT_EQ(call(0x30), 0);
    EXPECT_FALSE(player_engine::is_playing());
}

}  // namespace
