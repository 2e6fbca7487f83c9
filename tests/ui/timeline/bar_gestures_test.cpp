// The per-cue editor's pointer gestures over a real controller and edit history: bar drags,
// Alt copies and reorders, vamps, fade keys, the level knob, the end chip, keys and lanes, and
// the key editor. Each gesture is checked on the show, the undo steps and the log.
#include "ui/timeline/timeline_panel.h"

#include "controller/show_controller.h"
#include "engine/cue_spec.h"
#include "show/layer_values.h"
#include "show/lengths.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vh::gesture_tests {
namespace {

// The id is also the name under which the panel reports the layer's row, bar parts and keys, so a
// test looks things up with the id it gave here. `length` is the file's length in seconds and
// `start` the layer's place in its cue. In point, speed and end behaviour keep the model's
// defaults unless a test changes them.
Video movie(const std::string& id, double length, double start = 0) {
    Video v;
    v.id = id;
    v.file = id + ".mov";
    v.file_length = length;
    v.audio_channels = 0;
    v.start = start;
    return v;
}

Sound tune(const std::string& id, double length, double start = 0) {
    Sound a;
    a.id = id;
    a.file = id + ".wav";
    a.file_length = length;
    a.start = start;
    return a;
}

// A length above 0 stops the cue from following its files. The tests mostly give 20 s to cues with
// shorter layers, which leaves track to the right of a bar to drag into. With 0 the cue keeps its
// default way of finding its length, as the random test does.
Cue cue_of(const std::string& id, const std::string& number, double fixed_length = 0) {
    Cue c;
    c.id = id;
    c.number = number;
    c.name = "Cue " + number;
    if (fixed_length > 0) {
        c.length_follows_files = false;
        c.duration = fixed_length;
    }
    return c;
}

// The order of the members matters, as C++ initialises them in the order they are declared: `c`
// refers into `rig`, and `panel` is built on `c`. `draw` captures `this`, so a Rig must stay where
// it was made; a copy would go on drawing the first one's panel.
struct Rig {
    test::UiFixture fx{1.0f, ImVec2(1600, 900)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    TimelinePanel panel{c};
    std::function<void()> draw = [this] { panel.draw_contents(); };

    // There must be at least one cue, as `cues.front()` is selected without a check. The show goes
    // in through `history.reset`, so the tests count undo steps relative to a `before` they read
    // themselves and not from zero.
    explicit Rig(const std::vector<Cue>& cues, double show_crossfade = 0) {
        fx.window_size = ImVec2(1400, 800);
        Show show;
        show.id = "gesture-show";
        show.frame_rate = FrameRate{25, 1};
        show.crossfade = show_crossfade;
        show.ensure_main_list().cues = cues;
        c.history.reset(show, rig.folder, false);
        panel.edit_view = 1;
        c.select_cue(cues.front().id);
        // Gestures follow each other within the double-click time; tests that double-click ask.
        fx.io().MouseDoubleClickTime = 0.0f;
        // Drawn before the constructor returns, because `panel.last` and `panel.placed` are filled
        // by drawing and the tests read rows, scale and positions from them straight away.
        frames(2);
    }
    // Call this after construction, since the constructor sets the time to 0. A test that calls it
    // must then reckon with two quick presses in one place counting as a double click.
    void allow_double_clicks() { fx.io().MouseDoubleClickTime = 0.30f; }
    // Lets go of the modifiers even when a test leaves early through a failed ASSERT, or holds one
    // to its end as the snapping test does.
    ~Rig() { fx.hold(false, false, false); }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) fx.frame_in_window(draw);
    }
    // The reference points into the show the history holds at this moment. Ask again after an edit
    // or an undo instead of keeping it across one. The index is not checked.
    const Cue& cue(int i = 0) const { return c.history.show().main_list().cues[static_cast<size_t>(i)]; }
    size_t steps() const { return c.history.undo_steps().size(); }
    std::string label() const { return c.history.undo_label(); }
    // The row's top in screen pixels, as of the last frame drawn. After a reorder or an unfolded
    // lane, draw a frame before asking. An unknown layer fails the test but does not stop it: 0
    // comes back and the gesture goes on from the wrong place, so read the first failure first.
    float top(const std::string& layer) {
        for (const auto& [id, y] : panel.last.lane_tops)
            if (id == layer) return y;
        ADD_FAILURE() << "no row " << layer;
        return 0;
    }
    // `t` is in seconds of the cue, not of the layer or its file. The default 15 px below the
    // row's top is halfway down the bar's fade lines, which run between 4 and 26 px.
    ImVec2 at(const std::string& layer, double t, float dy = 15) { return ImVec2(panel.last.x(t), top(layer) + dy); }
    float pps() const { return panel.last.pixels_per_second; }
    // Places stay in the map from earlier frames, so a part that is no longer drawn can still be
    // found at its old position. Where a test needs to know that something is drawn now, or no
    // longer, it erases the entry or clears the map first and draws again.
    ImVec2 placed(const std::string& key) {
        auto it = panel.placed.find(key);
        if (it == panel.placed.end()) {
            ADD_FAILURE() << "nothing placed as " << key;
            return ImVec2(0, 0);
        }
        return it->second;
    }
    // The whole text must match, not a part of it. That is why a lit chip or a ringed fade key can
    // be told from a plain one: "fadekey:s1:1 ring" and "fadekey:s1:1" are different marks.
    bool marked(const std::string& text) const {
        return std::find(panel.last.marks.begin(), panel.last.marks.end(), text) != panel.last.marks.end();
    }
    // Press at `from`, go through each point (one frame each, `per` frames), release at the last.
    void gesture(ImVec2 from, const std::vector<ImVec2>& through, int per = 3) {
        // The pointer rests at the start for a frame before the button goes down, so the press
        // comes in a later frame than the move and is not itself seen as part of a drag.
        fx.io().MousePos = from;
        frames();
        fx.io().MouseDown[0] = true;
        frames();
        ImVec2 now = from;
        for (const ImVec2& to : through) {
            for (int i = 1; i <= per; ++i) {
                // Runs from 1/per up to exactly 1, so every leg ends on its point without rounding
                // left over. With `per` 3 the pointer stands at a third, two thirds and the whole
                // of the way.
                const float k = static_cast<float>(i) / static_cast<float>(per);
                fx.io().MousePos = ImVec2(now.x + (to.x - now.x) * k, now.y + (to.y - now.y) * k);
                frames();
            }
            now = to;
        }
        // The button goes up without a further move, so the gesture ends at the last point. The
        // first frame lets the panel see the release; the second draws the show as the edit left
        // it, so positions read afterwards are the new ones.
        fx.io().MouseDown[0] = false;
        frames();
        frames();
    }
    void drag(ImVec2 from, ImVec2 to) { gesture(from, {to}); }
};

// ---- Bars ----------------------------------------------------------------------------------

TEST(BarGestures, EdgeZonesAreAQuarterOfANarrowBar) {
    Cue cue = cue_of("a", "1", 10);
    cue.sounds.push_back(tune("s1", 5, 1));
    Rig r({cue});
    // A 20 px bar: its edge zones reach 5 px inside it.
    const double seconds = 20.0 / r.pps();
    // This is an edit with its own undo step, which is why `before` is read further down, after
    // it. The sound starts at 1 s, so there is track to the left of the bar for the first drag.
    r.c.edit_sound("a", "s1", "Short", [&](Sound& a) { a.file_length = seconds; });
    r.frames(2);
    const float x0 = r.panel.last.x(1.0);
    const float y = r.top("s1") + 15;
    size_t before = r.steps();
    // A quarter of 20 px is 5 px. The press at 4.5 px is just within the start zone and the later
    // one at 6 px just beyond it, so the two drags pin the border from both sides.
    r.drag(ImVec2(x0 + 4.5f, y), ImVec2(x0 - 20, y));
    EXPECT_EQ(r.steps(), before + 1);
    EXPECT_EQ(r.label(), "Trim sound start") << "4.5 px inside: the start zone";
    before = r.steps();
    r.drag(ImVec2(x0 + 6.0f, y), ImVec2(x0 + 60, y));
    EXPECT_EQ(r.steps(), before + 1);
    EXPECT_EQ(r.label(), "Move sound") << "6 px inside: the body";
}

