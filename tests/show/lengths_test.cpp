#include "show/lengths.h"

#include <gtest/gtest.h>

#include "show/layer_values.h"

namespace vh {
namespace {

Vamp vamp(double from, double to, int times, double crossfade = 0) {
    Vamp v;
    v.from = from;
    v.to = to;
    v.times = times;
    v.crossfade = crossfade;
    return v;
}

Sound sound(double in, double out, double file_length) {
    Sound s;
    s.file = "a.wav";
    s.in = in;
    s.out = out;
    s.file_length = file_length;
    return s;
}

Video video(const char* file, double file_length) {
    Video v;
    v.file = file;
    v.file_length = file_length;
    return v;
}

TEST(Lengths, MediaSpan) {
    const struct {
        double in, out, file_length, span;
    } rows[] = {
        {2, 0, 10, 8}, {2, 12, 10, 8}, {2, 5, 10, 3}, {0, 0, 0, 0},
        {0, 7, 0, 7},  {5, 3, 10, 0},  {12, 0, 10, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(media_span(sound(r.in, r.out, r.file_length)), r.span)
            << r.in << " " << r.out << " " << r.file_length;
        Video v = video("a.mov", r.file_length);
        v.in = r.in;
        v.out = r.out;
        EXPECT_EQ(media_span(v), r.span);
    }
}

TEST(Lengths, CrossfadeLimit) {
    EXPECT_EQ(crossfade_limit(90, 0), 60);
    EXPECT_EQ(crossfade_limit(90, 10), 5);
    EXPECT_EQ(crossfade_limit(-1, 10), 0);
    EXPECT_EQ(crossfade_limit(2, 10), 2);
    EXPECT_EQ(crossfade_limit(2, -3), 2);
}

TEST(Lengths, WhichVampsPlay) {
    // Overlapping: the second starts inside the first and is not played.
    auto plays = vamp_plays({vamp(2, 6, 2), vamp(5, 8, 2)}, 0, 0);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].from, 2);
    // Sorted by from, stably; one starting exactly where the last ended plays.
    plays = vamp_plays({vamp(6, 8, 1), vamp(2, 6, 3), vamp(2, 4, 5)}, 0, 0);
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].to, 6) << "equal from keeps list order";
    EXPECT_EQ(plays[1].from, 6);
    // Empty or backwards, before the in point, or past the window.
    EXPECT_TRUE(vamp_plays({vamp(3, 3, 2), vamp(4, 2, 2)}, 0, 0).empty());
    EXPECT_TRUE(vamp_plays({vamp(1, 3, 2)}, 2, 0).empty());
    EXPECT_EQ(vamp_plays({vamp(2, 3, 2)}, 2 + 5e-10, 0).size(), 1u) << "within the tolerance";
    EXPECT_TRUE(vamp_plays({vamp(2, 9, 2)}, 1, 7).empty()) << "ends beyond in + window";
    EXPECT_EQ(vamp_plays({vamp(2, 8 + 5e-10, 2)}, 1, 7).size(), 1u);
    EXPECT_EQ(vamp_plays({vamp(2, 90, 2)}, 1, 0).size(), 1u) << "no window, no limit";
    // At most sixteen.
    std::vector<Vamp> many;
    for (int i = 0; i < 20; ++i) many.push_back(vamp(i, i + 0.5, 2));
    plays = vamp_plays(many, 0, 0);
    ASSERT_EQ(plays.size(), 16u);
    EXPECT_EQ(plays.back().from, 15);

    // A ping-pong video plays none; a sound's window is its media span.
    Video v = video("a.mov", 10);
    v.vamps = {vamp(2, 6, 3)};
    EXPECT_EQ(vamp_plays(v).size(), 1u);
    v.at_end = 2;
    EXPECT_TRUE(vamp_plays(v).empty());
    Sound s = sound(0, 5, 10);
    s.vamps = {vamp(2, 6, 3)};
    EXPECT_TRUE(vamp_plays(s).empty()) << "reaches past the played span";
}

TEST(Lengths, SortVampsIsStable) {
    std::vector<Vamp> v{vamp(5, 6, 1), vamp(1, 2, 7), vamp(1, 3, 8), vamp(0, 1, 9)};
    sort_vamps(v);
    EXPECT_EQ(v[0].times, 9);
    EXPECT_EQ(v[1].times, 7);
    EXPECT_EQ(v[2].times, 8);
    EXPECT_EQ(v[3].times, 1);
}

