// The Timeline panel and its per-cue editor, drawn headless over a real controller: the cue it
// shows, its span and ruler, the editing playhead, the layer commands with their log lines, the
// fold buttons and media dropped on the lanes.
#include "ui/timeline/timeline_panel.h"

#include "app/log.h"
#include "controller/show_controller.h"
#include "engine/cue_spec.h"
#include "show/cue_times.h"
#include "show/lengths.h"
#include "ui/timeline/ruler.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vh {
namespace {

Video clip(const std::string& id, const std::string& file, double length) {
    Video v;
    v.id = id;
    v.file = file;
    v.file_length = length;
    v.audio_channels = 0;
    return v;
}

Sound wav(const std::string& id, const std::string& file, double length) {
    Sound a;
    a.id = id;
    a.file = file;
    a.file_length = length;
    return a;
}

Cue make_cue(const std::string& id, const std::string& number) {
    Cue c;
    c.id = id;
    c.number = number;
    c.name = "Cue " + number;
    return c;
}

struct Editor {
    test::UiFixture fx{1.0f, ImVec2(1600, 900)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    TimelinePanel panel{c};
    std::function<void()> draw = [this] { panel.draw_contents(); };

    explicit Editor(const std::vector<Cue>& cues) {
        fx.window_size = ImVec2(1400, 800);
        Show show;
        show.id = "tl-show";
        show.frame_rate = FrameRate{25, 1};
        show.ensure_main_list().cues = cues;
        c.history.reset(show, rig.folder, false);
        panel.edit_view = 1;
        if (!cues.empty()) c.select_cue(cues.front().id);
        frames(2);
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) fx.frame_in_window(draw);
    }
    const Cue& cue(int i) const { return c.history.show().main_list().cues[static_cast<size_t>(i)]; }
    // The middle of a lane's bar at cue time t.
    ImVec2 on_lane(const std::string& layer, double t) {
        for (const auto& [id, top] : panel.last.lane_tops)
            if (id == layer) return ImVec2(panel.last.x(t), top + 15);
        ADD_FAILURE() << "no lane " << layer;
        return ImVec2(0, 0);
    }
    ImVec2 on_ruler(double t) const { return ImVec2(panel.last.x(t), panel.last.origin_y + 10); }
};

TEST(TimelineEditor, SpansFromThePreWait) {
    Cue short_cue = make_cue("a", "1");
    short_cue.length_follows_files = false;
    short_cue.duration = 3;
    Cue waits = make_cue("b", "2");
    waits.prewait = 2;
    Sound s = wav("s1", "song.wav", 20);
    waits.sounds.push_back(s);
    Editor e({short_cue, waits});
    EXPECT_EQ(e.c.selection.size(), 1u);
    EXPECT_EQ(e.c.history.show().main_list().cues.size(), 2u);
    EXPECT_EQ(e.panel.last.cue_id, "a");
    EXPECT_NEAR(e.panel.last.span, 10.4, 1e-9);
    EXPECT_DOUBLE_EQ(e.panel.last.view_start, 0.0);
    e.c.select_cue("b");
    e.frames(2);
    EXPECT_NEAR(e.panel.last.span, 22.88, 1e-9);
    EXPECT_DOUBLE_EQ(e.panel.last.view_start, -2.0);
    // Every ruler label stands at x(t) of a whole major step and reads its time.
    const RulerSteps steps = ruler_steps(e.panel.last.pixels_per_second, FrameRate{25, 1});
    ASSERT_FALSE(e.panel.last.ruler_labels.empty());
    for (const auto& [x, text] : e.panel.last.ruler_labels) {
        const double t = (x - e.panel.last.track_left) / e.panel.last.track_width * e.panel.last.span + e.panel.last.view_start;
        const double step = std::round(t / steps.major) * steps.major;
        EXPECT_NEAR(t, step, 1e-3) << text;
        EXPECT_NEAR(e.panel.last.x(step), x, 1e-3);
        EXPECT_EQ(text, fine_time_text(step, steps, FrameRate{25, 1}));
    }
    EXPECT_EQ(e.panel.last.ruler_labels.front().second, "0:00") << "the pre-wait's labels read 0:00";
}

TEST(TimelineEditor, RulerClicksSetTheEditingPlayhead) {
    Cue cue = make_cue("a", "1");
    cue.prewait = 2;
    Sound s = wav("s1", "song.wav", 20);
    SoundKey key;
    key.t = 6.0;
    s.keys.push_back(key);
    s.start = 1.0;
    cue.sounds.push_back(s);
    Editor e({cue});
    e.fx.click(e.on_ruler(-1.0), e.draw);
    EXPECT_DOUBLE_EQ(e.c.playhead_in("a"), 0.0) << "a click in the pre-wait puts the playhead at 0";
    e.fx.click(e.on_ruler(4.0), e.draw);
    EXPECT_NEAR(e.c.playhead_in("a"), 4.0, 0.05);
    // Within 5 px of the key (at 1 + 6 s): exactly on it.
    ImVec2 near = e.on_ruler(7.0);
    near.x += 4;
    e.fx.click(near, e.draw);
    EXPECT_DOUBLE_EQ(e.c.playhead_in("a"), 7.0);
}

TEST(TimelinePanel, SwitchLogsOncePerChangeAndTheCueShown) {
    Cue a = make_cue("a", "1");
    Cue b = make_cue("b", "2");
    Editor e({a, b});
    e.panel.edit_view = 0;
    const uint64_t mark = test::log_mark();
    e.panel.edit_view = 1;
    e.frames(3);
    EXPECT_EQ(test::log_since(mark), "") << "drawing without a change logs nothing";
    // Several cues selected while one runs: the last running cue is shown.
    e.c.select_all();
    RunningCue run;
    run.cue_id = "a";
    run.state = run_running;
    e.c.status.playback.running.push_back(run);
    run.cue_id = "b";
    e.c.status.playback.running.push_back(run);
    e.frames(2);
    EXPECT_EQ(e.panel.last.cue_id, "b");
    e.c.status.playback.running.clear();
    e.frames(2);
    EXPECT_EQ(e.panel.last.cue_id, "") << "several selected, none running: nothing shown";
    e.c.clear_selection();
    e.frames(2);
    EXPECT_EQ(e.panel.last.cue_id, "");
}

TEST(TimelineEditor, FillTheCueLoopsAShortClip) {
    Cue cue = make_cue("a", "1");
    cue.videos.push_back(clip("v1", "clip.mov", 10));
    cue.videos.push_back(clip("v2", "still.png", 0));
    cue.sounds.push_back(wav("s1", "song.wav", 25));
    cue.videos[0].start = 2;
    Editor e({cue});
    // Select the clip by clicking its bar, then F.
    e.fx.click(e.on_lane("v1", 5.0), e.draw);
    ASSERT_TRUE(e.c.key_layers.count("v1"));
    uint64_t mark = test::log_mark();
    e.fx.press(test::key_f, e.draw);
    EXPECT_NE(test::log_since(mark).find("info  [Timeline] Fill the cue: clip.mov plays the cue's 0:25, looping.\n"),
              std::string::npos)
        << test::log_since(mark);
    const Video& v = e.cue(0).videos[0];
    EXPECT_DOUBLE_EQ(v.start, 0.0);
    EXPECT_DOUBLE_EQ(v.length, 25.0);
    EXPECT_EQ(v.at_end, at_end_loop);
    // A still filled the same way does not loop.
    mark = test::log_mark();
    e.panel.fill_cue("a", "v2");
    EXPECT_NE(test::log_since(mark).find("Fill the cue: still.png plays the cue's 0:25.\n"), std::string::npos)
        << test::log_since(mark);
    EXPECT_EQ(e.cue(0).videos[1].at_end, at_end_stop);
    // M: back to the whole file.
    e.fx.press(test::key_m, e.draw);
    EXPECT_DOUBLE_EQ(e.cue(0).videos[0].length, 0.0);
    EXPECT_EQ(e.cue(0).videos[0].at_end, at_end_stop);
}

TEST(TimelineEditor, FillTheOnlyLayerAsksHowLong) {
    Cue cue = make_cue("a", "1");
    cue.sounds.push_back(wav("s1", "song.wav", 0));
    Editor e({cue});
    e.panel.fill_cue("a", "s1");
    EXPECT_TRUE(e.panel.fill_ask);
    EXPECT_STREQ(e.panel.fill_text, "0:30");
    e.frames(2);
    EXPECT_FALSE(e.panel.fill_ask) << "the popup opened";
    // A layer that ends at a later cue keeps an automatic length.
    Cue two = make_cue("b", "2");
    two.videos.push_back(clip("v1", "clip.mov", 10));
    two.videos[0].end.kind = end_until_stopped;
    two.sounds.push_back(wav("s2", "song.wav", 25));
    Editor f({two});
    f.panel.fill_cue("b", "v1");
    EXPECT_DOUBLE_EQ(f.cue(0).videos[0].length, 0.0);
    EXPECT_EQ(f.cue(0).videos[0].at_end, at_end_loop);
}

TEST(TimelineCommands, VampHereNearTheFilesEnd) {
    Sound s = wav("s1", "song.wav", 10);
    // Two seconds before the end: a vamp of 2 s, not 4.
    TimelinePanel::VampChoice choice = TimelinePanel::vamp_here(nullptr, &s, 8.0);
    EXPECT_TRUE(choice.allowed);
    EXPECT_DOUBLE_EQ(choice.vamp.from, 8.0);
    EXPECT_DOUBLE_EQ(choice.vamp.to, 10.0);
    EXPECT_EQ(choice.vamp.times, 2);
    // Within 0.05 s of the end: 0.05 s reaching past it.
    choice = TimelinePanel::vamp_here(nullptr, &s, 9.98);
    EXPECT_TRUE(choice.allowed);
    EXPECT_NEAR(choice.vamp.to - choice.vamp.from, 0.05, 1e-9);
    EXPECT_GT(choice.vamp.to, 10.0);
    // Up to the next vamp; in a later pass of its loop it is refused.
    s.vamps.push_back(Vamp{5.0, 6.0, 3, 0.0});
    choice = TimelinePanel::vamp_here(nullptr, &s, 3.0);
    EXPECT_DOUBLE_EQ(choice.vamp.to, 5.0);
    choice = TimelinePanel::vamp_here(nullptr, &s, 5.5);
    EXPECT_EQ(choice.delete_index, 0) << "the first pass of the vamp is under the pointer";
    choice = TimelinePanel::vamp_here(nullptr, &s, 12.5);
    EXPECT_FALSE(choice.allowed);
    EXPECT_DOUBLE_EQ(choice.limit, 12.0);
}

TEST(TimelineCommands, RestackLabelsAndLimits) {
    Cue cue = make_cue("a", "1");
    cue.videos = {clip("v1", "a.mov", 5), clip("v2", "b.mov", 5), clip("v3", "c.mov", 5)};
    Editor e({cue});
    e.panel.restack("a", 0, 2);
    EXPECT_EQ(e.c.history.undo_label(), "Bring video forward");
    EXPECT_EQ(e.cue(0).videos[2].id, "v1");
    e.panel.restack("a", 2, 0);
    EXPECT_EQ(e.c.history.undo_label(), "Send video backward");
    EXPECT_EQ(e.cue(0).videos[0].id, "v1");
    e.panel.restack("a", 0, 3);
    e.panel.restack("gone", 0, 1);
    EXPECT_EQ(e.cue(0).videos[0].id, "v1");
    // TOP and BOTTOM beside the lanes of three videos, the middle one unlabelled.
    e.frames(2);
    const auto& kinds = e.panel.last.kind_labels;
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "TOP"), kinds.end());
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "BOTTOM"), kinds.end());
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), ""), 1);
}