TEST(BarGestures, AWiggleIsAClickAndAVerticalDragReorders) {
    Cue cue = cue_of("a", "1", 20);
    cue.videos = {movie("v0", 10), movie("v1", 10), movie("v2", 10)};
    Rig r({cue});
    const size_t before = r.steps();
    const ImVec2 p = r.at("v1", 5);
    // What counts is the distance from the press, not the way travelled. The farthest point is (2,
    // 2), about 2.83 px away, although the pointer covers more than 3 px in going from there to
    // (-2, -1).
    r.gesture(p, {ImVec2(p.x + 2, p.y + 2), ImVec2(p.x - 2, p.y - 1)});
    EXPECT_EQ(r.steps(), before) << "within 3 px: no edit";
    EXPECT_TRUE(r.c.key_layers.count("v1")) << "a click selects";
    // Straight up one row: the bottom video (index 0) goes in front of index 1.
    const ImVec2 q = r.at("v0", 5);
    // Index 0 is the back of the stack and is drawn as the lowest row, so v0's top lies below v1's
    // and the difference is one row height, above 0. Going up by it keeps the same x, hence no
    // change in time, and leaves the order v1, v0, v2.
    const float row = r.top("v0") - r.top("v1");
    r.drag(q, ImVec2(q.x, q.y - row));
    EXPECT_EQ(r.steps(), before + 1);
    EXPECT_EQ(r.label(), "Bring video forward");
    ASSERT_EQ(r.cue().videos.size(), 3u);
    EXPECT_EQ(r.cue().videos[1].id, "v0");
    EXPECT_EQ(r.cue().videos[0].id, "v1");
    EXPECT_DOUBLE_EQ(r.cue().videos[1].start, 0.0) << "no move in time";
}

// While a video is dragged up or down, an orange line across the track says where it lands and
// the tooltip says whether in front of or behind the video there.
TEST(BarGestures, AVerticalDragMarksWhereTheVideoLands) {
    Cue cue = cue_of("a", "1", 20);
    cue.videos = {movie("v0", 10), movie("v1", 10), movie("v2", 10)};
    Rig r({cue});
    // Points into the lines of the last frame, so the pointer is good only until the next frame is
    // drawn. The test calls it afresh after each step for that reason.
    auto mark = [&]() -> const TimelinePanel::LastFrame::Line* {
        for (const auto& line : r.panel.last.lines)
            if (line.what == "reorder") return &line;
        return nullptr;
    };
    struct Case {
        const char* dragged;
        const char* onto;
        bool in_front;
        const char* label;
    };
    // Each case starts from where the one before left the stack: v2 v1 v0 from the top, then
    // v0 v2 v1, then v2 v1 v0 again.
    for (const Case& k : {Case{"v0", "v2", true, "Bring video forward"}, Case{"v0", "v1", false, "Send video backward"},
                          Case{"v1", "v2", true, "Bring video forward"}}) {
        SCOPED_TRACE(std::string(k.dragged) + " onto " + k.onto);
        // Asked in each round, because the rows have changed places since the round before.
        const ImVec2 from = r.at(k.dragged, 5);
        r.fx.io().MousePos = from;
        r.frames();
        r.fx.io().MouseDown[0] = true;
        r.frames();
        EXPECT_EQ(mark(), nullptr) << "pressed, not moved: no mark";
        const float to_y = r.top(k.onto) + 15;
        // Walked by hand and not with `gesture`, which would let go of the button at the end: the
        // line and the tooltip exist only while the drag goes on.
        for (int i = 1; i <= 4; ++i) {
            r.fx.io().MousePos = ImVec2(from.x, from.y + (to_y - from.y) * static_cast<float>(i) / 4.0f);
            r.frames();
        }
        const auto* line = mark();
        ASSERT_NE(line, nullptr);
        const float target_top = r.top(k.onto);
        EXPECT_FLOAT_EQ(line->from.y, k.in_front ? target_top - 3 : target_top + 33);
        EXPECT_FLOAT_EQ(line->to.y, line->from.y);
        EXPECT_FLOAT_EQ(line->from.x, r.panel.last.track_left);
        EXPECT_FLOAT_EQ(line->to.x, r.panel.last.track_left + r.panel.last.track_width);
        EXPECT_TRUE(r.marked(k.in_front ? "reorder tip:In front of this video" : "reorder tip:Behind this video"));
        EXPECT_FALSE(r.marked(k.in_front ? "reorder tip:Behind this video" : "reorder tip:In front of this video"));
        // Back over its own lane: no mark.
        r.fx.io().MousePos = from;
        r.frames();
        EXPECT_EQ(mark(), nullptr) << "over its own lane";
        // Back onto the target before letting go. Released over its own lane the video would stay
        // where it was, and the label checked below would not come about.
        r.fx.io().MousePos = ImVec2(from.x, to_y);
        r.frames();
        r.fx.io().MouseDown[0] = false;
        r.frames(2);
        EXPECT_EQ(r.label(), k.label);
        EXPECT_EQ(mark(), nullptr) << "let go: no mark";
    }
}

TEST(BarGestures, TheNearerEndSnaps) {
    Cue cue = cue_of("a", "1", 20);
    cue.sounds = {tune("s1", 5.0), tune("s2", 3.04, 10)};
    Rig r({cue});
    r.fx.hold(false, true);
    // s2's end lands 0.01 s past s1's end (5), its start 0.03 s before 2: the end is nearer.
    // Pressed 0.8 s into the bar: clear of its fade key and of the end chip at its right end.
    const ImVec2 p = r.at("s2", 10.8);
    // Moving 8.03 s left puts s2 at 1.97 to 5.01 s. Its end is 0.01 s from s1's end and its start
    // 0.03 s from the whole second, so the end is pulled to 5 and the start follows to 1.96.
    r.drag(p, ImVec2(p.x - static_cast<float>(8.03 * r.pps()), p.y));
    EXPECT_NEAR(r.cue().sounds[1].start, 5.0 - 3.04, 1e-6);
    // Equal distances: the start wins.
    r.c.edit_sound("a", "s2", "Back", [](Sound& a) {
        a.start = 10;
        a.file_length = 3.0;
    });
    r.frames(2);
    const ImVec2 q = r.at("s2", 10.8);
    // With the length now 3.0 s, 7.98 s to the left gives 2.02 to 5.02 s, which is 0.02 s off at
    // both ends.
    r.drag(q, ImVec2(q.x - static_cast<float>(7.98 * r.pps()), q.y));
    EXPECT_NEAR(r.cue().sounds[1].start, 2.0, 1e-6);
}

TEST(BarGestures, TrimmingTheStartStopsAtTheFilesStart) {
    Cue cue = cue_of("a", "1", 20);
    Video v = movie("v1", 20, 3);
    v.in = 2;
    v.speed = 2;
    cue.videos.push_back(v);
    Rig r({cue});
    const ImVec2 p = r.at("v1", 3.0);
    // The drag asks for 3 s more at the front, which at speed 2 would take 6 s of file, but only 2
    // s lie before the in point. Those last 1 s on the track, so the start stops at 3 - 1 = 2 s.
    // The press is 2 px inside the bar to hit its start zone.
    r.drag(ImVec2(p.x + 2, p.y), ImVec2(p.x - static_cast<float>(3 * r.pps()), p.y));
    EXPECT_EQ(r.label(), "Trim video start");
    EXPECT_NEAR(r.cue().videos[0].start, 2.0, 1e-9) << "1 s before: the in point 2 s at speed 2";
    EXPECT_NEAR(r.cue().videos[0].in, 0.0, 1e-9);
}

TEST(BarGestures, StretchingPastTheFileLoopsAndComingBackRestores) {
    Cue cue = cue_of("a", "1", 20);
    cue.videos.push_back(movie("v1", 4));
    Rig r({cue});
    const size_t before = r.steps();
    const ImVec2 end = r.at("v1", 4.0);
    // Two pixels inside the right end, to press in the end zone. The targets below are shifted by
    // the same 2 px, so the end moves by whole seconds: 2 s out gives a length of 6 s from a 4 s
    // file.
    const ImVec2 from(end.x - 2, end.y);
    const ImVec2 past(end.x - 2 + static_cast<float>(2 * r.pps()), end.y);
    r.gesture(from, {past}, 3);
    EXPECT_EQ(r.label(), "Stretch video (loops)");
    EXPECT_EQ(r.cue().videos[0].at_end, at_end_loop);
    EXPECT_NEAR(r.cue().videos[0].length, 6.0, 0.02);
    // Takes the stretch back so that the second gesture starts from the 4 s bar again. `from` and
    // `past` are then still right, and the step count is back at `before`.
    r.c.history.undo();
    r.frames(2);
    // Out and back in one gesture: a trim, at_end as it was, one step.
    const ImVec2 back(end.x - 2 - static_cast<float>(1 * r.pps()), end.y);
    // On the way out the gesture turns on looping and a stretched length. Coming back to 1 s
    // before the file's end has to clear both again: what is left is an out point at 4 - 1 = 3 s,
    // a length of 0 for "not stretched" and the end behaviour the video had.
    r.gesture(from, {past, back}, 3);
    EXPECT_EQ(r.steps(), before + 1);
    EXPECT_EQ(r.label(), "Trim video end");
    EXPECT_EQ(r.cue().videos[0].at_end, at_end_stop);
    EXPECT_DOUBLE_EQ(r.cue().videos[0].length, 0.0);
    EXPECT_NEAR(r.cue().videos[0].out, 3.0, 0.02);
}

