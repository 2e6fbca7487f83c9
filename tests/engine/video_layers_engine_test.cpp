// The video layers inside the real engine thread: a show compiled from the show model, a HAP
// movie made by ffmpeg whose frame k shows k, and a recording sink that keeps every frame's list
// (texture key, opacity, frame number). The scenario writes that record to the build folder
// ("video_layers_scenario.txt").
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../media/player_movies.h"
#include "cue_script.h"
#include "engine_harness.h"
#include "show/lengths.h"

namespace video_layers_engine_test {

using namespace vh;
using namespace vh::enginetest;

struct Row {
    std::string key;
    float opacity = 0;
    int frame = -1;
    int width = 0;  // of the picture
};
struct Recorded {
    std::uint64_t frame = 0;
    double time = 0;
    std::vector<Row> rows;
    std::vector<std::string> kept;
};

// Keeps what every frame record held; filled on the engine thread.
class Recorder {
public:
    void attach(TestSink& sink) {
        sink.on_render = [this](const FrameInfo& info) {
            Recorded r;
            r.frame = info.frame;
            r.time = info.time;
            if (info.layers)
                for (const VideoLayer& l : *info.layers)
                    r.rows.push_back({l.key, l.opacity, vh::test::frame_number(l.frame), l.frame ? int(l.frame->width) : 0});
            if (info.kept_keys) r.kept = *info.kept_keys;
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.push_back(std::move(r));
        };
    }
    std::vector<Recorded> frames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Recorded> frames_;
};

const VideoLayerStatus* layer_status(const EngineStatus& s, const std::string& id) {
    for (const VideoLayerStatus& v : s.video_layers)
        if (v.layer_id == id) return &v;
    return nullptr;
}

// Cue 1 loops a 4 s movie with a 3 s crossfade until stopped; cue 2 (5 s long) keys its
// opacity from 1 to 0 over its first 2 s.
cmd::SetCues scenario_cues(const std::string& movie) {
    CueList list;
    Cue one = cuetest::cue("c1", "1", "Loop");
    Video v = cuetest::video("loop", movie, 4.0);
    v.at_end = at_end_loop;
    v.loop_crossfade = 3;
    v.end = cuetest::until_stopped();
    one.videos.push_back(v);
    Cue two = cuetest::cue("c2", "2", "Dim");
    two.length_follows_files = false;
    two.duration = 5;
    LayerKeys keys;
    keys.layer = "loop";
    keys.values = value_opacity;
    VideoKey k;
    k.t = 2.0;
    k.mask = value_opacity;
    k.values.opacity = 0;
    keys.keys = {k};
    two.layer_keys = {keys};
    list.cues = {one, two};
    cmd::SetCues c;
    c.cues = cuetest::compile(list);
    c.new_show = true;
    c.go_ends_previous = false;
    return c;
}

TEST(VideoLayersEngine, GoCrossfadeAndLaterCueKeys) {
    if (!vh::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    vh::test::TempDir dir;
    const std::string movie = (dir / "loop.mov").string();
    ASSERT_TRUE(vh::test::make_counting_movie(movie, 100));  // 4 s at 25 fps

    LogWatch log;
    Recorder recorder;  // outlives the engine, which renders into it until it stops
    HeldEngine held;
    recorder.attach(held.sink);
    EngineStatus s = held.step({scenario_cues(movie), cmd::StandBy{"c1"}});
    // Give the prepared player time to open and queue its first frames.
    for (int k = 0; k < 30; ++k) s = held.step();
    ASSERT_TRUE(s.video_layers.empty());

    const std::size_t go_frame = recorder.size();
    s = held.step({cmd::Go{}});
    // Run until the first loop's crossfade is over.
    while (layer_status(s, "loop") == nullptr || layer_status(s, "loop")->layer_time < 4.3) {
        s = held.step();
        ASSERT_LT(recorder.size(), go_frame + 2000u) << "the layer never got 4.3 s in";
    }
    const std::vector<Recorded> frames = recorder.frames();

    // Drawn from the prepared player on the GO frame or the next.
    std::size_t first_drawn = frames.size();
    for (std::size_t k = go_frame; k < frames.size(); ++k)
        if (!frames[k].rows.empty()) {
            first_drawn = k;
            break;
        }
    EXPECT_LE(first_drawn, go_frame + 1) << "GO was frame " << go_frame;
    ASSERT_LT(first_drawn, frames.size());
    // Its first frames were queued already (a slow frame on a busy machine may have passed frame 0).
    EXPECT_LE(frames[first_drawn].rows[0].frame, 2);

    // Every frame after it: the layer's own record; during the crossfade the partner "/x" first,
    // opacity 1 under a layer whose opacity is the crossfade's weight.
    int crossfade_frames = 0;
    for (std::size_t k = first_drawn; k < frames.size(); ++k) {
        const std::vector<Row>& rows = frames[k].rows;
        ASSERT_FALSE(rows.empty()) << "frame " << k;
        EXPECT_EQ(frames[k].kept, std::vector<std::string>{"c1/loop/1/x"});
        if (rows.size() == 2) {
            ++crossfade_frames;
            EXPECT_EQ(rows[0].key, "c1/loop/1/x");
            EXPECT_EQ(rows[1].key, "c1/loop/1");
            EXPECT_FLOAT_EQ(rows[0].opacity, 1.0f);
            // The new pass starts 2 s before the loop's end: its frame j has weight j * 0.04 / 2,
            // under it the old pass's frame 50 + j.
            const int j = rows[1].frame;
            EXPECT_NEAR(rows[1].opacity, j * 0.02, 1e-5) << "frame " << k;
            EXPECT_EQ(rows[0].frame, 50 + j) << "frame " << k;
        } else {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].key, "c1/loop/1");
            EXPECT_FLOAT_EQ(rows[0].opacity, 1.0f);
        }
    }
    EXPECT_GT(crossfade_frames, 30);  // 2 s at 60 Hz: 120, with room for a busy machine