TEST(Lengths, VampsAddRepeatsToThePlayLength) {
    EXPECT_EQ(vamp_extra_time({vamp(2, 6, 3, 1)}), 6);
    EXPECT_EQ(vamp_extra_time({vamp(2, 6, 0, 1)}), 0);
    EXPECT_EQ(vamp_extra_time({vamp(2, 6, 1, 1)}), 0);
    EXPECT_EQ(vamp_extra_time({vamp(2, 6, 2, 10)}), 2) << "crossfade at most half the span";
    EXPECT_EQ(vamp_extra_time({vamp(2, 6, 3, 1), vamp(7, 8, 4)}), 6 + 3);

    Sound s = sound(0, 0, 10);
    s.vamps = {vamp(2, 6, 3, 1)};
    EXPECT_EQ(play_length(s), 16);
    Video v = video("a.mov", 10);
    v.vamps = {vamp(2, 6, 3, 1)};
    EXPECT_EQ(play_length(v), 16);
    v.at_end = 2;
    EXPECT_EQ(play_length(v), 10) << "ping-pong ignores its vamps";
    v.at_end = 0;
    v.speed = 2;
    EXPECT_EQ(cue_length(v), 8);
    v.speed = 0;
    EXPECT_EQ(cue_length(v), 16) << "speed 0 counts as 1";
    v.speed = 1;
    VideoKey k0, k1;
    k0.mask = k1.mask = value_speed;
    k0.values.speed = 1;
    k1.t = 2;
    k1.values.speed = 2;
    v.keys = {k0, k1};
    // 3 media seconds in the first 2 s, then 2 per second: 16 media seconds take 8.5 s.
    EXPECT_NEAR(cue_length(v), 8.5, 1e-9);
}

TEST(Lengths, LoopCrossfadeOnlyWhenLooping) {
    Sound s = sound(0, 0, 10);
    s.loop_crossfade = 8;
    EXPECT_EQ(loop_crossfade(s), 0);
    s.loop = true;
    EXPECT_EQ(loop_crossfade(s), 5);
    Video v = video("a.mov", 30);
    v.loop_crossfade = 8;
    for (int at_end : {0, 2, 3}) {
        v.at_end = static_cast<decltype(v.at_end)>(at_end);
        EXPECT_EQ(loop_crossfade(v), 0) << at_end;
    }
    v.at_end = 1;
    EXPECT_EQ(loop_crossfade(v), 8);
}

TEST(Lengths, MediaTimeThroughVampRepeats) {
    // One vamp 2..6, crossfade 1, three times, from in point 0.
    const auto spans = vamp_spans({vamp(2, 6, 3, 1)}, 0);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].start_at, 2);
    EXPECT_EQ(spans[0].loop_at, 5);
    EXPECT_EQ(spans[0].loop_length, 3);
    EXPECT_EQ(spans[0].end_at, 11);
    const struct {
        double t, media;
    } rows[] = {{0, 0}, {4, 4}, {5, 2}, {6, 3}, {7.5, 4.5}, {8, 2}, {10.5, 4.5}, {11, 5}, {12, 6}};
    for (const auto& r : rows) EXPECT_DOUBLE_EQ(media_time_at(spans, 0, r.t), r.media) << r.t;

    // Two vamps from in point 1: the second's play times come after the first's repeats.
    const auto two = vamp_spans({vamp(2, 4, 2), vamp(6, 7, 3)}, 1);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].index, 1);
    EXPECT_EQ(two[1].start_at, 7);
    EXPECT_EQ(two[1].loop_at, 8);
    EXPECT_EQ(two[1].end_at, 10);
    EXPECT_DOUBLE_EQ(media_time_at(two, 1, 4), 3);
    EXPECT_DOUBLE_EQ(media_time_at(two, 1, 7.5), 6.5);
    EXPECT_DOUBLE_EQ(media_time_at(two, 1, 8.5), 6.5);
    EXPECT_DOUBLE_EQ(media_time_at(two, 1, 11), 8);

    // A vamp until a devamp loops for ever.
    const auto forever = vamp_spans({vamp(2, 4, 0)}, 0);
    EXPECT_EQ(forever[0].end_at, forever[0].loop_at);
    EXPECT_DOUBLE_EQ(media_time_at(forever, 0, 100), 100) << "spans say nothing of devamps";
    EXPECT_DOUBLE_EQ(media_time_at({}, 3, 2), 5);
}

