// The player engine: how each card sounds, the levels, the volume divisor, the Sound
// Blaster Pro mixer, load errors, and the push outputs driven by machine time.
#include <gtest/gtest.h>
#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/audio_out.h"
#include "platform/player/host_call.h"
#include "platform/machine/machine.h"
#include "support/mod_fixture.h"
#include "platform/player/player_engine.h"
#include "platform/hardware/sbpro_mixer.h"
#include "support/machine_fixture.h"

namespace {

using namespace player_engine;
namespace hc = host_call;

// Exercises the player engine from the outside at two levels. The lower one builds small modules
// in memory, loads them into a Replay, sets a card format and measures the unsigned 8-bit samples
// it renders, with the mixer registers as global state set beforehand. The upper one drives the
// services in the order prepare, load, start, stop, shutdown, letting virtual machine time or an
// SDL audio thread pull the sound, and watches the parameter block, a WAV file or the process's
// threads. The divisor here gives 1193182 / 54 = 22095.96, so 22096 frames stand for one second
// throughout.
constexpr uint16_t DIVISOR_22096_HZ = 54;

// Words not set below stay zero, the channel levels among them, so a level above zero later on
// must have been written by the engine. The volume divisor of 64 is the one that gives a gain of
// 1.
std::array<uint16_t, hc::PARAM_WORDS> make_params(uint16_t card, uint16_t divisor = DIVISOR_22096_HZ) {
    std::array<uint16_t, hc::PARAM_WORDS> p{};
    p[hc::PARAM_SOUND_CARD] = card;
    p[hc::PARAM_TIMER_DIVISOR] = divisor;
    p[hc::PARAM_DMA] = 1;
    p[hc::PARAM_IRQ] = 7;
    p[hc::PARAM_BASE_PORT] = 0x220;
    p[hc::PARAM_VOLUME_DIVISOR] = 64;
    return p;
}

// Takes the channel count from the replay's current card, so the format must be set before the
// call. A stereo card yields two interleaved bytes per frame, left first, and the frames passed
// over are played: a second call goes on where the first one ended.
std::vector<uint8_t> render(Replay& replay, size_t frames, uint16_t* params = nullptr) {
    std::vector<uint8_t> out(frames * size_t(replay.card().channels));
    replay.render(out, params);
    return out;
}

// Largest distance from silence (80h) of every `stride`th sample from `first`.
int peak(const std::vector<uint8_t>& s, size_t first = 0, size_t stride = 1) {
    // The result runs from 0 to 128: a sample of FFh is 127 away from silence, one of 00h is 128
    // away. On stereo data, first 0 or 1 with stride 2 picks the left or the right side.
    int p = 0;
    for (size_t i = first; i < s.size(); i += stride) p = std::max(p, std::abs(int(s[i]) - 0x80));
    return p;
}

// Sum of squared sample-to-sample steps: what a low-pass takes away.
double roughness(const std::vector<uint8_t>& s, size_t first, size_t stride) {
    // The loop begins one stride after the first sample, so there is a predecessor to subtract.
    // With fewer than two samples the sum stays 0, which is why a caller must also check that
    // there is sound at all.
    double sum = 0;
    for (size_t i = first + stride; i < s.size(); i += stride) {
        double d = double(s[i]) - double(s[i - stride]);
        sum += d * d;
    }
    return sum;
}

class ReplayTest : public ::testing::Test {
protected:
    // The mixer registers are global, not part of the Replay. Without the reset, what one test
    // writes to them would change the sound of the next one that plays card 6.
    void SetUp() override { sbpro::reset(); }
    // Starts the module from its beginning each time, which lets a test render the same stretch
    // twice under different settings and compare. The card must be one from 1 to 8, since the
    // format is dereferenced unchecked.
    void use(const mod_fixture::Module& m, uint16_t card) {
        // A failing ASSERT in a helper returns from the helper only; the test that called it goes
        // on.
        ASSERT_EQ(replay.load(mod_fixture::build(m)), OK);
        replay.set_card(*card_format(card, DIVISOR_22096_HZ));
    }
    Replay replay;
};

// --- Cards -----------------------------------------------------------------------------

TEST(CardFormat, EachCardAsTheDosOutputPlayedIt) {
    // Cards 1 to 4 are mono and 5 to 8 stereo. Card 4 alone has 6 bits and card 6 alone goes
    // through the mixer.
    struct Case {
        uint16_t card;
        int channels, bits;
        bool sbpro;
    } cases[] = {{1, 1, 8, false}, {2, 1, 8, false}, {3, 1, 8, false}, {4, 1, 6, false},
                 {5, 2, 8, false}, {6, 2, 8, true},  {7, 2, 8, false}, {8, 2, 8, false}};
    for (const Case& c : cases) {
        auto f = card_format(c.card, DIVISOR_22096_HZ);
        // Stops before the dereferences below if the card gave no format.
        ASSERT_TRUE(f) << c.card;
        EXPECT_EQ(f->rate_hz, 22096u) << c.card;
        EXPECT_EQ(f->channels, c.channels) << c.card;
        EXPECT_EQ(f->bits, c.bits) << c.card;
        EXPECT_EQ(f->sbpro_mixer, c.sbpro) << c.card;
    }
}

// The cases tell rounding from truncation: 1193182 / 18 is 66287.9 and must give 66288, and
// 1193182 / 298 is 4003.97 and must give 4004. The largest divisor, 65535, gives 18.2 and so 18.
TEST(CardFormat, RateIsTheTimerClockOverTheDivisorToTheNearestHz) {
    struct Case {
        uint16_t divisor;
        uint32_t rate_hz;
    } cases[] = {{1, 1193182}, {18, 66288}, {54, 22096}, {298, 4004}, {65535, 18}};
    for (const Case& c : cases) EXPECT_EQ(card_format(3, c.divisor)->rate_hz, c.rate_hz) << c.divisor;
}

TEST(CardFormat, NoFormatForAnUnknownCardOrDivisorZero) {
    // Covers the numbers on both sides of the valid range 1 to 8, the largest 16-bit value, and
    // divisor zero, by which the clock cannot be divided, both with and without the mixer card.
    const std::pair<uint16_t, uint16_t> cases[] = {{0, 54}, {9, 54}, {0xFFFF, 54}, {3, 0}, {6, 0}};
    for (auto [card, divisor] : cases) EXPECT_FALSE(card_format(card, divisor)) << card << " " << divisor;
}

// --- Loading ---------------------------------------------------------------------------

TEST(ReplayLoad, WhatIsNoCompleteModuleIsAnError) {
    const std::vector<uint8_t> good = mod_fixture::build(mod_fixture::staggered_square());
    // Keeps the first n bytes, so n must not exceed the size of the complete module.
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(n)); };
    std::vector<uint8_t> noise(3000);
    // A fixed formula instead of random numbers, so the same bytes come back on every run.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 73 + (i >> 3) * 11 + 5);
    const std::string text_line = "This is not a module, only some text.\r\n";
    std::vector<uint8_t> text;
    // Sixty lines of 39 characters make 2340 bytes, well above the 600 of the half header case, so
    // this text is not refused merely for being short.
    for (int i = 0; i < 60; ++i) text.insert(text.end(), text_line.begin(), text_line.end());

    // The result depends on how far the data gets: without a full header it is not taken for a
    // module, while a good header with bytes lacking after it counts as truncated, even if only
    // the last byte is gone.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        uint16_t result;
    } cases[] = {
        {"complete", good, OK},
        {"empty", {}, ERR_EMPTY},
        {"noise", noise, ERR_NOT_A_MODULE},
        {"text", text, ERR_NOT_A_MODULE},
        {"zeros", std::vector<uint8_t>(3000, 0), ERR_NOT_A_MODULE},
        {"half a header", cut(600), ERR_NOT_A_MODULE},
        {"header only", cut(mod_fixture::HEADER_BYTES), ERR_TRUNCATED},
        {"half the pattern", cut(mod_fixture::HEADER_BYTES + mod_fixture::PATTERN_BYTES / 2), ERR_TRUNCATED},
        {"samples cut short", cut(good.size() - 100), ERR_TRUNCATED},
        {"one byte short", cut(good.size() - 1), ERR_TRUNCATED},
    };
    for (const Case& c : cases) {
        // A new Replay for each case, so that has_module() cannot still answer for the complete
        // module loaded first.
        Replay replay;
        EXPECT_EQ(replay.load(c.data), c.result) << c.what;
        EXPECT_EQ(replay.has_module(), c.result == OK) << c.what;
    }
}

