// The whole-show timeline model and the edits on it, on small cue lists built here (no controller).
#include "controller/timeline.h"

#include "show/cue_edits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace vh {
namespace timeline_test {

// A cue with a fixed length (not following its files), started by GO unless said otherwise.
Cue fixed_cue(const std::string& id, const std::string& number, double duration, std::uint8_t follow = follow_none) {
    Cue c;
    c.id = id;
    c.number = number;
    c.duration = duration;
    c.length_follows_files = false;
    c.follow = follow;
    return c;
}

Sound sound(const std::string& id, double start, double length) {
    Sound s;
    s.id = id;
    s.file = id + ".wav";
    s.start = start;
    s.length = length;
    return s;
}

Video video(const std::string& id, double start, double length, std::vector<std::int32_t> outputs = {}) {
    Video v;
    v.id = id;
    v.file = id + ".mov";
    v.start = start;
    v.length = length;
    v.outputs = std::move(outputs);
    return v;
}

CueList list_of(std::vector<Cue> cues) {
    CueList list;
    list.cues = std::move(cues);
    for (std::size_t i = 1; i < list.cues.size(); ++i) list.cues[i].starts = list.cues[i - 1].follow;
    return list;
}

// Four sections: [0,4]; a wait of 2 then [6,9] (two cues, the second auto-continued with a
// pre-wait of 1); a negative wait, so [8,10] overlaps; no wait then [10,11].
CueList axis_list() {
    Cue a = fixed_cue("a", "1", 4);
    Cue b = fixed_cue("b", "2", 3, follow_auto_continue);
    b.has_planned_wait = true;
    b.planned_wait = 2;
    Cue c = fixed_cue("c", "3", 2);
    c.prewait = 1;
    Cue d = fixed_cue("d", "4", 2);
    d.has_planned_wait = true;
    d.planned_wait = -1;
    Cue e = fixed_cue("e", "5", 1);
    return list_of({a, b, c, d, e});
}

TEST(TimelineAxis, MapsTimesAcrossSectionsWaitsAndOverlaps) {
    const CueTimes t = cue_times(axis_list());
    ASSERT_EQ(t.sections.size(), 4u);
    const double w = 1.0;
    struct Case {
        double time;
        bool prefer_end;
        double x;
    } cases[] = {
        {-1, false, -1},   // before the first section: time scale
        {2, false, 2},     {4, false, 4},
        {5, false, 4.5},   // halfway through the 2 s wait: halfway through its block
        {6, false, 5},     {8, false, 7},  // overlapping section: no block
        {10, false, 10},   // the next section's start, after the (zero-length) wait's block
        {10, true, 9},     // the same time as the end of the section before it
        {12, false, 12},   // after the last section: time scale
    };
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(time_to_x(t, k.time, w, k.prefer_end), k.x) << k.time << " prefer " << k.prefer_end;

    struct Back {
        double x;
        double time;
    } backs[] = {{2, 2}, {4.5, 6}, {4.01, 6}, {6, 7}, {9.5, 10}, {20, 20}, {-3, -3}};
    for (const Back& k : backs) EXPECT_DOUBLE_EQ(x_to_time(t, k.x, w), k.time) << k.x;

    EXPECT_DOUBLE_EQ(section_time_to_x(t, 1, 12, w), 5 + 6);  // past its section: time scale
    EXPECT_DOUBLE_EQ(section_time_to_x(t, 9, 5, w), 4.5);

    bool in_wait = true;
    EXPECT_EQ(section_at(t, 5, &in_wait), 1);
    EXPECT_TRUE(in_wait);
    EXPECT_EQ(section_at(t, 30, &in_wait), 3);
    EXPECT_FALSE(in_wait);
    EXPECT_EQ(section_at(t, -2, &in_wait), 0);
    EXPECT_EQ(cue_at(t, 1, 5.5), 1);  // before every content start: the first cue
    EXPECT_EQ(cue_at(t, 1, 6.5), 1);
    EXPECT_EQ(cue_at(t, 1, 7), 2);
    EXPECT_EQ(cue_at(t, 7, 7), -1);
}

TEST(TimelineAxis, EmptyListMapsEverythingToItself) {
    const ShowTimelineLayout l = ShowTimelineLayout::build(CueList{}, true, 0.0);
    EXPECT_TRUE(l.sections.empty());
    EXPECT_TRUE(l.bars.empty());
    EXPECT_TRUE(l.lanes.empty());
    EXPECT_DOUBLE_EQ(l.end, 5.0);
    for (double v : {-2.0, 0.0, 3.5}) {
        EXPECT_DOUBLE_EQ(time_to_x(l, v, 1, true), v);
        EXPECT_DOUBLE_EQ(x_to_time(l, v, 1), v);
        EXPECT_EQ(section_at(l, v), -1);
    }
}

// Generated lists of GO and auto-follow sections, open cues, devamp sections and negative and
// zero waits: the axis gives times back outside waits, a whole wait block means the next start,
// and it never runs backwards.
TEST(TimelineAxis, PropertiesHoldOnGeneratedLists) {
    std::mt19937 rng(34);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 300; ++round) {
        std::vector<Cue> cues;
        const int n = 1 + static_cast<int>(unit(rng) * 8);
        for (int i = 0; i < n; ++i) {
            const double r = unit(rng);
            std::uint8_t follow = r < 0.5 ? follow_none : (r < 0.75 ? follow_auto_follow : follow_auto_continue);
            Cue c = fixed_cue("c" + std::to_string(i), std::to_string(i + 1), std::round(unit(rng) * 8), follow);
            c.prewait = unit(rng) < 0.3 ? 1.0 : 0.0;
            const double kind = unit(rng);
            if (kind < 0.1) c.until_stopped = true;
            if (kind >= 0.1 && kind < 0.2) {
                c.length_follows_files = true;
                Sound s = sound("s" + std::to_string(i), 0, 0);
                s.length = 0;
                s.vamps.push_back({0.5, 1.5, 0, 0});  // vamps until a devamp
                s.file_length = 3;
                c.sounds.push_back(s);
            }
            const double wait = unit(rng);
            if (wait < 0.2) {
                c.has_planned_wait = true;
                c.planned_wait = -std::round(unit(rng) * 4);
            } else if (wait < 0.5) {
                c.has_planned_wait = true;
                c.planned_wait = wait < 0.35 ? 0 : std::round(unit(rng) * 5);
            }
            cues.push_back(c);
        }
        const CueTimes t = cue_times(list_of(cues));
        const double w = 0.75;
        double last_x = -1e9;
        for (double time = -2; time <= t.total + 3; time += 0.125) {
            const double x = time_to_x(t, time, w, false);
            EXPECT_GE(x, last_x - 1e-9) << "round " << round << " t " << time;
            last_x = x;
            bool in_wait = false;
            const int s = section_at(t, time, &in_wait);
            const bool inside_wait = in_wait && time > t.sections[static_cast<std::size_t>(s - 1)].end + 1e-6 &&
                                     time < t.sections[static_cast<std::size_t>(s)].start - 1e-6;
            if (!inside_wait) {
                EXPECT_NEAR(x_to_time(t, x, w), time, 1e-9) << "round " << round << " t " << time;
            }
        }
        for (std::size_t k = 1; k < t.sections.size(); ++k) {
            if (t.sections[k].planned_wait < 0) continue;
            const double block = section_time_to_x(t, static_cast<int>(k - 1), t.sections[k - 1].end, w);
            for (double f : {0.1, 0.5, 0.99})
                EXPECT_DOUBLE_EQ(x_to_time(t, block + f * w, w), t.sections[k].start)
                    << "round " << round << " k " << k << " block " << block << " ends " << t.sections[k - 1].start
                    << "-" << t.sections[k - 1].end << " next " << t.sections[k].start << "-" << t.sections[k].end;
        }
    }
}

