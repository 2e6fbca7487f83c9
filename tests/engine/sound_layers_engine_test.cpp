// The sound layers end to end: the real engine thread, the real audio engine on SDL's "disk"
// driver (the mix is recorded to a file), tones made by ffmpeg with a frequency per layer and
// shows compiled from cue lists and driven by engine commands. Each test leaves its recording
// in the build folder as sound_layers_<test>.wav.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cue_script.h"
#include "engine_harness.h"
#include "show/lengths.h"
#include "tests/media/audio_test_util.h"

namespace vh::sound_layers_engine_test {

using namespace std::chrono_literals;
using cuetest::cue;
using cuetest::sound;

constexpr std::uint32_t kOutputs = 4;
constexpr double kToneAmp = 0.125;  // ffmpeg's sine source
constexpr std::size_t kHop = 48;    // envelope step: 1 ms
constexpr std::size_t kWindow = 480;

// Gain of the tone on one output, one value per millisecond (10 ms windows: whole periods of
// every tone used here).
std::vector<double> envelope(const std::vector<float>& mix, std::uint32_t output) {
    const std::vector<float> x = audio_test::channel(mix, kOutputs, output);
    std::vector<double> env;
    for (std::size_t at = 0; at + kWindow <= x.size(); at += kHop)
        env.push_back(audio_test::rms(x, at, at + kWindow) * std::sqrt(2.0) / kToneAmp);
    return env;
}

// Milliseconds at which the envelope first drops below `level` after `from`; SIZE_MAX if never.
std::size_t drops_below(const std::vector<double>& env, double level, std::size_t from) {
    for (std::size_t i = from; i < env.size(); ++i)
        if (env[i] < level) return i;
    return SIZE_MAX;
}
std::size_t rises_above(const std::vector<double>& env, double level, std::size_t from = 0) {
    for (std::size_t i = from; i < env.size(); ++i)
        if (env[i] > level) return i;
    return SIZE_MAX;
}
double mean(const std::vector<double>& env, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += env[i];
    return sum / static_cast<double>(to - from);
}

// Seconds a fade-out of `length` seconds takes from gain 0.75 to gain 0.25 with that shape
// (1 linear, 2 ease, other equal power): the audio engine plays shape(1 - progress).
double fade_span(std::uint8_t shape, double length) {
    auto progress_at = [&](double g) {
        double lo = 0, hi = 1;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            (fade_shape(shape, 1 - mid) > g ? lo : hi) = mid;
        }
        return lo;
    };
    return (progress_at(0.25) - progress_at(0.75)) * length;
}

