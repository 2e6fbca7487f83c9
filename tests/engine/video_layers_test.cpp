// The video layers driven tick by tick with a playback status the test writes, so that every
// time is exact; the players are real, reading HAP movies made by ffmpeg whose frame k shows k.
// Before each tick the rig lets every reader fill its queue, so the frame due is always there.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../media/player_movies.h"
#include "engine/video_layers.h"
#include "show/layer_values.h"

namespace video_layers_test {

using namespace vh;
using vh::test::frame_number;

// A frame of 1/64 s keeps the sums of frame times exact.
constexpr double kFrame = 1.0 / 64.0;

// The movies, made once for the whole program: 25 fps, frame k shows k.
struct Movies {
    vh::test::TempDir dir;
    bool ok = false;
    std::string count;  // 10 s
    std::string loop;   // 4 s
    std::string short_one;  // 1 s
    std::string still;  // a PNG
    std::string bad;    // not a movie
    std::string h264;   // a movie that is not HAP
};

const Movies& movies() {
    static Movies* m = [] {
        auto* made = new Movies;
        if (!vh::test::have_ffmpeg()) return made;
        made->count = (made->dir / "count.mov").string();
        made->loop = (made->dir / "loop.mov").string();
        made->short_one = (made->dir / "short.mov").string();
        made->still = (made->dir / "still.png").string();
        made->bad = (made->dir / "bad.mov").string();
        made->h264 = (made->dir / "talk.mov").string();
        made->ok = vh::test::make_counting_movie(made->count, 250) && vh::test::make_counting_movie(made->loop, 100) &&
                   vh::test::make_counting_movie(made->short_one, 25) &&
                   vh::test::ffmpeg("-f lavfi -i color=c=red:s=16x16 -frames:v 1 " + vh::test::quoted(made->still)) &&
                   vh::test::ffmpeg("-f lavfi -i testsrc2=size=32x16:rate=25:duration=2 -c:v libx264 -pix_fmt yuv420p " +
                                    vh::test::quoted(made->h264));
        vh::test::write_file(made->bad, vh::test::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'});
        return made;
    }();
    return *m;
}

VideoSpec layer(std::string key, std::string path, double start = 0, double play_length = 10) {
    VideoSpec v;
    v.key = std::move(key);
    v.path = std::move(path);
    v.start = start;
    v.play_length = play_length;
    return v;
}

CueSpec cue(std::string id, std::string number, std::vector<VideoSpec> videos = {}) {
    CueSpec c;
    c.id = std::move(id);
    c.number = std::move(number);
    c.videos = std::move(videos);
    return c;
}

// One drawn record, as the renderer would get it.
struct Drawn {
    std::string key;
    float opacity = 0;
    int frame = -1;
};

// The frame number a layer at media time x shows: the last frame due at x.
int due_frame(double x) { return int(std::floor((x + 1e-6) / 0.04)); }

class Rig {
public:
    explicit Rig(std::vector<CueSpec> cues) : list(std::move(cues)) { install(); }

    void install() { layers.set_cues(std::make_shared<const std::vector<CueSpec>>(list)); }

    // Starts a run: running at once, or in its pre-wait.
    RunningCue& go(const std::string& id, double prewait = 0) {
        RunningCue r;
        r.cue_id = id;
        r.run_serial = ++serials;
        r.go_serial = ++gos;
        r.state = prewait > 0 ? run_waiting : run_running;
        r.wait_left = prewait;
        r.end_time = 0;
        r.until_stopped = true;
        playback.running.push_back(r);
        return playback.running.back();
    }
    RunningCue* run(const std::string& id) {
        for (RunningCue& r : playback.running)
            if (r.cue_id == id) return &r;
        return nullptr;
    }
    void stop(const std::string& id) {
        std::erase_if(playback.running, [&](const RunningCue& r) { return r.cue_id == id; });
    }

    // Lets every reader fill its queue and fall asleep (or finish), then ticks.
    void tick() {
        settle();
        layers.tick(playback, now, with_voices ? &voices : nullptr);
        for (EngineMessage& m : layers.take_messages()) said.push_back(std::move(m));
        layers.statuses(status);
    }
    // Moves the clocks on by dt (paused runs stand still), then ticks.
    void advance(double dt = kFrame) {
        now += dt;
        for (RunningCue& r : playback.running) {
            if (r.paused) continue;
            if (r.state == run_waiting) {
                r.wait_left -= dt;
                if (r.wait_left <= 1e-12) {
                    r.state = run_running;
                    r.elapsed = -r.wait_left;
                    r.wait_left = 0;
                }
            } else {
                r.elapsed += dt;
            }
        }
        tick();
    }

    const VideoLayerStatus* layer_status(const std::string& id) const {
        for (const VideoLayerStatus& s : status)
            if (s.layer_id == id) return &s;
        return nullptr;
    }
    const VideoLayers::Entry* entry(const std::string& id) const {
        for (const VideoLayers::Entry& e : layers.entries())
            if (e.layer_id == id) return &e;
        return nullptr;
    }
    std::vector<Drawn> drawn() const {
        std::vector<Drawn> out;
        for (const VideoLayer& l : layers.frame_list()) {
            // A still picture is plain RGBA, not one of the counting frames.
            const bool picture = l.frame && l.frame->format == PixelFormat::RGBA8;
            out.push_back({l.key, l.opacity, picture ? -2 : frame_number(l.frame)});
        }
        return out;
    }
    // The messages that contain the text.
    int count_said(const std::string& text, bool warning) const {
        int n = 0;
        for (const EngineMessage& m : said)
            if (m.warning == warning && m.text.find(text) != std::string::npos) ++n;
        return n;
    }

    std::vector<CueSpec> list;
    VideoLayers layers;
    PlaybackStatus playback;
    std::vector<VoiceStatus> voices;
    bool with_voices = false;
    double now = 100;
    std::vector<EngineMessage> said;
    std::vector<VideoLayerStatus> status;
    std::int32_t serials = 0;
    std::int32_t gos = 0;

private:
    static bool filled(const VideoPlayer& p) {
        auto& s = *p.shared();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.state == 2 || s.done) return true;
        // Full, and its reader asleep: it takes the mutex again only when a frame is taken, so
        // the tick's question never finds it held.
        return s.state == 1 && std::int64_t(s.queue.size()) >= s.depth && s.waiting_for_room;
    }
    void settle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            bool all = true;
            for (const VideoLayers::Entry& e : layers.entries())
                if (e.player && !filled(*e.player)) all = false;
            for (const auto& [key, p] : layers.preloads())
                if (p.player && !filled(*p.player)) all = false;
            if (all) return;
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "a reader did not fill its queue";
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
};

class VideoLayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vh::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(movies().ok) << "ffmpeg could not make the test movies";
    }
    // Stands the cue by for a tick so its players open ahead, then starts it: its layers take
    // the prepared players on the GO tick and show from the next one.
    static void prepare_and_go(Rig& rig, const std::string& id, double prewait = 0) {
        rig.playback.standing_by = id;
        rig.tick();
        rig.tick();  // the prepared players have opened and queued
        rig.playback.standing_by.clear();
        rig.go(id, prewait);
        rig.tick();
        for (const VideoLayerStatus& s : rig.status) EXPECT_EQ(s.state, 0) << s.layer_id << " on the GO tick";
        EXPECT_TRUE(rig.layers.frame_list().empty());
        rig.advance();
    }
};

