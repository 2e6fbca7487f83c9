// The whole-show timeline drawn headless over a real controller: following the running show,
// the WAIT drag and its undo step, bars moved, ended and faded, snapping, clicks against moves,
// the Show view's inert lanes, two gestures in one frame, and files dropped on a wait.
#include "ui/timeline/show_timeline_view.h"

#include "controller/show_controller.h"
#include "controller/timeline.h"
#include "engine/cue_spec.h"
#include "app/cue_texts.h"
#include "show/cue_times.h"
#include "ui/kit/fonts.h"
#include "ui/kit/widgets.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vh {
namespace {

// A GO cue of a fixed length holding one sound of that length.
Cue whole_cue(const std::string& id, const std::string& number, double length, double wait = -1) {
    Cue c;
    c.id = id;
    c.number = number;
    c.length_follows_files = false;
    c.duration = length;
    if (wait > -1) {
        c.has_planned_wait = true;
        c.planned_wait = wait;
    }
    Sound s;
    s.id = id + "-s";
    s.file = id + ".wav";
    s.file_length = length;
    s.length = length;
    c.sounds.push_back(s);
    return c;
}

struct WholeShow {
    test::UiFixture fx{1.0f, ImVec2(1600, 900)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    ShowTimelineView view{c};
    bool show_view = false;
    bool opened = false;
    std::function<void()> draw = [this] { opened = view.draw(show_view) || opened; };

    explicit WholeShow(const std::vector<Cue>& cues, float zoom = 100.0f) {
        fx.window_size = ImVec2(1400, 800);
        Show show;
        show.id = "whole-show";
        show.frame_rate = FrameRate{25, 1};
        show.ensure_main_list().cues = cues;
        c.history.reset(show, rig.folder, false);
        view.zoom = zoom;
        frames(2);
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) fx.frame_in_window(draw);
    }
    const CueList& list() const { return c.history.show().main_list(); }
    ShowTimelineLayout layout() const { return ShowTimelineLayout::build(list(), true, c.history.show().crossfade); }
    double wait_width() const { return 56.0 / view.zoom; }
    // Screen x of a show time, and of a time inside a section, as the last frame placed them.
    float x(double t) const {
        const ShowTimelineLayout l = layout();
        return view.last.origin + view.zoom * static_cast<float>(time_to_x(l, t, wait_width(), false));
    }
    float xs(int section, double t) const {
        const ShowTimelineLayout l = layout();
        return view.last.origin + view.zoom * static_cast<float>(section_time_to_x(l, section, t, wait_width()));
    }
    // The first lane's bar row.
    float bar_y() const { return view.last.y_lanes + 16 + 2 + 10; }
    void run(std::vector<RunningCue> running) {
        c.status.playback.running = std::move(running);
    }
    // Scrolls the timeline as a hand on its scroll bar would.
    void hand_scroll(float x) {
        fx.frame_in_window([&] {
            draw();
            for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
                if (std::string(w->Name).find("##showtl") != std::string::npos) ImGui::SetScrollX(w, x);
        });
    }
};

RunningCue running_cue(const std::string& id, double elapsed, int serial) {
    RunningCue r;
    r.cue_id = id;
    r.state = run_running;
    r.elapsed = elapsed;
    r.run_serial = serial;
    return r;
}

TEST(ShowTimeline, EmptyListDrawsOnlyItsLine) {
    WholeShow w({});
    EXPECT_FALSE(w.view.last.drawn);
    EXPECT_FALSE(w.opened);
}

// Two hundred and forty cues: GO sections with waits, cues that follow on, a GO that lands
// early, and a first sound that loops on until stopped across the whole show. Wherever the view
// is scrolled, the bars and waits drawn are exactly those in view, and the layout is worked out
// once for all those frames.
TEST(ShowTimeline, ALongShowDrawsWhatIsInViewWhereverItIsScrolled) {
    std::vector<Cue> cues;
    for (int i = 0; i < 240; ++i) {
        Cue c = whole_cue("q" + std::to_string(i), std::to_string(i + 1), 3 + i % 5, i % 7 == 0 ? 2.0 : -1);
        if (i % 4 == 1) c.follow = follow_auto_follow;
        if (i == 120) {
            c.has_planned_wait = true;
            c.planned_wait = -1.5;
        }
        cues.push_back(c);
    }
    Sound& forever = cues[0].sounds[0];
    forever.loop = true;
    forever.length = 0;
    forever.end.kind = end_until_stopped;
    WholeShow w(cues, 24.0f);
    const ShowTimelineLayout l = w.layout();
    const std::uint64_t layouts = w.c.list_facts.layouts_made();
    ASSERT_GT(l.sections.size(), 100u);
    for (const float scroll : {0.0f, 2500.0f, 7000.0f, 1e7f}) {
        SCOPED_TRACE(scroll);
        w.hand_scroll(scroll);
        w.frames(2);
        const float vis_min = w.view.last.label_right - 110, vis_max = vis_min + w.view.last.visible_width + 110;
        const auto x = [&](double t) {
            return w.view.last.origin + w.view.zoom * static_cast<float>(time_to_x(l, t, w.wait_width(), false));
        };
        const auto xs = [&](int section, double t) {
            return w.view.last.origin +
                   w.view.zoom * static_cast<float>(section_time_to_x(l, section, t, w.wait_width()));
        };
        std::vector<float> bars;
        for (const ShowTimelineLayout::Bar& bar : l.bars) {
            const int section = l.times[static_cast<std::size_t>(bar.cue)].section;
            const float x0 = xs(section, bar.start);
            const float x1 = bar.open ? x(bar.end) : std::min(xs(section, bar.end), x(bar.end));
            if (x0 <= vis_max && std::max(x1, x0 + 4) >= vis_min) bars.push_back(x0);
        }
        ASSERT_EQ(w.view.last.bar_x0.size(), bars.size());
        for (std::size_t k = 0; k < bars.size(); ++k) EXPECT_NEAR(w.view.last.bar_x0[k], bars[k], 0.01f) << k;
        std::size_t waits = 0;
        for (std::size_t j = 0; j + 1 < l.sections.size(); ++j) {
            const float x0 = xs(static_cast<int>(j), l.sections[j].start), x1 = xs(static_cast<int>(j), l.sections[j].end);
            const float next = xs(static_cast<int>(j + 1), l.sections[j + 1].start);
            if (x0 <= vis_max && std::max({next, x1 + 20, x0 + 20}) >= vis_min && l.sections[j + 1].planned_wait >= 0) ++waits;
        }
        EXPECT_EQ(w.view.last.wait_labels.size(), waits);
    }
    EXPECT_GE(w.view.last.bar_x0.size(), 1u);
    EXPECT_EQ(w.c.list_facts.layouts_made(), layouts) << "scrolling works nothing out again";
}

TEST(ShowTimeline, EveryPlannedWaitIs56PixelsWide) {
    WholeShow w({whole_cue("a", "1", 10), whole_cue("b", "2", 10, 300), whole_cue("c", "3", 10, 0.5)}, 24.0f);
    const ShowTimelineLayout l = w.layout();
    ASSERT_EQ(l.sections.size(), 3u);
    EXPECT_NEAR(w.xs(1, l.sections[1].start) - w.xs(0, l.sections[0].end), 56.0f, 0.01f);
    EXPECT_NEAR(w.xs(2, l.sections[2].start) - w.xs(1, l.sections[1].end), 56.0f, 0.01f);
    // The wait labels give the magnitude of each planned wait.
    ASSERT_EQ(w.view.last.wait_labels.size(), 2u);
    EXPECT_EQ(w.view.last.wait_labels[0], "wait " + time_text(300));
}

TEST(ShowTimeline, BarsEndAtTheirEndsAcrossWaits) {
    // Cue 1's sound loops, holding its cue on: cut at GO 2, after a planned wait of 30 s.
    Cue a = whole_cue("a", "1", 4);
    a.length_follows_files = true;
    a.sounds[0].length = 0;
    a.sounds[0].loop = true;
    // Cue 2's sound tracks into cue 3, 1 s in, across the WAIT block; it runs out after 0.5 s.
    Cue b = whole_cue("b", "2", 6, 30);
    b.sounds[0].length = 0.5;
    b.sounds[0].end.kind = end_at_cue;
    b.sounds[0].end.cue = "c";
    b.sounds[0].end.at = 1.0;
    // Cue 3's sound lasts 0.01 s: narrower than 4 px.
    Cue c = whole_cue("c", "3", 6, 2);
    c.sounds[0].length = 0.01;
    WholeShow w({a, b, c}, 24.0f);
    const ShowTimelineLayout l = w.layout();
    ASSERT_EQ(w.view.last.bar_xe.size(), 3u);
    EXPECT_NEAR(w.view.last.bar_xe[0], w.xs(1, l.sections[1].start), 0.01f) << "cut at GO 2: ends at its section";
    EXPECT_NEAR(w.view.last.bar_xe[1], w.xs(2, l.sections[2].start + 1.0), 0.01f);
    EXPECT_NEAR(w.view.last.bar_xr[1], w.xs(1, l.sections[1].start + 0.5), 0.01f) << "its fill stops where it runs out";
    EXPECT_NEAR(w.view.last.bar_xe[2] - w.view.last.bar_x0[2], 4.0f, 0.01f);
}

TEST(ShowTimeline, WaitDragAddsTenthsInOneUndoStep) {
    WholeShow w({whole_cue("a", "1", 10), whole_cue("b", "2", 10, 2)});
    const ShowTimelineLayout l = w.layout();
    const ImVec2 at((w.xs(0, l.sections[0].end) + w.xs(1, l.sections[1].start)) / 2, w.bar_y());
    const size_t steps = w.c.history.undo_steps().size();
    // Under 2 px: nothing.
    w.fx.drag(at, ImVec2(at.x + 2, at.y), 2, w.draw);
    EXPECT_DOUBLE_EQ(w.list().cues[1].planned_wait, 2.0);
    EXPECT_EQ(w.c.history.undo_steps().size(), steps);
    // 10 px at 100 px/s over several frames: 0.1 s, one step.
    w.fx.drag(at, ImVec2(at.x + 10, at.y), 5, w.draw);
    EXPECT_DOUBLE_EQ(w.list().cues[1].planned_wait, 2.1);
    EXPECT_EQ(w.c.history.undo_steps().size(), steps + 1);
    EXPECT_EQ(w.c.history.undo_label(), "Planned wait");
    // Left past its start: a negative wait, labelled without its sign while it is dragged.
    w.fx.move(at);
    w.fx.io().MouseDown[0] = true;
    w.frames(1);
    for (int i = 1; i <= 4; ++i) {
        w.fx.move(ImVec2(at.x - 331.0f * static_cast<float>(i) / 4, at.y));
        w.frames(1);
    }
    w.frames(1);
    EXPECT_NEAR(w.list().cues[1].planned_wait, -1.2, 1e-9);
    ASSERT_EQ(w.view.last.wait_labels.size(), 1u);
    EXPECT_EQ(w.view.last.wait_labels[0], "wait " + time_text(1.2));
    w.fx.io().MouseDown[0] = false;
    w.frames(2);
    EXPECT_EQ(w.c.history.undo_steps().size(), steps + 2) << "a second drag is a second step";
    EXPECT_TRUE(w.view.last.wait_labels.empty()) << "a negative wait has no block once the drag ends";
}

TEST(ShowTimeline, TwoGesturesInOneFrameRefuseTheSecondAndSaySo) {
    WholeShow w({whole_cue("a", "1", 10), whole_cue("b", "2", 10, 2)});
    const ShowTimelineLayout l = w.layout();
    const ImVec2 at((w.xs(0, l.sections[0].end) + w.xs(1, l.sections[1].start)) / 2, w.bar_y());
    const std::string file = (w.rig.folder / "late.wav").string();
    std::ofstream(file) << "RIFF";
    w.fx.move(at);
    w.fx.io().MouseDown[0] = true;
    w.frames(1);
    w.fx.move(ImVec2(at.x + 20, at.y));
    w.frames(1);
    // Files land on the window while the wait is being dragged: both in one frame.
    w.c.take_dropped_files({file});
    const uint64_t mark = test::log_mark();
    w.fx.move(ImVec2(at.x + 30, at.y));
    w.frames(1);
    w.fx.io().MouseDown[0] = false;
    w.frames(1);
    const std::string log = test::log_since(mark);
    EXPECT_NE(log.find("Two edits in one frame: dropping files was not made"), std::string::npos) << log;
    EXPECT_DOUBLE_EQ(w.list().cues[1].planned_wait, 2.3) << "the first edit of the frame ran";
    EXPECT_EQ(w.list().cues.size(), 2u) << "the refused drop added nothing";
}

TEST(ShowTimeline, FollowsTheLiveCueFromGoToGo) {
    std::vector<Cue> cues;
    for (int i = 0; i < 4; ++i) cues.push_back(whole_cue("c" + std::to_string(i), std::to_string(i + 1), 100, i == 0 ? -1 : 1));
    WholeShow w(cues, 24.0f);
    w.show_view = true;
    // A new GO: the live playhead 40 px right of the label column.
    w.run({running_cue("c1", 50, 1)});
    w.frames(3);
    EXPECT_FALSE(w.view.held);
    const ShowTimelineLayout l = w.layout();
    const double live = l.show_time(1, false, 50);
    EXPECT_NEAR(w.x(live), w.view.last.label_right + 40, 1.0f);
    EXPECT_NE(w.view.last.status.find("Running \u00B7 GO 2"), std::string::npos) << w.view.last.status;
    // The same GO: no scroll until the playhead comes within 30 px of the right edge.
    const float scroll = w.view.last.scroll_x;
    const float room = w.view.last.visible_width - 30 - 40;  // px the playhead may travel first
    w.run({running_cue("c1", 50 + (room - 2) / 24.0, 1)});
    w.frames(2);
    EXPECT_FLOAT_EQ(w.view.last.scroll_x, scroll);
    w.run({running_cue("c1", 50 + (room + 2) / 24.0, 1)});
    w.frames(3);
    EXPECT_GT(w.view.last.scroll_x, scroll + 100);
    EXPECT_FALSE(w.view.held) << "the view's own scrolling never holds";
    // A hand scroll holds; the view stays where the hand put it.
    w.hand_scroll(w.view.last.scroll_x - 300);
    w.frames(2);
    EXPECT_TRUE(w.view.held);
    const float held_at = w.view.last.scroll_x;
    w.run({running_cue("c1", 99, 1)});
    w.frames(2);
    EXPECT_FLOAT_EQ(w.view.last.scroll_x, held_at);
    // The next GO releases it.
    w.run({running_cue("c1", 100, 1), running_cue("c2", 10, 2)});
    w.frames(3);
    EXPECT_FALSE(w.view.held);
    EXPECT_NEAR(w.x(l.show_time(2, false, 10)), w.view.last.label_right + 40, 1.0f);
}

TEST(ShowTimeline, DoneCueWaitsForTheNextGo) {
    WholeShow w({whole_cue("a", "1", 5), whole_cue("b", "2", 5, 2)});
    w.show_view = true;
    RunningCue r = running_cue("a", 7, 1);
    r.stopping = true;
    w.run({r});
    w.frames(2);
    EXPECT_NE(w.view.last.status.find("Done \u00B7 GO 1 \u00B7 waiting for the next GO"), std::string::npos)
        << w.view.last.status;
    ASSERT_EQ(w.view.last.tags.size(), 0u) << "a done cue none of whose layers play shows no playhead";
    r.stopping = false;
    w.run({r});
    w.frames(1);
    ASSERT_EQ(w.view.last.tags.size(), 1u);
    EXPECT_EQ(w.view.last.tags[0], "1");
    EXPECT_EQ(w.view.last.waiting_text, "Waiting for GO 2");
}

// A cue that runs until stopped, its files ended: the engine still runs it, so the header says
// it runs (with its time and no length), as the cue list does; stopped, it is done.
TEST(ShowTimeline, ACueRunningUntilStoppedPastItsFilesIsRunning) {
    Cue a = whole_cue("a", "3", 5);
    a.name = "Both";
    a.until_stopped = true;
    WholeShow w({a, whole_cue("b", "4", 5, 2)});
    w.show_view = true;
    RunningCue r = running_cue("a", 19.5, 1);
    r.until_stopped = true;
    w.run({r});
    w.frames(2);
    EXPECT_EQ(w.view.last.status, "Running \u00B7 GO 3 Both \u00B7 " + time_text(19.5));
    r.stopping = true;
    w.run({r});
    w.frames(2);
    EXPECT_EQ(w.view.last.status, "Done \u00B7 GO 3 Both \u00B7 waiting for the next GO");
}

TEST(ShowTimeline, RunningTagsAlternateHeights) {
    Cue a = whole_cue("a", "1", 20);
    a.follow = follow_auto_continue;
    Cue b = whole_cue("b", "2", 20);
    WholeShow w({a, b});
    w.run({running_cue("a", 3, 1), running_cue("b", 3, 1)});
    w.frames(1);
    ASSERT_EQ(w.view.last.tag_ys.size(), 2u);
    EXPECT_GT(w.view.last.tag_ys[1] - w.view.last.tag_ys[0], 6.0f);
}

TEST(ShowTimeline, SelectionElsewhereMovesThePlayheadAndScrolls) {
    std::vector<Cue> cues;
    for (int i = 0; i < 4; ++i) cues.push_back(whole_cue("c" + std::to_string(i), std::to_string(i + 1), 100, i == 0 ? -1 : 1));
    WholeShow w(cues, 24.0f);
    w.c.select_cue("c2");
    w.frames(3);
    const ShowTimelineLayout l = w.layout();
    EXPECT_DOUBLE_EQ(w.view.edit_playhead, l.times[2].content_start);
    EXPECT_NEAR(w.xs(2, l.sections[2].start), w.view.last.label_right + 20, 1.0f);
    EXPECT_EQ(w.view.last.title, "Edit GO 3 +" + time_text(0));
    EXPECT_FALSE(w.view.held) << "nothing runs";
}

TEST(ShowTimeline, KeyframeButtonNeedsASelectedLayer) {
    WholeShow w({whole_cue("a", "1", 10)});
    EXPECT_FALSE(w.view.last.keyframe_enabled);
    w.c.select_cue("a");
    w.frames(1);
    EXPECT_FALSE(w.view.last.keyframe_enabled);
    w.c.set_edit_playhead("a", 1.0);
    w.c.select_layer("a", "a-s", false);
    w.frames(1);
    EXPECT_TRUE(w.view.last.keyframe_enabled);
}

TEST(ShowTimeline, BarEndDraggedIntoALaterSectionTracksIt) {
    WholeShow w({whole_cue("a", "1", 4), whole_cue("b", "2", 6, 1)});
    const ShowTimelineLayout l = w.layout();
    const ImVec2 end(w.xs(0, 4.0) - 3, w.bar_y());
    w.fx.drag(end, ImVec2(w.xs(1, l.sections[1].start + 2.0), end.y), 5, w.draw);
    EXPECT_EQ(w.c.history.undo_label(), "Track to a later cue");
    const LayerEnd& e = w.list().cues[0].sounds[0].end;
    EXPECT_EQ(e.kind, end_at_cue);
    EXPECT_EQ(e.cue, "b");
}

TEST(ShowTimeline, FadeDragsAreHeldToZeroAndSixHundred) {
    Cue a = whole_cue("a", "1", 100);
    a.sounds[0].end.kind = end_until_stopped;
    a.sounds[0].fade_out = 10;
    WholeShow w({a}, 4.0f);
    const float handle_x = w.x(90.0);
    const float handle_y = w.view.last.y_lanes + 16 + 2 + 1;
    // Past the bar's end: 0.
    w.fx.drag(ImVec2(handle_x, handle_y), ImVec2(w.x(100) + 40, handle_y), 4, w.draw);
    EXPECT_DOUBLE_EQ(w.list().cues[0].sounds[0].end.fade, 0.0);
    // Far to the left: held to 600 s.
    w.fx.drag(ImVec2(w.x(100.0), handle_y), ImVec2(w.x(0) - 2800, handle_y), 4, w.draw);
    EXPECT_DOUBLE_EQ(w.list().cues[0].sounds[0].end.fade, 600.0);
}

TEST(ShowTimeline, ShiftSnapsAndThePlayheadWins) {
    WholeShow w({whole_cue("a", "1", 10), whole_cue("b", "2", 20, 1)});
    w.view.edit_playhead = 23.0;
    const ShowTimelineLayout l = w.layout();
    ASSERT_EQ(l.sections.size(), 2u);
    // Move cue 1's sound 5 px from the playhead with Shift held: it lands on the playhead.
    const ImVec2 from(w.xs(0, 0.0) + 20, w.bar_y());
    const float dx = w.x(23.0) + 5 - w.xs(0, 0.0);
    w.fx.hold(false, true);
    w.fx.drag(from, ImVec2(from.x + dx, from.y), 5, w.draw);
    w.fx.hold(false, false);
    EXPECT_EQ(w.c.history.undo_label(), "Move layer");
    const Cue& b = w.list().cues[1];
    ASSERT_EQ(b.sounds.size(), 2u);
    EXPECT_NEAR(l.times[1].content_start + b.sounds[1].start, 23.0, 1e-9);
}

TEST(ShowTimeline, ClickOnABarSelectsAndMovesNothing) {
    WholeShow w({whole_cue("a", "1", 10), whole_cue("b", "2", 10, 1)});
    const size_t steps = w.c.history.undo_steps().size();
    const ImVec2 at(w.xs(0, 3.0), w.bar_y());
    w.fx.drag(at, ImVec2(at.x + 2, at.y), 2, w.draw);
    EXPECT_EQ(w.c.history.undo_steps().size(), steps);
    EXPECT_TRUE(w.c.is_selected("a"));
    EXPECT_EQ(w.c.key_layers.count("a-s"), 1u);
    EXPECT_DOUBLE_EQ(w.list().cues[0].sounds[0].start, 0.0);
}

TEST(ShowTimeline, ShowViewLanesDoNotReact) {
    Cue zero = whole_cue("z", "2", 0);
    zero.sounds.clear();
    WholeShow w({whole_cue("a", "1", 10), zero, whole_cue("b", "3", 10, 1)});
    w.show_view = true;
    w.frames(1);
    const size_t steps = w.c.history.undo_steps().size();
    const ImVec2 at(w.xs(0, 3.0), w.bar_y());
    w.fx.drag(at, ImVec2(at.x + 300, at.y), 4, w.draw);
    EXPECT_EQ(w.c.history.undo_steps().size(), steps);
    // A section of no length still has a head 20 px wide: a click selects its cue.
    const ShowTimelineLayout l = w.layout();
    ASSERT_EQ(l.sections.size(), 3u);
    w.fx.click(ImVec2(w.xs(1, l.sections[1].start) + 15, w.view.last.y0 + 5), w.draw);
    EXPECT_TRUE(w.c.is_selected("z"));
    EXPECT_FALSE(w.opened);
    w.fx.double_click(ImVec2(w.xs(2, l.sections[2].start) + 15, w.view.last.y0 + 5), w.draw);
    EXPECT_TRUE(w.c.is_selected("b"));
    EXPECT_TRUE(w.opened) << "a double-click asks for the cue's own editor";
}

TEST(ShowTimeline, CueBlocksSelectAndOpenAndTheUnfoldRowBringsTheLanesBack) {
    WholeShow w({whole_cue("a", "1", 10), whole_cue("b", "2", 10, 1)});
    w.show_view = true;
    w.view.lanes_hidden = true;
    w.frames(1);
    const ShowTimelineLayout l = w.layout();
    const float block_y = w.view.last.y_lanes + 16 + 2 + 18;
    w.fx.click(ImVec2(w.xs(1, l.times[1].content_start) + 30, block_y), w.draw);
    EXPECT_TRUE(w.c.is_selected("b"));
    EXPECT_FALSE(w.opened);
    w.fx.double_click(ImVec2(w.xs(0, l.times[0].content_start) + 30, block_y), w.draw);
    EXPECT_TRUE(w.c.is_selected("a"));
    EXPECT_TRUE(w.opened);
    EXPECT_TRUE(w.view.last.bar_xe.empty()) << "no bars while the lanes are folded";
    w.fx.click(ImVec2(w.view.last.label_right - 60, w.view.last.y_lanes + 8), w.draw);
    EXPECT_FALSE(w.view.lanes_hidden);
    w.frames(1);
    EXPECT_EQ(w.view.last.bar_xe.size(), 2u);
}

TEST(ShowTimeline, FilesDroppedOnAWaitMakeACueAndOnASectionJoinIt) {
    WholeShow w({whole_cue("a", "1", 10), whole_cue("b", "2", 10, 2)});
    const std::string file = (w.rig.folder / "drop.wav").string();
    std::ofstream(file) << "RIFF";
    ShowTimelineLayout l = w.layout();
    uint64_t mark = test::log_mark();
    w.c.take_dropped_files({file});
    w.fx.move(ImVec2((w.xs(0, l.sections[0].end) + w.xs(1, l.sections[1].start)) / 2, w.bar_y()));
    w.frames(2);
    EXPECT_NE(test::log_since(mark).find("Dropped on a wait: added"), std::string::npos) << test::log_since(mark);
    ASSERT_EQ(w.list().cues.size(), 3u);
    w.c.select_cue("a");  // the view scrolls back to the first section
    w.frames(3);
    l = w.layout();
    mark = test::log_mark();
    w.c.take_dropped_files({file});
    w.fx.move(ImVec2(w.xs(0, 4.0), w.bar_y()));
    w.frames(2);
    EXPECT_NE(test::log_since(mark).find("drop.wav added to cue 1 at 0:04."), std::string::npos)
        << test::log_since(mark) << w.c.dropped_files.size() << " " << w.view.last.origin << " " << w.xs(0, 4.0);
    EXPECT_EQ(w.list().cues.size(), 3u);
}

// In the Show view a WAIT box lies below a title that runs on into it (its cue has no length),
// never over it; beside a long section's title it takes the head band's full height.
TEST(ShowTimeline, WaitBoxesLieBelowTheTitlesTheyWouldCover) {
    Cue none = whole_cue("a", "3", 0);
    none.name = "Opening";
    WholeShow w({none, whole_cue("b", "4", 0, 2), whole_cue("c", "5", 20, 2), whole_cue("d", "6", 5, 2)}, 24.0f);
    w.show_view = true;
    w.frames(2);
    const auto& titles = w.view.last.title_boxes;
    const auto& waits = w.view.last.wait_boxes;
    ASSERT_EQ(titles.size(), 4u);
    ASSERT_EQ(waits.size(), 3u);
    for (std::size_t j = 0; j < waits.size(); ++j) {
        SCOPED_TRACE(j);
        const auto& t = titles[j];
        const auto& b = waits[j];
        const bool overlap_x = t[2] > b[0] && t[0] < b[2];
        const bool overlap_y = t[3] > b[1] && t[1] < b[3];
        EXPECT_FALSE(overlap_x && overlap_y) << "title " << t[0] << "-" << t[2] << ", " << t[1] << "-" << t[3] << "; wait "
                                             << b[0] << "-" << b[2] << ", " << b[1] << "-" << b[3];
        EXPECT_GT(b[3] - b[1], 0);
        if (j < 2) {
            EXPECT_GE(b[1], t[3]) << "below the title of a cue with no length";
        } else {
            EXPECT_NEAR(b[1], w.view.last.y0 + 1, 0.01f) << "the full band beside a 20 s section's title";
        }
    }
}

// A section title too long for its section is drawn smaller before it is cut, down to the
// rulers' size: where it fits there it reads whole; where it does not, it is cut with "…".
TEST(ShowTimeline, SectionTitlesGetSmallerBeforeTheyAreCut) {
    Cue first = whole_cue("a", "101.5", 1);
    first.name = "Interval music";
    const std::string title = "GO 101.5 \u00B7 Interval music";
    float at_13 = 0, at_11 = 0;
    {
        test::UiFixture fx;
        fx.frame_in_window([&] {
            at_13 = ui::font_at(ui::FontSlot::semibold, 13)->CalcTextSizeA(13, FLT_MAX, 0, title.c_str()).x;
            at_11 = ui::font_at(ui::FontSlot::semibold, 11)->CalcTextSizeA(11, FLT_MAX, 0, title.c_str()).x;
        });
    }
    ASSERT_LT(at_11 + 4, at_13);
    // The title's room: the 1 s section at the zoom, the 56 px wait, less 5 before it and 4 after.
    for (const bool roomy : {true, false}) {
        SCOPED_TRACE(roomy ? "room for it at 11 px" : "too little room");
        const float room = roomy ? (at_11 + at_13) * 0.5f : at_11 - 10;
        WholeShow w({first, whole_cue("b", "102", 5, 2)}, room - 47);
        w.show_view = true;
        w.frames(2);
        bool cut = false;
        for (const ui::CutText& c : ui::cut_texts())
            if (c.text == title) cut = true;
        EXPECT_EQ(cut, !roomy);
        ASSERT_FALSE(w.view.last.title_boxes.empty());
        const auto& box = w.view.last.title_boxes[0];
        EXPECT_LT(box[3] - box[1], 13) << "drawn smaller than 13 px";
        EXPECT_LE(box[2] - box[0], room + 0.5f);
    }
}

}  // namespace
}  // namespace vh