TEST(BarGestures, AltDragCopiesInOneUndoStep) {
    Cue cue = cue_of("a", "1", 20);
    cue.sounds.push_back(tune("s1", 4, 1));
    Rig r({cue});
    // A copy by value, not a reference, so that the show after the undo can be compared with it as
    // a whole. That also catches a change that the checks on the sounds would miss.
    const Show original = r.c.history.show();
    const size_t before = r.steps();
    const uint64_t mark = test::log_mark();
    r.fx.hold(false, false, true);
    const ImVec2 p = r.at("s1", 3);
    r.drag(p, ImVec2(p.x + static_cast<float>(5 * r.pps()), p.y));
    r.fx.hold(false, false, false);
    ASSERT_EQ(r.cue().sounds.size(), 2u);
    // The sound under the pointer keeps its id and its place in the list and moves from 1 s to 6
    // s. The new sound, with a new id, is added after it and takes over the old position. Whatever
    // refers to "s1" therefore follows the one being dragged.
    EXPECT_EQ(r.cue().sounds[0].id, "s1");
    EXPECT_NEAR(r.cue().sounds[0].start, 6.0, 0.02);
    EXPECT_NE(r.cue().sounds[1].id, "s1");
    EXPECT_DOUBLE_EQ(r.cue().sounds[1].start, 1.0) << "the copy stays where it was";
    EXPECT_EQ(r.steps(), before + 1);
    EXPECT_EQ(r.label(), "Copy sound (Alt+drag)");
    EXPECT_NE(test::log_since(mark).find("info  [Timeline] Alt+drag: a sound copied to 0:06, the one it was copied from "
                                         "left at 0:01 (cue 1); one undo step.\n"),
              std::string::npos)
        << test::log_since(mark);
    r.c.history.undo();
    EXPECT_EQ(r.c.history.show(), original);
}

TEST(BarGestures, LettingAltGoFirstMakesAPlainMove) {
    Cue cue = cue_of("a", "1", 20);
    cue.sounds.push_back(tune("s1", 4, 1));
    Rig r({cue});
    const ImVec2 p = r.at("s1", 3);
    r.fx.hold(false, false, true);
    r.fx.io().MousePos = p;
    r.frames();
    r.fx.io().MouseDown[0] = true;
    r.frames();
    // Played frame by frame because `gesture` has no point at which a modifier could change while
    // the button is down. Four moves of 1 s each take the start from 1 s to 5 s.
    for (int i = 1; i <= 4; ++i) {
        r.fx.io().MousePos = ImVec2(p.x + static_cast<float>(i * r.pps()), p.y);
        r.frames();
    }
    EXPECT_TRUE(r.panel.last.copy_preview) << "\"stays here\" while Alt is held";
    // Alt goes up a frame before the button does. Whether the drag copies is settled by Alt at the
    // release, not at the press, so the preview shown a moment ago must leave no second sound
    // behind.
    r.fx.hold(false, false, false);
    r.frames();
    r.fx.io().MouseDown[0] = false;
    r.frames(2);
    EXPECT_EQ(r.cue().sounds.size(), 1u);
    EXPECT_EQ(r.label(), "Move sound");
    EXPECT_NEAR(r.cue().sounds[0].start, 5.0, 0.02);
}

// ---- Vamps ---------------------------------------------------------------------------------

TEST(VampLane, AnOverlappingVampIsRedWithItsReason) {
    Cue cue = cue_of("a", "1", 20);
    Sound a = tune("s1", 10);
    // A vamp is written as from, to, times and crossfade, the first two in seconds of the file.
    // The second begins at 1 s while the first runs to 2 s. It is kept and drawn all the same,
    // marked as not valid with the reason. The texts on the bar count vamps from 1; the keys in
    // `placed` count from 0.
    a.vamps = {{0, 2, 1, 0}, {1, 3, 1, 0}};
    cue.sounds.push_back(a);
    Rig r({cue});
    EXPECT_TRUE(r.marked("VAMP 1 \u00B7 1\u00D7"));
    EXPECT_TRUE(r.marked("VAMP 2 \u00B7 not valid"));
    EXPECT_TRUE(r.marked("it overlaps the vamp before it")) << testing::PrintToString(r.panel.last.marks);
}

TEST(VampLane, PassesAndEdgeDragsKeepToTheirLimits) {
    Cue cue = cue_of("a", "1", 30);
    Sound a = tune("s1", 20);
    a.vamps = {{0, 2, 1, 0}, {3, 5, 3, 0}};
    cue.sounds.push_back(a);
    Rig r({cue});
    // The vamp with 3 passes carries a mark for its second and one for its third; the one with a
    // single pass adds none.
    EXPECT_TRUE(r.marked("pass:2"));
    EXPECT_TRUE(r.marked("pass:3"));
    const size_t before = r.steps();
    const ImVec2 from = r.placed("vfrom:s1:1");
    // Index 1 is the second vamp, from 3 to 5 s. Four seconds to the left would put its beginning
    // at -1 s, but the first vamp ends at 2 s and stops it there. The pixel to the right at the
    // press is small next to such an overshoot, so the result is exact.
    r.drag(ImVec2(from.x + 1, from.y), ImVec2(from.x - static_cast<float>(4 * r.pps()), from.y));
    EXPECT_EQ(r.steps(), before + 1);
    EXPECT_EQ(r.label(), "Vamp from");
    EXPECT_DOUBLE_EQ(r.cue().sounds[0].vamps[1].from, 2.0) << "stops at the end of the vamp before it";
    // A second drag is a second step.
    const ImVec2 again = r.placed("vfrom:s1:1");
    r.drag(ImVec2(again.x + 1, again.y), ImVec2(again.x + static_cast<float>(0.5 * r.pps()), again.y));
    EXPECT_EQ(r.steps(), before + 2);
}

TEST(VampLane, TheRingAtSpeedTwo) {
    Cue cue = cue_of("a", "1", 30);
    Video v = movie("v1", 20);
    v.speed = 2;
    // From 2 to 8 s of the file is 6 s, which at speed 2 takes up 3 s of track. The ring's drag is
    // measured on the track but the crossfade is stored in file seconds: 1 s of pixels gives 2 s.
    v.vamps = {{2, 8, 2, 0}};
    cue.videos.push_back(v);
    Rig r({cue});
    const ImVec2 ring = r.placed("ring:v1:0");
    // The distance of the drag is worked out from the scale before it. If the view rescaled under
    // the pointer, the same pixels would mean other seconds and the next check would prove
    // nothing.
    const float pps = r.pps();
    r.drag(ring, ImVec2(ring.x - static_cast<float>(1 * r.pps()), ring.y));
    EXPECT_EQ(pps, r.pps());
    EXPECT_EQ(r.label(), "Vamp crossfade");
    EXPECT_NEAR(r.cue().videos[0].vamps[0].crossfade, 2.0, 0.05) << "1 s of pixels at speed 2 (to the pixel)";
    const ImVec2 again = r.placed("ring:v1:0");
    // Another 5 s of track would be 10 s of file on top of the 2 s already there. Half of the 6 s
    // vamp is 3 s, and the crossfade stops at it.
    r.drag(again, ImVec2(again.x - static_cast<float>(5 * r.pps()), again.y));
    EXPECT_NEAR(r.cue().videos[0].vamps[0].crossfade, 3.0, 1e-9) << "at most half the vamp";
}