// An engine with an audio engine recording to disk; frames run one by one at their own pace.
class SoundEngine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!audio_test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed; the test tones need it";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        raw_ = dir_.file("mix.raw");
        wav_ = (std::filesystem::current_path() / ("sound_layers_" + std::string(info->name()) + ".wav")).string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw_.c_str(), 1);
        setenv("SDL_AUDIO_CHANNELS", std::to_string(kOutputs).c_str(), 1);
    }
    void TearDown() override {
        stop();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_AUDIO_CHANNELS");
    }

    // A tone file made by ffmpeg; `expr` is an aevalsrc frequency expression of t when given.
    std::string tone(const std::string& name, double freq, double seconds, const std::string& expr = {}) {
        const std::string path = dir_.file(name);
        const std::string source =
            expr.empty() ? "sine=frequency=" + std::to_string(freq) + ":sample_rate=48000:duration=" +
                               std::to_string(seconds)
                         : "aevalsrc='0.125*sin(2*PI*t*(" + expr + "))':s=48000:d=" + std::to_string(seconds);
        EXPECT_TRUE(audio_test::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-c:a",
                                     "pcm_f32le", path}))
            << name;
        return path;
    }
    static Sound layer(std::string id, const std::string& path, double seconds, std::int32_t output) {
        Sound s = sound(std::move(id), path, seconds);
        s.routes = {{0, output, 0.0}};
        return s;
    }

    void start(const CueList& list, bool pause_keeps_fading = false, bool go_ends_previous = true) {
        audio_ = std::make_unique<AudioEngine>(AudioSettings{true, "", 10.0, 1.0});
        audio_->start();
        ASSERT_TRUE(enginetest::wait_until_true([&] {
            AudioStatus st;
            audio_->status(st);
            return st.device_running && st.outputs == kOutputs;
        }));
        engine_ = std::make_unique<Engine>(sink_);
        engine_->attach_audio(audio_.get());
        sink_.hold(false);
        engine_->start({60, 1});
        sink_.wait_held();
        cmd::SetCues set;
        set.cues = cuetest::compile(list);
        set.new_show = true;
        set.pause_keeps_fading = pause_keeps_fading;
        set.go_ends_previous = go_ends_previous;
        step({std::move(set)});
    }
    // Posts the commands, lets one frame run and returns what it published.
    EngineStatus step(std::vector<EngineCommand> commands = {}) {
        for (EngineCommand& c : commands) engine_->post(std::move(c));
        sink_.step();
        EngineStatus s;
        engine_->status(s);
        return s;
    }
    // Lets the engine run freely for about that long (its frames keep their own time, however
    // slow this thread is), then holds it again; returns its status.
    EngineStatus run_for(double seconds) {
        sink_.release();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        sink_.hold();
        EngineStatus s;
        engine_->status(s);
        return s;
    }
    // Runs on until the recording holds that many seconds, for at most 10 s more: the disk
    // driver records slower than the clock on a busy machine, so a run of the wanted length
    // can leave its end unrecorded.
    void run_until_recorded(double seconds) {
        const auto wanted = static_cast<std::uintmax_t>(seconds * 48000.0) * kOutputs * sizeof(float);
        std::error_code ec;
        for (int i = 0; i < 100 && std::filesystem::file_size(raw_, ec) < wanted; ++i) run_for(0.1);
    }
    // Lets frames run one by one until `done` holds for the status one published (at most
    // 2000 frames); returns that status.
    EngineStatus step_until(const std::function<bool(const EngineStatus&)>& done) {
        EngineStatus s = step();
        for (int frame = 0; frame < 2000 && !done(s); ++frame) s = step();
        EXPECT_TRUE(done(s)) << "not reached in 2000 frames";
        return s;
    }
    // The run of that cue in the status, if it has one.
    static const RunningCue* run_of(const EngineStatus& s, std::string_view cue) {
        for (const RunningCue& r : s.playback.running)
            if (r.cue_id == cue) return &r;
        return nullptr;
    }
    // Seconds of sound the disk driver has recorded so far.
    double recorded_seconds() const {
        std::error_code ec;
        const std::uintmax_t bytes = std::filesystem::file_size(raw_, ec);
        return ec ? 0.0 : static_cast<double>(bytes) / (48000.0 * kOutputs * sizeof(float));
    }
    // Stops everything and hands back the recording (also kept as a WAV in the build folder).
    std::vector<float> recording() {
        stop();
        std::vector<float> mix = audio_test::read_f32(raw_);
        audio_test::write_float_wav(wav_, 48000, kOutputs, mix);
        return mix;
    }
    void stop() {
        if (engine_) {
            sink_.release();
            engine_->stop();
            engine_.reset();
        }
        if (audio_) {
            audio_->stop();
            audio_.reset();
        }
    }
    static const VoiceStatus* voice(const EngineStatus& s, std::string_view layer) {
        for (const VoiceStatus& v : s.sound_layers)
            if (v.layer_id == layer) return &v;
        return nullptr;
    }

    audio_test::TempDir dir_;
    std::string raw_, wav_;
    enginetest::TestSink sink_;
    std::unique_ptr<AudioEngine> audio_;
    std::unique_ptr<Engine> engine_;
    enginetest::LogWatch log_;
};

