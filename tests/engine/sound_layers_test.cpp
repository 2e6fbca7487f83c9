// The sound layers driven frame by frame against a real audio engine whose service and mixer
// are pumped by hand (no device, no threads), with the real sequencer and compiled cue lists:
// every frame is deterministic. Tables cover the pure parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cue_script.h"
#include "engine/sound_layers.h"
#include "tests/media/audio_test_util.h"

namespace vh::sound_layers_test {

using cuetest::compile;
using cuetest::cue;
using cuetest::sound;

// ---- tables of the pure parts --------------------------------------------------------------

TEST(SoundLayerRamp, ValueFollowsItsCurveAndHoldsAtItsEnds) {
    struct Row {
        Ramp ramp;
        double t;
        double want;
    };
    const Ramp linear{1, 1, 1.0, 0.0, 10.0, 2.0, 0};
    const Ramp ease{1, 1, 0.0, 1.0, 10.0, 2.0, 1};
    const Ramp instant{1, 1, 0.5, 0.25, 10.0, 0.0, 1};
    const std::vector<Row> rows = {
        {linear, 9.0, 1.0},   {linear, 10.0, 1.0},   {linear, 11.0, 0.5},  {linear, 12.0, 0.0},
        {linear, 20.0, 0.0},  {ease, 10.5, 0.15625}, {ease, 11.0, 0.5},    {ease, 11.5, 0.84375},
        {ease, 13.0, 1.0},    {instant, 0.0, 0.25},  {instant, 10.0, 0.25},
    };
    for (const Row& row : rows) EXPECT_NEAR(row.ramp.value_at(row.t), row.want, 1e-12) << row.t;
    EXPECT_DOUBLE_EQ(linear.value_at(std::nan("")), 0.0);  // a bad clock ends the ramp
}

TEST(SoundLayerLevels, DecibelsAndGainsAndLabels) {
    EXPECT_DOUBLE_EQ(db_of(0.0), -120.0);
    EXPECT_DOUBLE_EQ(db_of(-1.0), -120.0);
    EXPECT_DOUBLE_EQ(db_of(std::nan("")), -120.0);
    EXPECT_DOUBLE_EQ(db_of(1e-9), -120.0);
    EXPECT_NEAR(db_of(0.5), -6.0206, 1e-4);
    EXPECT_NEAR(db_of(gain_of(-12.0)), -12.0, 1e-5);
    EXPECT_EQ(gain_of(-120.0), 0.0f);
    EXPECT_EQ(gain_of(-500.0), 0.0f);

    struct Row {
        std::string number, name, want;
    };
    for (const Row& row : std::vector<Row>{{"12", "Storm", "Cue 12 (Storm)"},
                                           {"3.5", "", "Cue 3.5"},
                                           {"", "Pre-show", "Unnumbered cue (Pre-show)"},
                                           {"", "", "Unnumbered cue"}}) {
        CueSpec spec;
        spec.number = row.number;
        spec.name = row.name;
        EXPECT_EQ(cue_spec_label(spec), row.want);
    }
}

// One carried layer at 0 dB under tracks of later cues: a key ramp from 0 to -20 dB over 2 s.
TEST(SoundLayerTracks, LastActiveTrackDecidesAndReleasesBlendBack) {
    auto track = [](std::string cue_id, double t0, double to_db) {
        LayerKeyTrack t;
        t.cue_id = std::move(cue_id);
        t.t0 = t0;
        t.mask = 1;
        t.sound_keys = {{2.0, curve_linear, to_db}};
        return t;
    };
    struct Row {
        const char* what;
        std::vector<LayerKeyTrack> tracks;
        double now;
        double want;
        std::size_t left;
    };
    std::vector<Row> rows;
    rows.push_back({"half way along its keys", {track("b", 0, -20)}, 1.0, -10.0, 1});
    rows.push_back({"after its last key", {track("b", 0, -20)}, 5.0, -20.0, 1});
    {
        LayerKeyTrack passed = track("b", 100, -20);
        passed.passed = 1;  // a cue behind the standing-by one counts at its end
        rows.push_back({"passed", {passed}, 0.0, -20.0, 1});
    }
    rows.push_back({"the later of two", {track("b", 0, -20), track("c", 0, -6)}, 2.0, -6.0, 2});
    {
        LayerKeyTrack empty = track("c", 0, -6);
        empty.sound_keys.clear();  // a track without level keys is skipped
        rows.push_back({"keyless track skipped", {track("b", 0, -20), empty}, 2.0, -20.0, 2});
    }
    {
        LayerKeyTrack releasing = track("b", 0, -20);
        releasing.release_start = 4.0;
        releasing.release_duration = 2.0;
        rows.push_back({"release half way", {releasing}, 5.0, -10.0, 1});
        rows.push_back({"release done", {releasing}, 6.0, 0.0, 0});
        LayerKeyTrack instant = releasing;
        instant.release_duration = 0;
        rows.push_back({"release without time", {instant}, 4.0, 0.0, 0});
        rows.push_back({"release over the track beneath", {track("a", 0, -6), releasing}, 5.0, -13.0, 2});
    }
    for (Row& row : rows) {
        EXPECT_NEAR(track_level(row.tracks, 0.0, row.now), row.want, 1e-9) << row.what;
        EXPECT_EQ(row.tracks.size(), row.left) << row.what;
    }

    // Adding a track of the same cue replaces it, at the end of the list.
    std::vector<LayerKeyTrack> list = {track("b", 0, -20), track("c", 0, -6)};
    add_track(list, track("b", 1, -3));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].cue_id, "c");
    EXPECT_EQ(list[1].cue_id, "b");
    EXPECT_EQ(list[1].t0, 1.0);
}

