#include "show/cue_times.h"

#include <gtest/gtest.h>

#include <string>

namespace vh {
namespace {

// A cue of a set length (not following its files).
Cue timed(const std::string& number, double length, int follow = 0, double prewait = 0) {
    Cue c;
    c.id = "id" + number;
    c.number = number;
    c.length_follows_files = false;
    c.duration = length;
    c.follow = static_cast<decltype(c.follow)>(follow);
    c.prewait = prewait;
    return c;
}

void plan_wait(Cue& c, double w) {
    c.has_planned_wait = true;
    c.planned_wait = w;
}

CueList list_of(std::vector<Cue> cues) {
    CueList l;
    l.cues = std::move(cues);
    return l;
}

// Cues A, B, C, D: pre-waits 0, 2, 0, 1; set lengths 10, 5, 3, 6; A follow 1, B follow 2,
// C follow 0; D with a planned wait.
CueList abcd(double d_wait) {
    CueList l = list_of({timed("A", 10, 1), timed("B", 5, 2, 2), timed("C", 3, 0),
                         timed("D", 6, 0, 1)});
    plan_wait(l.cues[3], d_wait);
    return l;
}

TEST(CueTimes, EmptyListAndOneCue) {
    const CueTimes none = cue_times(CueList{});
    EXPECT_TRUE(none.times.empty());
    EXPECT_TRUE(none.sections.empty());
    EXPECT_EQ(none.total, 0);

    const CueTimes one = cue_times(list_of({timed("1", 4, 0, 1)}));
    ASSERT_EQ(one.sections.size(), 1u);
    EXPECT_EQ(one.sections[0], (CueSection{0, 0, 0, 5, 0, 0}));
    EXPECT_EQ(one.times[0], (CueTime{0, 0, 1, 5, false}));
    EXPECT_EQ(one.total, 5);
}

TEST(CueTimes, SectionsWithPlannedWaits) {
    const struct {
        double wait;
        double d_start;
    } rows[] = {
        {4, 14},    // after the latest end (10) plus the wait
        {0, 10},
        {-3, 7},    // a negative wait starts it before everything earlier has ended
        {-20, 0},   // but never before the previous section's start
    };
    for (const auto& r : rows) {
        const CueTimes ct = cue_times(abcd(r.wait));
        SCOPED_TRACE(r.wait);
        ASSERT_EQ(ct.times.size(), 4u);
        EXPECT_EQ(ct.times[0], (CueTime{0, 0, 0, 10, false}));
        EXPECT_EQ(ct.times[1], (CueTime{0, 0, 2, 7, false}));
        EXPECT_EQ(ct.times[2], (CueTime{0, 7, 7, 10, false}));
        EXPECT_EQ(ct.times[3], (CueTime{1, r.d_start, r.d_start + 1, r.d_start + 7, false}));
        ASSERT_EQ(ct.sections.size(), 2u);
        EXPECT_EQ(ct.sections[0], (CueSection{0, 2, 0, 10, 0, 0}));
        EXPECT_EQ(ct.sections[1], (CueSection{3, 3, r.d_start, std::max(10.0, r.d_start + 7),
                                              r.wait, 0}));
        EXPECT_EQ(ct.total, std::max(10.0, r.d_start + 7));
    }
}

TEST(CueTimes, NegativeWaitsAcrossSeveralSections) {
    // Three GO sections; the third's wait would take it before the second's start.
    CueList l = list_of({timed("1", 10), timed("2", 4), timed("3", 2)});
    plan_wait(l.cues[1], -6);
    plan_wait(l.cues[2], -30);
    const CueTimes ct = cue_times(l);
    EXPECT_EQ(ct.sections[1].start, 4);
    EXPECT_EQ(ct.sections[2].start, 4);
    EXPECT_EQ(ct.sections[2].end, 10) << "a section's end is the latest end so far";
    EXPECT_EQ(ct.total, 10);
}

TEST(CueTimes, PlannedWaitsOnlyCountWhereASectionStarts) {
    CueList l = abcd(4);
    plan_wait(l.cues[0], 50);  // first cue: never used
    plan_wait(l.cues[2], 50);  // starts by itself: ignored
    l.cues[3].has_planned_wait = false;  // a value without the flag counts as 0
    const CueTimes ct = cue_times(l);
    EXPECT_EQ(ct.times[0].start, 0);
    EXPECT_EQ(ct.times[2].start, 7);
    EXPECT_EQ(ct.times[3].start, 10);
    EXPECT_EQ(ct.sections[0].planned_wait, 0);
    EXPECT_EQ(ct.sections[1].planned_wait, 0);
}

TEST(CueTimes, FollowWithStartsAtThePredecessorsContent) {
    CueList l = list_of({timed("1", 3, 1, 2), timed("2", 1)});
    const CueTimes ct = cue_times(l);
    EXPECT_EQ(ct.times[1].start, 2) << "after the predecessor's pre-wait";
    EXPECT_EQ(ct.sections.size(), 1u);
    l.cues[1].prewait = -5;
    EXPECT_EQ(cue_times(l).times[1].content_start, 2) << "a negative pre-wait counts as 0";
}

// Kinds of sections that start after an open cue that would start the next after it.
TEST(CueTimes, OpenPredecessorStartsANewSection) {
    CueList l = list_of({timed("1", 3, 2), timed("2", 2)});
    l.cues[0].until_stopped = true;
    CueTimes ct = cue_times(l);
    EXPECT_TRUE(ct.times[0].open);
    ASSERT_EQ(ct.sections.size(), 2u);
    EXPECT_EQ(ct.sections[1].kind, section_after_open);
    EXPECT_EQ(ct.times[0].end, 0) << "an open cue's end is its content's planned length";

    // A cue that waits for a devamp: a sound with a vamp until a devamp, length following files.
    Sound s;
    s.file = "a.wav";
    s.file_length = 10;
    Vamp v;
    v.from = 2;
    v.to = 4;
    v.times = 0;
    s.vamps = {v};
    l.cues[0].until_stopped = false;
    l.cues[0].length_follows_files = true;
    l.cues[0].sounds = {s};
    ct = cue_times(l);
    EXPECT_TRUE(ct.times[0].open);
    EXPECT_EQ(ct.sections[1].kind, section_after_devamp);
    EXPECT_EQ(ct.times[0].end, 10);
    EXPECT_EQ(ct.times[1].start, 10);
    EXPECT_TRUE(cue_waits_for_devamp(l.cues[0]));

    // Until stopped wins over the devamp: kind 1.
    l.cues[0].until_stopped = true;
    ct = cue_times(l);
    EXPECT_EQ(ct.sections[1].kind, section_after_open);
    EXPECT_FALSE(cue_waits_for_devamp(l.cues[0]));

    // With a set length the vamp does not make the cue wait, and the next follows it.
    l.cues[0].until_stopped = false;
    l.cues[0].length_follows_files = false;
    ct = cue_times(l);
    EXPECT_FALSE(ct.times[0].open);
    EXPECT_EQ(ct.sections.size(), 1u);
    EXPECT_EQ(ct.times[1].start, 3);
}

TEST(CueTimes, AnOpenStillIsDrawnFiveSeconds) {
    Cue c;
    c.id = "s";
    Video still;
    still.file = "slide.png";
    still.start = 3;
    c.videos = {still};
    c.prewait = 1;
    CueTimes ct = cue_times(list_of({c}));
    EXPECT_TRUE(ct.times[0].open);
    EXPECT_EQ(ct.times[0].end, 1 + 8);

    c.length_follows_files = false;
    c.duration = 2;
    ct = cue_times(list_of({c}));
    EXPECT_FALSE(ct.times[0].open);
    EXPECT_EQ(ct.times[0].end, 1 + 2);

    // Open for another reason (until stopped): the still still counts 5 s.
    c.until_stopped = true;
    ct = cue_times(list_of({c}));
    EXPECT_TRUE(ct.times[0].open);
    EXPECT_EQ(ct.times[0].end, 1 + 8);
    // A still that ends at a later cue does not.
    c.videos[0].end.kind = 1;
    EXPECT_EQ(cue_times(list_of({c})).times[0].end, 1 + 3);
}

TEST(CueTimes, ShowTimePlacesCueTimesOnThePlannedLine) {
    const CueTimes ct = cue_times(abcd(4));
    bool limited = true;
    EXPECT_EQ(ct.show_time(1, false, 3, &limited), 5);
    EXPECT_FALSE(limited);
    EXPECT_EQ(ct.show_time(1, true, 3), 0) << "the cue's own start";
    EXPECT_EQ(ct.show_time(1, false, -2), 2) << "negative time counts as 0";
    EXPECT_DOUBLE_EQ(ct.show_time(1, false, 30, &limited), 10 - 0.0001);
    EXPECT_TRUE(limited) << "held just inside the section";
    EXPECT_EQ(ct.show_time(3, false, 6, &limited), 21);
    EXPECT_FALSE(limited);
    EXPECT_EQ(ct.show_time(7, false, 1, &limited), 0);
    EXPECT_FALSE(limited);
    EXPECT_EQ(ct.show_time(-1, true, 1), 0);

    // A cue of no length is held at its content start, not before it.
    CueList l = list_of({timed("1", 0, 0, 4)});
    const CueTimes zero = cue_times(l);
    EXPECT_EQ(zero.show_time(0, false, 1, &limited), 4);
    EXPECT_TRUE(limited);
}

TEST(CueTimes, Crossfades) {
    CueList l = list_of({timed("1", 1), timed("2", 1), timed("3", 1)});
    EXPECT_EQ(crossfade_in(l, 0, 1.5), 1.5);
    EXPECT_EQ(crossfade_in(l, 0, -2), 0);
    EXPECT_EQ(crossfade_in(l, 9, 2), 2);
    l.cues[0].crossfade_in = 0;
    EXPECT_EQ(crossfade_in(l, 0, 2), 0);

    EXPECT_EQ(crossfade_out(l, 1, 2), 2) << "the show's";
    l.cues[2].crossfade_in = 0.7;
    EXPECT_EQ(crossfade_out(l, 1, 2), 0.7) << "the next cue's crossfade in";
    l.cues[1].crossfade_out = 0.3;
    EXPECT_EQ(crossfade_out(l, 1, 2), 0.3) << "its own";
    EXPECT_EQ(crossfade_out(l, 2, 2), 0.7) << "the last cue falls back on its own crossfade in";
    l.cues[2].crossfade_in = -1;
    EXPECT_EQ(crossfade_out(l, 2, -4), 0);
    EXPECT_EQ(crossfade_out(l, -1, 3), 3);
}

TEST(CueTimes, NextGoCueAndLabels) {
    CueList l = list_of({timed("1", 1, 1), timed("2", 1, 0), timed("3", 1, 2), timed("", 1, 0),
                         timed("5", 1)});
    l.cues[3].id = "id4";
    EXPECT_EQ(next_go_cue_id(l, 0), "id3");
    EXPECT_EQ(next_go_cue_id(l, 1), "id3");
    EXPECT_EQ(next_go_cue_id(l, 2), "id5");
    EXPECT_EQ(next_go_cue_id(l, 3), "id5");
    EXPECT_EQ(next_go_cue_id(l, 4), "");
    EXPECT_EQ(next_go_cue_id(l, -5), "id3") << "never the first cue";
    EXPECT_EQ(next_go_cue_id(l, 2147483647), "");
    l.cues[0].follow = 0;
    EXPECT_EQ(next_go_cue_id(l, -1), "id2");

    EXPECT_EQ(cue_label(l, 0), "cue 1");
    EXPECT_EQ(cue_label(l, 3), "an unnumbered cue");
    EXPECT_EQ(cue_label(l, -1), "a cue");
    EXPECT_EQ(cue_label(l, 5), "a cue");
    EXPECT_EQ(cue_label_by_id(l, "id5"), "cue 5");
    EXPECT_EQ(cue_label_by_id(l, "nope"), "a cue");
    l.cues[4].number = "2.05";
    EXPECT_EQ(cue_label(l, 4), "cue 2.05") << "the number exactly as stored";
}

}  // namespace
}  // namespace vh