// The states frame by frame: pre-wait, a late start, a set length, a movie held at its end and a
// still; and what the renderer gets.
TEST_F(VideoLayersTest, StatesFrameByFrame) {
    const Movies& m = movies();
    VideoSpec late = layer("late", m.count, 2.0);
    VideoSpec five = layer("five", m.count);
    five.length = 5;
    VideoSpec hold = layer("hold", m.short_one, 0, 1);
    hold.at_end = at_end_hold;
    VideoSpec still = layer("still", m.still, 0, 0);
    still.at_end = at_end_hold;
    still.is_still = true;
    Rig rig({cue("c1", "1", {late, five, hold, still})});
    prepare_and_go(rig, "c1", 0.5);

    int frames_checked = 0;
    while (rig.playback.running[0].elapsed < 6.0) {
        const RunningCue& run = rig.playback.running[0];
        const double e = run.elapsed;
        const bool waiting = run.state == run_waiting;
        const auto* s_late = rig.layer_status("late");
        const auto* s_five = rig.layer_status("five");
        const auto* s_hold = rig.layer_status("hold");
        const auto* s_still = rig.layer_status("still");
        ASSERT_TRUE(s_late && s_five && s_hold && s_still);
        SCOPED_TRACE("elapsed " + std::to_string(e) + (waiting ? " (pre-wait)" : ""));
        std::vector<std::string> want_keys;
        std::vector<int> want_frames;
        if (waiting) {
            EXPECT_EQ(s_late->state, 1);
            EXPECT_EQ(s_five->state, 1);
            EXPECT_EQ(s_hold->state, 1);
            EXPECT_EQ(s_still->state, 1);
        } else {
            if (e < 2.0 - 1e-6) {
                EXPECT_EQ(s_late->state, 1);
            } else {
                EXPECT_EQ(s_late->state, 2);
                EXPECT_NEAR(s_late->layer_time, e - 2.0, 1e-9);
                want_keys.push_back("c1/late/1");
                want_frames.push_back(due_frame(e - 2.0));
            }
            if (e >= 5.0 - 1e-6) {
                EXPECT_EQ(s_five->state, 4);
            } else {
                EXPECT_EQ(s_five->state, 2);
                want_keys.push_back("c1/five/1");
                want_frames.push_back(due_frame(e));
            }
            // The one-second movie finishes one frame after its last frame's time.
            EXPECT_EQ(s_hold->state, e >= 1.0 - 1e-6 ? 3 : 2);
            want_keys.push_back("c1/hold/1");
            want_frames.push_back(std::min(due_frame(e), 24));
            EXPECT_EQ(s_still->state, 2);
            want_keys.push_back("c1/still/1");
            want_frames.push_back(-2);  // a picture, not one of the counting frames
        }
        const std::vector<Drawn> drawn = rig.drawn();
        std::vector<std::string> keys;
        std::vector<int> frames;
        for (const Drawn& d : drawn) {
            keys.push_back(d.key);
            frames.push_back(d.frame);
            EXPECT_FLOAT_EQ(d.opacity, 1.0f);
        }
        EXPECT_EQ(keys, want_keys);
        EXPECT_EQ(frames, want_frames);
        ++frames_checked;
        rig.advance();
    }
    EXPECT_GT(frames_checked, 350);
    // Lengths in cue seconds from the players' play lengths.
    EXPECT_NEAR(rig.layer_status("hold")->length, 1.0, 1e-9);
    EXPECT_NEAR(rig.layer_status("late")->length, 10.0, 1e-9);
    EXPECT_EQ(rig.layer_status("late")->frames_late, 0u);
    EXPECT_EQ(rig.count_said("Cue 1: short.mov ended; holding its last frame.", false), 1);
    EXPECT_EQ(rig.count_said("still.png", false), 0);
    EXPECT_TRUE(std::none_of(rig.said.begin(), rig.said.end(), [](const EngineMessage& m) { return m.warning; }));
}