TEST(SoundLayerSignature, EveryOpeningParameterCountsAndLongPathsStayApart) {
    VoiceRequest base;
    base.path = "/show/sounds/rain.wav";
    base.vamps = {{1.0, 2.0, 0, 0.1}};
    const std::string sig = preload_signature(base);
    EXPECT_EQ(sig,
              "/show/sounds/rain.wav|0.000000|0.000000|0|0.000000|0.000000|1|0.000000|0.000000"
              "|v1.000000|2.000000|0|0.100000");

    struct Row {
        const char* what;
        void (*edit)(VoiceRequest&);
        bool changes;
    };
    const std::vector<Row> rows = {
        {"in", [](VoiceRequest& r) { r.in = 0.5; }, true},
        {"out", [](VoiceRequest& r) { r.out = 3; }, true},
        {"loop", [](VoiceRequest& r) { r.loop = true; }, true},
        {"fade in", [](VoiceRequest& r) { r.fade_in = 0.25; }, true},
        {"fade out", [](VoiceRequest& r) { r.fade_out = 1; }, true},
        {"fade shape", [](VoiceRequest& r) { r.fade_shape = 2; }, true},
        {"loop crossfade", [](VoiceRequest& r) { r.loop_crossfade = 0.1; }, true},
        {"fade-in start", [](VoiceRequest& r) { r.fade_in_at = 0.1; }, true},
        {"vamp times", [](VoiceRequest& r) { r.vamps[0].times = 2; }, true},
        {"second vamp", [](VoiceRequest& r) { r.vamps.push_back({3, 4, 1, 0}); }, true},
        {"level", [](VoiceRequest& r) { r.level_db = -6; }, false},
        {"routes", [](VoiceRequest& r) { r.routes = {{0, 3, -3}}; }, false},
        {"start offset", [](VoiceRequest& r) { r.start_offset = 2; }, false},
    };
    for (const Row& row : rows) {
        VoiceRequest r = base;
        row.edit(r);
        EXPECT_EQ(preload_signature(r) != sig, row.changes) << row.what;
    }

    // Two sounds whose long paths differ only at the end, or whose huge in points differ, must
    // never share a signature.
    VoiceRequest a = base, b = base;
    a.path = "/show/" + std::string(400, 'x') + "/a.wav";
    b.path = "/show/" + std::string(400, 'x') + "/b.wav";
    EXPECT_NE(preload_signature(a), preload_signature(b));
    a = b;
    a.in = 1e300;
    b.in = 1e300;
    b.vamps[0].crossfade = 0.2;
    EXPECT_NE(preload_signature(a), preload_signature(b));
}