TEST(ReplayLoad, AFailedLoadLeavesNothingToPlay) {
    Replay replay;
    ASSERT_EQ(replay.load(mod_fixture::build(mod_fixture::staggered_square())), OK);
    // The good module loaded before matters: the failed load must drop it, not fall back to it.
    // Rendering then still fills the buffer, with 80h in every sample.
    EXPECT_NE(replay.load(std::vector<uint8_t>(100, 0x55)), OK);
    EXPECT_FALSE(replay.has_module());
    auto out = render(replay, 2000);
    EXPECT_EQ(peak(out), 0);
}

// --- How it sounds ---------------------------------------------------------------------

TEST_F(ReplayTest, PlaysAudibleSound) {
    use(mod_fixture::staggered_square(), 3);
    auto out = render(replay, 22096);
    EXPECT_GT(peak(out), 40);
    // Counts how many samples are clearly away from silence, so a single click cannot pass. 15000
    // of the 22096 samples is about 68 percent of the second.
    EXPECT_GT(std::count_if(out.begin(), out.end(), [](uint8_t s) { return std::abs(s - 0x80) > 20; }), 15000);
}

// One pattern of 64 rows at speed 6 lasts 7.68 s. Played once it ends there, says so and
// is silent after; played on (the DOS way) it starts again and never says so.
TEST(ReplayEnd, PlayedOnceTheSongEndsAtItsRealEnd) {
    // The first render stops at 7 s, before the end at 7.68 s, and the second one runs on to 9 s,
    // across it.
    for (bool once : {false, true}) {
        SCOPED_TRACE(once ? "once" : "played on");
        Replay replay;
        ASSERT_EQ(replay.load(mod_fixture::build(mod_fixture::one_channel(0)), once), OK);
        replay.set_card(*card_format(3, DIVISOR_22096_HZ));
        EXPECT_EQ(replay.title(), "fixture");
        EXPECT_EQ(replay.channels(), 4);
        render(replay, 22096 * 7);
        EXPECT_FALSE(replay.take_song_end()) << "before the end";
        auto after = render(replay, 22096 * 2);
        // Card 3 is mono, one byte per frame, so skipping 22096 bytes skips one second. That
        // leaves 0.32 s between the end of the song and the start of the tail.
        auto tail = std::vector<uint8_t>(after.begin() + 22096, after.end());   // from 8 s on
        EXPECT_EQ(replay.take_song_end(), once);
        EXPECT_EQ(peak(tail) == 0, once);
    }
}

// The length is one pass of the song; the position is the time played as rendered, and
// played on past the end it goes on counting.
TEST(ReplayTime, LengthIsOnePassAndThePositionFollowsTheRendering) {
    Replay replay;
    ASSERT_EQ(replay.load(mod_fixture::build(mod_fixture::one_channel(0))), OK);
    replay.set_card(*card_format(3, DIVISOR_22096_HZ));
    EXPECT_EQ(replay.length_ms(), 7680u);
    EXPECT_EQ(replay.position_ms(), 0u);
    render(replay, 22096 * 2);
    EXPECT_NEAR(double(replay.position_ms()), 2000.0, 20.0);
    render(replay, 22096 * 7);
    EXPECT_NEAR(double(replay.position_ms()), 9000.0, 20.0);
    replay.unload();
    EXPECT_EQ(replay.length_ms(), 0u);
}

// A ramp through every sample value shows the resolution of the output.
mod_fixture::Module ramp_module() {
    mod_fixture::Module m;
    std::vector<int8_t> ramp(256);
    // Gives the signed values from -128 to 127, each of them once.
    for (int i = 0; i < 256; ++i) ramp[size_t(i)] = int8_t(i - 128);
    m.samples.push_back({"ramp", ramp, 64, true});
    m.notes.push_back({0, 0, 0, mod_fixture::C3, 1});
    return m;
}

size_t distinct(const std::vector<uint8_t>& s) {
    // One flag for each possible byte, so repeated values count once and the result is at most
    // 256.
    std::vector<bool> seen(256);
    for (uint8_t v : s) seen[v] = true;
    return size_t(std::count(seen.begin(), seen.end(), true));
}

// Amiga channel order: 1 and 4 left, 2 and 3 right; the stereo cards keep them apart
// completely, the mono cards hear them all.
TEST_F(ReplayTest, StereoCardsSplitTheChannelsHardMonoCardsMixThem) {
    // Indexed from zero: entries 0 and 3 are channels 1 and 4.
    const bool left_channel[4] = {true, false, false, true};
    for (int channel = 0; channel < 4; ++channel) {
        for (uint16_t card : {5, 6, 7, 8}) {
            // Only card 6 heeds this. Without the stereo bit it would play the same on both sides,
            // and the check for silence on the opposite side would fail.
            sbpro::set_reg(0x0E, sbpro::STEREO_BIT | sbpro::FILTER_BYPASS_BIT);
            use(mod_fixture::one_channel(channel), card);
            auto out = render(replay, 11048);
            ASSERT_EQ(out.size(), 11048u * 2);
            int left = peak(out, 0, 2), right = peak(out, 1, 2);
            EXPECT_GT(left_channel[channel] ? left : right, 40) << "channel " << channel << " card " << card;
            // Exactly 0, not merely quiet: the opposite side must hold 80h in each of its samples.
            EXPECT_EQ(left_channel[channel] ? right : left, 0) << "channel " << channel << " card " << card;
        }
        for (uint16_t card : {1, 2, 3, 4}) {
            use(mod_fixture::one_channel(channel), card);
            auto out = render(replay, 11048);
            ASSERT_EQ(out.size(), 11048u);
            EXPECT_GT(peak(out), 20) << "channel " << channel << " card " << card;
        }
    }
}

