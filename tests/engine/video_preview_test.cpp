// The playhead preview on the video layers: still readers on real HAP movies made by ffmpeg
// (frame k shows k), so the picture drawn tells which media time was asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../media/player_movies.h"
#include "engine/video_layers.h"
#include "tracking/service/tracker_directory.h"

namespace vh {
namespace video_preview_test {

using vh::test::frame_number;

struct PreviewMovies {
    vh::test::TempDir dir;
    bool ok = false;
    std::string count;  // 10 s at 25 fps
    std::string still;  // a PNG
};

const PreviewMovies& preview_movies() {
    static PreviewMovies* m = [] {
        auto* made = new PreviewMovies;
        if (!vh::test::have_ffmpeg()) return made;
        made->count = (made->dir / "count.mov").string();
        made->still = (made->dir / "still.png").string();
        made->ok = vh::test::make_counting_movie(made->count, 250) &&
                   vh::test::ffmpeg("-f lavfi -i color=c=red:s=16x16 -frames:v 1 " + vh::test::quoted(made->still));
        return made;
    }();
    return *m;
}

VideoSpec preview_layer(std::string key, double start = 0, double play_length = 10) {
    VideoSpec v;
    v.key = std::move(key);
    v.path = preview_movies().count;
    v.start = start;
    v.play_length = play_length;
    return v;
}

CueSpec preview_cue(std::string id, std::string number, std::vector<VideoSpec> videos) {
    CueSpec c;
    c.id = std::move(id);
    c.number = std::move(number);
    c.videos = std::move(videos);
    return c;
}

cmd::Preview at(std::string cue, double time, std::vector<cmd::PreviewCarried> carried = {},
                std::vector<cmd::PreviewValues> values = {}) {
    cmd::Preview p;
    p.only_when_idle = true;
    p.cue = std::move(cue);
    p.time = time;
    p.carried = std::move(carried);
    p.values = std::move(values);
    return p;
}

// Which reader a slot holds: its shared state, held weakly, so that a new reader made where a
// freed one was is never taken for it (addresses are reused at once).
std::weak_ptr<const void> reader_of(const VideoLayers::PreviewReader& slot) { return slot.reader->shared(); }
bool same_reader(const std::weak_ptr<const void>& before, const VideoLayers::PreviewReader& slot) {
    const std::shared_ptr<const void> now = slot.reader->shared();
    return !before.owner_before(now) && !now.owner_before(before);
}

struct PreviewDrawn {
    std::string key;
    float opacity = 0;
    int frame = -1;  // -2: a still picture
    double x = 0;
    bool operator==(const PreviewDrawn&) const = default;
};

class PreviewRig {
public:
    explicit PreviewRig(std::vector<CueSpec> cues) { install(std::move(cues)); }
    void install(std::vector<CueSpec> cues) {
        layers.set_cues(std::make_shared<const std::vector<CueSpec>>(std::move(cues)));
    }

    // Ticks, lets every still reader answer what it was asked, and ticks again: the second
    // tick draws the pictures for the request.
    void show() {
        tick();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            bool all = true;
            for (const auto& [key, r] : layers.preview_readers()) {
                if (!r.reader) continue;
                auto& s = *r.reader->shared();
                std::lock_guard<std::mutex> lock(s.mutex);
                if (s.served != s.requests) all = false;
            }
            if (all) break;
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "a still reader did not answer";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        tick();
    }
    void tick() {
        now += 1.0 / 64;
        layers.now_ns = static_cast<std::int64_t>(now * 1e9);
        layers.tick(playback, now, nullptr);
        for (EngineMessage& m : layers.take_messages()) said.push_back(m.text);
    }
    std::vector<PreviewDrawn> drawn() const {
        std::vector<PreviewDrawn> out;
        for (const VideoLayer& l : layers.frame_list()) {
            const bool picture = l.frame && l.frame->format == PixelFormat::RGBA8;
            out.push_back({l.key, l.opacity, picture ? -2 : frame_number(l.frame), l.placement.x});
        }
        return out;
    }
    std::vector<std::string> take_said() { return std::exchange(said, {}); }

    VideoLayers layers;
    PlaybackStatus playback;
    double now = 50;
    std::vector<std::string> said;
};

class VideoPreview : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vh::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(preview_movies().ok) << "ffmpeg could not make the test movies";
    }
};

