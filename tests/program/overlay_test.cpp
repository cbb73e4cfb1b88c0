// The overlay loader and the overlay's interface: files made by the test byte by byte
// with the format's scrambling, and the Q-VEL.OVL that the build made.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/player/host_call.h"
#include "platform/machine/machine.h"
#include "support/mod_fixture.h"
#include "platform/player/overlay_host.h"
#include "playback/overlay.h"
#include "playback/overlay_format.h"
#include "support/program_fixture.h"

namespace {

using Header = std::array<uint16_t, OVERLAY_ENTRIES>;

// The step 151 is odd, so 256 neighbouring bytes are all different, and the term with i >> 8
// shifts each further block of 256: byte 0 is 3, byte 256 is 10. An image copied from the wrong
// place therefore does not compare equal.
std::vector<uint8_t> pattern_bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 151 + (i >> 8) * 7 + 3);
    return v;
}

// The file as the scrambling tool writes it.
std::vector<uint8_t> overlay_file(const Header& header, const std::vector<uint8_t>& image) {
    // Header words go out low byte first and unscrambled; only the image after them is scrambled.
    std::vector<uint8_t> file;
    for (uint16_t w : header) {
        file.push_back(uint8_t(w));
        file.push_back(uint8_t(w >> 8));
    }
    // The counter falls from the number of whole words to 1. A 5-byte image has 2 words, scrambled
    // with 2 and 1, and its fifth byte is appended as it is.
    size_t words = image.size() / 2;
    for (size_t i = 0; i < words; ++i) {
        uint16_t stored = overlay_format::scramble_word(uint16_t(image[2 * i] | (image[2 * i + 1] << 8)),
                                                        uint16_t(words - i));
        file.push_back(uint8_t(stored));
        file.push_back(uint8_t(stored >> 8));
    }
    if (image.size() % 2) file.push_back(image.back());
    return file;
}

// Entries 1 to 5 are service offsets and entry 6 is the offset of the parameter block, here 0x10.
// All values differ, so a swapped or skipped header word shows up.
constexpr Header TEST_HEADER = {0x0030, 0x0038, 0x0040, 0x0048, 0x0050, 0x0058, 0x0010};

// Each test writes Q-VEL.OVL into its temporary folder, loads it through load() and inspects
// player_overlay, the state all the overlay functions share. Teardown shuts a loaded overlay down
// before freeing it, because the code that shutdown calls lies in the buffer that is freed.
class Overlay : public test_support::ProgramTest {
protected:
    void TearDown() override {
        if (player_overlay.loaded) {
            overlay_shutdown();
            free_overlay();
        }
        ProgramTest::TearDown();
    }
    // Runs load_overlay; gives the exit status it ended the run with, or -1.
    int load(const char* name = "q-vel.ovl") {
        // A fatal error reaches the test as a ProgramEnd exception, so the test process goes on
        // and can check the status.
        try {
            load_overlay(name);
        } catch (const pc::ProgramEnd& end) {
            return end.status;
        }
        return -1;
    }
    const uint8_t* image() const { return player_overlay.load_segment; }
    // The built file is copied because load() looks in the test's own folder. A failed ASSERT here
    // leaves only this helper; the caller then stops at its own check, since load() gives 1 for a
    // missing file.
    void install_built_overlay() {
        std::ifstream in(std::string(QVEL_DIST) + "/Q-VEL.OVL", std::ios::binary);
        ASSERT_TRUE(in) << "the build makes " QVEL_DIST "/Q-VEL.OVL";
        folder.write("Q-VEL.OVL", std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }
};

// --- Loading -------------------------------------------------------------------------------

TEST_F(Overlay, UnscramblingGivesBackTheImage) {
    // 0 has nothing to unscramble, 1 only the odd byte, 2 one word, 3 a word and the odd byte; the
    // last is the largest image allowed.
    const size_t sizes[] = {0, 1, 2, 3, 64, 1001, size_t(OVERLAY_IMAGE_LIMIT)};
    for (size_t size : sizes) {
        auto plain = pattern_bytes(size);
        auto file = overlay_file(TEST_HEADER, plain);
        folder.write("Q-VEL.OVL", file);
        ASSERT_EQ(load(), -1) << size;
        ASSERT_EQ(player_overlay.loaded, 1) << size;
        EXPECT_EQ(player_overlay.image_bytes, size);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), image())) << size;
        if (size % 2) {
            EXPECT_EQ(image()[size - 1], file.back()) << "odd last byte as stored, " << size;
        }
        // The end is counted from the buffer, not from the image, which may start a few bytes
        // later at a paragraph boundary. Everything between the image and this end must be zero,
        // with nothing left from the larger or smaller image before.
        const uint8_t* end = static_cast<uint8_t*>(player_overlay.buffer) + OVERLAY_AREA_BYTES;
        EXPECT_TRUE(std::all_of(image() + size, end, [](uint8_t b) { return b == 0; })) << size;
        // Needed before the next size: load_overlay does nothing while an overlay is loaded.
        free_overlay();
        EXPECT_EQ(player_overlay.loaded, 0);
    }
}