// ---- the tick against a real audio engine ----------------------------------------------------

// A sequencer and the sound layers as the engine drives them, with the audio engine's service
// and mixer run by hand after every frame.
struct Rig {
    explicit Rig(CueSpecList list) {
        layers.audio = &audio;
        seq.reset(list);
        layers.set_cues(std::move(list));
    }
    ~Rig() { layers.stop_all(); }

    // One engine frame of dt seconds, then one service pass and `blocks` mixer blocks.
    void frame(double dt = 1.0 / 60, int blocks = 2) {
        seq.tick(dt);
        now += dt;
        layers.tick(seq.status(), now);
        for (EngineMessage& m : layers.take_messages()) said.push_back(std::move(m));
        pump(blocks);
    }
    void pump(int blocks = 1) {
        std::vector<float> buffer(480 * 2);
        for (int i = 0; i < blocks; ++i) {
            audio.service_voices();
            audio.mix(buffer.data(), 480, 2);
        }
        audio.service_voices();
    }
    void frames(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) frame();
    }
    const SoundLayers::SoundVoice* voice(std::string_view layer) const {
        for (const auto& v : layers.voices())
            if (v.layer_id == layer) return &v;
        return nullptr;
    }
    std::vector<VoiceStatus> status() {
        std::vector<VoiceStatus> out;
        layers.statuses(out);
        return out;
    }
    const RunningCue* run(std::string_view id) const { return cuetest::run_of(seq, id); }
    int count_said(const std::string& text) const {
        return static_cast<int>(std::count_if(said.begin(), said.end(),
                                              [&](const EngineMessage& m) { return m.text == text; }));
    }

    AudioEngine audio{AudioSettings{false, "", 10.0, 1.0}};
    CueSequencer seq;
    SoundLayers layers;
    double now = 0;
    std::vector<EngineMessage> said;
};

class SoundLayersTick : public ::testing::Test {
protected:
    // A 2 s tone, written once per test.
    std::string tone(const std::string& name, double seconds = 2.0) {
        const std::string path = dir.file(name);
        audio_test::write_float_wav(path, 48000, 1, audio_test::sine(48000, 1, seconds, 440, 0.25));
        return path;
    }
    Sound layer(std::string id, const std::string& path, double seconds = 2.0, double fade_in = -1) {
        Sound s = sound(std::move(id), path, seconds);
        if (fade_in >= 0) {
            s.fade_in = fade_in;
            s.fade_keys.in_typed = true;
        }
        return s;
    }
    audio_test::TempDir dir;
};

