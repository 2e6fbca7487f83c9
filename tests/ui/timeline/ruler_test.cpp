// Ruler steps, the fine time texts of its labels and the wheel's zoom and pan.
#include "ui/timeline/ruler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vh {
namespace {

TEST(RulerSteps, FollowTheZoomTable) {
    const FrameRate fps25{25, 1};
    struct Row {
        double pps;
        RulerSteps steps;
    };
    const Row rows[] = {{2000, {1, 1.0 / 25, true}}, {600, {1, 1.0 / 25, true}}, {599, {1, 0.1, false}},
                        {220, {1, 0.1, false}},      {219, {1, 0.5, false}},     {120, {1, 0.5, false}},
                        {119, {5, 1, false}},        {16, {5, 1, false}},        {15.9, {10, 5, false}},
                        {8, {10, 5, false}},         {7.9, {30, 10, false}},     {3, {30, 10, false}},
                        {2.9, {60, 30, false}}};
    for (const Row& r : rows) EXPECT_EQ(ruler_steps(r.pps, fps25), r.steps) << r.pps;
    // At one frame a second or less, frames count at 25.
    EXPECT_DOUBLE_EQ(ruler_steps(600, FrameRate{1, 1}).minor, 1.0 / 25);
    EXPECT_DOUBLE_EQ(ruler_steps(600, FrameRate{0, 0}).minor, 1.0 / 25);
    EXPECT_DOUBLE_EQ(ruler_steps(600, FrameRate{60000, 1001}).minor, 1001.0 / 60000);
}

TEST(FineTimeText, FramesTenthsAndPlainTimes) {
    const FrameRate fps25{25, 1};
    const RulerSteps frames = ruler_steps(600, fps25);
    const RulerSteps tenths = ruler_steps(300, fps25);
    const RulerSteps seconds = ruler_steps(50, fps25);
    EXPECT_EQ(fine_time_text(1.5, frames, fps25), "0:01.13");
    EXPECT_EQ(fine_time_text(12.0, frames, fps25), "0:12.00");
    EXPECT_EQ(fine_time_text(3725.0, frames, fps25), "1:02:05.00");
    EXPECT_EQ(fine_time_text(1.5, tenths, fps25), "0:01.5");
    EXPECT_EQ(fine_time_text(5.0, tenths, fps25), "0:05");
    EXPECT_EQ(fine_time_text(65.0, seconds, fps25), "1:05");
    // Negative times (a pre-wait) read as 0.
    EXPECT_EQ(fine_time_text(-2.0, seconds, fps25), "0:00");
    EXPECT_EQ(fine_time_text(-1.0, frames, fps25), "0:00.00");
}

struct Wheel {
    float scroll = -1;
    bool run(float& pps, float min, float max, float origin, float view_left, float scroll_x, WheelInput in) {
        return wheel_zoom(pps, min, max, origin, view_left, scroll_x, in, [this](float x) { scroll = x; });
    }
};

TEST(WheelZoom, ZoomsWithinItsLimits) {
    Wheel w;
    WheelInput in;
    in.ctrl = true;
    in.wheel = 1;
    in.pointer_x = 300;
    float pps = 2000;
    EXPECT_FALSE(w.run(pps, 50, 2000, 100, 100, 0, in)) << "at the maximum nothing changes";
    EXPECT_EQ(w.scroll, -1);
    pps = 1900;
    EXPECT_TRUE(w.run(pps, 50, 2000, 100, 100, 0, in));
    EXPECT_FLOAT_EQ(pps, 2000);
    in.wheel = -1;
    pps = 50;
    EXPECT_FALSE(w.run(pps, 50, 2000, 100, 100, 0, in)) << "zooming out of the fitted view does nothing";
    in.wheel = 2;
    EXPECT_TRUE(w.run(pps, 50, 2000, 100, 100, 0, in));
    EXPECT_NEAR(pps, 50 * 1.15f * 1.15f, 1e-3);
    // No wheel at all: nothing.
    in.wheel = 0;
    EXPECT_FALSE(w.run(pps, 50, 2000, 100, 100, 0, in));
}

TEST(WheelZoom, KeepsTheTimeUnderThePointerAfterAPreWait) {
    // Track left at 120 on screen, a pre-wait of 2 s: time 0 lies 200 px further at 100 px/s.
    for (const float prewait : {0.0f, 2.0f}) {
        Wheel w;
        WheelInput in;
        in.ctrl = true;
        in.wheel = 1;
        const float track_left = 120;
        float pps = 100;
        const float origin = track_left + prewait * pps;
        in.pointer_x = origin + 10 * pps;  // time 10 s
        ASSERT_TRUE(w.run(pps, 50, 2000, origin, track_left, 0, in));
        EXPECT_FLOAT_EQ(pps, 115);
        // After the scroll, time 10 lies at the same screen x.
        const float new_left = track_left - w.scroll;
        EXPECT_NEAR(new_left + (10 + prewait) * pps, in.pointer_x, 1e-3) << prewait;
    }
}

TEST(WheelZoom, PansAndNeverScrollsBelowZero) {
    Wheel w;
    WheelInput in;
    in.scale = 2;
    in.shift = true;
    in.wheel = 1;
    float pps = 100;
    EXPECT_TRUE(w.run(pps, 50, 2000, 0, 0, 500, in));
    EXPECT_FLOAT_EQ(w.scroll, 500 - 120);
    EXPECT_TRUE(w.run(pps, 50, 2000, 0, 0, 30, in));
    EXPECT_FLOAT_EQ(w.scroll, 0) << "clamped at 0";
    in.shift = false;
    in.wheel = 0;
    in.wheel_h = -1;
    EXPECT_TRUE(w.run(pps, 50, 2000, 0, 0, 30, in));
    EXPECT_FLOAT_EQ(w.scroll, 0);
    in.wheel_h = 1;
    EXPECT_TRUE(w.run(pps, 50, 2000, 0, 0, 30, in));
    EXPECT_FLOAT_EQ(w.scroll, 150);
    // Zooming in with the pointer left of time 0 would scroll below 0: clamped.
    in = WheelInput{};
    in.ctrl = true;
    in.wheel = 3;
    in.pointer_x = 0;
    EXPECT_TRUE(w.run(pps, 50, 2000, 100, 100, 0, in));
    EXPECT_FLOAT_EQ(w.scroll, 0);
    // A plain vertical wheel is left to the window.
    in = WheelInput{};
    in.wheel = 1;
    EXPECT_FALSE(w.run(pps, 50, 2000, 0, 0, 30, in));
}

}  // namespace
}  // namespace vh