TEST_F(ReplayTest, PcSpeakerHasSixBitsTheOthersEight) {
    use(ramp_module(), 4);
    auto coarse = render(replay, 22096);
    // Six bits in the upper part of the byte leave the two lowest bits at zero, so each sample is
    // a multiple of 4. Silence, 80h, is one too, hence the check below that many different values
    // occur.
    EXPECT_TRUE(std::all_of(coarse.begin(), coarse.end(), [](uint8_t s) { return s % 4 == 0; }));
    EXPECT_GT(distinct(coarse), 16u);
    use(ramp_module(), 3);
    auto fine = render(replay, 22096);
    // Six bits can give 64 different values at most, so more than 64 proves a finer output.
    EXPECT_GT(distinct(fine), 64u);
}

// Each channel starts at row 8c (0.96 s apart at speed 6) and is cut 16 rows later.
TEST_F(ReplayTest, ChannelLevelsRiseWithANoteAndFallAfterIt) {
    use(mod_fixture::staggered_square(), 5);
    auto params = make_params(5);
    // 221 frames at 22096 Hz last 10.0 ms, so 560 pieces cover 5.6 s. The latest look, 0.3 s after
    // channel 4 is cut at 4.8 s, is entry 510 and lies within that.
    const size_t piece = 221;  // 10 ms
    const int pieces = 560;
    std::vector<std::array<uint16_t, 4>> levels;
    for (int i = 0; i < pieces; ++i) {
        render(replay, piece, params.data());
        // Copies the four level words that render() has just updated in the block; the next piece
        // overwrites them.
        levels.push_back({params[6], params[7], params[8], params[9]});
    }
    for (const auto& l : levels)
        for (uint16_t v : l) ASSERT_LE(v, 64);
    // Turns seconds into the index of a 10 ms piece: 1.46 s is entry 146. The time must not be
    // negative, as the result is cast to an unsigned index.
    auto at = [&](double seconds, int c) { return levels[size_t(seconds * 100)][size_t(c)]; };
    for (int c = 0; c < 4; ++c) {
        double start = 0.96 * c, cut = start + 1.92;
        // Channel 1 starts at 0 s, so there is no moment before its note to look at, and the index
        // would be negative.
        if (c > 0) {
            EXPECT_EQ(at(start - 0.1, c), 0) << "before, channel " << c + 1;
        }
        EXPECT_GE(at(start + 0.5, c), 40) << "during, channel " << c + 1;
        // A level falls rather than jumping to zero, so after 0.3 s a remainder of up to 4 is
        // accepted.
        EXPECT_LE(at(cut + 0.3, c), 4) << "after, channel " << c + 1;
    }
}

// A device plays what was rendered a buffer and the sound server's delay before: the
// levels kept with their place in the output are read at the frame being heard, and are
// those the replay had for that frame, not those of the frames rendered ahead of it.
TEST_F(ReplayTest, LevelsKeptWithTheirPlaceAreThoseOfTheFrameHeard) {
    const size_t piece = replay.card().rate_hz / 100;  // what the device's feed renders at a time
    const size_t pieces = 300;
    auto params = make_params(5);
    use(mod_fixture::staggered_square(), 5);
    std::vector<LevelRing::Levels> rendered;  // the levels after each piece, as the block had them
    for (size_t i = 0; i < pieces; ++i) {
        render(replay, piece, params.data());
        rendered.push_back({params[6], params[7], params[8], params[9]});
    }

    use(mod_fixture::staggered_square(), 5);
    auto device_params = make_params(5);
    LevelRing heard;
    heard.reset();
    // Channel 2 begins at 0.96 s: heard 60 ms before it while the replay is 100 ms past it.
    const size_t delay = 160 * piece / 10;
    size_t done = 0, checked = 0;
    bool ahead_of_the_sound = false;
    for (size_t i = 0; i < pieces; ++i) {
        std::vector<uint8_t> out(piece * 2);
        replay.render(out, device_params.data(), heard);
        done += piece;
        for (; done >= delay && checked <= done - delay; ++checked) {
            const size_t whole = checked / piece;  // the pieces rendered up to the frame heard
            const LevelRing::Levels expected = whole == 0 ? LevelRing::Levels{} : rendered[whole - 1];
            ASSERT_EQ(heard.at(checked), expected) << "frame " << checked;
            if (expected[1] == 0 && rendered[done / piece - 1][1] > 0) ahead_of_the_sound = true;
        }
    }
    EXPECT_GT(checked, (pieces - 20) * piece);
    EXPECT_TRUE(ahead_of_the_sound) << "the replay was ahead of the frame heard at a note's onset";
    for (int c = 0; c < 4; ++c) EXPECT_EQ(device_params[hc::PARAM_CHANNEL_LEVEL_1 + c], 0) << "the block is left alone";
    EXPECT_EQ(heard.at(done + piece), rendered.back()) << "past what was rendered: the last";
    heard.reset();
    EXPECT_EQ(heard.at(done), LevelRing::Levels{}) << "a new stream: nothing heard yet";
}

TEST_F(ReplayTest, ALevelFollowsTheNoteVolume) {
    auto m = mod_fixture::one_channel(0);
    m.samples[0].volume = 32;
    use(m, 5);
    auto params = make_params(5);
    for (int i = 0; i < 50; ++i) render(replay, 221, params.data());
    // The level is on the same scale of 0 to 64 as the sample volume: a note at volume 32 shows
    // about 32. The next channel has no note and must stay at exactly 0.
    EXPECT_NEAR(params[hc::PARAM_CHANNEL_LEVEL_1], 32, 2);
    EXPECT_EQ(params[hc::PARAM_CHANNEL_LEVEL_1 + 1], 0);
}