    // The record for the operator's eye, around the crossfade.
    {
        std::ofstream dump(std::string(VH_BINARY_DIR) + "/video_layers_scenario.txt");
        dump << "# frame, engine time, then per record: texture key, opacity, movie frame shown\n";
        for (std::size_t k = go_frame; k < frames.size(); ++k) {
            char head[64];
            std::snprintf(head, sizeof head, "%6zu %9.4f", k - go_frame, frames[k].time);
            dump << head;
            for (const Row& r : frames[k].rows) {
                char row[160];
                std::snprintf(row, sizeof row, "  %s %.4f #%d", r.key.c_str(), double(r.opacity), r.frame);
                dump << row;
            }
            dump << "\n";
        }
    }

    // Cue 2 keys the carried layer down to 0 over its first 2 s.
    s = held.step({cmd::Go{}});
    const auto keyed = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - keyed < std::chrono::milliseconds(2400)) s = held.step();
    ASSERT_NE(layer_status(s, "loop"), nullptr);
    EXPECT_EQ(layer_status(s, "loop")->opacity, 0.0f);
    EXPECT_EQ(layer_status(s, "loop")->state, 2);
    // Undo GO eases it back (over its fade-in of 0: at once).
    s = held.step({cmd::Back{true}});
    s = held.step();
    ASSERT_NE(layer_status(s, "loop"), nullptr);
    EXPECT_FLOAT_EQ(layer_status(s, "loop")->opacity, 1.0f);

    const std::vector<std::string> video = log.lines("Video");
    EXPECT_EQ(std::count(video.begin(), video.end(),
                         "Cue 1 (Loop): the loop crossfade of loop.mov is limited to 2.00 s, half the loop."),
              1);
    EXPECT_EQ(std::count(video.begin(), video.end(), "Cue 2 (Dim) keys loop.mov."), 1);
    const std::vector<std::string> cue_lines = log.lines("Cue");
    EXPECT_NE(std::find(cue_lines.begin(), cue_lines.end(),
                        "Back: 1 fade or cue key of that GO ease back to where they were."),
              cue_lines.end());
}

// Movies with nothing between their in and out points (a span of 0 in the show's lengths):
// the engine shows no frame of them, whatever they do at their end (no first frame held, no
// loop), and says why; the cue's other movie is drawn as usual.
TEST(VideoLayersEngine, NothingBetweenInAndOutShowsNothing) {
    if (!vh::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    vh::test::TempDir dir;
    const std::string movie = (dir / "count.mov").string();
    ASSERT_TRUE(vh::test::make_counting_movie(movie, 100));  // 4 s at 25 fps

    CueList list;
    Cue one = cuetest::cue("c1", "1", "Both");
    Video plain = cuetest::video("plain", movie, 4.0);
    plain.length = 1.5;
    Video before = cuetest::video("before", movie, 4.0);
    before.in = 2.0;
    before.out = 1.0;
    Video same = cuetest::video("same", movie, 4.0);
    same.in = 1.0;
    same.out = 1.0;
    same.at_end = at_end_hold;
    Video looped = cuetest::video("looped", movie, 4.0);
    looped.in = 3.0;
    looped.out = 0.5;
    looped.at_end = at_end_loop;
    looped.end = cuetest::until_stopped();
    one.videos = {plain, before, same, looped};
    list.cues = {one};
    for (const Video& v : one.videos)
        if (v.id != "plain") {
            EXPECT_EQ(media_span(v), 0.0) << v.id;
        }
    cmd::SetCues c;
    c.cues = cuetest::compile(list);
    c.new_show = true;

    LogWatch log;
    Recorder recorder;
    HeldEngine held;
    recorder.attach(held.sink);
    EngineStatus s = held.step({std::move(c)});
    const std::size_t go_frame = recorder.size();
    s = held.step({cmd::GoCue{"c1"}});
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(1000)) s = held.step();
    const std::vector<Recorded> frames = recorder.frames();

    std::size_t plain_rows = 0;
    for (std::size_t k = go_frame; k < frames.size(); ++k)
        for (const Row& r : frames[k].rows) {
            if (r.key.rfind("c1/plain/", 0) == 0)
                ++plain_rows;
            else
                ADD_FAILURE() << "frame " << k << " draws " << r.key << " (movie frame " << r.frame << ")";
        }
    EXPECT_GT(plain_rows, 20u);
    // Each says it can't play, with the reason, and is never drawn, held or looped.
    for (const char* id : {"before", "same", "looped"}) {
        const VideoLayerStatus* v = layer_status(s, id);
        ASSERT_NE(v, nullptr) << id;
        EXPECT_EQ(v->state, 5) << id;
        EXPECT_EQ(v->opacity, 0.0f) << id;
    }
    ASSERT_NE(layer_status(s, "plain"), nullptr);
    EXPECT_EQ(layer_status(s, "plain")->state, 2);
    const std::vector<std::string> video = log.lines("Video");
    EXPECT_EQ(std::count(video.begin(), video.end(),
                         "Cue 1 (Both): can't play count.mov (The file has no frames between its in and out points.). "
                         "The cue runs without it."),
              3);
}