TEST(TimelineEditor, LaneTextsAndHoldTail) {
    Cue cue = make_cue("a", "1");
    cue.length_follows_files = false;
    cue.duration = 12;
    Video held = clip("v1", "clip.mov", 5);
    held.at_end = at_end_hold;
    held.outputs = {1, 3};
    cue.videos.push_back(held);
    Sound quiet = wav("s1", "a.wav", 5);
    quiet.level_db = -0.04;
    Sound minus6 = wav("s2", "b.wav", 5);
    minus6.level_db = -6;
    Sound silent = wav("s3", "c.wav", 5);
    silent.level_db = -120;
    silent.loop = true;
    cue.sounds = {quiet, minus6, silent};
    Editor e({cue});
    const auto& texts = e.panel.last.bar_texts;
    auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("Length 0:12")) << ::testing::PrintToString(texts);
    EXPECT_TRUE(has("100% \u00B7 hold \u00B7 Outputs 1, 3")) << ::testing::PrintToString(texts);
    EXPECT_TRUE(has("0.0 dB"));
    EXPECT_TRUE(has("\u22126.0 dB"));
    EXPECT_TRUE(has("\u2212inf dB \u00B7 loop"));
}

TEST(TimelineEditor, TavikOnlyCueHasNoKeyWholeCueNorHelp) {
    Cue cue = make_cue("a", "1");
    TavikItem item;
    item.id = "t1";
    item.levels = {{1, 255}};
    cue.taviks.push_back(item);
    Editor e({cue});
    EXPECT_EQ(e.panel.last.cue_id, "a");
    const auto& kinds = e.panel.last.kind_labels;
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "TAVIK"), kinds.end());
    // Unfold all opens its lanes and keeps them in the settings folder.
    const uint64_t mark = test::log_mark();
    e.panel.set_layer_lanes_open("a", {"t1"}, true, "Unfold all");
    EXPECT_NE(test::log_since(mark).find("Unfold all: 1 layer's lanes open in cue 1 (kept on this computer)."),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(e.rig.folder / "timeline_view.json"));
    EXPECT_TRUE(e.c.lanes_open("a", "t1"));
}