// A quiet note (volume 8) leaves room to hear the gain double with each halving.
TEST_F(ReplayTest, EachHalvingOfTheVolumeDivisorDoublesTheGain) {
    auto m = mod_fixture::one_channel(0);
    m.samples[0].volume = 8;
    // The factor is 64 divided by the divisor, and divisor 0 acts like 64. The case for 64 has to
    // come first, because it sets the reference peak that the others are measured against.
    struct Case {
        uint16_t divisor;
        int factor;
    } cases[] = {{64, 1}, {0, 1}, {32, 2}, {16, 4}, {8, 8}, {4, 16}, {2, 32}};
    int normal = 0;
    for (const Case& c : cases) {
        use(m, 5);
        auto params = make_params(5);
        params[hc::PARAM_VOLUME_DIVISOR] = c.divisor;
        auto out = render(replay, 11048, params.data());
        int p = peak(out, 0, 2);
        if (c.divisor == 64) normal = p;
        ASSERT_GT(normal, 4);
        // With a reference peak of 10, divisor 8 would give 80, while divisor 4 would give 160 and
        // is held at 127. The tolerance grows with the factor, since a rounding error of one step
        // in the reference is multiplied by it.
        EXPECT_NEAR(p, std::min(127, normal * c.factor), c.factor) << c.divisor;
    }
}

TEST_F(ReplayTest, TheVolumeDivisorIsReadAnewWhilePlaying) {
    auto m = mod_fixture::one_channel(0);
    m.samples[0].volume = 8;
    use(m, 5);
    auto params = make_params(5);
    int before = peak(render(replay, 11048, params.data()), 0, 2);
    params[hc::PARAM_VOLUME_DIVISOR] = 16;
    // Plays 10 ms at the new divisor and drops them, to keep the moment of the change out of the
    // measurement.
    render(replay, 221, params.data());
    int after = peak(render(replay, 11048, params.data()), 0, 2);
    // Going from 64 to 16 multiplies the gain by 4, and so also a rounding error of one step in
    // the earlier peak.
    EXPECT_NEAR(after, 4 * before, 4);
}

// --- Sound Blaster Pro mixer -----------------------------------------------------------

TEST_F(ReplayTest, SbProWithStereoAndBypassSoundsLikeTheOtherStereoCards) {
    sbpro::set_reg(0x0E, sbpro::STEREO_BIT | sbpro::FILTER_BYPASS_BIT);
    use(mod_fixture::staggered_square(), 6);
    auto sbpro_out = render(replay, 44192);
    use(mod_fixture::staggered_square(), 5);
    // Byte for byte over two seconds: at the register values after a reset, the master volume must
    // leave the samples exactly as they are. The second load starts the song anew, otherwise the
    // two stretches would differ.
    EXPECT_EQ(sbpro_out, render(replay, 44192));
}

TEST_F(ReplayTest, SbProOutputFilterTakesTheEdgesOff) {
    auto m = mod_fixture::one_channel(0, mod_fixture::C3);
    sbpro::set_reg(0x0E, sbpro::STEREO_BIT | sbpro::FILTER_BYPASS_BIT);
    use(m, 6);
    auto bypassed = render(replay, 22096);
    sbpro::set_reg(0x0E, sbpro::STEREO_BIT);
    use(m, 6);
    auto filtered = render(replay, 22096);
    // Silence would have no roughness either, so the filtered sound must first prove to be loud
    // enough.
    EXPECT_GT(peak(filtered, 0, 2), 30);
    EXPECT_LT(roughness(filtered, 0, 2), 0.5 * roughness(bypassed, 0, 2));
}

TEST_F(ReplayTest, SbProMonoSwitchPutsTheSameOnBothSides) {
    // The stereo bit is left out and only the bypass set, so a difference between the sides could
    // not come from the filter.
    sbpro::set_reg(0x0E, sbpro::FILTER_BYPASS_BIT);
    use(mod_fixture::one_channel(0), 6);
    auto out = render(replay, 11048);
    EXPECT_GT(peak(out, 0, 2), 20);
    // The note is on a left channel, so a right side that equals it shows that the channels are
    // mixed and not split.
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]) << i;
}

// A note on channels 1 (left) and 2 (right) at once.
TEST_F(ReplayTest, SbProMasterVolumeSetsEachSide) {
    mod_fixture::Module m = mod_fixture::one_channel(0);
    // A quiet note leaves room for the +12 dB case, which is a gain of about 4. At full volume it
    // would only clip.
    m.samples[0].volume = 16;
    m.notes.push_back({0, 0, 1, mod_fixture::E2, 1});
    sbpro::set_reg(0x0E, sbpro::STEREO_BIT | sbpro::FILTER_BYPASS_BIT);
    use(m, 6);
    // Measured at the volume the reset in SetUp left in register 22h; the case 99h must then match
    // it exactly.
    const int normal = peak(render(replay, 11048), 0, 2);
    ASSERT_GT(normal, 10);
    struct Case {
        // The high four bits set the left side and the low four the right, as 90h and 09h show.
        // The bounds for -12 dB are a quarter, give or take one: a normal peak of 32 allows 7 to
        // 9.
        uint8_t reg22;
        int left_min, left_max, right_min, right_max;
    } cases[] = {
        {0x99, normal, normal, normal, normal},
        {0x88, normal, normal, normal, normal},  // bit 0 of a side does nothing
        {0x00, 0, 0, 0, 0},
        {0x90, normal, normal, 0, 0},
        {0x09, 0, 0, normal, normal},
        {0xFF, normal * 3, 127, normal * 3, 127},        // +12 dB
        {0x33, normal / 4 - 1, normal / 4 + 1, normal / 4 - 1, normal / 4 + 1},  // -12 dB
    };
    for (const Case& c : cases) {
        sbpro::set_reg(0x22, c.reg22);
        use(m, 6);
        auto out = render(replay, 11048);
        int left = peak(out, 0, 2), right = peak(out, 1, 2);
        EXPECT_GE(left, c.left_min) << std::hex << int(c.reg22);
        EXPECT_LE(left, c.left_max) << std::hex << int(c.reg22);
        EXPECT_GE(right, c.right_min) << std::hex << int(c.reg22);
        EXPECT_LE(right, c.right_max) << std::hex << int(c.reg22);
    }
}

TEST_F(ReplayTest, OtherCardsIgnoreTheMixer) {
    use(mod_fixture::staggered_square(), 5);
    auto before = render(replay, 22096);
    sbpro::set_reg(0x0E, 0);
    // For card 6 this value silences both sides, so unchanged output shows that card 5 does not go
    // through the mixer at all.
    sbpro::set_reg(0x22, 0);
    use(mod_fixture::staggered_square(), 5);
    EXPECT_EQ(render(replay, 22096), before);
}

// --- The device feed -------------------------------------------------------------------