TEST(TimelineLayout, LanesSortByKindThenBytesAndRowsPack) {
    Cue c = fixed_cue("a", "1", 10);
    c.videos = {video("v0", 0, 1), video("v10", 0, 1, {10}), video("v2", 0, 1, {2}), video("v3", 0, 1, {3}),
                video("v12", 0, 1, {2, 1})};
    c.sounds = {sound("s1", 0, 2), sound("s2", 2 + 5e-7, 1), sound("s3", 1, 1), sound("empty", 0, 1)};
    c.sounds.back().file.clear();  // no file: no bar
    TavikItem item;
    item.id = "t";
    c.taviks = {item};
    const ShowTimelineLayout l = ShowTimelineLayout::build(list_of({c}), true, 0.0);
    std::vector<std::string> names;
    for (const auto& lane : l.lanes) names.push_back(lane.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Every output", "Output 10", "Output 2", "Output 3", "Outputs 1, 2",
                                               "Sound", "Lucimesh"}));
    ASSERT_EQ(l.bars.size(), 9u);
    EXPECT_EQ(l.bars[4].file, "v12.mov");
    EXPECT_EQ(l.bars[4].lane, 4);
    EXPECT_EQ(l.bars[8].file, "tavik:");
    EXPECT_TRUE(l.bars[8].is_item);
    EXPECT_FALSE(l.bars[8].open);  // no known length, in a cue that ends: with its cue
    EXPECT_DOUBLE_EQ(l.bars[8].end, 10.0);
    // s2 starts within 1e-6 of s1's end: same row; s3 starts while s1 runs: next row.
    EXPECT_EQ(l.bars[5].row, 0);
    EXPECT_EQ(l.bars[6].row, 0);
    EXPECT_EQ(l.bars[7].row, 1);
    EXPECT_EQ(l.lanes[5].rows, 2);
}