TEST(VampLane, HoldingVAndDraggingMakesAVamp) {
    Cue cue = cue_of("a", "1", 20);
    Video v = movie("v1", 20);
    // The in point shifts file time against the track: with the video starting at 0 and an in
    // point of 1 s, the stretch from 2 to 4 s on the track is 3 to 5 s in the file, which is what
    // the vamp stores.
    v.in = 1;
    cue.videos.push_back(v);
    Rig r({cue});
    const uint64_t mark = test::log_mark();
    // V has to be down before the press, as that is when the gesture becomes the drawing of a vamp
    // instead of a move of the bar.
    r.fx.set_key(test::key_v, true);
    r.frames();
    const ImVec2 a = r.at("v1", 2.0, 20), b = r.at("v1", 4.0, 20);
    r.fx.io().MousePos = a;
    r.frames();
    r.fx.io().MouseDown[0] = true;
    r.frames();
    r.fx.set_key(test::key_v, false) ;  // the drawing goes on once V is let go
    for (int i = 1; i <= 3; ++i) {
        r.fx.io().MousePos = ImVec2(a.x + (b.x - a.x) * static_cast<float>(i) / 3, a.y);
        r.frames();
    }
    r.fx.io().MouseDown[0] = false;
    r.frames(2);
    ASSERT_EQ(r.cue().videos[0].vamps.size(), 1u);
    const Vamp made = r.cue().videos[0].vamps[0];
    EXPECT_NEAR(made.from, 3.0, 0.01);
    EXPECT_NEAR(made.to, 5.0, 0.01);
    EXPECT_EQ(made.times, 2);
    EXPECT_DOUBLE_EQ(made.crossfade, 0.0);
    EXPECT_EQ(r.label(), "Add vamp");
    EXPECT_NE(test::log_since(mark).find("info  [Timeline] Vamp made: 0:03 to 0:05, twice (cue 1).\n"), std::string::npos)
        << test::log_since(mark);
}

TEST(VampLane, TypedPasses) {
    // `steps` is the number of undo steps the typing should add. 0 passes is refused, so the vamp
    // keeps its 2 and no step appears. 5000 is brought down to the limit of 1000 and does count as
    // an edit.
    struct Case {
        const char* typed;
        int times;
        size_t steps;
    } cases[] = {{"0", 2, 0}, {"5000", 1000, 1}, {"7", 7, 1}};
    for (const Case& k : cases) {
        Cue cue = cue_of("a", "1", 30);
        Sound a = tune("s1", 20);
        a.vamps = {{1, 3, 2, 0}};
        cue.sounds.push_back(a);
        Rig r({cue});
        r.allow_double_clicks();
        const size_t before = r.steps();
        r.fx.double_click(r.placed("badge:s1:0"), r.draw);
        r.frames(2);
        EXPECT_EQ(r.panel.vamp_times_index, 0) << "the badge's double-click opens its times";
        // What is typed replaces the old number instead of being added to it: "7" gives 7, not 27.
        r.fx.type(k.typed, r.draw);
        r.fx.press(test::key_enter, r.draw);
        r.frames();
        EXPECT_EQ(r.cue().sounds[0].vamps[0].times, k.times) << k.typed;
        EXPECT_EQ(r.steps(), before + k.steps) << k.typed;
        if (k.steps > 0) {
            EXPECT_EQ(r.label(), "Vamp times");
        }
        // A double click elsewhere on a bar's row adds a key, so this makes sure the badge took
        // the click for itself.
        EXPECT_TRUE(r.cue().videos.empty() && r.cue().sounds[0].keys.empty()) << "the double-click added no key";
    }
}

// ---- Fades, levels and the end chip --------------------------------------------------------

TEST(FadeKeys, TheCuesCrossfadeGivesTheFadeIn) {
    Cue cue = cue_of("a", "1", 20);
    cue.crossfade_in = 3;
    cue.sounds = {tune("s1", 10, 1), tune("s2", 10, 4)};
    Rig r({cue});
    // A layer's fade keys are numbered 0 for the start of the fade-in, 1 for its end and 2 for the
    // fade-out. The ring marks a fade-in that comes from the crossfade and not from a typed
    // length. s2 starts at 4 s, after the 3 s crossfade, so nothing is left for it.
    const ImVec2 k0 = r.placed("fadekey:s1:0"), k1 = r.placed("fadekey:s1:1");
    EXPECT_NEAR((k1.x - k0.x) / r.pps(), 2.0, 0.01) << "3 s crossfade, starting 1 s in";
    EXPECT_TRUE(r.marked("fadekey:s1:1 ring"));
    EXPECT_FALSE(r.marked("fadekey:s2:1 ring")) << "starting at 4 s: no fade-in key 1";
    // Dragging key 1: typed and moved, no ring.
    const uint64_t mark = test::log_mark();
    // The fade-in runs from 1 to 3 s of the cue. Taking its end to 4 s makes it 3 s long, and from
    // then on it counts as typed and moved. The log gives the key's time in the cue, 0:04, not the
    // fade's length.
    r.drag(k1, ImVec2(k1.x + static_cast<float>(1 * r.pps()), k1.y));
    EXPECT_EQ(r.label(), "Move a fade-in key");
    const Sound& s = r.cue().sounds[0];
    EXPECT_TRUE(s.fade_keys.in_typed);
    EXPECT_TRUE(s.fade_keys.in_moved);
    EXPECT_NEAR(s.fade_in, 3.0, 0.02);
    r.frames();
    EXPECT_TRUE(r.marked("fadekey:s1:1"));
    EXPECT_NE(test::log_since(mark).find("[Timeline] Fade-in key moved to 0:04 (cue 1)."), std::string::npos)
        << test::log_since(mark);
    // Less than 3 px: nothing.
    const size_t before = r.steps();
    const ImVec2 k0b = r.placed("fadekey:s1:0");
    r.drag(k0b, ImVec2(k0b.x + 2, k0b.y));
    EXPECT_EQ(r.steps(), before);
}

TEST(FadeKeys, TheKnobFullyLeftIsSilence) {
    Cue cue = cue_of("a", "1", 20);
    cue.sounds.push_back(tune("s1", 10));
    Rig r({cue});
    const size_t before = r.steps();
    const ImVec2 knob = r.placed("level:s1");
    // This entry is not a point: its x and y are both horizontal positions, the left and the right
    // end of the level line. The knob's share of the way between them is 60/72, which fits a scale
    // from -60 to +12 dB with 0 dB at 60 of its 72 dB.
    const ImVec2 line = r.placed("levelline:s1");
    EXPECT_NEAR((knob.x - line.x) / (line.y - line.x), 60.0 / 72.0, 1e-3) << "0 dB";
    r.fx.io().MousePos = knob;
    r.frames();
    r.fx.io().MouseDown[0] = true;
    r.frames();
    for (int i = 1; i <= 4; ++i) {
        r.fx.io().MousePos = ImVec2(knob.x - 60.0f * static_cast<float>(i), knob.y);
        r.frames();
    }
    // Read while the button is still down: the level is stored as the drag goes, and yet the
    // release leaves one step in all. The leftmost position stores -120 dB, which counts as
    // silence and is shown as minus infinity, and not the -60 dB of the scale's end.
    EXPECT_DOUBLE_EQ(r.cue().sounds[0].level_db, -120.0);
    EXPECT_TRUE(r.marked("level tip:Level \u2212inf dB. Drag (left end = silent)."));
    r.fx.io().MouseDown[0] = false;
    r.frames(2);
    EXPECT_EQ(r.steps(), before + 1) << "one drag, one step";
    EXPECT_EQ(r.label(), "Sound level");
}