// Stored zeros come out as counter ^ mask: the counter runs from N down to 1.
TEST_F(Overlay, TheFirstWordGoesWithNTheLastWithOne) {
    const uint16_t n = 5;
    // Room for the header, five words and one odd byte. The 0xA7 put in the odd byte must come
    // back unchanged, as no counter applies to it.
    std::vector<uint8_t> file(overlay_format::HEADER_BYTES + 2 * n + 1, 0);
    file.back() = 0xA7;
    folder.write("Q-VEL.OVL", file);
    ASSERT_EQ(load(), -1);
    for (uint16_t i = 0; i < n; ++i) {
        uint16_t word = uint16_t(image()[2 * i] | (image()[2 * i + 1] << 8));
        EXPECT_EQ(word, uint16_t((n - i) ^ overlay_format::MASK)) << i;
    }
    EXPECT_EQ(image()[2 * n], 0xA7);
}

TEST_F(Overlay, HeaderWordsAreUsedAsRead) {
    folder.write("Q-VEL.OVL", overlay_file(TEST_HEADER, pattern_bytes(100)));
    // The name is given in mixed case while the file is in capitals; the lookup must find it all
    // the same.
    ASSERT_EQ(load("Q-vel.OVL"), -1);
    for (int k = 0; k < OVERLAY_ENTRIES; ++k) {
        // Offsets are kept as stored, with nothing added for the load address; that address goes
        // into the segment half of each entry.
        EXPECT_EQ(player_overlay.entries[k].offset, TEST_HEADER[size_t(k)]) << k;
        EXPECT_EQ(player_overlay.entries[k].segment, player_overlay.load_segment) << k;
    }
}

TEST_F(Overlay, TheImageStartsOnTheFirstParagraphOfTheArea) {
    folder.write("Q-VEL.OVL", overlay_file(TEST_HEADER, pattern_bytes(10)));
    ASSERT_EQ(load(), -1);
    auto segment = reinterpret_cast<uintptr_t>(player_overlay.load_segment);
    auto buffer = reinterpret_cast<uintptr_t>(player_overlay.buffer);
    EXPECT_EQ(segment % PARAGRAPH_BYTES, 0u);
    EXPECT_GE(segment, buffer);
    // Being aligned is not enough: a distance below one paragraph proves that the first boundary
    // was taken and no space was wasted.
    EXPECT_LT(segment - buffer, uintptr_t(PARAGRAPH_BYTES));
}

TEST(ParagraphAlign, MovesUpToTheNextBoundaryOrStays) {
    // The area is itself aligned to 16, so k is the exact misalignment: 0 stays 0, 1 and 16 give
    // 16, 17 and 32 give 32.
    alignas(16) static uint8_t area[64];
    for (size_t k = 0; k <= 32; ++k)
        EXPECT_EQ(paragraph_align(area + k) - area, ptrdiff_t((k + 15) / 16 * 16)) << k;
}

TEST_F(Overlay, ASecondLoadWhileLoadedDoesNothing) {
    folder.write("Q-VEL.OVL", overlay_file(TEST_HEADER, pattern_bytes(40)));
    ASSERT_EQ(load(), -1);
    void* buffer = player_overlay.buffer;
    // This file differs from the loaded one in size and in its header, so a reload would show as
    // 80 bytes instead of 40 and as 2 in entry 1.
    folder.write("Q-VEL.OVL", overlay_file({1, 2, 3, 4, 5, 6, 8}, pattern_bytes(80)));
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(player_overlay.buffer, buffer);
    EXPECT_EQ(player_overlay.image_bytes, 40);
    EXPECT_EQ(player_overlay.entries[1].offset, TEST_HEADER[1]);
    std::filesystem::remove(folder / "Q-VEL.OVL");
    EXPECT_EQ(load(), -1);  // not even looked for
    EXPECT_EQ(player_overlay.loaded, 1);
}