// A 3 s crossfade on a 4 s loop is limited to 2 s (said once); while it runs the partner goes
// under the layer with the opacities that give each picture its share.
TEST_F(VideoLayersTest, LoopCrossfadeRecords) {
    struct Case {
        std::uint8_t blend;
        double opacity;
    };
    for (const Case c : {Case{blend_normal, 1.0}, Case{blend_normal, 0.5}, Case{blend_add, 0.8}}) {
        SCOPED_TRACE("blend " + std::to_string(c.blend) + ", opacity " + std::to_string(c.opacity));
        VideoSpec v = layer("v", movies().loop, 0, 4);
        v.at_end = at_end_loop;
        v.loop_crossfade = 3;
        v.opacity = c.opacity;
        v.blend = c.blend;
        Rig rig({cue("c1", "1", {v})});
        prepare_and_go(rig, "c1");
        EXPECT_EQ(rig.count_said("Cue 1: the loop crossfade of loop.mov is limited to 2.00 s, half the loop.", false), 1);

        bool saw_known_weight = false;
        while (rig.playback.running[0].elapsed < 4.5) {
            const double e = rig.playback.running[0].elapsed;
            const std::vector<Drawn> drawn = rig.drawn();
            ASSERT_EQ(rig.layers.kept_keys(), std::vector<std::string>{"c1/v/1/x"}) << "at " << e;
            const VideoPlayer& player = *rig.entry("v")->player;
            const double w = player.weight();
            if (e < 2.0 - 1e-6) {
                ASSERT_EQ(drawn.size(), 1u);
                EXPECT_EQ(drawn[0].frame, due_frame(e));
            } else if (e < 4.0 - 0.04) {
                // The next pass (frame j of the loop) over the end of this one.
                ASSERT_EQ(drawn.size(), 2u) << "at " << e;
                EXPECT_EQ(drawn[0].key, "c1/v/1/x");
                EXPECT_EQ(drawn[1].key, "c1/v/1");
                EXPECT_EQ(drawn[0].frame, due_frame(e));
                EXPECT_EQ(drawn[1].frame, due_frame(e - 2.0));
                EXPECT_NEAR(w, (due_frame(e - 2.0) * 0.04) / 2.0, 1e-5);
                const double a = c.opacity;
                const double under = c.blend == blend_normal ? (1 - w) * a / (1 - w * a) : (1 - w) * a;
                EXPECT_NEAR(drawn[0].opacity, under, 1e-5);
                EXPECT_NEAR(drawn[1].opacity, w * a, 1e-5);
                EXPECT_EQ(rig.layer_status("v")->crossfade_drawn, 1);
                if (std::fabs(w - 0.26) < 1e-6) {
                    saw_known_weight = true;
                    // The figures for this weight, worked by hand.
                    if (c.blend == blend_normal && c.opacity == 1.0) {
                        EXPECT_NEAR(drawn[0].opacity, 1.0, 1e-6);
                        EXPECT_NEAR(drawn[1].opacity, 0.26, 1e-6);
                    } else if (c.blend == blend_normal) {
                        EXPECT_NEAR(drawn[0].opacity, 0.37 / 0.87, 1e-6);
                        EXPECT_NEAR(drawn[1].opacity, 0.13, 1e-6);
                    } else {
                        EXPECT_NEAR(drawn[0].opacity, 0.592, 1e-6);
                        EXPECT_NEAR(drawn[1].opacity, 0.208, 1e-6);
                    }
                }
            }
            rig.advance();
        }
        EXPECT_TRUE(saw_known_weight);
        // Said once per run, not every frame.
        EXPECT_EQ(rig.count_said("loop crossfade", false), 1);
    }
}

// Solo acts within its own cue; mute hides; cues draw in list order, whatever their start order.
TEST_F(VideoLayersTest, SoloMuteAndDrawingOrder) {
    struct Case {
        bool a_solo, b_solo, b_mute, d_solo;
        std::vector<std::string> drawn;
    };
    const std::vector<Case> cases = {
        {false, false, false, false, {"c1/a/2", "c1/b/2", "c2/d/1"}},
        {false, true, false, false, {"c1/b/2", "c2/d/1"}},
        {false, false, true, false, {"c1/a/2", "c2/d/1"}},
        {true, true, false, false, {"c1/a/2", "c1/b/2", "c2/d/1"}},
        {false, false, false, true, {"c1/a/2", "c1/b/2", "c2/d/1"}},  // a solo in another cue
        {true, false, true, true, {"c1/a/2", "c2/d/1"}},
    };
    for (const Case& c : cases) {
        VideoSpec a = layer("a", movies().count);
        VideoSpec b = layer("b", movies().count);
        VideoSpec d = layer("d", movies().count);
        a.solo = c.a_solo;
        b.solo = c.b_solo;
        b.mute = c.b_mute;
        d.solo = c.d_solo;
        Rig rig({cue("c1", "1", {a, b}), cue("c2", "2", {d})});
        rig.go("c2");
        rig.go("c1");
        for (int k = 0; k < 3; ++k) rig.advance();  // the players open
        while (rig.layer_status("a")->state != 2 || rig.layer_status("b")->state != 2 || rig.layer_status("d")->state != 2)
            rig.advance();
        std::vector<std::string> keys;
        for (const Drawn& x : rig.drawn()) keys.push_back(x.key);
        EXPECT_EQ(keys, c.drawn) << c.a_solo << c.b_solo << c.b_mute << c.d_solo;
        EXPECT_EQ(rig.layer_status("b")->hidden, (c.a_solo && !c.b_solo) || c.b_mute);
        if (rig.layer_status("b")->hidden) {
            EXPECT_EQ(rig.layer_status("b")->opacity, 0.0f);
        }
    }
}

