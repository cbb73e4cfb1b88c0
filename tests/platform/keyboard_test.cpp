// The keyboard controller's port 60h queue and latch, and the BIOS buffer behind
// kbhit/getch.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/host/audio_out.h"
#include "platform/bios/conio.h"
#include "platform/host/host_keys.h"
#include "platform/hardware/kbc.h"
#include "platform/machine/machine.h"
#include "platform/hardware/pc_keys.h"
#include "platform/hardware/ports.h"
#include "platform/host/key_table.h"

namespace {

// Presses and releases keys on the emulated keyboard and reads them back by two routes: raw scan
// codes from port 60h, and the BIOS buffer, whose words con_getch hands out as characters. A press
// feeds both routes, and a key taken through the BIOS leaves the port queue too. The fixture
// restores the default settings and resets the machine before a test, so no key is carried over.
class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        pc::settings() = pc::Settings{};
        pc::reset_machine();
    }
};

// The PC's keys and the host's keys for them are two tables joined by scan code: a key in
// one alone is a key the window cannot press or one the BIOS knows nothing of.
TEST(KeyTables, EveryPcKeyHasOneHostKeyAndNoHostKeyIsLeftOver) {
    std::set<uint8_t> pc, host;
    for (const auto& key : pc_keys::KEYS) EXPECT_TRUE(pc.insert(key.scan).second) << int(key.scan);
    for (const auto& key : key_table::KEYS) {
        EXPECT_TRUE(host.insert(key.scan).second) << int(key.scan);
        EXPECT_NE(key.host, SDL_SCANCODE_UNKNOWN) << int(key.scan);
    }
    EXPECT_EQ(pc, host);
}

// The break code is the make code with bit 7 set: 12h gives 92h.
TEST_F(Keyboard, PortGivesMakeThenBreakThenLatchesTheLastByte) {
    kbc::press(0x12);
    kbc::release(0x12);
    EXPECT_EQ(port_in(0x60), 0x12);
    EXPECT_EQ(port_in(0x60), 0x92);
    EXPECT_EQ(port_in(0x60), 0x92);  // empty queue: the latch again
}

TEST_F(Keyboard, LatchAtPowerOnIsAReleasedKey) { EXPECT_GE(port_in(0x60), 0x80); }

TEST_F(Keyboard, BiosBufferWordsForPlainShiftedAndExtendedKeys) {
    struct Case {
        uint8_t scan;
        bool shift;
        uint16_t word;
    };
    // The high byte is the scan code and the low byte the character, which is 0 for extended keys
    // such as F1.
    const Case cases[] = {
        {0x1E, false, 0x1E61},  // a
        {0x1E, true, 0x1E41},   // A
        {0x02, true, 0x0221},   // !
        {0x1C, false, 0x1C0D},  // Enter
        {0x01, false, 0x011B},  // Esc
        {0x39, false, 0x3920},  // space
        {0x3B, false, 0x3B00},  // F1
        {0x48, false, 0x4800},  // up
        {0x50, false, 0x5000},  // down
        {0x4E, false, 0x4E2B},  // keypad plus
    };
    for (const Case& c : cases) {
        // Shift must be down before the key and up after it. It puts no word of its own in the
        // buffer, or the read below would get that first.
        if (c.shift) kbc::press(kbc::SCAN_LSHIFT);
        kbc::press(c.scan);
        kbc::release(c.scan);
        if (c.shift) kbc::release(kbc::SCAN_LSHIFT);
        ASSERT_TRUE(kbc::bios_key_waiting()) << int(c.scan);
        EXPECT_EQ(kbc::bios_read_key(), c.word) << std::hex << int(c.scan);
    }
}

// The single word 4800h takes two calls; the 'a' behind it waits until both halves are read.
TEST_F(Keyboard, GetchGivesExtendedKeysAsZeroThenTheScanCode) {
    kbc::press(0x48);
    kbc::press(0x1E);
    EXPECT_EQ(con_kbhit(), 1);
    EXPECT_EQ(con_getch(), 0);
    EXPECT_EQ(con_getch(), 0x48);
    EXPECT_EQ(con_getch(), 'a');
}

TEST_F(Keyboard, KeysTakenThroughTheBiosLeaveThePortQueue) {
    // Keys the program already handled must not reach a later port 60h reader.
    kbc::press(0x50);
    kbc::release(0x50);
    kbc::press(0x02);
    EXPECT_EQ(con_getch(), 0);
    EXPECT_EQ(con_getch(), 0x50);
    EXPECT_EQ(con_getch(), '1');
    // The queue is empty by now, so this is the latch, holding the last make code.
    EXPECT_EQ(port_in(0x60), 0x02);
    kbc::release(0x02);
    EXPECT_EQ(port_in(0x60), 0x82);
}

TEST_F(Keyboard, BiosBufferHoldsFifteenKeys) {
    // The BIOS ring has 16 slots and keeps one free to tell full from empty, so five of the 20
    // presses are lost.
    for (int i = 0; i < 20; ++i) kbc::press(0x1E);
    int count = 0;
    while (kbc::bios_key_waiting()) {
        kbc::bios_read_key();
        ++count;
    }
    EXPECT_EQ(count, 15);
}

