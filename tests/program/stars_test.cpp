// The starfield: birth away from the centre, respawning, moving over each other, and a
// table that no star count can overrun.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "control/play_settings.h"
#include "gfx/stars.h"
#include "gfx/video.h"
#include "platform/machine/clock.h"
#include "platform/hardware/vga.h"
#include "support/program_fixture.h"

namespace {

// Checks the star routines through the global arrays they share: star_fx and star_fy hold
// positions in sixteenths of a pixel, star_x and star_y the pixel a star stands on, and star_under
// the colour beneath it. The fixture sets the graphics mode and a fixed random seed, and place()
// writes a slot by hand where a test needs a known position. The tests then call init_stars,
// respawn_star, update_stars or star_backgrounds and compare the arrays and the frame with what
// should follow. A respawn looks at the slots below play_settings.star_count, so tests that depend
// on that set it before stepping.
constexpr int16_t CENTRE_FX = 8 * edition::FRAME_WIDTH - 8;   // 8 * max_x
constexpr int16_t CENTRE_FY = 8 * edition::FRAME_HEIGHT - 8;  // 8 * max_y

class Stars : public test_support::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        set_video_mode(graphics_video_mode());
        // A fixed seed makes the random births repeat from run to run, so a failure can be
        // reproduced.
        rt_srand(1234);
    }
    void fill(uint8_t colour) {
        for (int16_t y = 0; y <= max_y; ++y)
            for (int16_t x = 0; x <= max_x; ++x) put_pixel(x, y, colour);
    }
    // Copies into a vector of its own, so that a snapshot taken before a call can be compared with
    // one taken after it.
    std::vector<uint8_t> frame_copy() {
        auto f = vga::frame();
        return std::vector<uint8_t>(f.begin(), f.end());
    }
    // A star at pixel (x, y) whose next step is (vx, vy) sixteenths.
    void place(int i, int16_t x, int16_t y, int16_t vx, int16_t vy, uint8_t under) {
        // The added 8 puts the star in the middle of its pixel: x = 100 gives 1608, and 1608 >> 4
        // is 100 again. Nothing is drawn here; a test that needs the star on the screen puts the
        // pixel itself.
        star_fx[i] = int16_t(x * 16 + 8);
        star_fy[i] = int16_t(y * 16 + 8);
        star_x[i] = x;
        star_y[i] = y;
        star_vx[i] = vx;
        star_vy[i] = vy;
        star_under[i] = under;
    }
    // Both distances must be under 64 sixteenths, that is 4 pixels, so a star close on one axis
    // but further out on the other does not count as near.
    static bool near_centre(int i) {
        return std::abs(star_fx[i] - CENTRE_FX) < 64 && std::abs(star_fy[i] - CENTRE_FY) < 64;
    }
    // Bounds are inclusive and in sixteenths. Outside the IS_MAX edition they span columns 119 to
    // 199 (1914 >> 4 and 3189 >> 4) and rows 68 to 131; with IS_MAX columns 239 to 399 and rows
    // 179 to 291.
    static bool in_respawn_ranges(int i) {
        if constexpr (edition::IS_MAX)
            return star_fx[i] >= 3834 && star_fx[i] <= 6389 && star_fy[i] >= 2874 && star_fy[i] <= 4659;
        return star_fx[i] >= 1914 && star_fx[i] <= 3189 && star_fy[i] >= 1088 && star_fy[i] <= 2111;
    }
    // The axis on which the star is further from the centre, x on a tie, must move 32 to 47
    // sixteenths a step, so from 2 to just under 3 pixels. The products test the direction: a
    // negative one means moving inward, while zero is allowed because the slower axis may stand
    // still.
    static void expect_outward_velocity(int i) {
        int dx = star_fx[i] - CENTRE_FX, dy = star_fy[i] - CENTRE_FY;
        bool x_leads = std::abs(dx) >= std::abs(dy);
        int lead = std::abs(x_leads ? star_vx[i] : star_vy[i]);
        EXPECT_GE(lead, 32) << i;
        EXPECT_LE(lead, 47) << i;
        EXPECT_GE(star_vx[i] * dx, 0) << i;
        EXPECT_GE(star_vy[i] * dy, 0) << i;
    }
};