// A paused cue holds its layers' times; the fade-out of an ending layer holds too, unless fades
// keep going while paused.
TEST_F(VideoLayersTest, PausedCue) {
    for (bool keeps_fading : {false, true}) {
        SCOPED_TRACE(keeps_fading ? "fades keep going" : "fades pause");
        Rig rig({cue("c1", "1", {layer("v", movies().count)})});
        rig.layers.pause_keeps_fading = keeps_fading;
        prepare_and_go(rig, "c1");
        for (int k = 0; k < 30; ++k) rig.advance();
        RunningCue& run = *rig.run("c1");
        RunningLayer fading;
        fading.key = "v";
        fading.state = LayerState::FadingOut;
        fading.fade_start = run.elapsed;
        fading.fade_time = 2.0;
        run.layers.push_back(fading);
        for (int k = 0; k < 32; ++k) rig.advance();  // half a second into the 2 s fade
        const float before = rig.layer_status("v")->opacity;
        EXPECT_NEAR(before, 0.75, 0.01);
        const double time_before = rig.layer_status("v")->layer_time;
        const int frame_before = rig.drawn().at(0).frame;
        rig.run("c1")->paused = true;
        for (int k = 0; k < 32; ++k) rig.advance();
        EXPECT_DOUBLE_EQ(rig.layer_status("v")->layer_time, time_before);
        EXPECT_EQ(rig.drawn().at(0).frame, frame_before);
        if (keeps_fading) {
            EXPECT_NEAR(rig.layer_status("v")->opacity, 0.5, 0.01);
        } else {
            EXPECT_FLOAT_EQ(rig.layer_status("v")->opacity, before);
        }
    }
}

// The players prepared ahead: the window, what an edit does to them, and GO taking them.
TEST_F(VideoLayersTest, PreparedPlayers) {
    std::vector<CueSpec> five;
    for (int k = 1; k <= 5; ++k)
        five.push_back(cue("c" + std::to_string(k), std::to_string(k), {layer("v" + std::to_string(k), movies().count)}));
    Rig rig(five);
    auto prepared_keys = [&] {
        std::vector<std::string> keys;
        for (const auto& [key, p] : rig.layers.preloads()) keys.push_back(key);
        return keys;
    };
    rig.playback.standing_by = "c3";
    rig.tick();
    EXPECT_EQ(prepared_keys(), (std::vector<std::string>{"c3/v3", "c4/v4", "c5/v5"}));
    rig.playback.standing_by.clear();
    rig.tick();
    EXPECT_TRUE(prepared_keys().empty());

    std::vector<CueSpec> nine;
    for (int k = 1; k <= 9; ++k)
        nine.push_back(cue("c" + std::to_string(k), std::to_string(k), {layer("v", movies().count)}));
    nine[0].videos.push_back(layer("w", movies().loop));
    Rig big(nine);
    big.playback.standing_by = "c1";
    big.tick();
    std::vector<std::string> keys;
    for (const auto& [key, p] : big.layers.preloads()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"c1/v", "c1/w", "c2/v", "c3/v", "c4/v"}));

    // An unchanged show opens nothing new; an opacity or placement edit neither; an out point does.
    const VideoPlayer* first = big.layers.preloads().at("c1/v").player.get();
    big.tick();
    EXPECT_EQ(big.layers.preloads().at("c1/v").player.get(), first);
    big.list[0].videos[0].opacity = 0.3;
    big.list[0].videos[0].placement.x = 0.2;
    big.install();
    big.tick();
    EXPECT_EQ(big.layers.preloads().at("c1/v").player.get(), first);
    big.list[0].videos[0].out = 5;
    big.install();
    big.tick();
    const VideoPlayer* second = big.layers.preloads().at("c1/v").player.get();
    EXPECT_NE(second, first);

    // GO takes the prepared player and draws its first frame on the tick after GO.
    big.tick();
    big.playback.standing_by = "c2";
    big.go("c1");
    big.tick();
    ASSERT_NE(big.entry("v"), nullptr);
    EXPECT_EQ(big.entry("v")->player.get(), second);
    EXPECT_EQ(big.layers.preloads().count("c1/v"), 0u);
    big.advance();
    EXPECT_EQ(big.layer_status("v")->state, 2);
    ASSERT_EQ(big.drawn().size(), 2u);
    EXPECT_EQ(big.drawn()[0].frame, 0);
}

// A layer brought in late: over 0.05 s into it a new player starts at its media time (and the
// prepared one stays); at 0.04 s it takes the prepared player.
TEST_F(VideoLayersTest, LateStarts) {
    for (double into : {1.0, 0.04}) {
        SCOPED_TRACE("brought in " + std::to_string(into) + " s into the layer");
        VideoSpec v = layer("v", movies().count);
        v.speed = 2;
        Rig rig({cue("c1", "1", {v})});
        rig.playback.standing_by = "c1";
        rig.tick();
        rig.tick();
        const VideoPlayer* prepared = rig.layers.preloads().at("c1/v").player.get();
        RunningCue& run = rig.go("c1");
        run.elapsed = into;
        RunningLayer back;
        back.key = "v";
        back.generation = 1;
        back.back_at = into;
        back.back_fade = 0;
        run.layers.push_back(back);
        rig.tick();
        ASSERT_NE(rig.entry("v"), nullptr);
        if (into > 0.05) {
            EXPECT_NE(rig.entry("v")->player.get(), prepared);
            EXPECT_EQ(rig.layers.preloads().at("c1/v").player.get(), prepared);
            rig.advance(0);
            ASSERT_EQ(rig.drawn().size(), 1u);
            EXPECT_EQ(rig.drawn()[0].frame, due_frame(2.0 * into));  // media time at speed 2
            EXPECT_NEAR(rig.layer_status("v")->length, 5.0, 1e-9);  // 10 s of media at speed 2
        } else {
            EXPECT_EQ(rig.entry("v")->player.get(), prepared);
            // The cue still stands by, so a fresh player is prepared in its place.
            EXPECT_NE(rig.layers.preloads().at("c1/v").player.get(), prepared);
        }
        EXPECT_EQ(rig.count_said("Cue 1: count.mov comes back in; reopening it.", false), 1);
    }
}