// GO on preloaded cues plays at once; a set length, an end rule and a cue's crossfade-out each
// fade their sound out with their own shape.
TEST_F(SoundEngine, PreloadedGoSoundsAtOnceAndEndsFollowTheirShapes) {
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("plain", tone("a.wav", 400, 4), 4, 0),
                           layer("length", tone("b.wav", 600, 4), 4, 1),
                           layer("ends", tone("c.wav", 500, 4), 4, 2)};
    list.cues[0].sounds[1].length = 1.5;
    list.cues[0].sounds[1].fade_out = 1.0;
    list.cues[0].sounds[1].fade_out_shape = fade_shape_ease;  // a set length fades linearly anyway
    list.cues[0].sounds[2].end = cuetest::ends_at("c2", 0, 1.0);
    list.cues[0].sounds[2].fade_out_shape = fade_shape_ease;
    list.cues.push_back(cue("c2", "2"));
    list.cues[1].sounds = {layer("xfade", tone("d.wav", 800, 4), 4, 3)};
    list.cues[1].duration = 1.5;
    list.cues[1].length_follows_files = false;
    list.cues[1].crossfade_out = 0.6;
    list.cues[1].sounds[0].fade_out_shape = fade_shape_equal_power;
    start(list);
    ASSERT_NE(engine_, nullptr);

    step({cmd::StandBy{"c1"}});
    // Time for the preloads to open (state 2 in the audio engine) before GO.
    run_for(0.6);
    EngineStatus s = step({cmd::Go{}});
    ASSERT_EQ(s.sound_layers.size(), 3u);
    for (const VoiceStatus& v : s.sound_layers) EXPECT_EQ(v.state, 3) << v.layer_id << " in the GO frame";
    run_for(0.6);
    s = step({cmd::Go{}});
    ASSERT_NE(voice(s, "xfade"), nullptr);
    EXPECT_EQ(voice(s, "xfade")->state, 3);
    run_for(2.4);
    run_until_recorded(3.1);  // every sound has ended by now: running on records only the plain tone
    const std::vector<float> mix = recording();
    ASSERT_GT(mix.size(), kOutputs * 48000u * 3);

    std::vector<std::vector<double>> env;
    for (std::uint32_t o = 0; o < kOutputs; ++o) env.push_back(envelope(mix, o));
    // Every tone on its own output at its own pitch and full level.
    const double freqs[] = {400, 600, 500, 800};
    std::size_t onsets[kOutputs];
    for (std::uint32_t o = 0; o < kOutputs; ++o) {
        SCOPED_TRACE(o);
        const std::vector<float> x = audio_test::channel(mix, kOutputs, o);
        const std::size_t on = audio_test::onset(x, 1e-3f);
        ASSERT_NE(on, SIZE_MAX);
        onsets[o] = on / kHop;
        const std::vector<float> steady(x.begin() + static_cast<long>(on + 2400), x.begin() + static_cast<long>(on + 14400));
        EXPECT_NEAR(audio_test::frequency(steady, 48000), freqs[o], 0.5);
        EXPECT_NEAR(mean(env[o], onsets[o] + 50, onsets[o] + 250), 1.0, 0.02);
    }
    // The three of the first cue start together: the mixer may take one block between two of
    // the frame's play calls, so they are at most one 10 ms buffer apart.
    EXPECT_LE(std::max({onsets[0], onsets[1], onsets[2]}) - std::min({onsets[0], onsets[1], onsets[2]}), 11u);

    // Set length: linear, silent by start + length (within a frame and a buffer).
    const std::size_t a1 = drops_below(env[1], 0.75, onsets[1]), b1 = drops_below(env[1], 0.25, onsets[1]);
    ASSERT_NE(b1, SIZE_MAX);
    EXPECT_NEAR((b1 - a1) / 1000.0, fade_span(1, 1.0), 0.05);
    EXPECT_LT(mean(env[1], onsets[1] + 1540, onsets[1] + 1600), 0.005);
    EXPECT_GT(env[1][onsets[1] + 1000], 0.05);
    // End rule: the sound's own (ease) shape over the end's 1 s.
    const std::size_t a2 = drops_below(env[2], 0.75, onsets[2]), b2 = drops_below(env[2], 0.25, onsets[2]);
    ASSERT_NE(b2, SIZE_MAX);
    EXPECT_NEAR((b2 - a2) / 1000.0, fade_span(2, 1.0), 0.05);
    // The cue's crossfade-out: the last 0.6 s of its 1.5 s, equal power, silent at its end.
    const std::size_t a3 = drops_below(env[3], 0.75, onsets[3]), b3 = drops_below(env[3], 0.25, onsets[3]);
    ASSERT_NE(b3, SIZE_MAX);
    EXPECT_NEAR((b3 - a3) / 1000.0, fade_span(3, 0.6), 0.03);
    // It begins 0.9 s into the cue by the engine's clock; the disk driver's recording runs
    // slower than the clock on a busy machine, so that moment lands earlier in the recording.
    const double begins = static_cast<double>(a3 - onsets[3]) - 0.46 * 600;  // 0.75 comes 46 % in
    EXPECT_GT(begins, 550);
    EXPECT_LT(begins, 960);
    EXPECT_LT(mean(env[3], onsets[3] + 1560, onsets[3] + 1600), 0.005);
}