// The constants come from the edition's frame size and max_x, max_y from the video mode; the
// distances above are right only while the two agree. For a width of 320, 8 * 320 - 8 = 2552 = 8 *
// 319.
TEST_F(Stars, CentreIsHalfTheLargestCoordinate) {
    EXPECT_EQ(CENTRE_FX, 8 * max_x);
    EXPECT_EQ(CENTRE_FY, 8 * max_y);
}

TEST_F(Stars, InitPutsEverySlotAwayFromTheCentreWithoutTouchingTheFrame) {
    fill(33);
    auto before = frame_copy();
    init_stars();
    EXPECT_EQ(frame_copy(), before);
    for (int i = 0; i < STAR_SLOTS; ++i) {
        EXPECT_FALSE(near_centre(i)) << i;
        EXPECT_EQ(star_x[i], star_fx[i] >> 4) << i;
        EXPECT_EQ(star_y[i], star_fy[i] >> 4) << i;
        EXPECT_GE(star_fx[i], 0);
        // The bound is exclusive: the last sixteenth of the last column is 16 * width - 1, which
        // still shifts down to width - 1.
        EXPECT_LT(star_fx[i], 16 * edition::FRAME_WIDTH);
        EXPECT_GE(star_fy[i], 0);
        EXPECT_LT(star_fy[i], 16 * edition::FRAME_HEIGHT);
        expect_outward_velocity(i);
    }
}

TEST_F(Stars, RespawnNearTheCentreTakesTheBackgroundAndDrawsNothing) {
    fill(90);
    init_stars();
    // Gives every slot the uniform 90 as background, so the result is 90 even when a respawn lands
    // on the pixel of another star.
    star_backgrounds(1);
    auto before = frame_copy();
    for (int round = 0; round < 200; ++round) {
        respawn_star(5);
        ASSERT_TRUE(in_respawn_ranges(5)) << star_fx[5] << " " << star_fy[5];
        ASSERT_FALSE(near_centre(5));
        EXPECT_EQ(star_x[5], star_fx[5] >> 4);
        EXPECT_EQ(star_y[5], star_fy[5] >> 4);
        EXPECT_EQ(star_under[5], 90);
        expect_outward_velocity(5);
    }
    EXPECT_EQ(frame_copy(), before);
}

TEST_F(Stars, RespawnOnAnotherStarsPixelTakesThatStarsBackground) {
    fill(90);
    init_stars();
    play_settings.star_count = 10;
    for (int k = 0; k < 10; ++k) place(k, 1, 1, 32, 0, 0);  // out of the way: no respawn lands there
    // The seed fixes where slot 3 is born; seeding with 42 again below brings it back to the same
    // pixel.
    rt_srand(42);
    respawn_star(3);
    const int16_t x = star_x[3], y = star_y[3];
    // Same draws again, with slot 7 (active) drawn on that pixel over a background of 12.
    place(7, x, y, 32, 0, 12);
    // The pixel now shows 243, the complement of 12. A respawn that merely read the screen would
    // take 243 for the background.
    put_pixel(x, y, 255 - 12);
    rt_srand(42);
    respawn_star(3);
    ASSERT_EQ(star_x[3], x);
    ASSERT_EQ(star_y[3], y);
    EXPECT_EQ(star_under[3], 12);
    // An inactive slot on the pixel is not looked at.
    play_settings.star_count = 5;
    // With a count of 5, slot 7 is no longer active but slot 3 still is. Slot 3 already stands
    // here with 12 from the call before, so a result of 243 also requires that a respawn does not
    // take its own old entry for another star.
    rt_srand(42);
    respawn_star(3);
    EXPECT_EQ(star_under[3], 255 - 12);
}