// A file that cannot be read: one warning per prepared signature, one per entry, and the cue
// goes on without it.
TEST_F(VideoLayersTest, UnreadableFile) {
    Rig rig({cue("c1", "1", {layer("v", movies().bad), layer("ok", movies().count)})});
    rig.playback.standing_by = "c1";
    for (int k = 0; k < 20; ++k) rig.advance();
    const std::string prepared = "Cue 1: can't play bad.mov (";
    EXPECT_EQ(rig.count_said(prepared, true), 1);
    rig.list[0].videos[0].in = 0.5;  // a new signature: a new player, a new report
    rig.install();
    for (int k = 0; k < 20; ++k) rig.advance();
    EXPECT_EQ(rig.count_said(prepared, true), 2);
    EXPECT_EQ(rig.count_said("). The cue runs without it.", true), 0);

    rig.playback.standing_by.clear();
    rig.go("c1");
    for (int k = 0; k < 30; ++k) rig.advance();
    EXPECT_EQ(rig.count_said("). The cue runs without it.", true), 1);
    EXPECT_EQ(rig.layer_status("v")->state, 5);
    EXPECT_EQ(rig.layer_status("ok")->state, 2);
    ASSERT_EQ(rig.drawn().size(), 1u);
    EXPECT_EQ(rig.drawn()[0].key, "c1/ok/1");
}

// A movie that is not HAP, where the show makes its playback copy (a file it recorded as HAP
// was replaced): neither its prepared player nor its entry tells to convert it, since the copy
// is under way. Where nobody makes one, and for a file no conversion helps, both still say why.
TEST_F(VideoLayersTest, AMovieWhoseCopyIsMadeElsewhereIsNotToldToBeConverted) {
    const struct Case {
        const char* what;
        std::string path;
        bool copied;
        const char* said;  // empty: nothing
    } cases[] = {
        {"H.264, its copy made by the show", movies().h264, true, ""},
        {"H.264, nobody makes a copy", movies().h264, false, "H.264 does not play directly: convert it to HAP"},
        {"not a movie, the show would copy it", movies().bad, true, "The file is not a movie"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoSpec v = layer("v", c.path);
        v.copy_made_when_not_hap = c.copied;
        Rig rig({cue("c1", "1", {v, layer("ok", movies().count)})});
        rig.playback.standing_by = "c1";
        for (int k = 0; k < 20; ++k) rig.advance();
        const std::string name = std::filesystem::path(c.path).filename().string();
        const std::string prepared = "Cue 1: can't play " + name + " (";
        rig.playback.standing_by.clear();
        rig.go("c1");
        for (int k = 0; k < 30; ++k) rig.advance();
        EXPECT_EQ(rig.layer_status("v")->state, 5) << "it does not play";
        EXPECT_EQ(rig.layer_status("ok")->state, 2);
        // Said once prepared, and once more by its entry.
        EXPECT_EQ(rig.count_said(prepared, true), *c.said ? 2 : 0);
        if (*c.said) {
            EXPECT_EQ(rig.count_said(c.said, true), 2);
        }
        EXPECT_EQ(rig.count_said("convert it to HAP", true), c.copied ? 0 : 2);
        // The GO that goes without it says so, and why, without asking for a conversion.
        const std::string without = "Cue 1: plays without " + name + " (H.264, not HAP): it plays from its playback "
                                    "copy once that is made.";
        EXPECT_EQ(rig.count_said(without, true), c.copied && !*c.said ? 1 : 0);
    }
}

// The open signature is built whole, however long its pieces: two layers that differ only far
// into a long path or after a huge value never share a prepared player.
TEST(VideoOpenSignature, TellsLayersApart) {
    VideoSpec a = layer("v", "/media/" + std::string(300, 'x') + "/one.mov");
    VideoSpec b = a;
    b.path = "/media/" + std::string(300, 'x') + "/two.mov";
    EXPECT_NE(video_open_signature(a), video_open_signature(b));

    // 1e90 alone takes more than 96 characters; what follows it must still count.
    VideoSpec c = layer("v", "/m.mov");
    c.in = 1e90;
    c.out = 5;
    VideoSpec d = c;
    d.out = 6;
    EXPECT_NE(video_open_signature(c), video_open_signature(d));
    VideoSpec e = c;
    e.vamps = {{1e95, 2e95, 0, 0}};
    VideoSpec f = e;
    f.vamps[0].times = 2;
    EXPECT_NE(video_open_signature(e), video_open_signature(f));

    // What the signature holds, and what it leaves out.
    VideoSpec g = layer("v", "/m.mov");
    g.in = 1;
    g.out = 2.5;
    g.at_end = at_end_loop;
    g.loop_crossfade = 0.25;
    g.sound_key = "v/sound";
    g.vamps = {{0.5, 1.5, 0, 0.1}};
    EXPECT_EQ(video_open_signature(g),
              "/m.mov|1.000000|2.500000|1|0.250000|1|v0.500000|1.500000|0|0.100000");
    VideoSpec h = g;
    h.opacity = 0.2;
    h.start = 3;
    h.placement.scale = 2;
    h.speed = 2;
    EXPECT_EQ(video_open_signature(h), video_open_signature(g));
}

// Keys a later cue puts on a carried layer: from its GO (or after its pre-wait), and eased back
// by Undo GO over the layer's fade-in.
TEST_F(VideoLayersTest, KeysFromALaterCue) {
    for (double prewait : {0.0, 1.0}) {
        SCOPED_TRACE("pre-wait " + std::to_string(prewait));
        VideoSpec v = layer("v", movies().count);
        v.fade_in = 0.5;
        v.in_at = -1;  // no fade-in at the start: only Undo GO uses its length here
        CueSpec c2 = cue("c2", "2");
        c2.name = "Dim";
        KeyTargetSpec keys;
        keys.layer = "v";
        keys.is_video = true;
        keys.properties = value_opacity;
        VideoKey k;
        k.t = 2.0;
        k.mask = value_opacity;
        k.values.opacity = 0;
        keys.video_keys = {k};
        c2.key_targets = {keys};
        Rig rig({cue("c1", "1", {v}), c2});
        prepare_and_go(rig, "c1");
        for (int i = 0; i < 30; ++i) rig.advance();
        EXPECT_FLOAT_EQ(rig.layer_status("v")->opacity, 1.0f);

        RunningCue& two = rig.go("c2", prewait);
        const std::int32_t go_serial = two.go_serial;
        rig.tick();
        EXPECT_EQ(rig.count_said("Cue 2 (Dim) keys count.mov.", false), 1);
        const double keyed_at = rig.now + prewait;
        while (rig.now < keyed_at + 2.5) {
            const double d = rig.now - keyed_at;
            const double want = d <= 0 ? 1.0 : std::max(1.0 - d / 2.0, 0.0);
            ASSERT_NEAR(rig.layer_status("v")->opacity, want, 1e-5) << "at " << d << " s of cue 2's clock";
            rig.advance();
        }
        rig.advance();
        EXPECT_EQ(rig.layer_status("v")->opacity, 0.0f);

        // Undo GO: back to its own opacity over its 0.5 s fade-in, linearly; then the track goes.
        EXPECT_EQ(rig.layers.undo_go(go_serial, rig.now), 1);
        const double released = rig.now;
        rig.stop("c2");
        for (int i = 0; i < 40; ++i) {
            rig.advance();
            const double m = std::min((rig.now - released) / 0.5, 1.0);
            ASSERT_NEAR(rig.layer_status("v")->opacity, m, 1e-5);
        }
        EXPECT_TRUE(rig.entry("v")->tracks.empty());
    }
}

// A layer that comes back after later cues passed gets their keys at their final values; keys
// of a cue still to come wait for it; speed keys carry the media time on from the attach.
TEST_F(VideoLayersTest, ComeBackAndSpeedTracks) {
    auto keys_on = [](const std::string& layer_id, std::uint8_t mask, LayerValues values, double at) {
        KeyTargetSpec t;
        t.layer = layer_id;
        t.is_video = true;
        t.properties = mask;
        VideoKey k;
        k.t = at;
        k.mask = mask;
        k.values = values;
        t.video_keys = {k};
        return t;
    };
    LayerValues half;
    half.opacity = 0.5;
    LayerValues big;
    big.scale = 2;
    LayerValues moved;
    moved.x = 0.3;
    CueSpec c2 = cue("c2", "2"), c3 = cue("c3", "3"), c4 = cue("c4", "4"), c5 = cue("c5", "5");
    c2.key_targets = {keys_on("v", value_opacity, half, 2)};
    c3.key_targets = {keys_on("v", value_scale, big, 1)};
    c5.key_targets = {keys_on("v", value_position, moved, 1)};
    Rig rig({cue("c1", "1", {layer("v", movies().count)}), c2, c3, c4, c5});
    RunningCue& one = rig.go("c1");
    one.elapsed = 3;
    rig.tick();  // the layer plays, generation 0
    ASSERT_NE(rig.entry("v"), nullptr);
    rig.playback.standing_by = "c4";
    RunningLayer back;
    back.key = "v";
    back.generation = 1;
    back.back_at = 3;
    back.back_fade = 0;
    rig.run("c1")->layers.push_back(back);
    rig.advance();  // the new entry is made after the update: its values come on the next tick
    rig.advance();
    EXPECT_EQ(rig.count_said("Cue 1: count.mov comes back in; reopening it.", false), 1);
    const VideoLayers::Entry* e = rig.entry("v");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->generation, 1);
    ASSERT_EQ(e->tracks.size(), 2u);
    EXPECT_EQ(e->tracks[0].cue_id, "c2");
    EXPECT_EQ(e->tracks[1].cue_id, "c3");
    EXPECT_TRUE(e->tracks[0].passed && e->tracks[1].passed);
    EXPECT_DOUBLE_EQ(e->values.opacity, 0.5);
    EXPECT_DOUBLE_EQ(e->values.scale, 2.0);
    EXPECT_DOUBLE_EQ(e->values.x, 0.0);

    // Cue 5's keys come when cue 5 starts (on the next tick's clock).
    rig.go("c5");
    rig.advance();
    EXPECT_EQ(rig.entry("v")->tracks.size(), 3u);
    for (int i = 0; i < 70; ++i) rig.advance();
    EXPECT_NEAR(rig.entry("v")->values.x, 0.3, 1e-9);
    EXPECT_DOUBLE_EQ(rig.entry("v")->values.scale, 2.0);

    // A track keying speed: media time = media time at the attach + media played through the keys.
    LayerValues fast;
    fast.speed = 2;
    CueSpec s2 = cue("s2", "2");
    s2.key_targets = {keys_on("w", value_speed, fast, 0)};
    Rig speed({cue("s1", "1", {layer("w", movies().count)}), s2});
    prepare_and_go(speed, "s1");
    for (int i = 0; i < 30; ++i) speed.advance();
    const double attach_media = speed.entry("w")->media_time;
    const double attach_now = speed.now + kFrame;
    speed.playback.running[0].elapsed += kFrame;  // the GO tick moves cue 1 on too
    speed.now += kFrame;
    speed.go("s2");
    speed.tick();
    EXPECT_NEAR(speed.entry("w")->tracks.at(0).media_at_attach, attach_media + kFrame, 1e-9);
    for (int i = 0; i < 30; ++i) speed.advance();
    const double d = speed.now - attach_now;
    EXPECT_NEAR(speed.entry("w")->media_time, attach_media + kFrame + 2 * d, 1e-6);
}