// A timed fade to -12 dB over 1 s, then Undo GO eases it back over the sound's fade-in; then
// fade out all fades the started sound linearly over its own time and stops the waiting one.
TEST_F(SoundEngine, TimedFadeUndoGoAndFadeOutAll) {
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("bed", tone("a.wav", 400, 8), 8, 0), layer("late", tone("b.wav", 600, 8), 8, 1)};
    list.cues[0].sounds[0].fade_in = 0.5;
    list.cues[0].sounds[0].fade_keys.in_typed = true;
    list.cues[0].sounds[0].fade_out_all = 0.8;
    list.cues[0].sounds[1].start = 30;
    list.cues.push_back(cue("c2", "2"));
    FadeAction fade;
    fade.id = "f";
    fade.cue = "c1";
    fade.duration = 1.0;
    fade.curve = curve_linear;
    fade.level_db = -12.0;
    fade.stop = false;
    list.cues[1].fades = {fade};
    list.cues[1].duration = 20;
    list.cues[1].length_follows_files = false;
    start(list, false, false);  // c2's GO leaves c1 running

    step({cmd::GoCue{"c1"}});
    run_for(1.0);
    step({cmd::GoCue{"c2"}});
    run_for(1.6);
    step({cmd::Back{true}});
    run_for(1.2);
    EngineStatus s = step({cmd::FadeOutAll{}});
    ASSERT_NE(voice(s, "late"), nullptr);
    EXPECT_EQ(voice(s, "late")->state, 4);  // never started: stopped at once
    run_for(1.2);
    const std::vector<float> mix = recording();

    const std::vector<std::string> said = log_.lines("Cue");
    // Both sounds of the run were faded (the waiting one too), so both ease back.
    EXPECT_NE(std::find(said.begin(), said.end(), "Back: 2 fades or cue keys of that GO ease back to where they were."),
              said.end());
    const std::vector<double> env = envelope(mix, 0);
    const std::size_t on = rises_above(env, 0.5);
    ASSERT_NE(on, SIZE_MAX);
    EXPECT_NEAR(mean(env, on + 450, on + 700), 1.0, 0.02);  // after its fade-in
    const std::size_t down = drops_below(env, 0.9, on + 450);
    ASSERT_NE(down, SIZE_MAX);
    // Down to -12 dB over 1 s (linear in gain), held there until Back. The engine holds it
    // from about down + 870 to down + 1470 by its clock; the recording, slower than the clock
    // on a busy machine, can bring Back's rise 150 ms earlier, so the hold is read up to it.
    const double low = std::pow(10.0, -12.0 / 20);
    const std::size_t up = rises_above(env, low * 1.15, down + 950);
    ASSERT_NE(up, SIZE_MAX);
    ASSERT_GE(up, down + 1250);  // held for a good part of its 0.6 s
    EXPECT_NEAR(mean(env, down + 950, std::min(up - 50, down + 1400)), low, 0.01);
    // Back up to full over the 0.5 s fade-in, eased: 15 % of the way 0.134 of it in (where
    // `up` is), half way at its middle.
    const std::size_t half = rises_above(env, (low + 1.0) / 2, up);
    // The engine sends the level each frame by its clock, which the recording lags a little.
    EXPECT_NEAR(static_cast<double>(half - up), (0.5 - 0.134) * 500, 70);
    EXPECT_NEAR(mean(env, up + 600, up + 900), 1.0, 0.02);
    // Fade out all: linear over the bed's own 0.8 s.
    const std::size_t a = drops_below(env, 0.75, up + 600), b = drops_below(env, 0.25, up + 600);
    ASSERT_NE(b, SIZE_MAX);
    EXPECT_NEAR((b - a) / 1000.0, fade_span(1, 0.8), 0.05);
    EXPECT_LT(mean(env, b + 300, b + 400), 0.005);
    // The late sound never sounded.
    EXPECT_EQ(audio_test::peak(audio_test::channel(mix, kOutputs, 1)), 0.0);
}