// The media time shown by the layer's end rule, read back from the frame number drawn.
TEST_F(VideoPreview, MediaTimeByTheEndRule) {
    struct Row {
        const char* what;
        std::uint8_t at_end;
        double in;
        double start;
        double time;
        int frame;  // -1: not drawn
    };
    const Row rows[] = {
        {"loop of 4 s at 9 s shows 1 s after its in point", at_end_loop, 2, 0, 9, 75},
        {"ping-pong at 5 s shows 3 s", at_end_ping_pong, 0, 0, 5, 75},
        {"ping-pong on its way out at 2 s", at_end_ping_pong, 0, 0, 2, 50},
        {"stop at 5 s is not shown", at_end_stop, 0, 0, 5, -1},
        {"stop inside its length", at_end_stop, 0, 0, 3, 75},
        {"hold at 5 s shows 3.999 s", at_end_hold, 0, 0, 5, 99},
        {"a layer starting at 2 s, playhead at 1 s", at_end_hold, 0, 2, 1, -1},
        {"a layer starting at 2 s, playhead at 3 s", at_end_hold, 0, 2, 3, 25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        VideoSpec v = preview_layer("v", row.start, 4);
        v.at_end = row.at_end;
        v.in = row.in;
        PreviewRig rig({preview_cue("c1", "1", {v})});
        rig.layers.set_preview(at("c1", row.time));
        rig.show();
        if (row.frame < 0) {
            EXPECT_TRUE(rig.drawn().empty());
            EXPECT_FALSE(rig.layers.preview_drawn());
        } else {
            EXPECT_EQ(rig.drawn(), (std::vector<PreviewDrawn>{{"preview/c1/v", 1.0f, row.frame, 0}}));
            EXPECT_TRUE(rig.layers.preview_drawn());
        }
    }
}

// On and off lines, readers kept on a playhead move, replaced for another cue and for a changed
// file, and the end when a cue starts.
TEST_F(VideoPreview, LifecycleAndReaders) {
    std::vector<CueSpec> cues = {preview_cue("c1", "1", {preview_layer("v")}), preview_cue("c2", "2", {preview_layer("w")})};
    PreviewRig rig(cues);

    rig.layers.set_preview(at("nowhere", 1));
    rig.show();
    EXPECT_EQ(rig.take_said(), std::vector<std::string>{"Preview on outputs: a cue, at the editing playhead."});
    EXPECT_TRUE(rig.drawn().empty());
    EXPECT_TRUE(rig.layers.preview_on());

    // Another cue: no line (the preview stays on), the picture at 1 s.
    rig.layers.set_preview(at("c1", 1));
    rig.show();
    EXPECT_TRUE(rig.take_said().empty());
    ASSERT_EQ(rig.drawn(), (std::vector<PreviewDrawn>{{"preview/c1/v", 1.0f, 25, 0}}));
    const std::weak_ptr<const void> first = reader_of(rig.layers.preview_readers().at("c1/v"));

    rig.layers.set_preview(at("c1", 2));
    rig.show();
    EXPECT_TRUE(same_reader(first, rig.layers.preview_readers().at("c1/v"))) << "a playhead move keeps the reader";
    EXPECT_EQ(rig.drawn()[0].frame, 50);

    rig.layers.set_preview(at("c2", 2));
    rig.show();
    EXPECT_EQ(rig.layers.preview_readers().count("c1/v"), 0u) << "another cue replaces the readers";
    EXPECT_EQ(rig.drawn(), (std::vector<PreviewDrawn>{{"preview/c2/w", 1.0f, 50, 0}}));

    // The layer's file changes while its cue is previewed: the new file is shown.
    const std::weak_ptr<const void> before = reader_of(rig.layers.preview_readers().at("c2/w"));
    cues[1].videos[0].path = preview_movies().still;
    rig.install(cues);
    rig.show();
    EXPECT_FALSE(same_reader(before, rig.layers.preview_readers().at("c2/w")));
    EXPECT_EQ(rig.drawn(), (std::vector<PreviewDrawn>{{"preview/c2/w", 1.0f, -2, 0}}));

    // A cue starts: the preview ends on that tick with its line, and nothing of it is drawn.
    RunningCue run;
    run.cue_id = "c1";
    run.run_serial = 1;
    run.state = run_running;
    run.until_stopped = true;
    rig.playback.running.push_back(run);
    rig.tick();
    EXPECT_EQ(rig.take_said(), std::vector<std::string>{"Preview on outputs: off, because a cue started."});
    EXPECT_FALSE(rig.layers.preview_on());
    EXPECT_TRUE(rig.layers.preview_readers().empty());
    for (const VideoLayer& l : rig.layers.frame_list()) EXPECT_NE(l.key.rfind("preview/", 0), 0u) << l.key;

    // On again with a known cue, then off.
    rig.playback.running.clear();
    rig.layers.set_preview(at("c2", 0));
    rig.layers.set_preview(at("c2", 0.5));
    cmd::Preview off;
    rig.layers.set_preview(off);
    rig.layers.set_preview(off);
    rig.tick();
    EXPECT_EQ(rig.take_said(), (std::vector<std::string>{"Preview on outputs: Cue 2, at the editing playhead.",
                                                          "Preview on outputs: off."}));
    EXPECT_TRUE(rig.layers.preview_readers().empty());
    EXPECT_TRUE(rig.drawn().empty());
}

// Carried cues first with only their listed layers, values from the request, fades, mute and
// solo, and a following layer that moves without a word.
TEST_F(VideoPreview, CarriedLayersValuesAndFades) {
    VideoSpec a = preview_layer("a");
    VideoSpec z = preview_layer("z");  // of the earlier cue, not carried in
    VideoSpec b = preview_layer("b");
    VideoSpec fading_in = preview_layer("in");
    fading_in.fade_in = 2;
    fading_in.opacity = 0.8;
    VideoSpec fading_out = preview_layer("out", 0, 4);
    fading_out.fade_out = 1;
    fading_out.start = -2.5;  // d = 3.5 of its 4 s: half way through its fade-out
    VideoSpec muted = preview_layer("m");
    muted.mute = true;
    VideoSpec follows = preview_layer("f");
    follows.follow.tracker.kind = TrackerKind::tindrel;
    follows.follow.tracker.id = 5;
    follows.follow.scale_x = follows.follow.scale_y = 0.1;
    PreviewRig rig({preview_cue("c0", "0", {a, z}), preview_cue("c1", "1", {b, fading_in, fading_out, muted, follows})});

    KnownTrackers known;
    KnownTracker t;
    t.ref = follows.follow.tracker;
    t.name = "Lead";
    t.position = {2, 3, 0};
    t.live = true;
    t.last_heard_ns = static_cast<std::int64_t>(50 * 1e9);
    known.tindrel = {t};
    rig.layers.known_trackers = &known;

    LayerValues moved;
    moved.opacity = 0.5;
    moved.x = 0.25;
    rig.layers.set_preview(at("c1", 1, {{"c0", 7, {"a"}}}, {{"b", LayerValues{}}, {"b", moved}}));
    rig.show();
    EXPECT_EQ(rig.drawn(), (std::vector<PreviewDrawn>{
                               {"preview/c0/a", 1.0f, 175, 0},
                               {"preview/c1/b", 0.5f, 25, 0.25},   // the last values for b win
                               {"preview/c1/in", 0.4f, 25, 0},     // half its 2 s fade-in towards 0.8
                               {"preview/c1/out", 0.5f, 87, 0},
                               {"preview/c1/f", 1.0f, 25, 0.2},    // 0.1 of the tracker's x
                           }));
    EXPECT_EQ(rig.take_said(), std::vector<std::string>{"Preview on outputs: Cue 1, at the editing playhead."})
        << "the preview follows silently";

    // A solo layer hides the others of its cue, not those of the carried cue.
    std::vector<CueSpec> solo = {preview_cue("c0", "0", {a}), preview_cue("c1", "1", {b, fading_in})};
    solo[1].videos[1].solo = true;
    rig.install(solo);
    rig.show();
    ASSERT_EQ(rig.drawn().size(), 2u);
    EXPECT_EQ(rig.drawn()[0].key, "preview/c0/a");
    EXPECT_EQ(rig.drawn()[1].key, "preview/c1/in");
}

}  // namespace video_preview_test
}  // namespace vh