TEST_F(SoundLayersTick, GoTakesOverPreloadsAndOnlyAnEditedSoundReopens) {
    const std::string a = tone("a.wav"), b = tone("b.wav");
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues.push_back(cue("c2", "2", "Rain"));
    list.cues[1].sounds = {layer("s1", a), layer("s2", b)};
    Rig rig(compile(list));
    ASSERT_TRUE(rig.seq.stand_by("c2"));
    rig.frame();
    ASSERT_EQ(rig.layers.preloads().size(), 2u);
    const std::uint64_t h1 = rig.layers.preloads().at("c2/s1").handle;
    const std::uint64_t h2 = rig.layers.preloads().at("c2/s2").handle;
    rig.frame();
    EXPECT_EQ(rig.layers.preloads().at("c2/s1").handle, h1);  // kept, not reopened each frame

    // A level change is sent after the take-over and keeps the voice; a fade-in change reopens.
    list.cues[1].sounds[0].fade_in = 0.5;
    list.cues[1].sounds[0].fade_keys.in_typed = true;
    list.cues[1].sounds[1].level_db = -6;
    CueSpecList edited = compile(list);
    rig.seq.set_cues(edited);
    rig.layers.set_cues(edited);
    rig.frame();
    const std::uint64_t h1b = rig.layers.preloads().at("c2/s1").handle;
    EXPECT_NE(h1b, h1);
    EXPECT_EQ(rig.layers.preloads().at("c2/s2").handle, h2);
    EXPECT_EQ(rig.audio.voice_state(h1), 0);  // the old one was let go
    rig.pump();

    ASSERT_TRUE(rig.seq.go());
    rig.layers.tick(rig.seq.status(), rig.now);  // the GO frame, before the mixer runs
    ASSERT_NE(rig.voice("s1"), nullptr);
    EXPECT_EQ(rig.voice("s1")->handle, h1b);
    EXPECT_EQ(rig.voice("s2")->handle, h2);
    EXPECT_EQ(rig.voice("s2")->level_sent, -6.0);
    for (const VoiceStatus& s : rig.status()) EXPECT_EQ(s.state, 3) << s.layer_id;
    EXPECT_TRUE(rig.layers.preloads().empty());  // nothing stands by any more
    EXPECT_TRUE(rig.said.empty());
}

TEST_F(SoundLayersTick, ANewRunMakesNewVoicesAndStopsTheOldOnes) {
    const std::string a = tone("a.wav");
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("s1", a)};
    list.cues[0].sounds[0].loop = true;
    Rig rig(compile(list));
    rig.seq.go_cue("c1");
    rig.frame();
    const std::uint64_t first = rig.voice("s1")->handle;
    const std::int32_t first_run = rig.voice("s1")->run_serial;
    rig.frames(0.2);
    EXPECT_EQ(rig.layers.voices().size(), 1u);  // a layer is made once per run
    rig.seq.go_cue("c1");
    rig.frame();
    ASSERT_EQ(rig.layers.voices().size(), 1u);
    EXPECT_NE(rig.voice("s1")->handle, first);
    EXPECT_EQ(rig.voice("s1")->run_serial, rig.run("c1")->run_serial);
    EXPECT_GT(rig.voice("s1")->run_serial, first_run);
    EXPECT_EQ(rig.audio.voice_state(first), 0);
}

// A layer text picks that layer's voice, a video's id also its "/sound" voice, and an empty
// text every voice of the run.
TEST_F(SoundLayersTick, LayerTextsMatchTheirVoicesAndAVideosSound) {
    const std::string a = tone("a.wav", 20.0);
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("s", a, 20.0)};
    Video v = cuetest::video("vid", a, 20.0);
    v.audio_channels = 1;
    list.cues[0].videos = {v};
    Rig rig(compile(list));
    rig.seq.go_cue("c1");
    rig.frames(0.1);
    ASSERT_NE(rig.voice("vid/sound"), nullptr);
    const RunningCue run = *rig.run("c1");
    struct Row {
        std::string layer;
        int count;
    };
    for (const Row& row : std::vector<Row>{{"vid", 1}, {"vid/sound", 1}, {"s", 1}, {"", 2}, {"vi", 0}, {"sound", 0}})
        EXPECT_EQ(rig.layers.fade(run, run.run_serial, row.layer, -6, 1, curve_linear, rig.now, 0), row.count)
            << "'" << row.layer << "'";
}