// A vamping sound: devamps counted before and after, the vamp heard, the play-out known only
// once the vamp is left.
TEST_F(SoundEngine, VampHeldUntilDevampedThenPlaysOut) {
    // 400 Hz, then 600 Hz (the vamp), then 800 Hz, half a second each.
    const std::string path = tone("steps.wav", 0, 1.5, "if(lt(t,0.5),400,if(lt(t,1),600,800))");
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("v", path, 1.5, 0)};
    list.cues[0].sounds[0].vamps = {{0.5, 1.0, 0, 0.0}};
    start(list);

    step({cmd::GoCue{"c1"}});
    // Waits on the sound's own clock (the recording's), not the wall clock.
    EngineStatus s;
    const VoiceStatus* v = nullptr;
    for (int frame = 0; frame < 600; ++frame) {
        s = step();
        v = voice(s, "v");
        if (v && v->vamp.passes >= 2) break;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->vamp.has_vamps);
    EXPECT_GE(v->vamp.passes, 2);
    ASSERT_EQ(s.playback.running.size(), 1u);
    EXPECT_TRUE(s.playback.running[0].end_pending);  // the vamp holds the cue
    step({cmd::Devamp{"c1", "test", ""}});
    s = run_for(1.5);
    const std::vector<std::string> said = log_.lines("Cue");
    EXPECT_NE(std::find(said.begin(), said.end(), "Devamp from test."), said.end());
    bool played_out = false;
    for (const std::string& line : said)
        if (line.rfind("Cue 1 is devamped: its files play out and it ends in ", 0) == 0) played_out = true;
    EXPECT_TRUE(played_out);
    const std::vector<float> mix = recording();

    const std::vector<float> x = audio_test::channel(mix, kOutputs, 0);
    const std::size_t on = audio_test::onset(x, 1e-3f);
    ASSERT_NE(on, SIZE_MAX);
    auto pitch_at = [&](double seconds) {
        const std::size_t at = on + static_cast<std::size_t>(seconds * 48000);
        return audio_test::frequency(std::vector<float>(x.begin() + static_cast<long>(at),
                                                        x.begin() + static_cast<long>(at + 4800)),
                                     48000);
    };
    EXPECT_NEAR(pitch_at(0.2), 400, 2);
    // The vamp repeats: 600 Hz well past the half second it lasts in the file.
    EXPECT_NEAR(pitch_at(0.6), 600, 2);
    EXPECT_NEAR(pitch_at(1.3), 600, 2);
    // After the devamp the file plays on to 800 Hz and ends.
    const std::size_t end = audio_test::onset(std::vector<float>(x.rbegin(), x.rend()), 1e-3f);
    ASSERT_NE(end, SIZE_MAX);
    const double last = static_cast<double>(x.size() - end - on) / 48000;
    EXPECT_NEAR(audio_test::frequency(std::vector<float>(x.begin() + static_cast<long>(x.size() - end - 9600),
                                                         x.begin() + static_cast<long>(x.size() - end - 2400)),
                                      48000),
                800, 2);
    EXPECT_GT(last, 1.95);  // 0.5 s, the vamp three times at least, 0.5 s
}