// Timed fades, Undo GO, fade out all.
TEST_F(VideoLayersTest, FadesAndUndo) {
    VideoSpec v = layer("v", movies().count);
    v.fade_in = 1.0;
    v.in_at = -2;  // its own fade-in long over; only Undo GO reads the length
    v.fade_out_all = 4;
    Rig rig({cue("c1", "1", {v})});
    prepare_and_go(rig, "c1");
    rig.advance();
    const RunningCue run = *rig.run("c1");

    // 50 % over 2 s, linear; a second fade to 0 halfway starts from 0.75.
    EXPECT_EQ(rig.layers.fade(run, run.run_serial, "", 0.5, 2.0, curve_linear, rig.now, 7), 1);
    for (int i = 0; i < 64; ++i) rig.advance();
    EXPECT_NEAR(rig.layer_status("v")->opacity, 0.75, 1e-5);
    EXPECT_EQ(rig.layers.fade(run, run.run_serial, "v", 0.0, 1.0, curve_linear, rig.now, 8), 1);
    rig.advance(0.5);
    EXPECT_NEAR(rig.layer_status("v")->opacity, 0.375, 1e-5);
    EXPECT_EQ(rig.layers.fade(run, run.run_serial, "other", 0.0, 1.0, curve_linear, rig.now, 8), 0);
    EXPECT_EQ(rig.layers.fade(run, run.run_serial + 1, "", 0.0, 1.0, curve_linear, rig.now, 8), 0);

    // Undo GO 8: from 0.375 back under fade 7, which by now stands at its target 0.5: eased over
    // the 1 s fade-in, then fade 7 holds it there.
    EXPECT_EQ(rig.layers.undo_go(8, rig.now), 1);
    const double undone = rig.now;
    for (double at : {0.25, 0.5, 1.0, 2.0}) {
        rig.advance(undone + at - rig.now);
        const double x = std::min(at, 1.0);
        const double ease = x * x * (3 - 2 * x);
        const double want = at < 1.0 ? 0.375 + (0.5 - 0.375) * ease : 0.5;
        EXPECT_NEAR(rig.layer_status("v")->opacity, want, 1e-5) << at << " s after Undo GO";
    }

    // A single fade undone: the level goes back to what it was before it.
    Rig one({cue("c1", "1", {v})});
    prepare_and_go(one, "c1");
    const RunningCue r1 = *one.run("c1");
    one.layers.fade(r1, r1.run_serial, "", 0.2, 1.0, curve_linear, one.now, 3);
    one.advance(1.5);
    EXPECT_NEAR(one.layer_status("v")->opacity, 0.2, 1e-5);
    EXPECT_EQ(one.layers.undo_go(3, one.now), 1);
    one.advance(0.25);
    EXPECT_NEAR(one.layer_status("v")->opacity, 0.2 + 0.8 * 0.15625, 1e-5);
    one.advance(1.0);
    EXPECT_NEAR(one.layer_status("v")->opacity, 1.0, 1e-5);
    EXPECT_EQ(one.layers.undo_go(3, one.now), 0);

    // Fade out all twice: the second keeps the first start and time.
    one.layers.fade_out_all(one.now);
    const double started = one.now;
    one.advance(1.0);
    one.layers.fade_out_all(one.now);
    one.advance(1.0);
    EXPECT_NEAR(one.layer_status("v")->opacity, 1.0 - (one.now - started) / 4.0, 1e-5);
    EXPECT_NEAR(one.entry("v")->fade_out_all_start, started, 1e-12);
}