TEST(TimelineLayout, EndsOpenBarsRunsOutAndTracking) {
    // Cue 1 loops (open) and auto-follows into cue 2 (a section after an open cue); cue 3 is GO.
    Cue one = fixed_cue("one", "1", 2, follow_auto_follow);
    one.length_follows_files = true;
    Sound loop = sound("loop", 0, 0);
    loop.loop = true;
    one.sounds = {loop};
    Cue two = fixed_cue("two", "2", 3);
    Cue three = fixed_cue("three", "3", 4);
    three.has_planned_wait = true;
    three.planned_wait = 2;
    {
        const ShowTimelineLayout l = ShowTimelineLayout::build(list_of({one, two, three}), false, 0.0);
        ASSERT_EQ(l.bars.size(), 1u);
        EXPECT_TRUE(l.bars[0].open);
        EXPECT_DOUBLE_EQ(l.bars[0].end, l.end);
    }
    {
        const ShowTimelineLayout l = ShowTimelineLayout::build(list_of({one, two, three}), true, 0.0);
        ASSERT_EQ(l.sections.size(), 3u);
        EXPECT_EQ(l.sections[1].kind, section_after_open);
        EXPECT_FALSE(l.bars[0].open);
        EXPECT_DOUBLE_EQ(l.bars[0].end, l.sections[2].start);  // the GO section, not the one after the loop
    }
    // Tracking to cue 2 at 1 s: media of 3 s runs out; one ending within 0.001 s does not.
    Cue a = fixed_cue("a", "1", 5);
    Sound short_one = sound("short", 0, 3);
    short_one.end = {end_at_cue, "b", 1.0, -1, false, {}};
    Sound long_one = sound("long", 0, 5.9995);
    long_one.end = short_one.end;
    long_one.end.fade = 0.5;
    Sound lost = sound("lost", 0, 2);
    lost.end = {end_at_cue, "gone", 0, -1, false, {}};
    a.sounds = {short_one, long_one, lost};
    Cue b = fixed_cue("b", "2", 4);
    const ShowTimelineLayout l = ShowTimelineLayout::build(list_of({a, b}), true, 0.0);
    ASSERT_EQ(l.bars.size(), 3u);
    EXPECT_DOUBLE_EQ(l.bars[0].end, 6.0);
    EXPECT_DOUBLE_EQ(l.bars[0].runs_out, 3.0);
    EXPECT_DOUBLE_EQ(l.bars[1].runs_out, -1.0);
    EXPECT_DOUBLE_EQ(l.bars[1].fade_out, 0.5);
    EXPECT_EQ(l.bars[2].end_check, 3);
    EXPECT_DOUBLE_EQ(l.bars[2].end, 2.0);  // laid out as ending with its cue
    EXPECT_EQ(l.tracking_in, (std::vector<std::int32_t>{0, 2}));
    EXPECT_TRUE(l.bars[0].crosses);
    EXPECT_FALSE(l.bars[2].crosses);
}