// Undo GO brings a layer that a GO faded out back late: it reopens at its offset with the
// reentry fade instead of starting over.
TEST_F(SoundEngine, LateLayerReopensAtItsOffsetWithTheReentryFade) {
    // 400 Hz for the first second, then 600 Hz up to 4 s, then 800 Hz.
    const std::string path = tone("steps.wav", 0, 6, "if(lt(t,1),400,if(lt(t,4),600,800))");
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("bed", path, 6, 0)};
    list.cues.push_back(cue("c2", "2"));
    list.cues[1].crossfade_in = 0.3;
    list.cues[1].duration = 20;
    list.cues[1].length_follows_files = false;
    start(list);

    // Every step waits on the engine's clock or on the sound itself, never on this thread's
    // pace: c2 comes 1.2 s into c1, and Back 0.5 s into c2, once the bed has faded out and the
    // recording holds a tenth of a second of its silence.
    step({cmd::GoCue{"c1"}});
    step_until([](const EngineStatus& st) {
        const RunningCue* r = run_of(st, "c1");
        return r && r->elapsed >= 1.2;
    });
    step({cmd::Go{}});  // c2 ends c1: the bed fades out over 0.3 s
    step_until([](const EngineStatus& st) {
        const RunningCue* r = run_of(st, "c2");
        return std::none_of(st.sound_layers.begin(), st.sound_layers.end(),
                            [](const VoiceStatus& v) { return v.layer_id == "bed" && v.state != 4 && v.state != 0; }) &&
               r && r->elapsed >= 0.5;
    });
    const double silent_from = recorded_seconds();
    step_until([&](const EngineStatus&) { return recorded_seconds() >= silent_from + 0.1; });
    EngineStatus s = step({cmd::Back{true}});  // the bed comes back where c1's clock is
    const RunningCue* again = run_of(s, "c1");
    ASSERT_NE(again, nullptr) << "Back did not run c1 again";
    EXPECT_LT(again->elapsed, 3.5) << "c1's clock ran past the 600 Hz part before the bed had faded out";
    step_until([](const EngineStatus& st) {
        return std::any_of(st.sound_layers.begin(), st.sound_layers.end(),
                           [](const VoiceStatus& v) { return v.layer_id == "bed" && v.state == 3; });
    });
    // The recording goes on past the reentry fade, however far it lags the engine's clock.
    run_until_recorded(recorded_seconds() + 0.8);
    const std::vector<std::string> said = log_.lines("Audio");
    EXPECT_EQ(std::count(said.begin(), said.end(), "Cue 1: steps.wav comes back in; reopening it."), 1);
    const std::vector<float> mix = recording();

    const std::vector<float> x = audio_test::channel(mix, kOutputs, 0);
    const std::vector<double> env = envelope(mix, 0);
    const std::size_t on = rises_above(env, 0.5);
    ASSERT_NE(on, SIZE_MAX);
    const std::size_t gone = drops_below(env, 0.01, on);
    ASSERT_NE(gone, SIZE_MAX);
    const std::size_t back = rises_above(env, 0.05, gone);
    ASSERT_NE(back, SIZE_MAX);
    // It comes back at 600 Hz (where the cue's clock is), not at the file's start.
    const std::size_t at = (back + 40) * kHop;
    EXPECT_NEAR(audio_test::frequency(std::vector<float>(x.begin() + static_cast<long>(at),
                                                         x.begin() + static_cast<long>(at + 4800)),
                                      48000),
                600, 2);
    // The reentry fade: a rise over about 0.3 s, not a jump.
    const std::size_t full = rises_above(env, 0.95, back);
    ASSERT_NE(full, SIZE_MAX);
    EXPECT_GT(full - back, 150u);
    EXPECT_LT(full - back, 450u);
}

// Paused with fades kept going: the sound that fades out goes on fading, the other pauses.
TEST_F(SoundEngine, PauseKeepsFadingVoicesGoing) {
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("keeps", tone("a.wav", 400, 8), 8, 0), layer("fades", tone("b.wav", 600, 8), 8, 1)};
    list.cues[0].sounds[1].length = 3.0;
    list.cues[0].sounds[1].fade_out = 2.5;  // fading from 0.5 s on
    start(list, true);

    step({cmd::GoCue{"c1"}});
    run_for(1.0);
    step({cmd::PauseAll{}});
    run_for(0.8);
    step({cmd::Resume{}});
    run_for(0.5);
    const std::vector<float> mix = recording();

    const std::vector<double> keeps = envelope(mix, 0), fades = envelope(mix, 1);
    const std::size_t on = rises_above(keeps, 0.5);
    ASSERT_NE(on, SIZE_MAX);
    const std::size_t paused = drops_below(keeps, 0.01, on);
    ASSERT_NE(paused, SIZE_MAX);
    const std::size_t resumes = rises_above(keeps, 0.01, paused);
    ASSERT_NE(resumes, SIZE_MAX);
    // The pause by the engine's clock; the recording may run slower than that clock.
    EXPECT_GT(static_cast<double>(paused - on), 600.0);
    ASSERT_GT(resumes - paused, 150u);
    // While the one is paused, the other still sounds and still goes down.
    const double early = mean(fades, paused, paused + 30), late = mean(fades, resumes - 30, resumes);
    EXPECT_GT(late, 0.05);
    EXPECT_LT(late, early - 0.02);
    // After the resume the paused one comes back at full level.
    const std::size_t resumed = rises_above(keeps, 0.5, resumes);
    ASSERT_NE(resumed, SIZE_MAX);
    EXPECT_NEAR(mean(keeps, resumed + 50, resumed + 300), 1.0, 0.02);
}

