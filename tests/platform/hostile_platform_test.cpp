// Hostile input at the platform's edges: modules cut short or with names of every byte
// through the player engine's load service, an overlay image freed while the engine still
// holds its parameter block, input-script numbers beyond their range, pointer positions
// far off the screen, and host paths that the kernel itself would refuse.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_fs.h"
#include "platform/player/host_call.h"
#include "support/mod_fixture.h"
#include "platform/hardware/mouse_device.h"
#include "platform/bios/mouse_driver.h"
#include "platform/player/overlay_host.h"
#include "platform/player/player_engine.h"
#include "platform/host/script.h"
#include "support/machine_fixture.h"
#include "support/tracker_fixture.h"

namespace {

namespace hc = host_call;
using namespace player_engine;

class HostileEngine : public test_support::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        run_script("wait 600000");
        params[hc::PARAM_SOUND_CARD] = 5;
        params[hc::PARAM_TIMER_DIVISOR] = 54;
        params[hc::PARAM_VOLUME_DIVISOR] = 64;
    }
    void TearDown() override {
        shutdown();
        MachineTest::TearDown();
    }
    uint16_t load_file(const std::vector<uint8_t>& bytes) {
        folder.write("TUNE.MOD", bytes);
        EXPECT_EQ(prepare(params.data()), OK);
        return load_module(params.data(), "TUNE.MOD");
    }
    std::array<uint16_t, hc::PARAM_WORDS> params{};
};

// Cut anywhere before its patterns end, a module is a load error, and nothing plays.
TEST_F(HostileEngine, ModulesCutShortAreLoadErrors) {
    const std::vector<uint8_t> whole = mod_fixture::build(mod_fixture::staggered_square());
    for (size_t length : {0, 1, 20, 600, 949, 1083}) {
        SCOPED_TRACE(length);
        const uint16_t result = load_file(std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(length)));
        if (length == 0) EXPECT_EQ(result, ERR_EMPTY);
        else EXPECT_TRUE(result == ERR_NOT_A_MODULE || result == ERR_TRUNCATED) << result;
        EXPECT_EQ(start(params.data()), ERR_NO_MODULE);
        EXPECT_FALSE(is_playing());
    }
    EXPECT_EQ(load_file(whole), OK);
}

// The trackers after ProTracker likewise: an XM, S3M or IT file cut anywhere short of
// its last sample byte is a load error, where the engine alone would play what is there.
TEST_F(HostileEngine, OtherFormatsCutShortAreLoadErrors) {
    const tracker_fixture::Song song = tracker_fixture::chord_song("chords");
    struct Case {
        const char* format;
        std::vector<uint8_t> whole;
    };
    const Case cases[] = {{"xm", tracker_fixture::build_xm(song)},
                          {"s3m", tracker_fixture::build_s3m(song)},
                          {"it", tracker_fixture::build_it(song)}};
    for (const Case& c : cases) {
        ASSERT_EQ(load_file(c.whole), OK) << c.format;
        for (size_t length = 0; length < c.whole.size(); length += length < 400 ? 1 : 13) {
            SCOPED_TRACE(std::string(c.format) + " cut to " + std::to_string(length));
            const uint16_t result =
                load_file(std::vector<uint8_t>(c.whole.begin(), c.whole.begin() + ptrdiff_t(length)));
            if (length == 0) EXPECT_EQ(result, ERR_EMPTY);
            else EXPECT_TRUE(result == ERR_NOT_A_MODULE || result == ERR_TRUNCATED) << result;
            ASSERT_EQ(start(params.data()), ERR_NO_MODULE);
        }
        EXPECT_EQ(load_file(std::vector<uint8_t>(c.whole.begin(), c.whole.end() - 1)), ERR_TRUNCATED) << c.format;
    }
}

// Sizes and counts at their largest in the headers of XM, S3M and IT files: the checks'
// sums cannot wrap, and no such file plays.
TEST_F(HostileEngine, OtherFormatsWithHugeSizesAreLoadErrors) {
    const tracker_fixture::Song song = tracker_fixture::chord_song("chords");
    using tracker_fixture::put16;
    using tracker_fixture::put32;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        size_t at;
        int bytes;
    };
    const std::vector<uint8_t> xm = tracker_fixture::build_xm(song), s3m = tracker_fixture::build_s3m(song),
                               it = tracker_fixture::build_it(song);
    const Case cases[] = {
        {"xm header size", xm, 60, 4},          {"xm pattern header size", xm, 336, 4},
        {"xm instrument count", xm, 72, 2},     {"xm pattern count", xm, 70, 2},
        {"s3m instrument count", s3m, 34, 2},   {"s3m first instrument's length", s3m, 0x70 + 16, 4},
        {"it sample count", it, 36, 2},         {"it first instrument's offset", it, 194, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = c.file;
        if (c.bytes == 2) put16(file, c.at, 0xFFFF);
        else put32(file, c.at, 0xFFFFFFFF);
        const uint16_t result = load_file(file);
        EXPECT_TRUE(result == ERR_NOT_A_MODULE || result == ERR_TRUNCATED) << result;
        EXPECT_EQ(start(params.data()), ERR_NO_MODULE);
    }
}