TEST_F(SoundLayersTick, MessagesComeAsOftenAsTheyShould) {
    const std::string a = tone("a.wav", 1.0);
    CueList list;
    list.cues.push_back(cue("c1", "1", "Loop"));
    list.cues[0].sounds = {layer("loop", a, 1.0)};
    list.cues[0].sounds[0].loop = true;
    list.cues[0].sounds[0].loop_crossfade = 0.8;
    list.cues.push_back(cue("c2", "2"));
    list.cues[1].sounds = {layer("gone", dir.file("missing.wav"))};
    list.cues.push_back(cue("c3", ""));
    list.cues[2].sounds = {layer("gone", dir.file("missing.wav"))};
    Rig rig(compile(list));

    const std::string loop_text = "Cue 1 (Loop): the loop crossfade of a.wav is limited to 0.50 s, half the loop.";
    rig.seq.go_cue("c1");
    rig.frames(0.3);
    rig.seq.go_cue("c1");  // a second run says it again
    rig.frames(0.3);
    EXPECT_EQ(rig.count_said(loop_text), 2);

    // A preload that fails says so once, without "the cue runs without it".
    rig.seq.stand_by("c3");
    rig.frames(0.3);
    // A live voice that fails to open says so once, and the cue runs on.
    rig.seq.go_cue("c2");
    rig.frames(0.3);
    // c2 and c3 were opened ahead (each failure said once, without "the cue runs without it");
    // GO on c2 takes its failed voice over and says that once more as a live failure.
    int preload = 0, live = 0;
    for (const EngineMessage& m : rig.said) {
        if (m.text == loop_text) continue;
        EXPECT_TRUE(m.warning) << m.text;
        EXPECT_NE(m.text.find("missing.wav"), std::string::npos) << m.text;
        const bool runs_without = m.text.find(". The cue runs without it.") != std::string::npos;
        if (runs_without) {
            EXPECT_EQ(m.text.rfind("Cue 2: ", 0), 0u) << m.text;
            ++live;
        } else {
            EXPECT_TRUE(m.text.rfind("Cue 2: ", 0) == 0 || m.text.rfind("Unnumbered cue: ", 0) == 0) << m.text;
            ++preload;
        }
    }
    EXPECT_EQ(preload, 2);
    EXPECT_EQ(live, 1);
    ASSERT_NE(rig.run("c2"), nullptr);
    for (const VoiceStatus& s : rig.status())
        if (s.cue_id == "c2") {
            EXPECT_EQ(s.state, 4);
        }
}

// All voices taken: a live layer takes the voice of the preload furthest from the standing-by
// cue and waits a frame for it; with no preload left it is skipped with one warning.
TEST_F(SoundLayersTick, PreloadsGiveWayToLiveLayers) {
    const std::string a = tone("a.wav");
    std::vector<std::uint64_t> others;
    CueList list;
    for (int k = 1; k <= 5; ++k) {
        list.cues.push_back(cue("c" + std::to_string(k), std::to_string(k)));
        list.cues.back().sounds = {layer("s" + std::to_string(k), a)};
    }
    Rig rig(compile(list));
    VoiceRequest other;
    other.path = a;
    for (int i = 0; i < AudioEngine::kVoices - 3; ++i) others.push_back(rig.audio.start_voice(other));
    ASSERT_TRUE(SoundLayers::valid(others.back()));

    rig.seq.stand_by("c2");
    rig.frame();
    // Three slots: c2, c3 and c4 are opened ahead; c5 finds none, silently.
    ASSERT_EQ(rig.layers.preloads().size(), 3u);
    const std::uint64_t p2 = rig.layers.preloads().at("c2/s2").handle;
    const std::uint64_t p3 = rig.layers.preloads().at("c3/s3").handle;
    const std::uint64_t p4 = rig.layers.preloads().at("c4/s4").handle;
    EXPECT_TRUE(rig.said.empty());

    rig.seq.go_cue("c1");  // a jump back: c2 stands by again, c1 has no preload
    ASSERT_EQ(rig.seq.status().standing_by, "c2");
    rig.layers.tick(rig.seq.status(), rig.now);
    EXPECT_EQ(rig.layers.preloads().count("c4/s4"), 0u);  // the furthest gave way
    EXPECT_EQ(rig.layers.preloads().at("c2/s2").handle, p2);
    EXPECT_EQ(rig.layers.preloads().at("c3/s3").handle, p3);
    ASSERT_NE(rig.voice("s1"), nullptr);
    EXPECT_TRUE(rig.voice("s1")->waits_voice);
    EXPECT_NE(rig.audio.voice_state(p4), 0);  // its slot is not free until the service frees it
    rig.pump();
    EXPECT_EQ(rig.audio.voice_state(p4), 0);
    rig.frame();
    const SoundLayers::SoundVoice* v = rig.voice("s1");
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->waits_voice);
    EXPECT_TRUE(SoundLayers::valid(v->handle));
    EXPECT_TRUE(v->started);
    rig.frames(0.1);
    EXPECT_EQ(rig.audio.voice_state(v->handle), 3);
    EXPECT_TRUE(rig.said.empty()) << rig.said.front().text;
    // The given-up preload stays away while every slot is taken.
    EXPECT_EQ(rig.layers.preloads().count("c4/s4"), 0u);

}

