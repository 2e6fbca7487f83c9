// The playhead preview's requests: when the controller posts one, what it holds, and when it
// switches itself off. The engine status is written by the test, frame by frame.
#include "controller_rig.h"

#include "show/cue_times.h"
#include "show/key_edits.h"

#include <gtest/gtest.h>

namespace vh::test {
namespace playhead_preview_test {

std::vector<cmd::Preview> take_previews(ControllerRig& rig) {
    std::vector<cmd::Preview> out;
    for (const EngineCommand& command : rig.posted)
        if (const auto* p = std::get_if<cmd::Preview>(&command)) out.push_back(*p);
    rig.posted.clear();
    return out;
}

Video& add_video(Cue& cue, const std::string& id, bool until_stopped) {
    Video& v = cue.videos.emplace_back();
    v.id = id;
    v.file = id + ".mov";
    v.opacity = 0.6;
    if (until_stopped) v.end.kind = end_until_stopped;
    return v;
}

TEST(PlayheadPreview, PostsWhatChangedAndStopsWhenACueRuns) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string id = rig.add_cue("1");
    c.history.apply("Video", [&](Show& show) { add_video(show.ensure_main_list().cues[0], "v", false); });
    c.set_edit_playhead("no such cue", 1);
    c.status = EngineStatus{};
    c.status.frame = 10;
    rig.posted.clear();

    c.set_playhead_preview(true);
    c.sync_playhead_preview();
    EXPECT_TRUE(take_previews(rig).empty()) << "the playhead is in no cue of the show";
    EXPECT_TRUE(c.preview_on);

    c.set_edit_playhead(id, 1.5);
    c.sync_playhead_preview();
    std::vector<cmd::Preview> posted = take_previews(rig);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].only_when_idle);
    EXPECT_EQ(posted[0].cue, id);
    EXPECT_EQ(posted[0].time, 1.5);
    EXPECT_TRUE(posted[0].carried.empty());
    EXPECT_TRUE(posted[0].values.empty());

    // Held by the engine: the same state posts nothing, frame after frame.
    c.status.preview_active = true;
    for (int k = 0; k < 3; ++k) {
        ++c.status.frame;
        c.sync_playhead_preview();
    }
    EXPECT_TRUE(take_previews(rig).empty());

    // A pending opacity posts; then a change of the speed alone changes no picture.
    LayerValues pending;
    pending.opacity = 0.25;
    c.set_pending_video_values(id, "v", pending);
    c.sync_playhead_preview();
    posted = take_previews(rig);
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_EQ(posted[0].values.size(), 1u);
    EXPECT_EQ(posted[0].values[0].layer, "v");
    EXPECT_EQ(posted[0].values[0].values, pending);
    pending.speed = 2;
    c.set_pending_video_values(id, "v", pending);
    c.sync_playhead_preview();
    EXPECT_TRUE(take_previews(rig).empty());
    pending.opacity = 0.5;
    c.set_pending_video_values(id, "v", pending);
    c.sync_playhead_preview();
    EXPECT_EQ(take_previews(rig).size(), 1u);

    // The engine lost it: posted again once per new engine frame, not once per interface frame,
    // so a stalled engine gathers no queue.
    c.status.preview_active = false;
    c.sync_playhead_preview();
    c.sync_playhead_preview();
    EXPECT_TRUE(take_previews(rig).empty()) << "posted on this engine frame already";
    ++c.status.frame;
    c.sync_playhead_preview();
    c.sync_playhead_preview();
    EXPECT_EQ(take_previews(rig).size(), 1u);
    ++c.status.frame;
    c.status.preview_active = true;
    c.sync_playhead_preview();
    EXPECT_TRUE(take_previews(rig).empty());

    // An edit, and its undo, post again.
    c.history.apply("Opacity", [&](Show& show) { show.ensure_main_list().cues[0].videos[0].opacity = 0.9; });
    c.sync_playhead_preview();
    EXPECT_EQ(take_previews(rig).size(), 1u);
    c.history.undo();
    c.sync_playhead_preview();
    EXPECT_EQ(take_previews(rig).size(), 1u);

    // A running cue switches it off without posting, also when switched on again meanwhile.
    RunningCue run;
    run.cue_id = id;
    c.status.playback.running.push_back(run);
    c.sync_playhead_preview();
    EXPECT_FALSE(c.preview_on);
    EXPECT_TRUE(c.preview_signature.empty());
    c.set_playhead_preview(true);
    c.sync_playhead_preview();
    EXPECT_FALSE(c.preview_on);
    EXPECT_TRUE(take_previews(rig).empty());

    // Switching off posts the ending request, each time.
    for (int k = 0; k < 2; ++k) {
        c.set_playhead_preview(false);
        posted = take_previews(rig);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_FALSE(posted[0].only_when_idle);
        EXPECT_TRUE(posted[0].cue.empty());
        EXPECT_EQ(posted[0].time, 0);
        EXPECT_TRUE(posted[0].carried.empty());
        EXPECT_TRUE(posted[0].values.empty());
    }
}