// A sound with nothing between its in and out points (the out point before or at the in point,
// or the in point past the file's end) has a span of 0 in the show's lengths: through the
// engine it is silent, it is finished as soon as its cue reaches it, and the log says why; the
// cue's other sound plays as usual. A cue holding only such a sound ends at once.
TEST_F(SoundEngine, NothingBetweenInAndOutPlaysNothing) {
    const std::string steps = tone("steps.wav", 0, 1.5, "if(lt(t,0.5),400,if(lt(t,1),600,800))");
    CueList list;
    list.cues.push_back(cue("c1", "1"));
    list.cues[0].sounds = {layer("before", steps, 1.5, 0), layer("same", steps, 1.5, 1), layer("past", steps, 1.5, 2),
                           layer("plain", tone("plain.wav", 500, 1.0), 1.0, 3)};
    std::vector<Sound>& sounds = list.cues[0].sounds;
    sounds[0].in = 1.0;
    sounds[0].out = 0.5;
    sounds[1].in = 0.5;
    sounds[1].out = 0.5;
    sounds[1].loop = true;
    sounds[2].in = 2.0;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(media_span(sounds[static_cast<std::size_t>(k)]), 0.0) << k;
    list.cues.push_back(cue("c2", "2"));
    list.cues[1].sounds = {layer("alone", steps, 1.5, 0)};
    list.cues[1].sounds[0].in = 1.2;
    list.cues[1].sounds[0].out = 0.2;
    start(list);

    EngineStatus s = step({cmd::GoCue{"c1"}});
    for (int frame = 0; frame < 120; ++frame) {
        const VoiceStatus* b = voice(s, "before");
        const VoiceStatus* m = voice(s, "same");
        const VoiceStatus* p = voice(s, "past");
        if (b && m && p && b->state == 4 && m->state == 4 && p->state == 4) break;
        s = step();
    }
    for (const char* id : {"before", "same", "past"}) {
        ASSERT_NE(voice(s, id), nullptr) << id;
        EXPECT_EQ(voice(s, id)->state, 4) << id << " is finished";
        EXPECT_EQ(voice(s, id)->length, 0.0) << id;
    }
    ASSERT_NE(voice(s, "plain"), nullptr);
    EXPECT_NE(voice(s, "plain")->state, 4) << "the plain sound is not finished with them";
    s = run_for(1.4);
    s = step({cmd::GoCue{"c2"}});
    for (int frame = 0; frame < 30 && !s.playback.running.empty(); ++frame) s = step();
    for (const RunningCue& r : s.playback.running) ADD_FAILURE() << "still running: " << r.cue_id;
    const std::vector<std::string> said = log_.lines("Audio");
    EXPECT_EQ(std::count(said.begin(), said.end(),
                         "steps.wav: nothing lies between its in point and its out point (or the file's end); it "
                         "plays nothing."),
              4);
    const std::vector<float> mix = recording();

    for (std::uint32_t o = 0; o < 3; ++o)
        EXPECT_EQ(audio_test::peak(audio_test::channel(mix, kOutputs, o)), 0.0) << "output " << o + 1;
    const std::vector<float> x = audio_test::channel(mix, kOutputs, 3);
    const std::size_t on = audio_test::onset(x, 1e-3f);
    ASSERT_NE(on, SIZE_MAX);
    EXPECT_NEAR(audio_test::frequency(std::vector<float>(x.begin() + static_cast<long>(on + 2400),
                                                         x.begin() + static_cast<long>(on + 26400)),
                                      48000),
                500, 0.5);
}

}  // namespace vh::sound_layers_engine_test