// Vamps left and the time a devamped layer still plays.
TEST_F(VideoLayersTest, VampsLeftAndTimeLeft) {
    VideoSpec v = layer("v", movies().count, 0, 10);
    v.vamps = {{0.0, 0.4, 0, 0}, {0.4, 0.8, 0, 0}, {0.8, 1.2, 0, 0}};
    Rig rig({cue("c1", "1", {v})});
    prepare_and_go(rig, "c1");
    const RunningCue run = *rig.run("c1");
    EXPECT_EQ(rig.layers.remaining_devamps(run, run.run_serial), 3);
    double left = 0;
    EXPECT_FALSE(rig.layers.devamped_time_left(run, left));

    rig.layers.devamp(run, run.run_serial, "v");
    EXPECT_EQ(rig.layers.remaining_devamps(run, run.run_serial), 2);  // pending
    for (int i = 0; i < 600 && rig.entry("v")->player->segment() < 1; ++i) rig.advance();
    ASSERT_EQ(rig.entry("v")->player->segment(), 1);
    EXPECT_EQ(rig.layers.remaining_devamps(run, run.run_serial), 2);  // at segment 1, nothing pending
    rig.layers.devamp(run, run.run_serial, "");
    EXPECT_EQ(rig.layers.remaining_devamps(run, run.run_serial), 1);  // a devamp pending
    EXPECT_EQ(rig.layer_status("v")->devamp_requested, 1);
    EXPECT_EQ(rig.layer_status("v")->vamping, 1);
    EXPECT_FALSE(rig.layers.devamped_time_left(run, left));

    for (int i = 0; i < 600 && rig.entry("v")->player->segment() < 2; ++i) rig.advance();
    rig.layers.devamp(run, run.run_serial, "");
    for (int i = 0; i < 600 && !rig.entry("v")->player->ended(); ++i) rig.advance();
    ASSERT_TRUE(rig.entry("v")->player->ended());
    EXPECT_EQ(rig.layers.remaining_devamps(run, run.run_serial), 0);
    rig.advance();
    left = 0.5;
    ASSERT_TRUE(rig.layers.devamped_time_left(run, left));
    EXPECT_NEAR(left, 10.0 - rig.entry("v")->player->position(), 1e-9);
    EXPECT_GT(left, 8.0);
    EXPECT_EQ(rig.layer_status("v")->vamping, 0);
}