// Each video and sound lane draws its own fade lengths as lines, also on a bar too narrow for
// the fade keys; a layer that plays on past its bar draws no fade-out line.
TEST(FadeLines, ANarrowBarStillShowsItsFades) {
    Cue cue = cue_of("a", "1", 60);
    Video v = movie("v1", 10, 2);
    v.fade_in = 2;
    v.fade_out = 3;
    v.fade_keys.in_typed = true;
    Video looped = movie("v2", 10, 2);
    looped.at_end = at_end_loop;
    looped.fade_in = 1;
    looped.fade_out = 3;
    looped.fade_keys.in_typed = true;
    Sound a = tune("s1", 10, 2);
    a.fade_in = 4;
    a.fade_out = 10;  // as long as the sound: the line starts at its start
    a.fade_keys.in_typed = true;
    cue.videos = {v, looped};
    cue.sounds = {a};
    Rig r({cue});
    // 20 px bars.
    const double length = 20.0 / r.pps();
    // The fades shrink by the same factor as the files, so the proportions stay: a 2 s fade in a
    // 10 s file becomes 4 px of the 20 px bar, a 3 s one 6 px. Without that the old fades would be
    // longer than the new bars.
    r.c.history.apply_to_all([&](Show& show) {
        for (Cue& c : show.ensure_main_list().cues) {
            for (Video& x : c.videos) {
                x.file_length = length;
                x.fade_in *= length / 10;
                x.fade_out *= length / 10;
            }
            for (Sound& x : c.sounds) {
                x.file_length = length;
                x.fade_in *= length / 10;
                x.fade_out *= length / 10;
            }
        }
    });
    r.panel.placed.clear();  // the places of the wide bars drawn before
    r.frames(2);
    auto line = [&](const std::string& what) -> const TimelinePanel::LastFrame::Line* {
        for (const auto& l : r.panel.last.lines)
            if (l.what == what) return &l;
        return nullptr;
    };
    const auto& last = r.panel.last;
    EXPECT_NEAR(last.x(2 + length) - last.x(2), 20, 0.01);
    struct Case {
        const char* what;
        const char* layer;
        double from_t, to_t;
        float from_dy, to_dy;
    };
    // One tenth of the bar, in seconds. v1's fade-out was 3 of its 10 s and so begins at 7 tenths.
    // A fade-in line climbs from 26 px to 4 px below the row's top, a fade-out line falls from 4
    // to 26.
    const double k = length / 10;
    for (const Case& c : {Case{"fade in:v1", "v1", 2, 2 + 2 * k, 26, 4}, Case{"fade out:v1", "v1", 2 + 7 * k, 2 + length, 4, 26},
                          Case{"fade in:v2", "v2", 2, 2 + k, 26, 4}, Case{"fade in:s1", "s1", 2, 2 + 4 * k, 26, 4},
                          Case{"fade out:s1", "s1", 2, 2 + length, 4, 26}}) {
        SCOPED_TRACE(c.what);
        const auto* l = line(c.what);
        ASSERT_NE(l, nullptr);
        const float top = r.top(c.layer);
        EXPECT_NEAR(l->from.x, last.x(c.from_t), 0.01);
        EXPECT_NEAR(l->to.x, last.x(c.to_t), 0.01);
        EXPECT_FLOAT_EQ(l->from.y, top + c.from_dy);
        EXPECT_FLOAT_EQ(l->to.y, top + c.to_dy);
    }
    EXPECT_EQ(line("fade out:v2"), nullptr) << "a loop plays on: no fade-out line";
    // Counting 0 here means something only because the map was cleared after the bars became
    // narrow; the wide bars had put these same keys there.
    EXPECT_EQ(r.panel.placed.count("fadekey:v1:0"), 0u) << "too narrow for the fade keys";
    EXPECT_EQ(r.panel.placed.count("fadekey:s1:0"), 0u);
}