// The names are the module's own business: bytes 00h..FFh in them change nothing.
TEST_F(HostileEngine, SampleNamesOfEveryByteValuePlay) {
    mod_fixture::Module m = mod_fixture::staggered_square();
    std::vector<uint8_t> file = mod_fixture::build(m);
    for (size_t i = 0; i < 31 * 22; ++i) file[20 + (i / 22) * 30 + i % 22] = uint8_t(i);
    for (size_t i = 0; i < 20; ++i) file[i] = uint8_t(0xEC + i);
    ASSERT_EQ(load_file(file), OK);
    ASSERT_EQ(start(params.data()), OK);
    pc::delay(300);
    EXPECT_GT(params[hc::PARAM_CHANNEL_LEVEL_1], 0);
    for (int c = 0; c < 4; ++c) EXPECT_LE(params[hc::PARAM_CHANNEL_LEVEL_1 + c], hc::LEVEL_MAX);
}

// An overlay whose stop and shutdown entries are no stubs cannot end the music itself;
// the image is let go of before it is freed, and nothing writes into it afterwards.
TEST_F(HostileEngine, AnImageIsReleasedBeforeItIsFreed) {
    folder.write("TUNE.MOD", mod_fixture::build(mod_fixture::staggered_square()));
    alignas(16) std::array<uint8_t, 0x60> image{};
    constexpr uint16_t BLOCK = 0x40;
    auto put_stub = [&](uint16_t at, uint8_t service) {
        auto stub = hc::stub(service, BLOCK);
        std::memcpy(image.data() + at, stub.data(), stub.size());
    };
    put_stub(0x00, hc::HOST_PREPARE);
    put_stub(0x08, hc::HOST_LOAD_MODULE);
    put_stub(0x10, hc::HOST_START);
    image[BLOCK + 2 * hc::PARAM_SOUND_CARD] = 3;
    image[BLOCK + 2 * hc::PARAM_TIMER_DIVISOR] = 54;
    Regs regs;
    ASSERT_EQ(far_call(image.data(), image.size(), 0x00, regs), OK);
    char name[] = "TUNE.MOD";
    regs.buffer = name;
    ASSERT_EQ(far_call(image.data(), image.size(), 0x08, regs), OK);
    ASSERT_EQ(far_call(image.data(), image.size(), 0x10, regs), OK);
    pc::delay(100);

    release_image(image.data(), BLOCK);  // the block lies past this part: still playing
    EXPECT_TRUE(is_playing());
    release_image(image.data(), image.size());
    EXPECT_FALSE(is_playing());
    image.fill(0xA5);
    pc::delay(200);
    EXPECT_EQ(prepare(params.data()), OK);  // a new playback's prepare stops nothing in the old image
    for (uint8_t b : image) ASSERT_EQ(b, 0xA5);
}

// ---- the input script ----

TEST(HostileScript, NumbersBeyondTheirRangeAreRefused) {
    const char* refused[] = {
        "wait 99999999999999999999",                                  // past a long
        "wait 18446744073709552",                                     // the microseconds pass 64 bits
        "wait 10000000000000000; key a; wait 10000000000000000; key b",  // the sum does
        "mouse 4294967296 0",                                         // past an int
        "mouse 0 -99999999999",
    };
    for (const char* text : refused) {
        std::string error;
        EXPECT_FALSE(script::load(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(script::next_due_us(), UINT64_MAX) << text;
    }
    std::string error;
    ASSERT_TRUE(script::load("wait 1000000000000; key a", error)) << error;  // 31 years is fine
    EXPECT_EQ(script::next_due_us(), 1000000000000000u);
    script::clear();
}

// Far off the screen the pointer stops at the nearest edge, wherever the number lies.
TEST(HostileMouse, FarPositionsStopAtTheEdge) {
    pc::settings() = pc::Settings{};
    pc::reset_machine();
    Regs reset;
    mouse_int33(reset);
    struct Case {
        int x, y;
        uint16_t cx, dx;
    };
    const Case cases[] = {
        {70000, 70000, 639, 199},   // would wrap to 4464 as a 16-bit number
        {65536 + 100, 5, 639, 5},   // would wrap to 100
        {-70000, -1, 0, 0},
        {-65536 + 50, 40000, 0, 199},
    };
    for (const Case& c : cases) {
        mouse_device::move_to(c.x, c.y);
        Regs r;
        r.ax = 3;
        mouse_int33(r);
        EXPECT_EQ(r.cx, c.cx) << c.x << "," << c.y;
        EXPECT_EQ(r.dx, c.dx) << c.x << "," << c.y;
    }
}

// ---- host paths on the command line ----

class HostilePaths : public test_support::MachineTest {};

// The kernel refuses a file name with a slash after it; so does the translation.
TEST_F(HostilePaths, PathsTheKernelRefusesAreNotTranslated) {
    folder.write("music/song.mod", "x");
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"music/song.mod", "MUSIC\\SONG.MOD"},
        {"music/", "MUSIC"},
        {"music/.", "MUSIC"},
        {"music/song.mod/", std::nullopt},
        {"music/song.mod/.", std::nullopt},
        {"music/song.mod/..", std::nullopt},
        {"music/song.mod/../song.mod", std::nullopt},
        {"nope/../music", std::nullopt},
    };
    for (const auto& [relative, dos] : cases) EXPECT_EQ(dosfs::from_host(folder / relative), dos) << relative;
}

}  // namespace