TEST(Lengths, FadeOutAllTimes) {
    Cue c;
    EXPECT_EQ(fade_out_all_time(c, 3), 3);
    EXPECT_EQ(fade_out_all_time(c, -2), 0);
    c.fade_out_all = 0;
    EXPECT_EQ(fade_out_all_time(c, 3), 0);
    c.fade_out_all = 1.5;
    Sound s;
    EXPECT_EQ(fade_out_all_time(s, c, 3), 1.5);
    s.fade_out_all = 4;
    EXPECT_EQ(fade_out_all_time(s, c, 3), 4);
    Video v;
    c.fade_out_all = -1;
    EXPECT_EQ(fade_out_all_time(v, c, 2), 2);
    v.fade_out_all = 0;
    EXPECT_EQ(fade_out_all_time(v, c, 2), 0);
}

TEST(Lengths, ContentLengthIsTheLatestEnd) {
    Cue c;
    EXPECT_EQ(content_length(c), 0);
    FadeAction f;
    f.at = 0;
    c.fades = {f};
    EXPECT_EQ(content_length(c), 3);

    Sound s = sound(0, 0, 10);
    s.start = 1;
    c.sounds = {s};
    EXPECT_EQ(content_length(c), 11);
    c.sounds[0].length = 2;
    EXPECT_EQ(content_length(c), 3);

    Video v = video("a.mov", 8);
    v.start = 2;
    v.speed = 0.5;
    c.videos = {v};
    EXPECT_EQ(content_length(c), 18);
    c.videos[0].length = 1;
    EXPECT_EQ(content_length(c), 3);

    DevampAction d;
    d.at = 7;
    c.devamps = {d};
    EXPECT_EQ(content_length(c), 7);

    TavikItem item;
    item.start = 4;
    item.fade = 2;
    c.taviks = {item};
    EXPECT_EQ(content_length(c), 7);
    TavikKey k;
    k.t = 5;
    c.taviks[0].keys = {k};
    EXPECT_EQ(content_length(c), 9);
}