TEST_F(ReplayTest, DeviceFeedConvertsTheCardRateToTheDeviceRate) {
    use(mod_fixture::staggered_square(), 3);
    auto params = make_params(3);
    // Declared before the feed, so that what the callback refers to outlives it. Since the card is
    // mono, the bytes counted are frames.
    size_t card_frames = 0;
    audio_out::DeviceFeed feed;
    ASSERT_TRUE(feed.init({22096, 1}, AUDIO_F32SYS, 2, 48000, [&](std::span<uint8_t> out) {
        replay.render(out, params.data());
        card_frames += out.size();
    }));
    // 480 stereo frames of float, which at 48000 Hz last 10 ms.
    std::vector<float> device(2 * 480);
    float loudest = 0;
    auto play_one_second = [&] {  // 100 device buffers of 10 ms
        for (int i = 0; i < 100; ++i) {
            feed.fill(reinterpret_cast<uint8_t*>(device.data()), int(device.size() * sizeof(float)));
            for (float v : device) loudest = std::max(loudest, std::abs(v));
        }
    };
    play_one_second();
    // Counting starts after the first second, so that what the feed renders ahead when it starts
    // does not count as consumed. The 221 frames allowed below are 10 ms, or one percent.
    size_t after_one = card_frames;
    play_one_second();
    EXPECT_GT(loudest, 0.3f);
    EXPECT_NEAR(double(card_frames - after_one), 22096.0, 221.0);  // one second of the card
    EXPECT_GT(params[hc::PARAM_CHANNEL_LEVEL_1], 0);
}

// Between playbacks the feed is cleared: what was rendered ahead and not yet handed out
// never reaches the next playback, and its first sample is the new sound's.
TEST(DeviceFeedClear, TheNextFillStartsWithTheNewSound) {
    // The callback reads this by reference, so a new value here changes the sound from the next
    // rendering on. C0h is 64 above silence, and 64 / 128 gives 0.5.
    uint8_t value = 0xC0;  // +0.5
    audio_out::DeviceFeed feed;
    ASSERT_TRUE(feed.init({8000, 1}, AUDIO_F32SYS, 1, 8000,
                          [&](std::span<uint8_t> out) { std::fill(out.begin(), out.end(), value); }));
    // Taking 30 of the 80 frames leaves 50 of the old sound waiting. Without clear() they would
    // open the next fill.
    std::vector<float> device(30);  // less than the 80 frames rendered at a time
    feed.fill(reinterpret_cast<uint8_t*>(device.data()), int(device.size() * sizeof(float)));
    EXPECT_FLOAT_EQ(device[0], 0.5f);
    feed.clear();
    value = 0x40;  // -0.5
    // Filled with zeros first, so that a sample the feed does not write would show up as 0 instead
    // of -0.5.
    device.assign(80, 0.0f);
    feed.fill(reinterpret_cast<uint8_t*>(device.data()), int(device.size() * sizeof(float)));
    for (size_t i = 0; i < device.size(); ++i) ASSERT_FLOAT_EQ(device[i], -0.5f) << i;
}

// The host's volume scales what goes to the device, linearly (50 is half the amplitude),
// a mute silences it, and neither ever makes it louder than the card.
TEST(DeviceFeedVolume, TheHostVolumeScalesTheDeviceOutput) {
    struct Case {
        int volume;
        bool muted;
        float sample;
    } cases[] = {{100, false, 0.5f}, {50, false, 0.25f}, {10, false, 0.05f}, {0, false, 0.0f},
                 {100, true, 0.0f},  {50, true, 0.0f},   {150, false, 0.5f}, {-20, false, 0.0f}};
    for (const Case& c : cases) {
        audio_out::set_volume(c.volume);
        audio_out::set_muted(c.muted);
        audio_out::DeviceFeed feed;
        ASSERT_TRUE(feed.init({8000, 1}, AUDIO_F32SYS, 1, 8000,
                              [](std::span<uint8_t> out) { std::fill(out.begin(), out.end(), uint8_t(0xC0)); }));
        std::vector<float> device(200);
        feed.fill(reinterpret_cast<uint8_t*>(device.data()), int(device.size() * sizeof(float)));
        for (float v : device) ASSERT_FLOAT_EQ(v, c.sample) << c.volume << (c.muted ? " muted" : "");
    }
    audio_out::set_volume(100);
    audio_out::set_muted(false);
}

// Held (Pause), the device renders nothing more until it goes on: once hold returns the
// audio thread is not rendering, and it does not start again by itself.
TEST(SoundDevice, AHeldDeviceRendersNothingUntilItGoesOn) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::atomic<int> renders{0};
    audio_out::Device device;
    std::string error;
    ASSERT_TRUE(device.open({22096, 2},
                            [&](std::span<uint8_t> out) {
                                std::fill(out.begin(), out.end(), 0x80);
                                ++renders;
                            },
                            error))
        << error;
    auto renders_grow = [&] {
        int from = renders.load();
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (renders.load() == from && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return renders.load() > from;
    };
    device.resume();
    EXPECT_TRUE(renders_grow());
    device.hold(true);
    int held_at = renders.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));   // several device buffers
    EXPECT_EQ(renders.load(), held_at);
    device.hold(false);
    EXPECT_TRUE(renders_grow());
    device.close();
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
}

// What the device has played, for the levels: nothing before it plays; at the moment of a
// fill the device's buffers are yet to be heard, played on in real time; never more than
// was rendered; held, it stands at what was heard at the hold, and going on it never
// falls back; a new playback counts from 0.
TEST(SoundDevice, TheFramesHeardFollowWhatWasHandedToTheDevice) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::atomic<uint64_t> rendered{0};
    audio_out::Device device;
    std::string error;
    ASSERT_TRUE(device.open({22096, 1},
                            [&](std::span<uint8_t> out) {
                                std::fill(out.begin(), out.end(), 0x80);
                                rendered += out.size();
                            },
                            error))
        << error;
    using std::chrono::seconds;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device.heard_frames(start + seconds(1)), 0u) << "before it plays";
    device.resume();
    auto give_up = start + seconds(10);
    while (rendered.load() < 22096 / 4 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Two readings with no fill between them (the same reading before and after).
    uint64_t all = 0, before = 0;
    for (int tries = 0; tries < 1000; ++tries) {
        const auto now = std::chrono::steady_clock::now();
        before = device.heard_frames(now - seconds(1));
        all = device.heard_frames(now + seconds(1));
        if (device.heard_frames(now - seconds(1)) == before) break;
    }
    EXPECT_GT(all, 0u);
    EXPECT_LE(all, rendered.load());
    EXPECT_NEAR(double(all - before), 2.0 * device.buffer_frames() * 22096 / device.rate_hz(), 1.0);
    device.hold(true);
    const auto now = std::chrono::steady_clock::now();
    const uint64_t at_hold = device.heard_frames(now);
    EXPECT_LE(at_hold, rendered.load());
    EXPECT_EQ(device.heard_frames(now + seconds(1)), at_hold) << "held: nothing more is heard";
    EXPECT_EQ(device.heard_frames(now + seconds(2)), at_hold);
    device.hold(false);
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_GE(device.heard_frames(std::chrono::steady_clock::now()), at_hold) << "gone on: never back";
    }
    device.pause();
    device.resume();
    device.hold(true);
    EXPECT_LE(device.heard_frames(std::chrono::steady_clock::now() + seconds(1)), all) << "a new playback";
    device.close();
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
}