TEST(TimelineLayout, SnapTakesTheLaterOfTiesAndPreviewMoveGivesEnds) {
    EXPECT_DOUBLE_EQ(ShowTimelineLayout::snap({1.0, 3.0}, 2.0, 1.5), 3.0);
    EXPECT_DOUBLE_EQ(ShowTimelineLayout::snap({1.0, 3.0}, 2.0, 0.5), 2.0);
    EXPECT_DOUBLE_EQ(ShowTimelineLayout::snap({1.0, 2.2, 3.0}, 2.0, 1.5), 2.2);

    CueList list = axis_list();
    Sound s = sound("s", 1, 0);
    s.file_length = 2.9999;
    list.cues[0].sounds = {s};
    Video v = video("v", 0, 0);
    v.in = 2;
    v.speed = 2;
    list.cues[0].videos = {v};
    const ShowTimelineLayout l = ShowTimelineLayout::build(list, true, 0.0);
    const std::vector<double> points = l.snap_points();
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end()));
    EXPECT_EQ(std::adjacent_find(points.begin(), points.end()), points.end());

    double out = -1;
    LayerEnd e = preview_move(list, l, 0, "s", 5.0, &out);  // in the wait before section 1
    EXPECT_EQ(e.kind, end_at_cue);
    EXPECT_EQ(e.cue, "b");
    EXPECT_DOUBLE_EQ(e.at, 0);
    EXPECT_DOUBLE_EQ(out, 0);
    e = preview_move(list, l, 0, "s", 7.5, &out);  // inside section 1, in cue c's content
    EXPECT_EQ(e.cue, "c");
    EXPECT_DOUBLE_EQ(e.at, 0.5);
    e = preview_move(list, l, 0, "s", 3.0, &out);  // own section: an out point
    EXPECT_EQ(e, LayerEnd{});
    EXPECT_DOUBLE_EQ(out, 2.0);
    preview_move(list, l, 0, "s", 3.9995, &out);  // the media would run out first
    EXPECT_DOUBLE_EQ(out, 0);
    preview_move(list, l, 0, "v", 1.5, &out);
    EXPECT_DOUBLE_EQ(out, 2 + 1.5 * 2);
    EXPECT_EQ(preview_move(list, l, 0, "nope", 5.0, &out), LayerEnd{});
}

// --- edits ----------------------------------------------------------------------------------

// Section 0: cue 1 (4 s); a 2 s wait; section 1: cue 2 (3 s); then cue 3, started after cue 2's
// devamp wait would be a different fixture; here cue 3 is GO after a 1 s wait.
CueList edit_list() {
    Cue one = fixed_cue("one", "1", 4);
    one.sounds = {sound("s1", 0, 4)};
    Cue two = fixed_cue("two", "2", 3);
    two.has_planned_wait = true;
    two.planned_wait = 2;
    Cue three = fixed_cue("three", "3", 2);
    three.has_planned_wait = true;
    three.planned_wait = 1;
    return list_of({one, two, three});
}

