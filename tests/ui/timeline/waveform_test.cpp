// The waveform drawn into a draw list of its own: which peaks each pixel column shows, with
// a span's speed and loop, read back from the lines it adds.
#include "media/peaks.h"
#include "ui/timeline/waveform.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace vh::ui {
namespace waveform_test {

// Column x to the half height of the line drawn there.
std::map<int, float> drawn_columns(const Peaks& peaks, float width, const WaveformSpan& span, float pps,
                                   float gain = 1.0f) {
    ImDrawListSharedData shared;
    shared.ClipRectFullscreen = ImVec4(-10000, -10000, 10000, 10000);
    ImDrawList list(&shared);
    list._ResetForNewFrame();
    list.Flags = ImDrawListFlags_None;  // plain quads: four corners a line
    list.PushClipRectFullScreen();
    draw_waveform(&list, peaks, 0, width, 0, 100, span, gain, IM_COL32_WHITE, pps);
    std::map<int, float> out;
    for (int v = 0; v + 3 < list.VtxBuffer.Size; v += 4) {
        float x = 0, lo = 1e9f, hi = -1e9f;
        for (int k = 0; k < 4; ++k) {
            x += list.VtxBuffer[v + k].pos.x / 4;
            lo = std::min(lo, list.VtxBuffer[v + k].pos.y);
            hi = std::max(hi, list.VtxBuffer[v + k].pos.y);
        }
        // AddLine moves its ends half a pixel to the pixel centres.
        out[static_cast<int>(std::floor(x))] = (hi - lo) / 2;
    }
    return out;
}

// 150 peak bytes (3 s) rising from 100 to 249: the largest of a run is its last.
Peaks ramp() {
    Peaks p;
    p.duration = 3;
    for (int k = 0; k < 150; ++k) p.levels.push_back(static_cast<std::uint8_t>(100 + k));
    return p;
}

float height_of(int level) { return level / 255.0f * 50.0f; }

TEST(Waveform, EachColumnShowsTheLargestPeakItCovers) {
    const Peaks p = ramp();
    WaveformSpan span;
    span.end = 3;
    const auto cols = drawn_columns(p, 68, span, 68.0f / 3.0f);
    ASSERT_EQ(cols.size(), 68u);
    // Column 0 covers bytes 0 to 2 (about 2.2 a column).
    EXPECT_NEAR(cols.at(0), height_of(102), 0.01f);
    EXPECT_NEAR(cols.at(10), height_of(100 + static_cast<int>(std::floor(10 * 150.0 / 68 + 150.0 / 68))), 0.01f);
    // The last columns reach the end of the peaks.
    EXPECT_NEAR(cols.at(67), height_of(249), 0.01f);

    // Speed 2: twice as much of the file, so the second half of the columns shows nothing.
    span.speed = 2;
    const auto fast = drawn_columns(p, 68, span, 68.0f / 3.0f);
    EXPECT_NEAR(fast.at(0), height_of(104), 0.01f) << "twice as many bytes a column";
    EXPECT_EQ(fast.count(40), 0u) << "past the last peak byte";
    EXPECT_NEAR(fast.at(33), height_of(249), 0.01f);
}

TEST(Waveform, ALoopGoesBackAndNothingIsDrawnPastTheEndWithout) {
    const Peaks p = ramp();
    WaveformSpan span;
    span.start = 1;
    span.end = 3;
    span.loops = true;
    // 10 px a second from media time 1: column 25 is at 3.5 s, which a loop shows at 1.5 s
    // (bytes 75 to 80).
    const auto looped = drawn_columns(p, 40, span, 10);
    EXPECT_NEAR(looped.at(25), height_of(180), 0.01f);
    span.loops = false;
    const auto plain = drawn_columns(p, 40, span, 10);
    EXPECT_EQ(plain.count(25), 0u);
    EXPECT_NEAR(plain.at(19), height_of(249), 0.01f) << "2.9 s still shows the last bytes";
}

TEST(Waveform, SmallPeaksLeaveColumnsEmptyAndGainStopsAtTheHalfHeight) {
    Peaks p;
    p.duration = 1;
    p.levels.assign(50, 2);  // 2 / 255 of 50 px: under half a pixel
    WaveformSpan span;
    span.end = 1;
    EXPECT_TRUE(drawn_columns(p, 50, span, 50).empty());
    p.levels.assign(50, 200);
    const auto loud = drawn_columns(p, 50, span, 50, 4.0f);
    ASSERT_FALSE(loud.empty());
    for (const auto& [x, h] : loud) EXPECT_FLOAT_EQ(h, 50.0f) << x;
    EXPECT_TRUE(drawn_columns(p, 1, span, 50).empty()) << "one pixel wide";
    EXPECT_TRUE(drawn_columns(p, 50, span, 0).empty());
}

}  // namespace waveform_test
}  // namespace vh::ui