// A hold hands the device again what it had not played: after it the device's frames go
// on from the frame heard at the hold, none skipped and none heard twice, then on into
// what was rendered ahead; what the feed could not keep counts as heard; a second hold
// before the first's frames are all out keeps the rest behind the new ones. The card's
// frame number is in its two sides (low byte left, high byte right), at the device's
// rate, so that the device's frames show exactly which card frame they are.
TEST(DeviceFeedHold, GoingOnStartsAtTheFrameHeard) {
    uint64_t next = 0;
    audio_out::DeviceFeed feed;
    ASSERT_TRUE(feed.init({8000, 2}, AUDIO_F32SYS, 2, 8000, [&](std::span<uint8_t> out) {
        for (size_t i = 0; i + 1 < out.size(); i += 2, ++next) {
            out[i] = uint8_t(next & 0xFF);
            out[i + 1] = uint8_t((next >> 8) & 0xFF);
        }
    }));
    auto frame_of = [](const float* f) {
        auto byte = [](float v) { return uint64_t(std::lround(v * 128.0f + 128.0f)); };
        return byte(f[0]) | byte(f[1]) << 8;
    };
    // Fills of `frames`; the card frames they carry.
    auto fill = [&](size_t frames) {
        std::vector<float> device(2 * frames);
        feed.fill(reinterpret_cast<uint8_t*>(device.data()), int(device.size() * sizeof(float)));
        std::vector<uint64_t> got;
        for (size_t i = 0; i < frames; ++i) got.push_back(frame_of(&device[2 * i]));
        return got;
    };
    struct Case {
        const char* what;
        uint64_t heard;          // at the hold, of 1000 handed
        uint64_t second_after;   // frames filled before a second hold (0: none)
        uint64_t second_heard;
        uint64_t goes_on_at;     // the first frame after the (last) hold
        std::vector<uint64_t> runs;   // then, each run's first frame, each run continuous
    } cases[] = {
        {"heard within what is kept", 900, 0, 0, 900, {900}},
        {"all of it heard", 1000, 0, 0, 1000, {1000}},
        {"heard before what is kept: the rest is lost", 500, 0, 0, 600, {600}},
        {"a second hold before the first's frames are out", 900, 50, 920, 920, {920}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        next = 0;
        feed.clear();
        feed.keep_handed(400);
        for (int i = 0; i < 1000 / 40; ++i) fill(40);
        ASSERT_EQ(feed.handed().frames, 1000u);
        feed.hand_again_after(c.heard);
        if (c.second_after) {
            const std::vector<uint64_t> first = fill(c.second_after);
            EXPECT_EQ(first.front(), c.heard);
            feed.hand_again_after(c.second_heard);
        }
        EXPECT_EQ(feed.handed().frames, c.goes_on_at) << "the count stands at the frame heard";
        const std::vector<uint64_t> after = fill(700);
        EXPECT_EQ(after.front(), c.goes_on_at);
        for (size_t i = 1; i < after.size(); ++i) ASSERT_EQ(after[i], after[i - 1] + 1) << i;
        EXPECT_EQ(feed.handed().frames, c.goes_on_at + 700);
    }
}

// The device's thread holds a playing device as the machine stands still and goes on
// with it: what is heard stands still while held and never falls back before it; the
// rendering stops and goes on; a stop while held, and a new playback after it, count
// from 0 again.
TEST(SoundDevice, TheDeviceThreadHoldsAndGoesOnWhereItWasHeard) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::atomic<uint64_t> rendered{0};
    auto render = [&](std::span<uint8_t> out) {
        std::fill(out.begin(), out.end(), 0x80);
        rendered += out.size();
    };
    auto wait_for = [](auto done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    };
    audio_out::DeviceThread device{std::chrono::milliseconds(0)};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        device.play({22096, 2}, render);
        ASSERT_TRUE(wait_for([&] { return device.heard_frames().value_or(0) > 2000; }));
        device.hold(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));   // let go meanwhile
        const std::optional<uint64_t> at_hold = device.heard_frames();
        ASSERT_TRUE(at_hold);
        const uint64_t rendered_at_hold = rendered.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(device.heard_frames(), at_hold) << "held";
        EXPECT_EQ(rendered.load(), rendered_at_hold) << "held: nothing rendered";
        if (round == 2) {   // ends while held
            device.stop();
            EXPECT_FALSE(device.heard_frames());
            break;
        }
        device.hold(false);
        EXPECT_TRUE(wait_for([&] { return rendered.load() > rendered_at_hold; }));
        uint64_t last = *at_hold;
        for (int i = 0; i < 50; ++i) {
            last = device.heard_frames().value_or(0);
            ASSERT_GE(last, *at_hold) << "never back before the hold";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_GT(last, *at_hold) << "going on";
        device.stop();
    }
    device.play({22096, 2}, render);
    ASSERT_TRUE(wait_for([&] { return device.heard_frames().has_value(); }));
    EXPECT_LT(*device.heard_frames(), 22096u) << "a new playback counts from 0";
    device.close();
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
}

// The device's buffer lasts at most 8 ms at every card rate, so that a close after the key
// (SDL waits two buffers before it lets the stream go) comes soon. The frame count asked
// for is kept whatever the driver wants (SDL rebuffers), as PulseAudio's driver gives it.
TEST(SoundDevice, BufferLastsAtMostEightMillisecondsAtEveryRate) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (uint32_t rate : {4004u, 8000u, 11025u, 22096u, 44100u, 64000u}) {
        SCOPED_TRACE(rate);
        audio_out::Device device;
        std::string error;
        ASSERT_TRUE(device.open({rate, 2}, [](std::span<uint8_t> out) { std::fill(out.begin(), out.end(), 0x80); },
                                error))
            << error;
        ASSERT_GT(device.rate_hz(), 0u);
        const double ms = 1000.0 * device.buffer_frames() / device.rate_hz();
        EXPECT_GT(ms, 3.9);
        EXPECT_LE(ms, 8.0);
    }
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
}

// The latency asked of the sound server: ours when the user asked for none, the user's
// own kept whatever it says (libpulse judges it).
TEST(SoundDevice, TheServersLatencyIsOursUnlessTheUserAskedForOne) {
    const char* old = std::getenv("PULSE_LATENCY_MSEC");
    std::string saved = old ? old : "";
    struct Case {
        const char* user;   // nullptr: not set
        const char* asked;
    };
    for (const Case& c : {Case{nullptr, "200"}, Case{"40", "40"}, Case{"", ""}, Case{"fast", "fast"}}) {
        SCOPED_TRACE(c.user ? c.user : "(not set)");
        if (c.user) setenv("PULSE_LATENCY_MSEC", c.user, 1);
        else unsetenv("PULSE_LATENCY_MSEC");
        EXPECT_EQ(audio_out::ask_server_latency(), c.user == nullptr) << "set by the run itself";
        const char* asked = std::getenv("PULSE_LATENCY_MSEC");
        ASSERT_NE(asked, nullptr);
        EXPECT_STREQ(asked, c.asked);
    }
    if (old) setenv("PULSE_LATENCY_MSEC", saved.c_str(), 1);
    else unsetenv("PULSE_LATENCY_MSEC");
}