TEST(TimelineEdits, DropFindsTheCueOrMakesOne) {
    struct Case {
        double t;
        bool new_cue;
        int cue_index;  // where the target sits afterwards
        double time;
    } cases[] = {
        {1.5, false, 0, 1.5},  // inside section 0
        {5.0, true, 1, 0},     // on the wait before cue 2: a GO cue at the start of the wait
        {7.0, false, 1, 1.0},  // inside section 1
        {50, true, 3, 0},      // past the end: appended
    };
    for (const Case& k : cases) {
        CueList list = edit_list();
        const DropTarget d = timeline_drop_files(list, cue_times(list), k.t);
        EXPECT_EQ(d.new_cue, k.new_cue) << k.t;
        EXPECT_EQ(list.index_of(d.cue_id), k.cue_index) << k.t;
        EXPECT_DOUBLE_EQ(d.time, k.time) << k.t;
        if (d.new_cue) {
            EXPECT_EQ(list.cues.size(), 4u);
            EXPECT_EQ(list.cues[static_cast<std::size_t>(k.cue_index)].starts, follow_none);
        }
    }
    CueList empty;
    const DropTarget d = timeline_drop_files(empty, cue_times(empty), 3);
    EXPECT_TRUE(d.new_cue);
    EXPECT_EQ(empty.cues.size(), 1u);
    // A wait after a cue that runs until stopped: no cue made, the next section's first cue at 0.
    CueList held = edit_list();
    held.cues[0].until_stopped = true;
    held.cues[0].follow = follow_auto_follow;
    held.cues[1].starts = follow_auto_follow;
    const CueTimes t = cue_times(held);
    const DropTarget h = timeline_drop_files(held, t, t.sections[0].end + 0.5 * t.sections[1].planned_wait);
    EXPECT_FALSE(h.new_cue);
    EXPECT_EQ(h.cue_id, "two");
    EXPECT_DOUBLE_EQ(h.time, 0);
}

TEST(TimelineEdits, MoveLayerKeepsOrResetsItsEnd) {
    {
        CueList list = edit_list();
        EXPECT_EQ(timeline_move_layer(list, cue_times(list), "one", "s1", 2.5), "one");
        EXPECT_DOUBLE_EQ(list.cues[0].sounds[0].start, 2.5);
    }
    {
        CueList list = edit_list();
        EXPECT_EQ(timeline_move_layer(list, cue_times(list), "one", "s1", 5.0), "two");  // in the wait
        ASSERT_EQ(list.cues[1].sounds.size(), 1u);
        EXPECT_DOUBLE_EQ(list.cues[1].sounds[0].start, 0);
        EXPECT_TRUE(list.cues[0].sounds.empty());
    }
    // Ending at cue 3: moving into cue 3 resets the end; into cue 2 keeps it.
    for (const auto& [t, dest, reset] : {std::tuple{11.5, "three", true}, std::tuple{6.5, "two", false}}) {
        CueList list = edit_list();
        list.cues[0].sounds[0].end = {end_at_cue, "three", 0.5, -1, false, {}};
        EXPECT_EQ(timeline_move_layer(list, cue_times(list), "one", "s1", t), dest);
        const Sound& moved = list.cues[static_cast<std::size_t>(list.index_of(dest))].sounds.at(0);
        EXPECT_EQ(moved.end.kind, reset ? end_with_cue : end_at_cue) << dest;
        EXPECT_EQ(moved.end_note.empty(), !reset) << dest;
    }
    CueList list = edit_list();
    const CueList before = list;
    EXPECT_EQ(timeline_move_layer(list, cue_times(list), "one", "nope", 1), "");
    EXPECT_EQ(timeline_move_layer(list, cue_times(list), "nope", "s1", 1), "");
    EXPECT_EQ(list, before);
}