// The signature is as long as its values need: values too wide for a fixed buffer still tell
// two states apart (a cut text would keep the older picture on the outputs).
TEST(PlayheadPreview, TheSignatureHasNoLengthLimit) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string id = rig.add_cue("1");
    c.set_edit_playhead(id, 1);
    LayerValues wide;
    wide.x = 1e70;
    c.pending.videos["v"] = wide;
    const std::string before = c.playhead_preview_signature();
    c.pending.videos["v"].rotation = 90;
    const std::string after = c.playhead_preview_signature();
    EXPECT_NE(before, after);
    EXPECT_GT(after.size(), 64u);
    EXPECT_NE(after.find(",90.0000"), std::string::npos) << after;
}

// Three video layers carried in from two cues: two entries, each with its own layers and the
// time in that cue; a carried layer with pending values stands twice in the values.
TEST(PlayheadPreview, CarriedLayersGroupedUnderTheirCues) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string a = rig.add_cue("1");
    const std::string b = rig.add_cue("2");
    const std::string id = rig.add_cue("3");
    c.history.apply("Videos", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        add_video(list.cues[0], "a1", true);
        add_video(list.cues[0], "short", false);  // ends with its cue
        add_video(list.cues[1], "b1", true).x = 0.3;
        add_video(list.cues[0], "a2", true);
        add_video(list.cues[2], "own", false);
    });
    c.set_edit_playhead(id, 2);
    LayerValues pending;
    pending.rotation = 30;
    c.set_pending_video_values(id, "a2", pending);
    c.status = EngineStatus{};
    rig.posted.clear();
    c.set_playhead_preview(true);
    c.sync_playhead_preview();
    const std::vector<cmd::Preview> posted = take_previews(rig);
    ASSERT_EQ(posted.size(), 1u);
    const cmd::Preview& p = posted[0];

    const CueList& list = c.history.show().main_list();
    const CueTimes times = cue_times(list);
    const double s = times.times[2].content_start + 2;
    ASSERT_EQ(p.carried.size(), 2u);
    EXPECT_EQ(p.carried[0].cue, a);
    EXPECT_EQ(p.carried[0].layers, (std::vector<std::string>{"a1", "a2"}));
    EXPECT_DOUBLE_EQ(p.carried[0].time, s - times.times[0].content_start);
    EXPECT_EQ(p.carried[1].cue, b);
    EXPECT_EQ(p.carried[1].layers, (std::vector<std::string>{"b1"}));
    EXPECT_DOUBLE_EQ(p.carried[1].time, s - times.times[1].content_start);

    // Pending first, then each carried layer's values in force.
    ASSERT_EQ(p.values.size(), 4u);
    EXPECT_EQ(p.values[0].layer, "a2");
    EXPECT_EQ(p.values[0].values, pending);
    for (std::size_t k = 1; k < 4; ++k) {
        const std::string& layer = p.values[k].layer;
        if (layer == "a2") {
            EXPECT_EQ(p.values[k].values, pending);
        } else {
            EXPECT_EQ(p.values[k].values.opacity, 0.6) << layer;
        }
        if (layer == "b1") {
            EXPECT_EQ(p.values[k].values.x, 0.3);
        }
    }
}

}  // namespace playhead_preview_test
}  // namespace vh::test