TEST_F(SoundLayersTick, WithNoPreloadToGiveWayASoundIsSkippedOnce) {
    const std::string a = tone("a.wav");
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("s1", a), layer("s2", a)};
    list.cues[0].duration = 10;
    list.cues[0].length_follows_files = false;
    Rig rig(compile(list));
    VoiceRequest other;
    other.path = a;
    for (int i = 0; i < AudioEngine::kVoices; ++i) ASSERT_TRUE(SoundLayers::valid(rig.audio.start_voice(other)));
    rig.seq.go_cue("c1");
    rig.frames(0.3);
    EXPECT_EQ(rig.count_said("Cue 1: no free sound voices (64 in use); a sound was skipped."), 2);  // one per sound
    EXPECT_EQ(rig.said.size(), 2u);
    ASSERT_NE(rig.run("c1"), nullptr);  // the cue runs on
    ASSERT_EQ(rig.status().size(), 2u);
    for (const VoiceStatus& s : rig.status()) EXPECT_EQ(s.state, 4);
}

TEST_F(SoundLayersTick, TimedFadeThenUndoGoEasesBackOverTheFadeIn) {
    const std::string a = tone("a.wav", 20.0);
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("s1", a, 20.0, 1.0)};
    Rig rig(compile(list));
    rig.seq.go_cue("c1");
    rig.frame();
    const RunningCue run = *rig.run("c1");
    EXPECT_EQ(rig.layers.fade(run, run.run_serial, "", -12.0, 2.0, curve_linear, rig.now, 7), 1);
    EXPECT_EQ(rig.layers.fade(run, run.run_serial, "other", -12.0, 2.0, curve_linear, rig.now, 7), 0);
    EXPECT_EQ(rig.layers.fade(run, run.run_serial + 1, "", -12.0, 2.0, curve_linear, rig.now, 7), 0);
    rig.frames(1.0);
    const double half = rig.voice("s1")->level_sent;
    EXPECT_NEAR(half, db_of((1.0 + gain_of(-12.0)) / 2), 0.2);
    rig.frames(1.1);
    EXPECT_NEAR(rig.voice("s1")->level_sent, -12.0, 1e-3);

    EXPECT_EQ(rig.layers.ease_back(99, rig.now), 0);  // another GO's fade
    EXPECT_EQ(rig.layers.ease_back(7, rig.now), 1);
    const double start = rig.now;
    rig.frames(0.5);
    // Eased (curve 1) from gain 0.25 back to 1 over the 1 s fade-in: half way at 0.5 s.
    EXPECT_NEAR(rig.voice("s1")->level_sent, db_of(gain_of(-12.0) + (1 - gain_of(-12.0)) * 0.5),
                0.35);
    rig.frames(0.6);
    EXPECT_GT(rig.now - start, 1.0);
    EXPECT_NEAR(rig.voice("s1")->level_sent, 0.0, 1e-3);
    EXPECT_FALSE(rig.voice("s1")->ramp.active);  // the saved (idle) ramp took over again
}