// --- The services, in machine time ------------------------------------------------------

class EngineTest : public test_support::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        run_script("wait 3600000");  // virtual time for as long as a test needs
    }
    void TearDown() override {
        shutdown();
        MachineTest::TearDown();
    }
    uint16_t begin(const mod_fixture::Module& m, uint16_t card, uint16_t divisor = DIVISOR_22096_HZ) {
        params = make_params(card, divisor);
        uint16_t r = prepare(params.data());
        if (r != OK) return r;
        r = load_module_data(params.data(), mod_fixture::build(m));
        if (r != OK) return r;
        return start(params.data());
    }
    std::vector<uint8_t> read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
        return uint32_t(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24));
    }
    static uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
    // The threads of this process that SDL runs an open sound device on.
    static std::set<std::string> audio_threads() {
        std::set<std::string> ids;
        DIR* tasks = opendir("/proc/self/task");
        if (!tasks) return ids;
        while (dirent* t = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + t->d_name + "/comm");
            std::string name;
            if (t->d_name[0] != '.' && std::getline(comm, name) && name.rfind("SDLAudio", 0) == 0)
                ids.insert(t->d_name);
        }
        closedir(tasks);
        return ids;
    }
    // A device's levels reach the parameter block as machine time passes, when the
    // device plays the frames they belong to.
    void wait_for_levels() {
        std::atomic_ref<uint16_t> level(params[hc::PARAM_CHANNEL_LEVEL_1]);
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (level.load() == 0 && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pc::delay(5);
        }
        EXPECT_GT(level.load(), 0);
    }

    std::array<uint16_t, hc::PARAM_WORDS> params{};
};

// Walks through the order of calls: after a refused prepare a module is not accepted, and start
// names the bad divisor again. Once prepared, it is the missing module that stops start, and a
// failed load does not change that.
TEST_F(EngineTest, WhatCannotPlayIsRefusedWithoutHarm) {
    params = make_params(3, 0);
    EXPECT_EQ(prepare(params.data()), ERR_BAD_DIVISOR);
    EXPECT_EQ(load_module_data(params.data(), mod_fixture::build(mod_fixture::staggered_square())), ERR_NOT_PREPARED);
    EXPECT_EQ(start(params.data()), ERR_BAD_DIVISOR);
    params = make_params(9);
    EXPECT_EQ(prepare(params.data()), ERR_BAD_CARD);
    params = make_params(3);
    EXPECT_EQ(prepare(params.data()), OK);
    EXPECT_EQ(start(params.data()), ERR_NO_MODULE);
    EXPECT_EQ(load_module_data(params.data(), std::vector<uint8_t>(500, 1)), ERR_NOT_A_MODULE);
    EXPECT_EQ(start(params.data()), ERR_NO_MODULE);
    EXPECT_FALSE(is_playing());
    EXPECT_EQ(prepare(nullptr), ERR_NO_PARAMS);
}

TEST_F(EngineTest, StartSwitchesTheSbProToStereoWithTheFilterBypassed) {
    sbpro::set_reg(0x0E, 0x40);
    ASSERT_EQ(begin(mod_fixture::staggered_square(), 6), OK);
    // The bit set beforehand must survive, so the result is 62h: start adds its two bits and does
    // not overwrite the register.
    EXPECT_EQ(sbpro::reg(0x0E), 0x40 | 0x22);
}

TEST_F(EngineTest, OtherCardsLeaveTheMixerAlone) {
    ASSERT_EQ(begin(mod_fixture::staggered_square(), 5), OK);
    EXPECT_EQ(sbpro::reg(0x0E), 0x00);
}

TEST_F(EngineTest, LevelsMoveAsMachineTimePassesAndStopWithTheMusic) {
    ASSERT_EQ(begin(mod_fixture::staggered_square(), 3), OK);
    // No machine time has passed since start, so nothing is rendered yet. At 500 ms channel 1
    // sounds and channel 2, which enters at 0.96 s, is still at 0; at 1500 ms it sounds too.
    EXPECT_EQ(params[hc::PARAM_CHANNEL_LEVEL_1], 0);
    pc::delay(500);
    EXPECT_GE(params[hc::PARAM_CHANNEL_LEVEL_1], 40);
    EXPECT_EQ(params[hc::PARAM_CHANNEL_LEVEL_1 + 1], 0);
    pc::delay(1000);
    EXPECT_GE(params[hc::PARAM_CHANNEL_LEVEL_1 + 1], 40);
    stop();
    for (int c = 0; c < 4; ++c) EXPECT_EQ(params[hc::PARAM_CHANNEL_LEVEL_1 + c], 0);
}

TEST_F(EngineTest, AfterShutdownTheBlockIsNeverTouched) {
    ASSERT_EQ(begin(mod_fixture::staggered_square(), 5), OK);
    pc::delay(300);
    shutdown();
    // No level can have this value, as they end at 64, so a single write by the engine during the
    // following 300 ms would show.
    params.fill(0xBEEF);
    pc::delay(300);
    for (uint16_t w : params) EXPECT_EQ(w, 0xBEEF);
    EXPECT_FALSE(is_playing());
}

TEST_F(EngineTest, WavHoldsExactlyTheFramesOfTheMachineTime) {
    // The output is chosen when playback begins, so the settings have to be made before begin().
    pc::settings().audio = pc::AudioOut::wav;
    pc::settings().wav_path = folder / "out.wav";
    ASSERT_EQ(begin(mod_fixture::staggered_square(), 5), OK);
    // One millisecond is 22.096 frames. Dropping the fraction at each step would give 22000 frames
    // after a second, 96 too few, so the remainder has to be carried along.
    for (int i = 0; i < 1000; ++i) pc::delay(1);  // small steps must not drift

    // Valid while still being written: a killed process leaves a readable file.
    auto wav = read_file(folder / "out.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size leaves out its own eight bytes, the tag and the size field.
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le16(wav, 20), 1);        // PCM
    EXPECT_EQ(le16(wav, 22), 2);        // stereo card
    EXPECT_EQ(le32(wav, 24), 22096u);   // the card's rate
    EXPECT_EQ(le16(wav, 34), 8);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(le32(wav, 40), 22096u * 2);
    EXPECT_EQ(wav.size(), 44u + 22096 * 2);
    std::vector<uint8_t> data(wav.begin() + 44, wav.end());
    EXPECT_GT(peak(data), 40);
}