// A still with no length of its own is on the output for as long as its cue: a typed length
// ends it, unless the cue is held open past that length.
TEST(Lengths, AStillLastsToATypedLengthThatEndsItsCue) {
    const struct Row {
        const char* what;
        bool typed, until_stopped, held_by_item;
        double still_start, still_length;  // still_start below 0: no still
        double movie_length;               // 0: no movie
        double content;
    } rows[] = {
        {"a still, typed 3 s", true, false, false, 0, 0, 0, 3},
        {"a still and a 1 s movie, typed 3 s", true, false, false, 0, 0, 1, 3},
        {"a 1 s movie, typed 3 s", true, false, false, -1, 0, 1, 1},
        {"a still of its own 1 s, typed 3 s", true, false, false, 0, 1, 0, 1},
        {"a still from 5 s, typed 3 s", true, false, false, 5, 0, 0, 5},
        {"a still, its length following its files", false, false, false, 0, 0, 0, 0},
        {"a still in a cue until stopped", true, true, false, 0, 0, 0, 0},
        {"a still in a cue a device item holds", true, false, true, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Cue c;
        c.length_follows_files = !r.typed;
        c.duration = 3;
        c.until_stopped = r.until_stopped;
        if (r.held_by_item) {
            TavikItem item;
            item.levels = {ChannelLevel{1, 255}};
            c.taviks = {item};
        }
        if (r.still_start >= 0) {
            Video still = video("a.png", 0);
            still.start = r.still_start;
            still.length = r.still_length;
            c.videos.push_back(still);
        }
        if (r.movie_length > 0) c.videos.push_back(video("a.mov", r.movie_length));
        EXPECT_EQ(content_length(c), r.content);
        std::vector<double> layers;
        EXPECT_EQ(content_length(c, layers), r.content);
        if (r.still_start >= 0) {
            EXPECT_EQ(layers.front(), r.still_length) << "the still's own length";
        }
    }
}

TEST(Lengths, CueLengthFollowsFilesOrTakesItsDuration) {
    Cue c;
    c.sounds = {sound(0, 0, 10)};
    c.duration = 4;
    EXPECT_EQ(cue_length(c), 10);
    c.length_follows_files = false;
    EXPECT_EQ(cue_length(c), 4);
}

TEST(Lengths, StillPictures) {
    const struct {
        const char* file;
        bool still;
    } rows[] = {
        {"a.PNG", true}, {"media/b.jpeg", true}, {"c.Tga", true}, {"", false},
        {"a.mov", false}, {"png", false},       {"a.wav", false},
    };
    for (const auto& r : rows) EXPECT_EQ(is_still(video(r.file, 0)), r.still) << r.file;
}

// The tests that decide whether a cue stays up after its content has played.
TEST(Lengths, WhatHoldsACueOpen) {
    Cue base;
    Video hold = video("a.mov", 10);
    hold.at_end = 3;
    Video still = video("a.png", 0);
    Video loop = video("a.mov", 10);
    loop.at_end = 1;
    Video ping = video("a.mov", 10);
    ping.at_end = 2;
    Sound looping = sound(0, 0, 10);
    looping.loop = true;
    TavikItem item;
    item.levels = {ChannelLevel{1, 255}};

    {
        Cue c = base;
        c.videos = {hold};
        EXPECT_TRUE(held_by_video(c));
        c.videos[0].file.clear();
        EXPECT_FALSE(held_by_video(c)) << "no file";
        c.videos = {still};
        EXPECT_TRUE(held_by_video(c));
        c.videos[0].length = 4;
        EXPECT_FALSE(held_by_video(c)) << "a still with a length";
        c.videos = {hold};
        c.videos[0].end.kind = 1;
        EXPECT_FALSE(held_by_video(c)) << "ends at a later cue";
        c.videos[0].end.kind = 0;
        c.length_follows_files = false;
        EXPECT_FALSE(held_by_video(c));
        c.length_follows_files = true;
        c.until_stopped = true;
        EXPECT_FALSE(held_by_video(c));
    }
    {
        Cue c = base;
        c.sounds = {looping};
        EXPECT_TRUE(held_by_loop(c));
        c.sounds[0].length = 5;
        EXPECT_FALSE(held_by_loop(c));
        c.sounds = {};
        c.videos = {loop};
        EXPECT_TRUE(held_by_loop(c));
        c.videos = {ping};
        EXPECT_TRUE(held_by_loop(c));
        Video still_loop = still;
        still_loop.at_end = 1;
        c.videos = {still_loop};
        EXPECT_FALSE(held_by_loop(c)) << "stills do not loop";
        // A vamp waiting for a devamp takes over from the loop.
        c.videos = {loop};
        c.videos[0].vamps = {vamp(2, 4, 0)};
        EXPECT_TRUE(has_vamp_until_devamp(c.videos[0]));
        EXPECT_TRUE(has_vamp_until_devamp(c));
        EXPECT_FALSE(held_by_loop(c));
        c.videos[0].vamps = {vamp(2, 4, 3)};
        EXPECT_FALSE(has_vamp_until_devamp(c));
        EXPECT_TRUE(held_by_loop(c));
    }
    {
        Cue c = base;
        c.taviks = {item};
        EXPECT_TRUE(held_by_tavik_item(c));
        c.follow = 2;
        EXPECT_FALSE(held_by_tavik_item(c)) << "the next cue starts after it";
        c.follow = 1;
        EXPECT_TRUE(held_by_tavik_item(c));
        c.taviks[0].end.group = true;
        EXPECT_FALSE(held_by_tavik_item(c));
        c.taviks[0].end.group = false;
        c.taviks[0].levels.clear();
        EXPECT_FALSE(held_by_tavik_item(c));
        c.taviks[0].levels = item.levels;
        c.until_stopped = true;
        EXPECT_FALSE(held_by_tavik_item(c));
        c.until_stopped = false;
        c.length_follows_files = false;
        EXPECT_TRUE(held_by_tavik_item(c)) << "device items hold whatever the length rule";
    }
    {
        Cue c = base;
        Sound vamping = sound(0, 0, 10);
        vamping.vamps = {vamp(1, 3, -1)};
        c.sounds = {vamping};
        EXPECT_TRUE(has_vamp_until_devamp(c));
        c.sounds[0].vamps = {vamp(1, 30, -1)};
        EXPECT_FALSE(has_vamp_until_devamp(c)) << "a vamp that does not play holds nothing";
        Video pp = ping;
        pp.vamps = {vamp(1, 3, 0)};
        EXPECT_FALSE(has_vamp_until_devamp(pp)) << "ping-pong plays no vamps";
    }
}

}  // namespace
}  // namespace vh