TEST_F(SoundLayersTick, UndoneFadeReturnsToTheFadeBeforeIt) {
    const std::string a = tone("a.wav", 20.0);
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("s1", a, 20.0, 0.5)};
    Rig rig(compile(list));
    rig.seq.go_cue("c1");
    rig.frame();
    const RunningCue run = *rig.run("c1");
    rig.layers.fade(run, run.run_serial, "s1", -6.0, 0.1, curve_linear, rig.now, 3);
    rig.frames(0.3);
    rig.layers.fade(run, run.run_serial, "s1", -30.0, 0.1, curve_linear, rig.now, 4);
    rig.frames(0.3);
    EXPECT_NEAR(rig.voice("s1")->level_sent, -30.0, 1e-3);
    EXPECT_EQ(rig.layers.ease_back(4, rig.now), 1);
    rig.frames(1.0);
    EXPECT_NEAR(rig.voice("s1")->level_sent, -6.0, 1e-3);
    rig.frames(0.5);
    EXPECT_NEAR(rig.voice("s1")->level_sent, -6.0, 1e-3);  // the held target stays
}

TEST_F(SoundLayersTick, LaterCueKeysMoveACarriedLayerAndUndoGoReleasesThem) {
    const std::string a = tone("a.wav", 30.0);
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("bed", a, 30.0, 1.0)};
    list.cues[0].sounds[0].end = cuetest::ends_at("c3");
    list.cues.push_back(cue("c2", "2"));
    LayerKeys keys;
    keys.layer = "bed";
    keys.level_keys = {{1.0, curve_linear, -20.0}};
    list.cues[1].layer_keys = {keys};
    list.cues[1].duration = 5;
    list.cues[1].length_follows_files = false;
    list.cues.push_back(cue("c3", "3"));
    Rig rig(compile(list));
    rig.seq.stand_by("c1");
    rig.seq.go();
    rig.frames(0.5);
    EXPECT_NEAR(rig.voice("bed")->level_sent, 0.0, 1e-6);
    rig.seq.go();  // c2 keys the bed down to -20 dB over 1 s
    rig.frames(0.5);
    ASSERT_EQ(rig.voice("bed")->tracks.size(), 1u);
    EXPECT_NEAR(rig.voice("bed")->level_sent, -10.0, 0.5);
    rig.frames(0.7);
    EXPECT_NEAR(rig.voice("bed")->level_sent, -20.0, 1e-6);

    ASSERT_TRUE(rig.seq.undo_go());
    int eased = 0;
    for (std::int32_t serial : rig.seq.take_undone()) eased += rig.layers.ease_back(serial, rig.now);
    EXPECT_EQ(eased, 1);
    rig.frames(0.5);
    EXPECT_NEAR(rig.voice("bed")->level_sent, -10.0, 0.5);
    rig.frames(0.6);
    EXPECT_NEAR(rig.voice("bed")->level_sent, 0.0, 1e-6);
    EXPECT_TRUE(rig.voice("bed")->tracks.empty());
}

