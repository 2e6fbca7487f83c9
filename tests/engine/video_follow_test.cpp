// The video layers' follow step scripted by what the tracker directory holds over engine time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/video_layers.h"
#include "tracking/service/tracker_directory.h"

namespace vh {
namespace video_follow_test {

constexpr std::int64_t ns_per_s = 1'000'000'000;

struct Rig {
    VideoLayers layers;
    KnownTrackers known;
    std::vector<RenderScreen> screens;
    LayerFollowState state;
    TrackerRef in_use;
    LayerFollow settings;

    Rig() {
        layers.known_trackers = &known;
        layers.screens = &screens;
        settings.tracker.kind = TrackerKind::tindrel;
        settings.tracker.id = 5;
        settings.scale_x = settings.scale_y = 0.1;
    }
    // The tracker at (x, y) heard at `heard_at` seconds (negative: never), live or not.
    void publish(double x, double y, double heard_at, bool live = true) {
        KnownTracker t;
        t.ref = settings.tracker;
        t.name = "Lead";
        t.position = {x, y, 0};
        t.last_heard_ns = heard_at < 0 ? 0 : static_cast<std::int64_t>(heard_at * ns_per_s);
        t.live = live;
        known.tindrel = {t};
    }
    std::vector<std::string> step(double now, const std::string& label = "Cue 1: a.mov") {
        layers.now_ns = static_cast<std::int64_t>(now * ns_per_s);
        layers.follow_step(state, in_use, settings, {"S"}, now, label);
        std::vector<std::string> out;
        for (const EngineMessage& m : layers.take_messages()) out.push_back((m.warning ? "W " : "I ") + m.text);
        return out;
    }
};



TEST(VideoFollowStep, FollowsHoldsAndEasesBackWithOneLineEach) {
    Rig rig;
    const std::string l = "Cue 1: a.mov: ";
    rig.publish(2, 3, -1);
    EXPECT_EQ(rig.step(10.0), std::vector<std::string>{
                                  "I " + l + "following Lead (not heard now: it stays at its own position until it is)."});
    EXPECT_EQ(rig.step(10.1), std::vector<std::string>{});
    EXPECT_EQ(rig.state.x, 0);

    rig.publish(2, 3, 10.2);
    EXPECT_EQ(rig.step(10.2), std::vector<std::string>{"I " + l + "Lead heard; following."});
    EXPECT_DOUBLE_EQ(rig.state.x, 0.2) << "a jump, not an ease";
    EXPECT_DOUBLE_EQ(rig.state.y, 0.3);
    EXPECT_EQ(rig.step(11.0), std::vector<std::string>{});

    // Not heard since 10.2: at 12.2 it is 2 s, the layer holds.
    EXPECT_EQ(rig.step(12.2), std::vector<std::string>{"W " + l + "Lead not heard for 2 s: holding."});
    EXPECT_EQ(rig.step(12.5), std::vector<std::string>{});
    EXPECT_DOUBLE_EQ(rig.state.x, 0.2);

    rig.publish(6, 3, 13.0);
    EXPECT_EQ(rig.step(13.0), std::vector<std::string>{"I " + l + "Lead heard again; moving to it."});
    EXPECT_DOUBLE_EQ(rig.state.x, 0.2);
    rig.publish(6, 3, 13.25);
    rig.step(13.25);
    EXPECT_DOUBLE_EQ(rig.state.x, 0.4) << "half the ease at 0.25 s";
    rig.publish(6, 3, 13.5);
    rig.step(13.5);
    EXPECT_DOUBLE_EQ(rig.state.x, 0.6);

    // Another tracker: the offsets go back to 0 at once.
    rig.settings.tracker.id = 6;
    EXPECT_EQ(rig.step(13.6), std::vector<std::string>{
                                  "I " + l + "following Tindrel › 6 (not heard now: it stays at its own position until it is)."});
    EXPECT_EQ(rig.state.x, 0);
    EXPECT_EQ(rig.state.y, 0);
}

TEST(VideoFollowStep, ATrackerThatLeavesTheDirectoryAndThePreview) {
    Rig rig;
    rig.publish(1, 1, 5.0);
    EXPECT_EQ(rig.step(5.0).size(), 1u);
    rig.known.tindrel.clear();
    // Gone from the directory: not heard at once, timed from its last fix.
    EXPECT_EQ(rig.step(5.5), std::vector<std::string>{"W Cue 1: a.mov: Tindrel › 5 is no longer heard: holding."});
    EXPECT_DOUBLE_EQ(rig.state.seconds_since_heard, 0.5);
    EXPECT_DOUBLE_EQ(rig.state.x, 0.1);
    EXPECT_EQ(rig.step(7.5), std::vector<std::string>{});

    Rig preview;
    preview.publish(1, 1, 5.0);
    EXPECT_TRUE(preview.step(5.0, "").empty());
    EXPECT_DOUBLE_EQ(preview.state.x, 0.1) << "the preview follows too";
    EXPECT_TRUE(preview.step(9.0, "").empty());
}

TEST(VideoFollowStep, OffTheScreenCountsAsNotHeard) {
    Rig rig;
    rig.settings.how = follow_how_through_screen;
    RenderScreen s;
    s.id = "S";
    // A square at z = 0 from (-1, -1) to (1, 1); picture top-left at (-1, 1).
    s.vertices = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};
    s.indices = {3, 2, 1, 3, 1, 0};
    rig.screens = {s};
    rig.publish(0.5, 0, 1.0);
    rig.step(1.0);
    EXPECT_TRUE(rig.state.on_screen);
    EXPECT_DOUBLE_EQ(rig.state.x, 0.25);
    EXPECT_DOUBLE_EQ(rig.state.screen_u, 0.75);
    // The layer names a screen the stage does not hold: no point, so it holds though heard.
    rig.screens.clear();
    rig.publish(0.9, 0, 1.1);
    EXPECT_EQ(rig.step(1.1), std::vector<std::string>{"W Cue 1: a.mov: Lead not heard for 0 s: holding."});
    EXPECT_DOUBLE_EQ(rig.state.x, 0.25);
    EXPECT_EQ(rig.state.phase, follow_holding);
}

}  // namespace video_follow_test
}  // namespace vh