// Pause: the BIOS holds the machine until the next key and swallows it; Shift, Ctrl and
// Alt only change their state meanwhile, and Pause cannot end its own hold. Nothing of
// the hold reaches port 60h or the BIOS buffer; the release of the key that ended it does.
TEST_F(Keyboard, PauseHoldsUntilTheNextKeyWhichItSwallows) {
    kbc::press_pause();
    EXPECT_TRUE(kbc::paused());
    kbc::press_pause();
    kbc::press(kbc::SCAN_LSHIFT);
    kbc::press(kbc::SCAN_CTRL);
    kbc::release(kbc::SCAN_CTRL);
    EXPECT_TRUE(kbc::paused()) << "ended by Pause or a shift key";
    EXPECT_FALSE(kbc::data_waiting());
    kbc::press(0x1E);  // a
    EXPECT_FALSE(kbc::paused());
    EXPECT_FALSE(kbc::bios_key_waiting()) << "the key that ended the hold was not swallowed";
    EXPECT_FALSE(kbc::data_waiting());
    kbc::release(0x1E);
    EXPECT_EQ(port_in(0x60), 0x9E);
    kbc::press(0x1E);
    EXPECT_EQ(kbc::bios_read_key(), 0x1E41) << "Shift, pressed in the hold, is held";
}

// The host's keys, from the window or the script: Play/Pause holds and ends the hold,
// the volume goes in steps of 10 between 0 and 100, Mute silences and Volume Up ends it.
TEST_F(Keyboard, HostKeysPauseAndSetTheVolume) {
    using A = key_table::HostAction;
    struct Case {
        std::vector<A> keys;
        bool paused;
        int volume;
        bool muted;
    } cases[] = {
        {{A::pause}, true, 100, false},
        {{A::pause, A::pause}, true, 100, false},
        {{A::play_pause}, true, 100, false},
        {{A::play_pause, A::play_pause}, false, 100, false},
        {{A::pause, A::play_pause}, false, 100, false},
        {{A::volume_down}, false, 90, false},
        {{A::volume_down, A::volume_down, A::volume_up}, false, 90, false},
        {{A::volume_up}, false, 100, false},
        {std::vector<A>(12, A::volume_down), false, 0, false},
        {{A::mute}, false, 100, true},
        {{A::mute, A::mute}, false, 100, false},
        {{A::volume_down, A::mute, A::volume_down}, false, 80, true},
        {{A::mute, A::volume_up}, false, 100, false},
    };
    for (const Case& c : cases) {
        pc::reset_machine();
        audio_out::set_volume(100);
        audio_out::set_muted(false);
        for (A key : c.keys) host_keys::press(key);
        EXPECT_EQ(kbc::paused(), c.paused) << &c - cases;
        EXPECT_EQ(audio_out::volume(), c.volume) << &c - cases;
        EXPECT_EQ(audio_out::muted(), c.muted) << &c - cases;
    }
    audio_out::set_volume(100);
    audio_out::set_muted(false);
}

TEST(KeyNames, ScriptNamesMapToScanCodes) {
    const std::pair<const char*, int> names[] = {
        {"a", 0x1E}, {"z", 0x2C}, {"0", 0x0B}, {"9", 0x0A}, {"space", 0x39}, {"enter", 0x1C}, {"tab", 0x0F},
        {"esc", 0x01}, {"up", 0x48}, {"down", 0x50}, {"left", 0x4B}, {"right", 0x4D}, {"f1", 0x3B},
        {"f10", 0x44}, {"f12", 0x58}, {"kp+", 0x4E}, {"kp-", 0x4A}, {"shift", 0x2A}, {"0x1f", 0x1F}};
    for (auto [name, scan] : names) {
        auto got = kbc::scan_of_name(name);
        ASSERT_TRUE(got.has_value()) << name;
        EXPECT_EQ(*got, scan) << name;
    }
    for (const char* bad : {"", "f13", "f0", "0x", "0x100", "nokey", "@"}) EXPECT_FALSE(kbc::scan_of_name(bad)) << bad;
}

TEST(KeyNames, HostKeyNamesAndKeys) {
    using A = key_table::HostAction;
    const std::pair<const char*, A> names[] = {{"pause", A::pause}, {"play", A::play_pause},
                                               {"volumeup", A::volume_up}, {"VolumeDown", A::volume_down},
                                               {"mute", A::mute}};
    for (auto [name, action] : names) EXPECT_EQ(host_keys::of_name(name), action) << name;
    for (const char* bad : {"", "a", "stop", "pause2"}) EXPECT_FALSE(host_keys::of_name(bad)) << bad;
    EXPECT_FALSE(kbc::scan_of_name("pause")) << "Pause is no byte for the program";
    EXPECT_EQ(host_keys::of_host(SDL_SCANCODE_PAUSE), A::pause);
    EXPECT_EQ(host_keys::of_host(SDL_SCANCODE_AUDIOPLAY), A::play_pause);
    EXPECT_EQ(host_keys::of_host(SDL_SCANCODE_AUDIOMUTE), A::mute);
    EXPECT_FALSE(host_keys::of_host(SDL_SCANCODE_A));
}

}  // namespace