// What a cue plays while it runs is what it opened at its start: when the file the list gives
// its layer changes (its playback copy stops being ready: removed, or made again at another
// size), the running layer plays on from the file it has open, through its loop; the next GO
// plays the file the list gives then.
TEST(VideoLayersEngine, ARunningLayerPlaysOnWhenItsFileChangesUnderIt) {
    if (!vh::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    vh::test::TempDir dir;
    const std::filesystem::path copy = dir / "copy.mov";
    const std::filesystem::path again = dir / "again.mov";
    ASSERT_TRUE(vh::test::make_counting_movie(copy, 20));  // 0.8 s at 25 fps, 16 x 16
    ASSERT_TRUE(vh::test::ffmpeg("-f lavfi -i \"color=c=black:s=32x32:r=25,format=rgba,geq=r='8*mod(N,32)':g=0:b=0:a=255\""
                                 " -frames:v 20 -c:v hap " + vh::test::quoted(again)));
    auto cues = [&](const std::filesystem::path& file, bool new_show) {
        CueList list;
        Cue one = cuetest::cue("c1", "1", "Loop");
        Video v = cuetest::video("v", file.string(), 0.8);
        v.at_end = at_end_loop;
        v.end = cuetest::until_stopped();
        one.videos = {v};
        list.cues = {one};
        cmd::SetCues c;
        c.cues = cuetest::compile(list);
        c.new_show = new_show;
        return c;
    };
    Recorder recorder;
    HeldEngine held;
    recorder.attach(held.sink);
    // The layer's pictures drawn in the frames from `from` on.
    auto drawn_since = [&](std::size_t from) {
        std::vector<Row> out;
        const std::vector<Recorded> frames = recorder.frames();
        for (std::size_t k = from; k < frames.size(); ++k)
            for (const Row& r : frames[k].rows) out.push_back(r);
        return out;
    };
    LogWatch log;
    held.step({cues(copy, true)});
    EngineStatus s = held.step({cmd::GoCue{"c1"}});
    for (int k = 0; k < 30; ++k) s = held.step();
    const std::vector<Row> first = drawn_since(0);
    ASSERT_FALSE(first.empty());
    const std::string key = first.back().key;

    // The copy is gone (removed, the list now names the source the engine cannot play), for more
    // than a whole loop of the movie: 60 frames at 60 Hz take at least a second.
    std::filesystem::remove(copy);
    std::size_t from = recorder.size();
    held.step({cues(dir / "source.mp4", false)});
    for (int k = 0; k < 60; ++k) s = held.step();
    std::vector<Row> after = drawn_since(from);
    ASSERT_GE(after.size(), 55u) << "the layer stopped being drawn";
    bool wrapped = false;
    std::set<int> numbers;
    for (std::size_t k = 0; k < after.size(); ++k) {
        EXPECT_EQ(after[k].key, key) << "drawn " << k;
        EXPECT_EQ(after[k].width, 16) << "drawn " << k;
        numbers.insert(after[k].frame);
        if (k > 0 && after[k].frame < after[k - 1].frame) wrapped = true;
    }
    EXPECT_TRUE(wrapped) << "it looped on from the file it had open";
    EXPECT_GE(numbers.size(), 8u) << "its picture moved on";
    ASSERT_NE(layer_status(s, "v"), nullptr);
    EXPECT_EQ(layer_status(s, "v")->state, 2);

    // Made again at another size: still the same run from the same file, until the next GO.
    from = recorder.size();
    held.step({cues(again, false)});
    for (int k = 0; k < 20; ++k) s = held.step();
    after = drawn_since(from);
    ASSERT_FALSE(after.empty());
    for (const Row& d : after) {
        EXPECT_EQ(d.key, key);
        EXPECT_EQ(d.width, 16);
    }
    for (const std::string& line : log.lines("Video")) EXPECT_EQ(line.find("can't play"), std::string::npos) << line;

    from = recorder.size();
    held.step({cmd::GoCue{"c1"}});
    for (int k = 0; k < 20; ++k) s = held.step();
    after = drawn_since(from);
    ASSERT_FALSE(after.empty());
    EXPECT_NE(after.back().key, key) << "the next GO is a new run";
    EXPECT_EQ(after.back().width, 32) << "and plays the file made again";
}

}  // namespace video_layers_engine_test