// The missing file is the DOS program's fatal error; a short or oversized one ends the
// run the same way instead of loading half an overlay.
TEST_F(Overlay, AFileThatCannotBeLoadedEndsTheRun) {
    // The seven header words take 14 bytes, so 13 is the longest file that is still too short.
    // file_bytes is not used when present is false.
    struct Case {
        const char* what;
        bool present;
        size_t file_bytes;
        const char* message;
    } cases[] = {
        {"missing", false, 0, "\nERROR: Can't find Q-VEL.OVL\n"},
        {"empty", true, 0, "\nERROR: Q-VEL.OVL is shorter than its header\n"},
        {"one byte", true, 1, "\nERROR: Q-VEL.OVL is shorter than its header\n"},
        {"13 bytes", true, 13, "\nERROR: Q-VEL.OVL is shorter than its header\n"},
        {"image above the area", true, overlay_format::HEADER_BYTES + OVERLAY_AREA_BYTES + 1,
         "\nERROR: Q-VEL.OVL is too large for its memory\n"},
    };
    for (const Case& c : cases) {
        // Clears away the file of the case before, so that the missing case really finds none.
        std::filesystem::remove(folder / "Q-VEL.OVL");
        if (c.present) folder.write("Q-VEL.OVL", pattern_bytes(c.file_bytes));
        testing::internal::CaptureStdout();
        int status = load();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1) << c.what;
        EXPECT_EQ(out, c.message) << c.what;
        // A failed load must leave neither the flag nor a buffer behind; otherwise the next load
        // would be skipped as already done and teardown would call into an overlay that is not
        // there.
        EXPECT_EQ(player_overlay.loaded, 0) << c.what;
        EXPECT_EQ(player_overlay.buffer, nullptr) << c.what;
    }
}

TEST_F(Overlay, AHeaderOnlyFileLoadsAnEmptyImage) {
    folder.write("Q-VEL.OVL", overlay_file(TEST_HEADER, {}));
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(player_overlay.loaded, 1);
    EXPECT_EQ(player_overlay.image_bytes, 0);
}

// --- The interface ---------------------------------------------------------------------------

TEST_F(Overlay, NothingHappensWhileNotLoaded) {
    // 7 is a marker: overlay_load_module reports through load_error, so finding 7 at the end shows
    // that the calls without an overlay wrote nothing there.
    player_overlay.load_error = 7;
    set_output_params(3, 54, 1, 7, 0x220);
    set_volume_divisor(32);
    overlay_prepare();
    overlay_load_module("SONG.MOD");
    overlay_start();
    overlay_stop();
    overlay_shutdown();
    EXPECT_EQ(overlay_params(), nullptr);
    for (int16_t n = -1; n <= 5; ++n) EXPECT_EQ(channel_level(n), 0) << n;
    EXPECT_EQ(player_overlay.load_error, 7);
}

TEST_F(Overlay, ParametersGoIntoTheBlockTheHeaderNames) {
    // 0x60 zero bytes cover the block at 0x10 and every entry offset up to 0x58, so the values
    // read below come from the setters.
    folder.write("Q-VEL.OVL", overlay_file(TEST_HEADER, std::vector<uint8_t>(0x60, 0)));
    ASSERT_EQ(load(), -1);
    OverlayParams* p = overlay_params();
    ASSERT_EQ(reinterpret_cast<uint8_t*>(p), player_overlay.load_segment + TEST_HEADER[6]);
    set_output_params(6, 298, 1, 5, 0x220);
    set_volume_divisor(16);
    EXPECT_EQ(p->sound_card, 6);
    EXPECT_EQ(p->timer_divisor, 298);
    EXPECT_EQ(p->dma, 1);
    EXPECT_EQ(p->irq, 5);
    EXPECT_EQ(p->base_port, 0x220);
    EXPECT_EQ(p->volume_divisor, 16);
    // The test plays the overlay's part and writes the levels itself. The array counts from 0 but
    // channel_level from 1, so channel 1 reads element 0, which is 10; numbers outside 1 to 4 give
    // 0.
    for (int c = 0; c < 4; ++c) p->channel_levels[c] = uint16_t(10 + c);
    const std::pair<int16_t, int16_t> levels[] = {{1, 10}, {2, 11}, {3, 12}, {4, 13},
                                                  {0, 0},  {5, 0},  {-1, 0}, {-32768, 0}};
    for (auto [n, level] : levels) EXPECT_EQ(channel_level(n), level) << n;
}