TEST_F(Stars, StepDrawsTheComplementOrRespawnsAtTheEdges) {
    struct Case {
        const char* where;
        int16_t x, y, vx, vy;  // the new pixel is (x + vx/16, y + vy/16)
        bool drawn;
    };
    // Only pixels strictly between 0 and the largest coordinate are drawn. From column 3 a step of
    // -32 reaches column 1 and is drawn; from column 2 it reaches column 0 and the star is born
    // again.
    const int16_t mx = max_x, my = max_y;
    const Case cases[] = {
        {"inside", 100, 50, 32, 0, true},
        {"next to the left edge", 3, 50, -32, 0, true},   // column 1
        {"column 0", 2, 50, -32, 0, false},
        {"row 0", 100, 2, 0, -32, false},
        {"last column", int16_t(mx - 2), 50, 32, 0, false},
        {"last row", 100, int16_t(my - 2), 0, 32, false},
        {"next to the last row", 100, int16_t(my - 3), 0, 32, true},
        {"far outside", 100, 50, 0, -2000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        fill(20);
        play_settings.star_count = 1;
        place(0, c.x, c.y, c.vx, c.vy, 20);
        put_pixel(c.x, c.y, 235);  // drawn there last step
        // Division rounds toward zero where the star code's shift rounds down, but the two agree
        // here because each step is a multiple of 16: -2000 / 16 is exactly -125.
        const int16_t nx = int16_t(c.x + c.vx / 16), ny = int16_t(c.y + c.vy / 16);
        update_stars(1);
        EXPECT_EQ(get_pixel(c.x, c.y), 20);  // erased
        if (c.drawn) {
            EXPECT_EQ(star_x[0], nx);
            EXPECT_EQ(star_y[0], ny);
            EXPECT_EQ(get_pixel(nx, ny), 235);
            EXPECT_EQ(star_under[0], 20);
        } else {
            EXPECT_TRUE(in_respawn_ranges(0));
            EXPECT_EQ(get_pixel(star_x[0], star_y[0]), 20);  // not drawn until its next step
            EXPECT_EQ(star_under[0], 20);
        }
        // Counting over the whole frame catches a pixel left behind or drawn in a wrong place,
        // which the single reads above would not notice.
        int drawn = 0;
        for (int16_t y = 0; y <= max_y; ++y)
            for (int16_t x = 0; x <= max_x; ++x) drawn += get_pixel(x, y) != 20;
        EXPECT_EQ(drawn, c.drawn ? 1 : 0);
    }
}

TEST_F(Stars, TwoStarsOnOnePixelShowTheBackgroundsComplement) {
    fill(40);
    play_settings.star_count = 2;
    place(0, 96, 50, 64, 0, 40);   // both land on (100, 50)
    place(1, 100, 46, 0, 64, 40);
    // Star 0 draws 215 on the pixel first. If star 1 took that 215 as background it would draw 40,
    // hiding both stars, and later leave 215 behind.
    update_stars(2);
    EXPECT_EQ(get_pixel(100, 50), 255 - 40);
    EXPECT_EQ(star_under[0], 40);
    EXPECT_EQ(star_under[1], 40);  // not the first star's colour
    update_stars(2);               // both move on; the pixel gets its background back
    EXPECT_EQ(get_pixel(100, 50), 40);
    EXPECT_EQ(get_pixel(104, 50), 255 - 40);
    EXPECT_EQ(get_pixel(100, 54), 255 - 40);
}

// A crowded field, stars 64 pixels apart sharing lookup buckets and stars meeting on one
// pixel, stepped many times: the screen is the one a search over every star gives.
TEST_F(Stars, CrowdedFieldsLookLikeASearchOverEveryStar) {
    // The plain version of a step that update_stars must match. The old pixel is erased before the
    // new one is read, so a star that stays where it is does not take its own colour for the
    // background. Then the slots are searched in order, the last match deciding.
    auto reference_step = [](int n) {
        for (int i = 0; i < n; ++i) {
            star_fx[i] = int16_t(star_fx[i] + star_vx[i]);
            star_fy[i] = int16_t(star_fy[i] + star_vy[i]);
            const int16_t nx = int16_t(star_fx[i] >> 4), ny = int16_t(star_fy[i] >> 4);
            put_pixel(star_x[i], star_y[i], star_under[i]);
            if (nx > 0 && nx < max_x && ny > 0 && ny < max_y) {
                star_under[i] = uint8_t(get_pixel(nx, ny));
                for (int j = 0; j < n; ++j)
                    if (star_x[j] == nx && star_y[j] == ny) star_under[i] = star_under[j];
                put_pixel(nx, ny, int16_t(255 - star_under[i]));
                star_x[i] = nx;
                star_y[i] = ny;
            } else {
                // Both versions call the same respawn_star, so the runs stay alike only while
                // stars leave the field in the same order and use up the same random numbers.
                respawn_star(int16_t(i));
            }
        }
    };
    auto state = [this] {
        auto f = frame_copy();
        f.insert(f.end(), star_under, star_under + STAR_SLOTS);
        // The low byte of a coordinate holds its sixteenths and the lowest four bits of its pixel
        // number, so a drift too small to change the picture shows as well.
        for (int i = 0; i < STAR_SLOTS; ++i) f.push_back(uint8_t(star_fx[i])), f.push_back(uint8_t(star_fy[i]));
        return f;
    };
    const int n = edition::STAR_CAP;
    play_settings.star_count = int16_t(n);
    std::vector<uint8_t> runs[2];
    for (int run = 0; run < 2; ++run) {
        // Neighbouring pixels differ in colour, so a background taken from the wrong place changes
        // the final frame.
        for (int16_t y = 0; y <= max_y; ++y)
            for (int16_t x = 0; x <= max_x; ++x) put_pixel(x, y, int16_t((x * 7 + y * 3) % 251));
        rt_srand(99);
        init_stars();
        for (int i = 0; i < n; ++i) {
            // Columns 64 apart land in the same buckets; pairs of slots share a pixel.
            int16_t x = int16_t(20 + (i / 2 % 4) * 64), y = int16_t(20 + i / 8 % 24 * 2);
            // Steps run from 0 to 2 pixels on each axis, with half pixels in y. Slots whose number
            // divides by 15 do not move, which covers a star redrawn on its own pixel.
            place(i, x, y, int16_t(i % 3 * 16), int16_t(i % 5 * 8), uint8_t(get_pixel(x, y)));
        }
        for (int step = 0; step < 150; ++step) run == 0 ? update_stars(int16_t(n)) : reference_step(n);
        runs[run] = state();
    }
    EXPECT_TRUE(runs[0] == runs[1]);
}

TEST_F(Stars, NoActiveStarsMoveNothingWhileBackgroundsCoverEverySlot) {
    init_stars();
    // Colours run from 1 to 200, so each restored pixel stands out against the 0 that fill()
    // writes later. Where slots share a pixel the last colour stays, and they all read that one.
    for (int i = 0; i < STAR_SLOTS; ++i) put_pixel(star_x[i], star_y[i], int16_t(i % 200 + 1));
    std::vector<int16_t> fx(star_fx, star_fx + STAR_SLOTS);
    auto before = frame_copy();
    update_stars(0);
    EXPECT_EQ(frame_copy(), before);
    EXPECT_EQ(std::vector<int16_t>(star_fx, star_fx + STAR_SLOTS), fx);
    star_backgrounds(1);
    for (int i = 0; i < STAR_SLOTS; ++i) EXPECT_EQ(star_under[i], get_pixel(star_x[i], star_y[i])) << i;
    fill(0);
    // With 1 the screen is read into star_under; with 0 star_under is written back to the screen.
    star_backgrounds(0);
    for (int i = 0; i < STAR_SLOTS; ++i) EXPECT_EQ(get_pixel(star_x[i], star_y[i]), star_under[i]) << i;
}

TEST_F(Stars, CountsBeyondTheTableAreHeldToIt) {
    struct Case {
        int16_t asked, held;
    };
    const Case cases[] = {
        {-5, 0}, {-32768, 0}, {0, 0}, {10, 10}, {edition::STAR_CAP, edition::STAR_CAP},
        {int16_t(edition::STAR_CAP + 1), edition::STAR_CAP}, {32767, edition::STAR_CAP},
    };
    for (const Case& c : cases) EXPECT_EQ(stars_in_table(c.asked), c.held) << c.asked;

    init_stars();
    play_settings.star_count = 32767;
    auto positions = [] {
        std::vector<int32_t> p;
        // Packs both coordinates into one number; the cast of y keeps a negative value from
        // setting the bits that belong to x.
        for (int i = 0; i < STAR_SLOTS; ++i) p.push_back(star_fx[i] << 16 | uint16_t(star_fy[i]));
        return p;
    };
    auto before = positions();
    update_stars(32767);
    auto after = positions();
    EXPECT_NE(after[edition::STAR_CAP - 1], before[edition::STAR_CAP - 1]);  // the last star the table allows moved
    EXPECT_EQ(after[edition::STAR_CAP], before[edition::STAR_CAP]);          // the spare slot did not
    // A negative count is held to 0, so the positions stay as the step before left them.
    update_stars(-3);
    EXPECT_EQ(positions(), after);
}

}  // namespace