TEST_F(SoundLayersTick, DevampCountsAndPlayOut) {
    const std::string a = tone("a.wav", 1.0);
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("v", a, 1.0), layer("plain", a, 1.0)};
    list.cues[0].sounds[0].vamps = {{0.1, 0.2, 0, 0}};
    Rig rig(compile(list));
    rig.seq.go_cue("c1");
    rig.frames(0.5);  // well inside the vamp
    RunningCue run = *rig.run("c1");
    ASSERT_EQ(rig.audio.voice_vamp_status(rig.voice("v")->handle).has_vamps, true);
    EXPECT_EQ(rig.layers.remaining_devamps(run, run.run_serial), 1);
    double longest = 0;
    EXPECT_FALSE(rig.layers.play_out_time(run, longest));
    rig.layers.devamp(run, run.run_serial, "plain");  // not vamping: nothing asked
    EXPECT_EQ(rig.layers.remaining_devamps(run, run.run_serial), 1);
    rig.layers.devamp(run, run.run_serial, "");
    EXPECT_TRUE(rig.voice("v")->devamp_requested);
    EXPECT_EQ(rig.layers.remaining_devamps(run, run.run_serial), 0);
    rig.frames(0.2);
    run = *rig.run("c1");
    longest = 0;
    ASSERT_TRUE(rig.layers.play_out_time(run, longest));
    const auto* v = rig.voice("v");
    EXPECT_NEAR(longest, v->length - v->position, 1e-9);
    EXPECT_GT(longest, 0.3);
    // A second devamp finds its vamps done and asks nothing more of the voice.
    auto statuses = rig.status();
    EXPECT_TRUE(statuses[0].vamp.has_vamps);
    EXPECT_FALSE(statuses[1].vamp.has_vamps);
    const VampStatus before = rig.audio.voice_vamp_status(v->handle);
    rig.layers.devamp(run, run.run_serial, "v");
    EXPECT_EQ(rig.audio.voice_vamp_status(v->handle).devamp_pending, before.devamp_pending);
    EXPECT_TRUE(before.past_vamps);
}

TEST_F(SoundLayersTick, FadeOutAllFadesStartedVoicesAndStopsWaitingOnes) {
    const std::string a = tone("a.wav", 20.0);
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("now", a, 20.0), layer("later", a, 20.0)};
    list.cues[0].sounds[0].fade_out_all = 0.2;
    list.cues[0].sounds[1].start = 5.0;
    Rig rig(compile(list));
    rig.seq.go_cue("c1");
    rig.frames(0.1);
    rig.layers.fade_out_all();
    EXPECT_TRUE(rig.voice("now")->fading);
    EXPECT_TRUE(rig.voice("later")->done);
    EXPECT_FALSE(SoundLayers::valid(rig.voice("later")->handle));
    rig.frames(0.4);  // the 0.2 s fade has run: the voice ended and was let go
    EXPECT_TRUE(rig.voice("now")->done);
    for (const VoiceStatus& s : rig.status()) EXPECT_EQ(s.state, 4);
}

TEST_F(SoundLayersTick, PauseKeepsOnlyFadingVoicesGoingWhenTheShowSaysSo) {
    const std::string a = tone("a.wav", 20.0);
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("stays", a, 20.0), layer("fades", a, 20.0)};
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        Rig rig(compile(list));
        rig.layers.pause_keeps_fading = keep;
        rig.seq.go_cue("c1");
        rig.frames(0.2);
        ASSERT_TRUE(rig.seq.stop_layer("c1", "fades", 2.0, 0));
        rig.frame();
        EXPECT_TRUE(rig.voice("fades")->fading);
        rig.seq.pause_all();
        rig.frame();
        EXPECT_TRUE(rig.voice("stays")->paused_sent);
        EXPECT_EQ(rig.voice("fades")->paused_sent, !keep);
    }
}

TEST_F(SoundLayersTick, SetLengthEndsInALinearFade) {
    const std::string a = tone("a.wav", 20.0);
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("s", a, 20.0)};
    list.cues[0].sounds[0].length = 1.0;
    list.cues[0].sounds[0].fade_out = 0.5;
    list.cues[0].sounds[0].fade_out_shape = fade_shape_ease;  // a set length fades linearly anyway
    Rig rig(compile(list));
    rig.seq.go_cue("c1");
    rig.frames(0.4);
    EXPECT_FALSE(rig.voice("s")->fading);
    rig.frames(0.15);
    EXPECT_TRUE(rig.voice("s")->fading);
}

}  // namespace vh::sound_layers_test