// A lane's fade-in line is the fade-in the layer plays, where its fade keys put it: its own
// length when typed, else what is left of its cue's crossfade (nothing when that snaps or is over
// before the layer starts), whatever length it keeps stored. A bar that ends by itself fades over
// its fade-out at its end, typed or not, and its line says so.
TEST(FadeLines, DrawTheFadeTheLayerPlays) {
    struct Row {
        const char* what;
        bool typed;
        double crossfade;  // the cue's crossfade in
        double drawn;      // the fade-in line's length; 0: no line
    };
    // The layers start at 2 s. A crossfade of 1.5 s is over by then and gives no line, one of 3 s
    // leaves 1 s. The stored fade-in is 0.5 s in every row, so a line of that length in an untyped
    // row would show that the stored value was drawn by mistake.
    const Row rows[] = {
        {"typed 0.5 s", true, 0, 0.5},
        {"typed 0.5 s within a 3 s crossfade", true, 3, 0.5},
        {"untyped, the crossfade snaps", false, 0, 0},
        {"untyped, the crossfade is over when it starts", false, 1.5, 0},
        {"untyped, 1 s of the crossfade left", false, 3, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Cue cue = cue_of("a", "1", 60);
        cue.crossfade_in = row.crossfade;
        Video v = movie("v1", 10, 2);
        Sound a = tune("s1", 10, 2);
        v.fade_in = a.fade_in = 0.5;
        v.fade_keys.in_typed = a.fade_keys.in_typed = row.typed;
        v.fade_out = a.fade_out = 0.5;
        v.fade_keys.out_typed = a.fade_keys.out_typed = row.typed;
        cue.videos = {v};
        cue.sounds = {a};
        Rig r({cue});
        const auto& last = r.panel.last;
        auto line = [&](const std::string& what) -> const TimelinePanel::LastFrame::Line* {
            for (const auto& l : last.lines)
                if (l.what == what) return &l;
            return nullptr;
        };
        for (const std::string layer : {"v1", "s1"}) {
            SCOPED_TRACE(layer);
            const auto* in = line("fade in:" + layer);
            if (row.drawn > 0) {
                ASSERT_NE(in, nullptr);
                EXPECT_NEAR(in->from.x, last.x(2), 0.01);
                EXPECT_NEAR(in->to.x, last.x(2 + row.drawn), 0.01);
                EXPECT_NEAR(in->to.x, r.placed("fadekey:" + layer + ":1").x, 0.01) << "where its fade-in key ends";
            } else {
                EXPECT_EQ(in, nullptr);
            }
            // The bar runs from 2 to 12 s with a fade-out of 0.5 s, so the line goes from 11.5 to
            // 12 in every row, whether `out_typed` is set or not.
            const auto* out = line("fade out:" + layer);
            ASSERT_NE(out, nullptr);
            EXPECT_NEAR(out->from.x, last.x(11.5), 0.01);
            EXPECT_NEAR(out->to.x, last.x(12), 0.01);
        }
    }
}

// The fade table: one layer in a cue with a 3 s crossfade, its fades typed or not, a fade-in's
// start key moved, a fade-out untyped at a layer's own end, a key cutting a fade-in short.
enum FadeKind { fade_video, fade_sound, fade_item };
// The first fields are what goes into the cue, the last two what should come out of it. `in_at`
// and `key_at` are seconds from the layer's start. For a Tavik item `fade_out` and `key_at` are
// not used.
struct FadeRow {
    const char* what;
    FadeKind kind;
    bool in_typed;
    double fade_in, in_at;
    double fade_out;
    double key_at;  // a level or opacity key inside the fade-in; below 0: none
    double played_in, played_out;  // what the compiled cue plays, from the layer's start
};
// Set against the 3 s crossfade of `fade_row_cue`, this leaves 1.5 s of it for an untyped layer,
// the `played_in` of the untyped rows. Changing either number means working those rows out again.
constexpr double fade_row_start = 1.5;
const FadeRow fade_rows[] = {
    {"video, typed", fade_video, true, 1, 0, 0, -1, 1, 0},
    {"video, untyped: the crossfade's rest", fade_video, false, 0.4, 0, 0, -1, 1.5, 0},
    {"video, fade-in start moved", fade_video, true, 0.924, 0.5757, 0, -1, 0.924, 0},
    {"video, untyped fade-out at its own end", fade_video, true, 1, 0, 2, -1, 1, 2},
    {"video, an opacity key inside its fade-in", fade_video, true, 2, 0, 0, 1.2, 1.2, 0},
    {"sound, typed", fade_sound, true, 1, 0, 0, -1, 1, 0},
    {"sound, fade-in start moved", fade_sound, true, 0.924, 0.5757, 0, -1, 0.924, 0},
    {"sound, untyped fade-out at its own end", fade_sound, false, 0, 0, 2, -1, 1.5, 2},
    {"sound, a level key inside its fade-in", fade_sound, true, 1.5, 0, 0, 0.7, 0.7, 0},
    {"sound, a level key right at its fade-in's end", fade_sound, true, 1.5, 0, 0, 1.5, 1.5, 0},
    {"Tavik item, untyped", fade_item, false, 0.3, 0, 0, -1, 1.5, 0},
    {"Tavik item, fade-in start moved", fade_item, true, 0.8, 0.6, 0, -1, 0.8, 0},
};

std::string fade_row_id(const FadeRow& row) { return row.kind == fade_video ? "v1" : row.kind == fade_sound ? "s1" : "t1"; }

Cue fade_row_cue(const FadeRow& row) {
    Cue cue = cue_of("a", "1", 20);
    cue.crossfade_in = 3;
    LayerFades fades;
    fades.in_typed = row.in_typed;
    fades.in_at = row.in_at;
    // A start of 0 counts as not moved, so rows without a shift test the ordinary fade-in and not
    // one moved by nothing.
    fades.in_moved = row.in_at > 0;
    const std::string id = fade_row_id(row);
    if (row.kind == fade_video) {
        Video v = movie(id, 10, fade_row_start);
        v.fade_in = row.fade_in;
        v.fade_out = row.fade_out;
        v.fade_keys = fades;
        if (row.key_at >= 0) {
            VideoKey k;
            // Key times count from the layer's start, like `in_at`. A key at 1.2 s in a 2 s
            // fade-in cuts it to 1.2 s, while one exactly at the end of a 1.5 s fade-in leaves it
            // whole.
            k.t = row.key_at;
            k.mask = value_opacity;
            k.values.opacity = 0.5;
            v.keys.push_back(k);
        }
        cue.videos.push_back(v);
    } else if (row.kind == fade_sound) {
        Sound a = tune(id, 10, fade_row_start);
        a.fade_in = row.fade_in;
        a.fade_out = row.fade_out;
        a.fade_keys = fades;
        if (row.key_at >= 0) a.keys.push_back({row.key_at, curve_linear, -6});
        cue.sounds.push_back(a);
    } else {
        TavikItem t;
        t.id = id;
        t.start = fade_row_start;
        t.levels = {{1, 255}};
        t.fade = row.fade_in;
        t.fade_keys = fades;
        cue.taviks.push_back(t);
    }
    return cue;
}

// Every lane draws one fade-in and one fade-out where the compiled cue plays them: its fade line,
// its fade keys and its text all agree with the engine's record.
TEST(FadeLines, DrawTheFadesTheCompiledCuePlays) {
    const double start = fade_row_start;
    for (const FadeRow& row : fade_rows) {
        SCOPED_TRACE(row.what);
        const std::string id = fade_row_id(row);
        Rig r({fade_row_cue(row)});
        const CueSpecList specs = compile_cue_specs(r.c.history.show().main_list(), {}, 3.0, nullptr,
                                                    r.c.history.show().crossfade, nullptr, nullptr);
        ASSERT_EQ(specs->size(), 1u);
        const CueSpec& spec = specs->front();
        // What the engine plays, from the compiled record.
        double in_at = 0, in_length = 0, out_length = 0, end = 0;
        if (row.kind == fade_video) {
            ASSERT_EQ(spec.videos.size(), 1u);
            const VideoSpec& v = spec.videos.front();
            in_at = v.in_at;
            // The video's record keeps the full fade-in together with its keys, so the cut has to
            // be worked out here: with a 2 s fade and an opacity key at 1.2 s the next key time is
            // 1.2, less `in_at` 0. The sound's and the item's records already hold the length
            // played and are read as they stand.
            in_length = next_opacity_key_time(v.keys, v.in_at, v.fade_in) - v.in_at;
            // A fade-out is played at the layer's own end only if it stops there; a layer that
            // goes on past its bar has none to compare.
            out_length = v.at_end == at_end_stop ? v.fade_out : 0;
            end = start + cue_length(r.cue().videos[0]);
        } else if (row.kind == fade_sound) {
            ASSERT_EQ(spec.sounds.size(), 1u);
            const SoundSpec& a = spec.sounds.front();
            in_at = a.in_at;
            in_length = a.fade_in;
            out_length = a.end_fade;
            end = start + a.play_length;
        } else {
            ASSERT_EQ(spec.taviks.size(), 1u);
            in_at = spec.taviks.front().in_at;
            in_length = spec.taviks.front().fade;
        }
        // The table is first held against the engine, then the drawing against the engine. A
        // failure here means that the fade rules and the table disagree; one further down means
        // that the panel draws something else than what is played.
        EXPECT_NEAR(in_length, row.played_in, 1e-9) << "the compiled cue";
        EXPECT_NEAR(out_length, row.played_out, 1e-9) << "the compiled cue";
        const auto& last = r.panel.last;
        // For the moved video the fade lasts its 0.924 s from the shifted start: 1.5 + 0.5757 =
        // 2.0757 s to 2.9997 s.
        const float in_from = last.x(start + in_at), in_to = last.x(start + in_at + in_length);
        EXPECT_NEAR(r.placed("fadekey:" + id + ":0").x, in_from, 0.01);
        EXPECT_NEAR(r.placed("fadekey:" + id + ":1").x, in_to, 0.01);
        EXPECT_NEAR(r.placed("bartext:" + id).x, in_to + 6, 0.01) << "its text after the fade it plays";
        if (row.kind == fade_item) continue;  // a Tavik item's fades are its keys' ramps alone
        // Gathered into lists so that a second line for the same fade fails as well; a search for
        // the first match would not notice it.
        std::vector<const TimelinePanel::LastFrame::Line*> ins, outs;
        for (const auto& l : last.lines) {
            if (l.what == "fade in:" + id) ins.push_back(&l);
            if (l.what == "fade out:" + id) outs.push_back(&l);
        }
        ASSERT_EQ(ins.size(), 1u);
        EXPECT_NEAR(ins[0]->from.x, in_from, 0.01);
        EXPECT_NEAR(ins[0]->to.x, in_to, 0.01);
        if (out_length > 0) {
            ASSERT_EQ(outs.size(), 1u);
            EXPECT_NEAR(outs[0]->from.x, last.x(end - out_length), 0.01);
            EXPECT_NEAR(outs[0]->to.x, last.x(end), 0.01);
            EXPECT_NEAR(r.placed("fadekey:" + id + ":2").x, outs[0]->from.x, 0.01) << "its fade-out key";
        } else {
            EXPECT_TRUE(outs.empty());
            // Without a fade-out its key still exists, resting at the end of the bar where it can
            // be dragged inwards.
            EXPECT_NEAR(r.placed("fadekey:" + id + ":2").x, last.x(end), 0.01) << "no fade-out";
        }
    }
}

// The whole-show view draws each bar's fade-in over the same span as the cue's own editor: from
// a moved start key, over what is left of the crossfade when untyped, its typed length, up to a
// key that cuts it short.
TEST(FadeLines, TheWholeShowDrawsTheFadeInsOfTheCuesEditor) {
    for (const FadeRow& row : fade_rows) {
        SCOPED_TRACE(row.what);
        const std::string id = fade_row_id(row);
        Rig r({fade_row_cue(row)});
        const auto& cue_view = r.panel.last;
        // The inverse of `last.x`: the share of the track's width, times the seconds shown, plus
        // the time at its left edge. It reads the frame last drawn, so both ends are turned into
        // seconds before the panel switches to the whole show.
        auto cue_time = [&](float x) {
            return cue_view.view_start + (x - cue_view.track_left) / cue_view.track_width * cue_view.span;
        };
        double from = 0, to = 0;
        if (row.kind == fade_item) {  // its fade keys alone
            from = cue_time(r.placed("fadekey:" + id + ":0").x);
            to = cue_time(r.placed("fadekey:" + id + ":1").x);
        } else {
            const TimelinePanel::LastFrame::Line* line = nullptr;
            for (const auto& l : cue_view.lines)
                if (l.what == "fade in:" + id) line = &l;
            ASSERT_NE(line, nullptr);
            from = cue_time(line->from.x);
            to = cue_time(line->to.x);
        }
        EXPECT_NEAR(to - from, row.played_in, 1e-4) << "the cue's editor";

        r.panel.whole_show = true;
        r.frames(2);
        const ShowTimelineView& whole = r.panel.whole_show_view;
        ASSERT_TRUE(whole.last.drawn);
        ASSERT_EQ(whole.last.fade_ins.size(), 1u);
        EXPECT_EQ(whole.last.fade_ins[0].bar, 0);
        // One cue from 0 s: the whole show's x is its time at `zoom` px/s.
        const auto show_time = [&](float x) { return (x - whole.last.origin) / whole.zoom; };
        // The two views have different scales, so the comparison is made in seconds. The tolerance
        // is wider than in the compiled checks because these times come back from float pixel
        // positions.
        EXPECT_NEAR(show_time(whole.last.fade_ins[0].from_x), from, 1e-4);
        EXPECT_NEAR(show_time(whole.last.fade_ins[0].to_x), to, 1e-4);
    }
}

TEST(EndChip, StopLightsTheChipAndKeepsTheFade) {
    Cue cue = cue_of("a", "1", 20);
    Sound a = tune("s1", 10);
    // Set while the sound still plays until the next GO. Choosing Stop in the menu must change the
    // kind of end alone and leave this length as it is.
    a.end.fade = 2.5;
    cue.sounds.push_back(a);
    Rig r({cue});
    EXPECT_TRUE(r.marked("chip:until next GO"));
    r.fx.click(r.placed("chip:s1"), r.draw);
    r.frames();
    // The menu's entries have a place only once the menu has been drawn, hence the frame between
    // the two clicks.
    r.fx.click(r.placed("endmenu:Stop"), r.draw);
    r.frames(2);
    EXPECT_EQ(r.label(), "Plays until Stop");
    EXPECT_EQ(r.cue().sounds[0].end.kind, end_until_stopped);
    EXPECT_DOUBLE_EQ(r.cue().sounds[0].end.fade, 2.5);
    EXPECT_TRUE(r.marked("chip:until Stop lit"));
}

// ---- Keys and lanes ------------------------------------------------------------------------

TEST(KeyMarks, ADoubleClickOnTheBarRowKeysEveryValue) {
    Cue cue = cue_of("a", "1", 20);
    cue.videos.push_back(movie("v1", 10));
    Rig r({cue});
    r.allow_double_clicks();
    const uint64_t mark = test::log_mark();
    // Pressed 8 px below the row's top, on the bar's own row. The one key made there holds every
    // value, where the lanes below a bar work on one value at a time.
    r.fx.double_click(r.at("v1", 3.0, 8), r.draw);
    r.frames();
    ASSERT_EQ(r.cue().videos[0].keys.size(), 1u);
    EXPECT_NEAR(r.cue().videos[0].keys[0].t, 3.0, 0.02);
    EXPECT_EQ(r.label(), "Add keyframe");
    EXPECT_NE(test::log_since(mark).find(" (every value) at "), std::string::npos) << test::log_since(mark);
}

TEST(KeyMarks, LaneDragsMoveOneValueAndStopAtTheLayersStart) {
    Cue cue = cue_of("a", "1", 20);
    Video v = movie("v1", 10, 1);
    VideoKey k;
    k.t = 2;
    k.mask = value_opacity | value_scale;
    k.values.opacity = 0.5;
    k.values.scale = 1.5;
    v.keys.push_back(k);
    cue.videos.push_back(v);
    Rig r({cue});
    r.panel.set_layer_lanes_open("a", {"v1"}, true, "Unfold");
    r.frames(2);
    EXPECT_TRUE(r.marked("lane:v1:Opacity"));
    EXPECT_TRUE(r.marked("lane:v1:Scale"));
    // The middle number of the name picks the lane, 1 for Opacity here and 4 for Scale below; the
    // last one is the key's index in the layer.
    const ImVec2 key = r.placed("key:v1:1:0");
    // One stored key holds both values, so moving opacity alone has to split it: scale stays at 2
    // s and opacity gets a key of its own at 4 s. The list stays in order of time, which makes
    // scale index 0. The 10 px downwards must have no effect.
    r.drag(key, ImVec2(key.x + static_cast<float>(2 * r.pps()), key.y + 10));
    EXPECT_EQ(r.label(), "Move keyframe");
    const std::vector<VideoKey>& keys = r.cue().videos[0].keys;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NEAR(keys[0].t, 2.0, 1e-9);
    EXPECT_EQ(keys[0].mask, value_scale);
    EXPECT_NEAR(keys[1].t, 4.0, 0.02);
    EXPECT_EQ(keys[1].mask, value_opacity);
    // Far before the layer's start: at 0.
    const ImVec2 scale_key = r.placed("key:v1:4:0");
    // Five seconds to the left of a key at 2 s would be -3 s. Key times count from the layer's
    // start, so it stops at 0, which is 1 s in the cue.
    r.drag(scale_key, ImVec2(scale_key.x - static_cast<float>(5 * r.pps()), scale_key.y));
    EXPECT_DOUBLE_EQ(r.cue().videos[0].keys[0].t, 0.0);
    EXPECT_EQ(r.cue().videos[0].keys[0].mask, value_scale);
}

struct EditorRig : Rig {
    using Rig::Rig;
    // Clicks the key: the playhead goes there and the editor opens.
    void open(const std::string& key) {
        // The entry of an editor opened earlier would still be in the map. With it gone, finding
        // it again shows that this click opened the editor. A failed ASSERT leaves only this
        // function, not the test that called it.
        panel.placed.erase("##keytime");
        fx.click(placed(key), draw);
        frames(2);
        ASSERT_TRUE(panel.placed.count("##keytime")) << "the key editor opens";
    }
    void type_into(const std::string& field, const char* text) {
        // Clicking with this modifier held turns the drag field into a text field; a plain press
        // would begin a drag. It is let go before the text is typed, and Enter hands the value
        // over. The two frames after it let the edit show in `panel.last`.
        fx.hold(true, false);
        fx.click(placed(field), draw);
        fx.hold(false, false);
        fx.press(test::key_a, draw);
        fx.type(text, draw);
        fx.press(test::key_enter, draw);
        frames(2);
    }
};

TEST(KeyEditor, TwoDragsOfTheOpacityFieldAreTwoSteps) {
    Cue cue = cue_of("a", "1", 20);
    Video v = movie("v1", 10);
    VideoKey k;
    k.t = 2;
    k.mask = value_opacity;
    k.values.opacity = 0.5;
    v.keys.push_back(k);
    cue.videos.push_back(v);
    EditorRig r({cue});
    r.open("key:v1:0:0");
    EXPECT_DOUBLE_EQ(r.c.playhead_in("a"), 2.0);
    const size_t before = r.steps();
    ImVec2 field = r.placed("##o");
    // Twenty pixels add 0.1, so a pixel is worth 0.005. The tolerance of the second check is about
    // twice the first, as the rounding of both drags can add up.
    r.drag(field, ImVec2(field.x + 20, field.y));
    EXPECT_NEAR(r.cue().videos[0].keys[0].values.opacity, 0.6, 0.011);
    field = r.placed("##o");
    r.drag(field, ImVec2(field.x + 20, field.y));
    EXPECT_NEAR(r.cue().videos[0].keys[0].values.opacity, 0.7, 0.021);
    // The same field with the same label twice running must not melt into one step: letting go of
    // the button ends a step.
    EXPECT_EQ(r.steps(), before + 2);
    EXPECT_EQ(r.label(), "Key opacity");
}

TEST(KeyEditor, TypedValuesKeepTheModelsRanges) {
    struct Case {
        const char* what;
        // The bit both sets the key's mask and picks the value read back at the end. A new row for
        // another value needs a branch there too, as whatever is not speed or opacity is read as
        // scale.
        int bit;  // 0: a sound's level
        const char* field;
        const char* typed;
        double stored;
        size_t steps;
    } cases[] = {
        {"speed 0 is the slowest speed", value_speed, "##sp", "0", 0.1, 1},
        {"+60 dB is +12 dB", 0, "##lv", "60", 12.0, 1},
        {"1e999 is not a number: nothing", value_opacity, "##o", "1e999", 0.5, 0},
        {"scale 1e999: nothing", value_scale, "##s", "1e999", 1.0, 0},
        {"-80 dB is silence", 0, "##lv", "-80", -120.0, 1},
    };
    for (const Case& k : cases) {
        Cue cue = cue_of("a", "1", 20);
        if (k.bit == 0) {
            Sound a = tune("s1", 10);
            a.keys.push_back(SoundKey{2, curve_linear, -6});
            cue.sounds.push_back(a);
        } else {
            Video v = movie("v1", 10);
            VideoKey key;
            key.t = 2;
            key.mask = static_cast<std::uint8_t>(k.bit);
            key.values.opacity = 0.5;
            v.keys.push_back(key);
            cue.videos.push_back(v);
        }
        EditorRig r({cue});
        r.open(k.bit == 0 ? "key:s1:0:0" : "key:v1:0:0");
        const size_t before = r.steps();
        // Values out of range are brought to the nearest limit and count as an edit: speed 0
        // becomes 0.1, +60 dB becomes +12. 1e999 is too large for a double and turns into
        // infinity, so it is dropped without a step. -80 dB is lower than the scale goes and is
        // stored as silence, -120.
        r.type_into(k.field, k.typed);
        EXPECT_EQ(r.steps(), before + k.steps) << k.what;
        double stored = 0;
        if (k.bit == 0) stored = r.cue().sounds[0].keys[0].level_db;
        else if (k.bit == value_speed) stored = r.cue().videos[0].keys[0].values.speed;
        else if (k.bit == value_opacity) stored = r.cue().videos[0].keys[0].values.opacity;
        else stored = r.cue().videos[0].keys[0].values.scale;
        EXPECT_NEAR(stored, k.stored, 1e-6) << k.what;
        EXPECT_TRUE(std::isfinite(stored)) << k.what;
    }
}

TEST(KeyEditor, AStepChannelIsAnIntegerThatSnaps) {
    Cue cue = cue_of("a", "1", 20);
    TavikItem item;
    item.id = "t1";
    item.fixture = "canvas:c1";
    item.levels = {{1, 3}, {73, 255}};
    TavikKey key;
    key.t = 2;
    key.levels = {{1, 5}, {73, 128}};
    item.keys.push_back(key);
    cue.taviks.push_back(item);
    EditorRig r({cue});
    r.open("key:t1:0:0");
    EXPECT_TRUE(r.panel.placed.count("hint:snaps")) << "the clip channel snaps";
    EXPECT_TRUE(r.panel.placed.count("hint:fades")) << "the master intensity fades";
    const ImVec2 field = r.placed("##v");
    r.drag(field, ImVec2(field.x + 12, field.y));
    // The key's value 5 plus 12 px makes 17. The field belongs to the first channel; the item's
    // own level of 3 on that channel plays no part.
    EXPECT_EQ(r.cue().taviks[0].keys[0].levels[0].value, 17) << "one step a pixel, whole numbers";
    EXPECT_EQ(r.label(), "Key value");
}

TEST(KeyLanes, AltClickOnAFoldedArrowShowsEveryLane) {
    Cue cue = cue_of("a", "1", 20);
    Video v = movie("v1", 10);
    VideoKey k;
    k.t = 2;
    k.mask = value_opacity;
    v.keys.push_back(k);
    cue.videos.push_back(v);
    Rig r({cue});
    const uint64_t mark = test::log_mark();
    r.fx.hold(false, false, true);
    // Alt on the arrow opens the lanes without keys too, where a plain click shows the keyed ones.
    // The log checked below names both the cue's state and the action.
    r.fx.click(r.placed("fold:v1"), r.draw);
    r.fx.hold(false, false, false);
    r.frames();
    EXPECT_NE(test::log_since(mark).find("info  [Timeline] Every lane: 1 layer's lanes open in cue 1 (kept on this "
                                         "computer).\ninfo  [Timeline] Every lane shown for one layer.\n"),
              std::string::npos)
        << test::log_since(mark);
    for (const char* lane : {"lane:v1:Opacity", "lane:v1:Position  \u00B7  no keys", "lane:v1:Scale  \u00B7  no keys",
                             "lane:v1:Rotation  \u00B7  no keys", "lane:v1:Speed  \u00B7  no keys"})
        EXPECT_TRUE(r.marked(lane)) << lane;
    // Folded again: back to the keyed lanes only, then "+ Value" on Scale adds one lane after Opacity.
    r.fx.click(r.placed("fold:v1"), r.draw);
    // The first plain click folds the lanes, this one unfolds them again. The lanes without keys
    // must not come back with it, so what Alt opened lasts only until the next fold.
    r.fx.click(r.placed("fold:v1"), r.draw);
    r.frames();
    EXPECT_FALSE(r.marked("lane:v1:Scale  \u00B7  no keys"));
    // Set directly instead of through the menu. It adds the one lane named and leaves the other
    // lanes without keys hidden, as the Rotation check shows.
    r.panel.extra_lanes["v1"].insert(value_scale);
    r.frames();
    EXPECT_TRUE(r.marked("lane:v1:Scale  \u00B7  no keys"));
    EXPECT_FALSE(r.marked("lane:v1:Rotation  \u00B7  no keys"));
}

TEST(KeyEditor, DeleteFromALaneTakesOnlyThatValue) {
    Cue cue = cue_of("a", "1", 20);
    Video v = movie("v1", 10);
    VideoKey k;
    k.t = 2;
    k.mask = value_opacity | value_scale;
    v.keys.push_back(k);
    cue.videos.push_back(v);
    EditorRig r({cue});
    r.panel.set_layer_lanes_open("a", {"v1"}, true, "Unfold");
    r.frames(2);
    // Opened from the Opacity lane, the editor works on that value alone although the stored key
    // also holds scale. Delete then clears opacity from the mask and the key lives on; the log
    // still speaks of the key as deleted.
    r.open("key:v1:1:0");
    EXPECT_FALSE(r.panel.placed.count("##s")) << "from the Opacity lane: only opacity";
    const uint64_t mark = test::log_mark();
    r.fx.click(r.placed("Delete"), r.draw);
    r.frames();
    ASSERT_EQ(r.cue().videos[0].keys.size(), 1u);
    EXPECT_EQ(r.cue().videos[0].keys[0].mask, value_scale);
    EXPECT_NE(test::log_since(mark).find("info  [Timeline] Key at 0:02 deleted (cue 1).\n"), std::string::npos)
        << test::log_since(mark);
}

TEST(BarGestures, TwoDragsOfOneBarAreTwoSteps) {
    Cue cue = cue_of("a", "1", 20);
    cue.sounds.push_back(tune("s1", 4, 1));
    Rig r({cue});
    const size_t before = r.steps();
    for (int i = 0; i < 2; ++i) {
        // The bar has moved 1 s to the right after the first drag, so the second press moves along
        // and lands 2 s into the bar again, clear of its edge zones.
        const ImVec2 p = r.at("s1", 3 + i);
        r.drag(p, ImVec2(p.x + static_cast<float>(r.pps()), p.y));
    }
    EXPECT_EQ(r.steps(), before + 2);
    EXPECT_NEAR(r.cue().sounds[0].start, 3.0, 0.05);
}

// ---- Random gestures -----------------------------------------------------------------------

TEST(BarGestures, RandomGesturesKeepTheStackAndOneStepEach) {
    // A fixed seed, so that a failing gesture comes back on the next run and can be found by the
    // number in its message.
    std::mt19937 random(58);
    for (int round = 0; round < 3; ++round) {
        Cue cue = cue_of("a", "1", 0);
        std::uniform_real_distribution<double> start(0, 6), length(0.3, 8);
        for (int i = 0; i < 2; ++i) {
            Video v = movie("v" + std::to_string(i), length(random), start(random));
            if (i == 1) v.vamps = {{0.5, 1.5, 2, 0.2}};
            cue.videos.push_back(v);
        }
        Sound a = tune("s0", length(random), start(random));
        // The second vamp begins inside the first, so the gestures also run over one that is not
        // valid. File lengths go down to 0.3 s, so vamps may reach past the end of their file as
        // well.
        a.vamps = {{0.2, 1.0, 0, 0}, {0.5, 0.9, 1, 0}};
        cue.sounds.push_back(a);
        TavikItem item;
        item.id = "t0";
        item.levels = {{1, 200}};
        cue.taviks.push_back(item);
        Rig r({cue});
        const std::vector<std::string> rows = {"v0", "v1", "s0", "t0"};
        std::uniform_int_distribution<int> pick(0, 3), coin(0, 1), many(1, 6);
        // Wide enough to miss: a press may land beside the bar, and 40 px up or down can leave the
        // row. Such gestures must keep the same rules even if they change nothing.
        std::uniform_real_distribution<float> dx(-300, 300), dy(-40, 40), where(0, 12), inside(3, 27);
        for (int g = 0; g < 25; ++g) {
            const Show before = r.c.history.show();
            const size_t steps = r.steps();
            r.fx.hold(coin(random) == 1 && coin(random) == 1, coin(random) == 1, coin(random) == 1);
            r.fx.set_key(test::key_v, coin(random) == 1 && coin(random) == 1);
            const std::string& row = rows[static_cast<size_t>(pick(random))];
            const ImVec2 from(r.panel.last.x(where(random)), r.top(row) + inside(random));
            std::vector<ImVec2> path;
            // Each point is set off from the press and not from the point before, so the path
            // never strays more than 300 px sideways however many points it has.
            for (int i = many(random); i > 0; --i) path.emplace_back(from.x + dx(random), from.y + dy(random));
            r.gesture(from, path, 2);
            r.fx.set_key(test::key_v, false);
            r.fx.hold(false, false, false);
            // Closes whatever the gesture may have opened, after the modifiers are up so that it
            // arrives as a plain Escape. The steps are counted after it, so anything it changed
            // would be noticed.
            r.fx.press(test::key_escape, r.draw);
            const size_t added = r.steps() - steps;
            // A video dragged both sideways and to another row may leave two steps, the move in
            // time and then the reorder, whose label is the latest. Everything else gets one step
            // at most.
            const bool reorder = added == 2 && (r.label() == "Bring video forward" || r.label() == "Send video backward");
            EXPECT_LE(added, reorder ? 2u : 1u) << "gesture " << g << " on " << row << ": " << r.label();
            for (size_t i = 0; i < added; ++i) r.c.history.undo();
            // Taking back exactly the steps that were added must give the show from before. With
            // no steps added this says that the gesture changed nothing, so an edit that bypassed
            // the history is caught too.
            EXPECT_EQ(r.c.history.show(), before) << "gesture " << g << " on " << row;
            // Draws the restored show, so that the next gesture takes its rows and scale from it
            // and not from the state just undone.
            r.frames(2);
        }
    }
}

}  // namespace
}  // namespace vh::gesture_tests