TEST(TimelineEdits, WaitsAndAddedCues) {
    CueList list = edit_list();
    const CueList before = list;
    EXPECT_FALSE(timeline_set_wait(list, cue_times(list), 0, 3));
    EXPECT_FALSE(timeline_set_wait(list, cue_times(list), 9, 3));
    EXPECT_FALSE(timeline_set_wait(list, cue_times(list), 2, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(timeline_set_wait(list, cue_times(list), 2, std::nan("")));
    EXPECT_EQ(list, before);
    EXPECT_TRUE(timeline_set_wait(list, cue_times(list), 2, -2));
    EXPECT_DOUBLE_EQ(list.cues[2].planned_wait, -2);

    // Added here: auto-continued, pre-wait up to the playhead; 0 before the last cue's content.
    for (const auto& [t, prewait] : {std::pair{7.5, 1.5}, std::pair{5.5, 0.0}}) {
        CueList l = edit_list();
        const int s = 1;
        const std::string id = timeline_add_cue_here(l, cue_times(l), s, t);
        ASSERT_FALSE(id.empty());
        const int i = l.index_of(id);
        EXPECT_EQ(l.cues[static_cast<std::size_t>(i)].starts, follow_auto_continue);
        EXPECT_EQ(l.cues[static_cast<std::size_t>(i - 1)].follow, follow_auto_continue);
        EXPECT_DOUBLE_EQ(l.cues[static_cast<std::size_t>(i)].prewait, prewait);
        EXPECT_DOUBLE_EQ(cue_times(l).times[static_cast<std::size_t>(i)].content_start, std::max(t, 6.0));
    }
    // The last cue already follows on: nothing.
    CueList follows = edit_list();
    follows.cues[1].follow = follow_auto_follow;
    follows.cues[1].until_stopped = true;
    follows.cues[2].starts = follow_auto_follow;
    const CueList unchanged = follows;
    const CueTimes ft = cue_times(follows);
    EXPECT_EQ(timeline_add_cue_here(follows, ft, 1, 7), "");
    // ...and the wait after it follows a cue that runs until stopped: no GO cue there.
    EXPECT_EQ(timeline_add_go_cue(follows, ft, 2), "");
    EXPECT_EQ(timeline_add_go_cue(follows, ft, 0), "");
    EXPECT_EQ(follows, unchanged);
    EXPECT_FALSE(timeline_add_go_cue(follows, ft, 3).empty());  // after the last section: appended
    EXPECT_EQ(follows.cues.size(), 4u);
}

TEST(TimelineSplit, MovesLaterLayersAndTracksCrossingOnes) {
    Cue c = fixed_cue("c", "1", 10);
    c.name = "Storm";
    c.videos = {video("early", 0, 8), video("late", 6, 2)};
    c.sounds = {sound("edge", 4 - 5e-7, 1), sound("short", 0, 3)};
    Sound gone = sound("gone", 0, 9);
    gone.end = {end_until_stopped, "", 0, -1, false, {}};
    c.sounds.push_back(gone);
    FadeAction late_fade;
    late_fade.id = "f5";
    late_fade.at = 5;
    FadeAction early_fade;
    early_fade.id = "f3";
    early_fade.at = 3;
    c.fades = {late_fade, early_fade};
    TavikItem item;
    item.id = "t";
    item.fixture = "tavik:x";
    c.taviks = {item};
    Cue after = fixed_cue("after", "2", 1);
    c.until_stopped = true;  // open, so the cue after it starts a section of its own
    CueList list = list_of({c, after});
    list.cues[0].follow = follow_auto_follow;
    list.cues[1].starts = follow_auto_follow;
    ASSERT_EQ(cue_times(list).sections.size(), 2u);

    EditMessages messages;
    const std::string id = timeline_split_cue(list, cue_times(list), 0, 4.0, &messages);
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(list.cues.size(), 3u);
    const Cue& cut = list.cues[0];
    const Cue& made = list.cues[1];
    EXPECT_EQ(made.id, id);
    EXPECT_EQ(made.name, "Storm");
    EXPECT_EQ(made.starts, follow_none);
    EXPECT_EQ(made.follow, follow_auto_follow);  // the cue after them starts as it did
    EXPECT_EQ(cut.follow, follow_none);
    EXPECT_TRUE(made.until_stopped);
    EXPECT_FALSE(cut.until_stopped);
    EXPECT_FALSE(cut.length_follows_files);
    EXPECT_DOUBLE_EQ(cut.duration, 4.0);
    ASSERT_EQ(made.videos.size(), 1u);
    EXPECT_EQ(made.videos[0].id, "late");
    EXPECT_DOUBLE_EQ(made.videos[0].start, 2.0);
    ASSERT_EQ(made.sounds.size(), 1u);
    EXPECT_EQ(made.sounds[0].id, "edge");  // within 1e-6 before the cut counts as at it
    ASSERT_EQ(cut.videos.size(), 1u);
    EXPECT_EQ(cut.videos[0].end.kind, end_at_cue);
    EXPECT_EQ(cut.videos[0].end.cue, id);
    EXPECT_DOUBLE_EQ(cut.videos[0].end.at, 4.0);
    EXPECT_EQ(cut.videos[0].end_note, "Split: it tracks into " + cue_label(list, 1) + ".");
    EXPECT_EQ(cut.sounds[0].end, LayerEnd{});           // ends before the cut
    EXPECT_EQ(cut.sounds[1].end.kind, end_until_stopped);  // already ran on: left alone
    ASSERT_EQ(made.fades.size(), 1u);
    EXPECT_DOUBLE_EQ(made.fades[0].at, 1.0);
    EXPECT_EQ(made.fades[0].cue, "c");
    EXPECT_EQ(cut.fades.size(), 1u);
    EXPECT_EQ(cut.taviks.size(), 1u);
    EXPECT_TRUE(made.taviks.empty());
    const std::string label = cue_label(list, 1);
    EXPECT_EQ(messages, (EditMessages{"cue 1: early.mov crosses the split and tracks into " + label + ".",
                                      "Split cue 1 at 4.00 s: 3 moved to " + label + ", 1 tracking into it."}));
}

TEST(TimelineSplit, OpenCueLoopsEndAtTheNextCueOrRunOn) {
    for (const bool with_next : {true, false}) {
        Cue c = fixed_cue("c", "1", 0);
        c.length_follows_files = true;
        Sound loop = sound("loop", 0, 0);
        loop.loop = true;
        loop.file_length = 2;
        c.sounds = {loop, sound("late", 3, 1)};
        std::vector<Cue> cues{c};
        if (with_next) cues.push_back(fixed_cue("next", "2", 1));
        CueList list = list_of(cues);
        const CueTimes t = cue_times(list);
        ASSERT_TRUE(t.times[0].open);
        ASSERT_FALSE(timeline_split_cue(list, t, 0, 2.0, nullptr).empty());
        const LayerEnd& e = list.cues[0].sounds.at(0).end;
        if (with_next) {
            EXPECT_EQ(e.kind, end_at_cue);
            EXPECT_EQ(e.cue, "next");
            EXPECT_DOUBLE_EQ(e.at, 0);
        } else {
            EXPECT_EQ(e.kind, end_until_stopped);
        }
    }
}

TEST(TimelineSplit, OnlyStrictlyInsideTheLastCue) {
    CueList base = edit_list();
    base.cues[0].follow = follow_auto_continue;  // section 0 holds cues 1 and 2
    base.cues[1].starts = follow_auto_continue;
    base.cues[1].prewait = 1;
    base.cues[1].has_planned_wait = false;
    const CueTimes t = cue_times(base);
    ASSERT_EQ(t.sections[0].last, 1);
    for (double at : {1.0, 4.0, 0.5, 1.0 + 5e-7}) {  // content start, end, before it (inside cue 1)
        CueList list = base;
        EXPECT_EQ(timeline_split_cue(list, t, 0, at, nullptr), "") << at;
        EXPECT_EQ(list, base);
    }
    CueList list = base;
    EXPECT_EQ(timeline_split_cue(list, t, 7, 2.0, nullptr), "");
    EXPECT_FALSE(timeline_split_cue(list, t, 0, 2.0, nullptr).empty());
}

TEST(TimelineEdits, SoundFilesByExtension) {
    struct Case {
        const char* path;
        bool sound;
    } cases[] = {{"CLIP.WAV", true}, {"a/b/x.Flac", true}, {"x.m4a", true}, {"x.caf", true}, {"x.aifc", true},
                 {"clip.mov", false}, {"still.png", false}, {"noext", false}, {".wav", false}, {".", false},
                 {"..", false},  {"a.", false},  {"dir.wav/file", false}, {"c:\\m\\y.mp3", true}, {"", false}};
    for (const Case& k : cases) EXPECT_EQ(is_sound_file(k.path), k.sound) << k.path;
}

}  // namespace timeline_test
}  // namespace vh