// Pause: the machine's clock stands still, so the WAV does, and goes on where it was: a
// second of machine time with a pause inside it holds the same sound as one without.
// The host's volume is the device's alone: the WAV keeps what the card plays.
TEST_F(EngineTest, APauseAndTheHostVolumeLeaveTheWavAsTheCardPlaysIt) {
    struct Case {
        const char* what;
        const char* script;
        int volume;
    } cases[] = {
        {"as it plays", "wait 3600000", 100},
        {"paused for 5 s", "wait 300; key pause; wait 5000; key space; wait 3600000", 100},
        {"paused twice", "wait 100; key play; wait 700; key play; wait 200; key pause; wait 1; key a; wait 3600000", 100},
        {"at volume 50", "wait 3600000", 50},
        {"muted", "wait 100; key mute; wait 3600000", 100},
    };
    std::vector<uint8_t> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::reset_machine();
        audio_out::set_volume(c.volume);
        run_script(c.script);
        pc::settings().audio = pc::AudioOut::wav;
        pc::settings().wav_path = folder / "paused.wav";
        ASSERT_EQ(begin(mod_fixture::staggered_square(), 5), OK);
        for (int i = 0; i < 1000; ++i) pc::delay(1);
        EXPECT_EQ(pc::now_us(), 1000000u);
        shutdown();
        pc::run_shutdown_hooks();
        auto wav = read_file(folder / "paused.wav");
        EXPECT_EQ(wav.size(), 44u + 22096 * 2);
        if (first.empty()) first = wav;
        else EXPECT_TRUE(wav == first) << "the sound differs";
    }
    audio_out::set_volume(100);
    audio_out::set_muted(false);
}

// A second playback in the same run follows the first in the first one's format.
TEST_F(EngineTest, LaterPlaybacksAreAppendedInTheFirstFormat) {
    pc::settings().audio = pc::AudioOut::wav;
    pc::settings().wav_path = folder / "run.wav";
    ASSERT_EQ(begin(mod_fixture::staggered_square(), 5), OK);
    pc::delay(1000);
    shutdown();
    // 500 ms of this playback must become 11048 stereo frames at 22096 Hz, so it is converted from
    // mono at 4004 Hz to the format in the file's header.
    ASSERT_EQ(begin(mod_fixture::staggered_square(), 1, 298), OK);  // mono, 4004 Hz
    pc::delay(500);
    shutdown();
    // Ends the run, after which the sizes in the header must be final.
    pc::run_shutdown_hooks();

    auto wav = read_file(folder / "run.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(le16(wav, 22), 2);
    EXPECT_EQ(le32(wav, 24), 22096u);
    uint32_t data = le32(wav, 40);
    // The 36 are the header bytes after the RIFF size field, and a data chunk of odd length is
    // followed by one padding byte that its own size does not count.
    EXPECT_EQ(le32(wav, 4), 36 + data + data % 2);
    EXPECT_NEAR(double(data), (22096.0 + 11048.0) * 2, 2 * 64);
    // Skips the first second and 200 more frames, to be clear of the seam between the playbacks.
    // The offset is even, so index 0 is still a left sample.
    std::vector<uint8_t> second(wav.begin() + 44 + 22096 * 2 + 400, wav.begin() + 44 + data);
    EXPECT_GT(peak(second, 0, 2), 20);
}

TEST_F(EngineTest, NoDeviceMeansSilentPlaybackThatStillMoves) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    pc::settings().audio = pc::AudioOut::device;
    testing::internal::CaptureStderr();
    ASSERT_EQ(begin(mod_fixture::staggered_square(), 3), OK);
    // The device is opened on a thread of its own: its failure is said, and the playback
    // goes on without it, as time goes on after it.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (params[hc::PARAM_CHANNEL_LEVEL_1] == 0 && std::chrono::steady_clock::now() < give_up) {
        pc::delay(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string said = testing::internal::GetCapturedStderr();
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    EXPECT_NE(said.find("no sound device"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    pc::delay(500);
    EXPECT_GE(params[hc::PARAM_CHANNEL_LEVEL_1], 40);
}

// SDL's dummy driver runs the audio thread as a real device would, without sound. The
// test thread reads the levels as the program does, through atomics, while it renders.
TEST_F(EngineTest, ASoundDeviceRendersOnItsOwnThreadUntilShutdown) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    pc::settings().audio = pc::AudioOut::device;
    testing::internal::CaptureStderr();
    ASSERT_EQ(begin(mod_fixture::staggered_square(), 6), OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    wait_for_levels();
    // Written while the audio thread may be reading it, as a program changing the volume during
    // playback would.
    std::atomic_ref<uint16_t>(params[hc::PARAM_VOLUME_DIVISOR]).store(32);
    stop();
    shutdown();
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    params.fill(0xBEEF);  // the program frees the block now: nothing may write it
    for (uint16_t w : params) EXPECT_EQ(w, 0xBEEF);
}

// The device opened by a playback closes as the playback ends, on its own thread: far
// sooner than the second an idle device was kept open (a paused one kept the sound
// server's stream running, and played out what the server held). A playback started at
// once after another, as a list's next file is, plays though the device was closing; the
// end of the run leaves none.
TEST_F(EngineTest, TheSoundDeviceClosesAsThePlaybackEnds) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    pc::settings().audio = pc::AudioOut::device;
    ASSERT_TRUE(audio_threads().empty());
    auto closed_within = [&](std::chrono::milliseconds limit) {
        const auto from = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000 && !audio_threads().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return audio_threads().empty() && std::chrono::steady_clock::now() - from < limit;
    };
    ASSERT_EQ(begin(mod_fixture::staggered_square(), 6), OK);
    wait_for_levels();
    const std::set<std::string> first = audio_threads();
    EXPECT_EQ(first.size(), 1u);
    shutdown();
    EXPECT_TRUE(closed_within(std::chrono::milliseconds(500))) << "closed as the playback ended";

    ASSERT_EQ(begin(mod_fixture::staggered_square(), 6), OK);
    wait_for_levels();
    EXPECT_EQ(audio_threads().size(), 1u);
    EXPECT_NE(audio_threads(), first) << "a device of its own";
    shutdown();
    ASSERT_EQ(begin(mod_fixture::staggered_square(), 3), OK);  // at once, and mono
    wait_for_levels();
    EXPECT_NE(std::atomic_ref<uint16_t>(params[hc::PARAM_CHANNEL_LEVEL_1]).load(), 0) << "the next playback plays";
    EXPECT_EQ(audio_threads().size(), 1u);
    pc::run_shutdown_hooks();
    EXPECT_TRUE(audio_threads().empty());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