// Following the movie's own sound: the first sync says so, a jump over 0.25 s is met at once
// with a warning, a small drift is caught up 0.5 ms a frame, a new pass is taken at once.
TEST_F(VideoLayersTest, FollowsItsSound) {
    VideoSpec v = layer("v", movies().loop, 0, 4);
    v.at_end = at_end_loop;
    v.sound_key = "v/sound";
    Rig rig({cue("c1", "1", {v})});
    rig.with_voices = true;
    prepare_and_go(rig, "c1");
    VoiceStatus voice;
    voice.cue_id = "c1";
    voice.layer_id = "v/sound";
    voice.state = 3;
    rig.voices = {voice};
    auto sound_at = [&](double ahead) {
        rig.voices[0].position = rig.run("c1")->elapsed + kFrame + ahead;  // where the next tick will be
        rig.advance();
    };
    sound_at(0);
    EXPECT_EQ(rig.count_said("Cue 1: loop.mov now follows its sound (+0 ms from the cue's clock).", false), 1);
    EXPECT_EQ(rig.layer_status("v")->follows_sound, 1);
    sound_at(0.3);
    EXPECT_EQ(rig.count_said("Cue 1: loop.mov jumped +300 ms to meet its sound.", true), 1);
    EXPECT_NEAR(rig.layer_status("v")->sound_offset_ms, 300, 1e-6);
    const double e = rig.run("c1")->elapsed;
    EXPECT_NEAR(rig.layer_status("v")->layer_time, e + 0.3, 1e-9);
    const std::size_t said = rig.said.size();
    for (int i = 1; i <= 20; ++i) {
        sound_at(0.4);
        ASSERT_NEAR(rig.layer_status("v")->sound_offset_ms, 300 + 0.5 * i, 1e-6);
        // The picture is where the sound is (the reader had a frame to catch up after the jump).
        ASSERT_EQ(rig.drawn().at(0).frame, due_frame(rig.layer_status("v")->layer_time));
    }
    EXPECT_EQ(rig.said.size(), said);

    // Into the second pass of the loop: the sound's new pass is taken at once, silently.
    while (rig.run("c1")->elapsed < 4.5) sound_at(0.31);
    const std::size_t before_pass = rig.said.size();
    rig.voices[0].vamp.passes = 1;
    double pass_time = 0, pass_position = 0;
    ASSERT_TRUE(rig.entry("v")->player->find_pass(1, pass_time, pass_position));
    rig.voices[0].position = 0.2;
    rig.advance();
    EXPECT_EQ(rig.said.size(), before_pass);
    const double t = rig.run("c1")->elapsed;
    EXPECT_NEAR(rig.layer_status("v")->sound_offset_ms, (0.2 - pass_position + pass_time - t) * 1000, 1e-6);
    EXPECT_EQ(rig.layer_status("v")->sound_pass, 1u);
}

// Without a voice list (no audio engine) a layer with a sound just plays on the cue's clock.
TEST_F(VideoLayersTest, NoAudioEngineNoSync) {
    VideoSpec v = layer("v", movies().count);
    v.sound_key = "v/sound";
    Rig rig({cue("c1", "1", {v})});
    prepare_and_go(rig, "c1");
    for (int i = 0; i < 10; ++i) rig.advance();
    EXPECT_EQ(rig.layer_status("v")->follows_sound, 0);
    EXPECT_NEAR(rig.layer_status("v")->layer_time, rig.run("c1")->elapsed, 1e-12);
}

// The sound's position is a place in the file; the pictures count from the in point. A layer
// that starts 1 s into its movie is in step when its sound is 1 s into the file.
TEST_F(VideoLayersTest, SoundSyncWithAnInPoint) {
    VideoSpec v = layer("v", movies().count, 0, 9);
    v.in = 1.0;
    v.sound_key = "v/sound";
    Rig rig({cue("c1", "1", {v})});
    rig.with_voices = true;
    prepare_and_go(rig, "c1");
    VoiceStatus voice;
    voice.cue_id = "c1";
    voice.layer_id = "v/sound";
    voice.state = 3;
    voice.position = 1.0 + rig.run("c1")->elapsed + kFrame;
    rig.voices = {voice};
    rig.advance();
    EXPECT_EQ(rig.count_said("Cue 1: count.mov now follows its sound (+0 ms from the cue's clock).", false), 1);
    EXPECT_NEAR(rig.layer_status("v")->sound_offset_ms, 0, 1e-6);
}

// A reader that has fallen behind shows one late frame per engine frame, not one per question
// the tick asks of its player.
TEST_F(VideoLayersTest, LateFramesCountedOncePerFrame) {
    Rig rig({cue("c1", "1", {layer("v", movies().count)})});
    prepare_and_go(rig, "c1");
    EXPECT_EQ(rig.layer_status("v")->frames_late, 0u);
    // Jump a second ahead with the reader's queue full and the reader asleep: the queue (at most
    // six frames, 0.24 s) runs dry while the layer is 1 s on.
    rig.advance(1.0);
    EXPECT_EQ(rig.layer_status("v")->frames_late, 1u);
}

// Edits while a cue runs: a list that moves the cue and puts a layer before this one keeps it
// playing in its new place; a list without the layer drops it at once, without a message.
TEST_F(VideoLayersTest, EditsWhileRunning) {
    Rig rig({cue("c1", "1", {layer("v", movies().count)}), cue("c2", "2", {layer("w", movies().count)})});
    prepare_and_go(rig, "c2");
    ASSERT_EQ(rig.drawn().size(), 1u);
    rig.list = {cue("c0", "0"), cue("c2", "2", {layer("new", movies().count), layer("w", movies().count)}),
                cue("c1", "1", {layer("v", movies().count)})};
    rig.install();
    rig.advance();
    ASSERT_NE(rig.entry("w"), nullptr);
    EXPECT_EQ(rig.entry("w")->cue_index, 1);
    EXPECT_EQ(rig.entry("w")->layer_index, 1);
    EXPECT_EQ(rig.layer_status("w")->state, 2);
    EXPECT_EQ(rig.entry("new"), nullptr);  // a layer that appears in a running cue waits for its next GO
    // A playback copy that becomes ready changes the layer's file, not its key: the layer plays
    // on from the file it started with.
    const VideoPlayer* player = rig.entry("w")->player.get();
    rig.list[1].videos[1].path = movies().loop;
    rig.install();
    rig.advance();
    ASSERT_NE(rig.entry("w"), nullptr);
    EXPECT_EQ(rig.entry("w")->player.get(), player);
    EXPECT_EQ(rig.layer_status("w")->state, 2);
    const std::size_t said = rig.said.size();
    rig.list[1].videos.erase(rig.list[1].videos.begin() + 1);
    rig.install();
    rig.advance();
    EXPECT_EQ(rig.entry("w"), nullptr);
    EXPECT_TRUE(rig.drawn().empty());
    EXPECT_EQ(rig.said.size(), said);
}

}  // namespace video_layers_test