// Files this process writes stop at one byte while it lives, as on a full disk.
struct FileSizeLimit {
    rlimit before{};
    void (*handler)(int) = SIG_DFL;
    FileSizeLimit() {
        getrlimit(RLIMIT_FSIZE, &before);
        handler = signal(SIGXFSZ, SIG_IGN);
        rlimit one = before;
        one.rlim_cur = 1;
        setrlimit(RLIMIT_FSIZE, &one);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, handler);
    }
};

// Opening or folding lanes says what it did first; when timeline_view.json cannot be saved the
// warning follows, and no line after it says the choice was kept.
TEST(TimelineEditor, AFailedLanesSaveWarnsAfterTheActionLine) {
    Cue cue = make_cue("a", "1");
    cue.videos.push_back(clip("v1", "clip.mov", 10));
    Editor e({cue});
    const std::filesystem::path target = e.rig.folder / "timeline_view.json";
    const std::string plain = "Which layers are open on the Timeline could not be saved.";
    enum Way { saved, not_written, not_moved };
    const struct {
        const char* what;
        Way way;
        std::string warning;  // empty: none
    } rows[] = {
        {"saved", saved, ""},
        {"cannot be written", not_written, plain},
        {"cannot be moved over the old file", not_moved,
         plain.substr(0, plain.size() - 1) + " (" + std::strerror(EISDIR) + ")."},
        {"saved again", saved, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const bool open = !e.c.lanes_open("a", "v1");
        if (row.way == not_moved) {
            std::filesystem::remove(target);
            std::filesystem::create_directories(target / "in the way");
        }
        const uint64_t mark = Log::get().latest_sequence();
        {
            std::optional<FileSizeLimit> full;
            if (row.way == not_written) full.emplace();
            e.panel.set_layer_lanes_open("a", {"v1"}, open, open ? "Unfold" : "Fold");
        }
        std::vector<LogEntry> entries;
        Log::get().snapshot_after(mark, entries);
        std::vector<std::string> lines;
        for (const LogEntry& entry : entries)
            if (entry.category == "Timeline") lines.push_back(log_level_word(entry.level) + entry.message);
        const std::string action = open ? "Unfold: 1 layer's lanes open" : "Fold: 1 layer's lanes folded";
        std::vector<std::string> expected = {"info " + action + " in cue 1 (kept on this computer)."};
        if (!row.warning.empty()) expected.push_back("WARN " + row.warning);
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(e.c.lanes_open("a", "v1"), open) << "kept in memory";
        if (row.way == not_moved) std::filesystem::remove_all(target);
    }
}

TEST(TimelineEditor, RevealOpensTheLayerAndTheEditView) {
    Cue cue = make_cue("a", "1");
    cue.videos.push_back(clip("v1", "clip.mov", 10));
    Editor e({cue});
    e.panel.edit_view = 0;
    e.c.timeline_reveal = "v1";
    const uint64_t mark = test::log_mark();
    e.frames(2);
    EXPECT_EQ(e.panel.edit_view, 1);
    EXPECT_TRUE(e.c.timeline_reveal.empty());
    EXPECT_TRUE(e.c.lanes_open("a", "v1"));
    EXPECT_NE(test::log_since(mark).find("Show on the Timeline: 1 layer's lanes open in cue 1"), std::string::npos);
}

TEST(TimelineEditor, MediaDroppedWithShiftLandsOnATarget) {
    Cue cue = make_cue("a", "1");
    Sound s = wav("s1", "song.wav", 20);
    s.start = 3.0;
    cue.sounds.push_back(s);
    Editor e({cue});
    const std::string file = (e.rig.folder / "drop.wav").string();
    std::ofstream(file) << "RIFF";
    ImVec2 at = e.on_lane("s1", 3.0);
    at.x += 5;  // 5 px right of the sound's start
    e.fx.hold(false, true);
    uint64_t mark = test::log_mark();
    e.fx.drag_media(file, ImVec2(1500, 850), at, e.draw);
    e.fx.hold(false, false);
    EXPECT_NE(test::log_since(mark).find("drop.wav added to cue 1 at 0:03."), std::string::npos) << test::log_since(mark);
    // Without Shift it lands at the pointer's time.
    at = e.on_lane("s1", 6.5);
    mark = test::log_mark();
    e.fx.drag_media(file, ImVec2(1500, 850), at, e.draw);
    EXPECT_NE(test::log_since(mark).find("drop.wav added to cue 1 at 0:06.5."), std::string::npos) << test::log_since(mark);
    // Files from the desktop outside the zone are left for other panels.
    e.c.take_dropped_files({file});
    e.fx.move(ImVec2(5, 5));
    e.frames(2);
    EXPECT_FALSE(e.c.dropped_files.empty());
    e.fx.move(e.on_lane("s1", 10.0));
    e.frames(2);
    EXPECT_TRUE(e.c.dropped_files.empty()) << "over the lanes the editor takes them";
}

}  // namespace
}  // namespace vh