// A block the file places outside the area, or on an odd byte, is never written.
TEST_F(Overlay, ABlockOutsideTheAreaIsNotUsed) {
    // The first offset is far past the area, the second is inside it but too near the end for the
    // whole block, and the third is odd.
    for (uint16_t offset : {uint16_t(0xFFF0), uint16_t(OVERLAY_AREA_BYTES - 18), uint16_t(0x0011)}) {
        Header header = TEST_HEADER;
        header[6] = offset;
        folder.write("Q-VEL.OVL", overlay_file(header, {}));
        ASSERT_EQ(load(), -1);
        EXPECT_EQ(overlay_params(), nullptr) << offset;
        set_output_params(3, 54, 1, 7, 0x220);
        EXPECT_EQ(channel_level(1), 0);
        free_overlay();
    }
}

// The built overlay: every entry is the stub of its service; entry 0 is refused.
TEST_F(Overlay, TheBuiltOverlayHoldsAStubPerEntry) {
    install_built_overlay();
    ASSERT_EQ(load(), -1);
    uint16_t params = player_overlay.entries[6].offset;
    for (int k = 1; k <= 5; ++k) {
        // A stub depends on its service number and on the offset of the parameter block, so the
        // expected bytes are made from the offset this file holds.
        auto expected = host_call::stub(uint8_t(k), params);
        EXPECT_EQ(std::memcmp(image() + player_overlay.entries[k].offset, expected.data(), expected.size()), 0) << k;
    }
    ASSERT_NE(overlay_params(), nullptr);
    // No setter has run yet, so this 64 comes from the built image itself.
    EXPECT_EQ(overlay_params()->volume_divisor, 64);
    Regs regs;
    EXPECT_EQ(far_call(player_overlay.load_segment, OVERLAY_AREA_BYTES, player_overlay.entries[0].offset, regs),
              host_call::REFUSED);
}

TEST_F(Overlay, OnePlaybackThroughTheBuiltOverlay) {
    install_built_overlay();
    folder.make_folder("MODS");
    folder.write("MODS/SONG.MOD", mod_fixture::build(mod_fixture::staggered_square()));
    folder.write("NOTES.TXT", std::string(3000, 'n'));
    run_script("wait 600000");

    ASSERT_EQ(load(), -1);
    set_output_params(3, 54, 1, 7, 0x220);
    overlay_prepare();
    // A text file and a missing file must both set load_error; the good module afterwards must set
    // it back to 0.
    overlay_load_module("NOTES.TXT");
    EXPECT_NE(player_overlay.load_error, 0);
    overlay_load_module("MISSING.MOD");
    EXPECT_NE(player_overlay.load_error, 0);
    // The bare name is looked up in the current DOS directory, so song.mod is found only after the
    // change to MODS.
    ASSERT_EQ(dos_chdir("MODS"), 0);
    overlay_load_module("song.mod");
    EXPECT_EQ(player_overlay.load_error, 0);
    dos_chdir("\\");

    overlay_start();
    set_volume_divisor(64);
    pc::delay(500);
    // By now channel 1 is sounding while channel 2 has not started, so a mixed-up channel order
    // would be noticed.
    EXPECT_GT(channel_level(1), 30);
    EXPECT_EQ(channel_level(2), 0);
    overlay_stop();
    overlay_shutdown();
    free_overlay();
    EXPECT_EQ(player_overlay.loaded, 0);
}

// A divisor of 0 (frequency 0 or above the timer's range) is refused by the overlay
// without harm: the module does not load and nothing plays.
TEST_F(Overlay, ADivisorOfZeroMakesTheLoadFail) {
    install_built_overlay();
    folder.write("SONG.MOD", mod_fixture::build(mod_fixture::staggered_square()));
    ASSERT_EQ(load(), -1);
    // Apart from the 0 these are the arguments of the playback test above, so the divisor alone
    // causes the failure.
    set_output_params(3, 0, 1, 7, 0x220);
    overlay_prepare();
    overlay_load_module("SONG.MOD");
    EXPECT_NE(player_overlay.load_error, 0);
}

}  // namespace
