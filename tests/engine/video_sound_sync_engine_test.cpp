// A movie with its own PCM sound track, end to end: the real engine thread, the real audio engine
// on SDL's "disk" driver, a HAP movie made by ffmpeg whose frame k shows k, and a sink that keeps
// the movie frame drawn each frame. The disk driver is told to wait longer after each buffer than
// the buffer lasts, so the sound device's clock runs at about two thirds of the engine's: the
// picture has to follow its sound, not the cue's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "../media/player_movies.h"
#include "media/video_player.h"
#include "cue_script.h"
#include "engine_harness.h"
#include "tests/media/audio_test_util.h"

namespace video_sound_sync_engine_test {

using namespace vh;
using namespace vh::enginetest;

constexpr int kMovieRate = 25;

// SDL's disk driver for the lifetime of the object: a 2-output device that records into `file`
// and sleeps `delay_ms` after each buffer.
class DiskAudio {
public:
    DiskAudio(const std::string& file, int delay_ms) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", std::to_string(delay_ms).c_str(), 1);
        setenv("SDL_AUDIO_CHANNELS", "2", 1);
    }
    ~DiskAudio() {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        unsetenv("SDL_AUDIO_CHANNELS");
    }
    DiskAudio(const DiskAudio&) = delete;
    DiskAudio& operator=(const DiskAudio&) = delete;
};

// The movie frame the layer drew in the last rendered frame; -1 when it drew nothing.
class LastDrawn {
public:
    void attach(TestSink& sink) {
        sink.on_render = [this](const FrameInfo& info) {
            int frame = -1;
            if (info.layers)
                for (const VideoLayer& l : *info.layers)
                    if (l.key == "c1/v/1") frame = vh::test::frame_number(l.frame);
            std::lock_guard<std::mutex> lock(mutex_);
            last_ = frame;
        };
    }
    int last() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }

private:
    mutable std::mutex mutex_;
    int last_ = -1;
};

// What one engine frame published about the layer and its sound.
struct Sample {
    double elapsed = 0;         // the cue's clock
    double layer_time = 0;      // where the picture is
    double sound = 0;           // the sound's position
    double offset_ms = 0;
    bool follows = false;
    int drawn = -1;
    std::uint64_t frames_late = 0;  // the player's count of frames it showed late
};

TEST(VideoSoundSyncEngine, PictureFollowsASlowSoundDevice) {
    if (!vh::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed; the test movie needs it";
    audio_test::TempDir dir;
    const std::string movie = dir.file("sync.mov");
    const std::string raw = dir.file("mix.raw");
    // 8 s of HAP frames counting at 25 fps, with a 500 Hz PCM track as long.
    ASSERT_TRUE(vh::test::ffmpeg(
        "-f lavfi -i \"color=c=black:s=16x16:r=25,format=rgba,geq=r='8*mod(N,32)':g='4*floor(N/32)':b=0:a=255\" "
        "-f lavfi -i \"sine=frequency=500:sample_rate=48000:duration=8\" "
        "-frames:v 200 -c:v hap -c:a pcm_s16le " +
        vh::test::quoted(movie)));

    // 10 ms buffers, 15 ms between them.
    DiskAudio disk(raw, 15);
    AudioEngine audio(AudioSettings{true, "", 10.0, 1.0});
    audio.start();
    ASSERT_TRUE(wait_until_true([&] {
        AudioStatus st;
        audio.status(st);
        return st.device_running && st.outputs == 2u;
    })) << "the disk audio device did not open";

    LogWatch log;
    LastDrawn drawn;
    std::vector<Sample> samples;
    std::vector<std::string> said;  // what the video layers said up to the last sample
    {
        TestSink sink;
        drawn.attach(sink);
        Engine engine(sink);
        engine.attach_audio(&audio);
        sink.hold(false);
        engine.start({60, 1});
        sink.wait_held();
        auto step = [&](std::vector<EngineCommand> commands = {}) {
            for (EngineCommand& c : commands) engine.post(std::move(c));
            sink.step();
            EngineStatus s;
            engine.status(s);
            return s;
        };

        CueList list;
        Cue one = cuetest::cue("c1", "1");
        Video v = cuetest::video("v", movie, 8.0);
        v.audio_channels = 1;  // its sound plays as the layer "v/sound"
        one.videos.push_back(v);
        list.cues = {one};
        cmd::SetCues set;
        set.cues = cuetest::compile(list);
        set.new_show = true;
        ASSERT_EQ(set.cues->at(0).videos.at(0).sound_key, "v/sound");
        step({std::move(set)});
        step({cmd::StandBy{"c1"}});
        // Time for the prepared player and the preloaded voice to open.
        sink.release();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        sink.hold();

        EngineStatus s = step({cmd::Go{}});
        for (int frame = 0; frame < 2000; ++frame) {
            s = step();
            const RunningCue* run = find_running_cue(s.playback, "c1");
            ASSERT_NE(run, nullptr);
            const VideoLayerStatus* layer = nullptr;
            for (const VideoLayerStatus& l : s.video_layers)
                if (l.layer_id == "v") layer = &l;
            const VoiceStatus* voice = nullptr;
            for (const VoiceStatus& x : s.sound_layers)
                if (x.layer_id == "v/sound") voice = &x;
            ASSERT_NE(voice, nullptr);
            if (!layer || layer->state != 2) continue;
            samples.push_back({run->elapsed, layer->layer_time, voice->position, layer->sound_offset_ms,
                               layer->follows_sound != 0, drawn.last(), layer->frames_late});
            if (run->elapsed > 4.0) break;
        }
        said = log.lines("Video");
        sink.release();
        engine.stop();
    }
    audio.stop();

    // The sound played through the device.
    const std::vector<float> mix = audio_test::read_f32(raw);
    const std::size_t on = audio_test::onset(audio_test::channel(mix, 2, 0), 1e-3f);
    ASSERT_NE(on, SIZE_MAX) << "the movie's sound was not heard";
    const std::vector<float> heard = audio_test::channel(mix, 2, 0, on + 4800, 4800);
    EXPECT_NEAR(audio_test::frequency(heard, 48000), 500, 2);

    // The record for the operator's eye, with what the video layers said.
    {
        std::ofstream dump(std::string(VH_BINARY_DIR) + "/video_sound_sync.txt");
        dump << "# cue clock, layer time, sound position, offset (ms), movie frame drawn\n";
        for (const Sample& x : samples) {
            char row[128];
            std::snprintf(row, sizeof row, "%8.4f %8.4f %8.4f %9.2f %4d\n", x.elapsed, x.layer_time, x.sound,
                          x.offset_ms, x.drawn);
            dump << row;
        }
        for (const std::string& line : said) dump << "# " << line << "\n";
    }
    ASSERT_GT(samples.size(), 100u);
    // The device really ran slow: by the end the cue's clock is well ahead of the sound.
    ASSERT_GT(samples.back().elapsed - samples.back().sound, 0.6)
        << "the disk driver kept time; nothing here shows the picture following its sound";

    // It starts following at once, in step with the sound that started with it: the line gives
    // the offset the first playing frame took, and that frame shows the picture at the sound's
    // place. (How far the slow device is behind the cue's clock by then is the machine's pace: a
    // busy machine brings the first playing frame later, the sound further behind.)
    const std::regex follows_line(R"(Cue 1: sync\.mov now follows its sound \(([+-]\d+) ms from the cue's clock\)\.)");
    int follows_lines = 0;
    for (const std::string& line : said) {
        std::smatch m;
        if (!std::regex_match(line, m, follows_line)) continue;
        ++follows_lines;
        EXPECT_NEAR(std::stoi(m[1]), samples.front().offset_ms, 5.0) << line;
    }
    EXPECT_EQ(follows_lines, 1);
    EXPECT_TRUE(samples.front().follows) << "the first playing frame did not follow its sound";
    EXPECT_NEAR(samples.front().layer_time, samples.front().sound, 0.02) << "the first playing frame is at its sound";

    // Every frame: the picture no further than 0.25 s from its sound, and on the frame due at its
    // layer time. The player only goes forward, so after the layer time steps back it holds its
    // frame until the time reaches it again. The offset moves by at most 0.5 ms a frame, or jumps
    // (each jump with its warning).
    const std::regex jump_line(R"(Cue 1: sync\.mov jumped ([+-]\d+) ms to meet its sound\.)");
    std::vector<int> warned;
    for (const std::string& line : said) {
        std::smatch m;
        if (std::regex_match(line, m, jump_line)) warned.push_back(std::stoi(m[1]));
    }
    std::vector<double> jumps;
    int latest_due = -1, on_frame = 0, held = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const Sample& x = samples[k];
        SCOPED_TRACE("cue time " + std::to_string(x.elapsed));
        ASSERT_TRUE(x.follows);
        EXPECT_LE(std::fabs(x.layer_time - x.sound), 0.25 + 1e-6);
        // The frame the player takes at that time: a hair short of a frame's time is at it.
        const int due = static_cast<int>(std::floor((x.layer_time + VideoPlayer::due_early_by) * kMovieRate + 1e-9));
        latest_due = std::max(latest_due, due);
        // Never early. A reader may be a frame or two late on a busy machine; one further behind
        // (a starved reader, or a test thread held while the sound played on) is counted late.
        EXPECT_LE(x.drawn, latest_due);
        if (x.frames_late == (k == 0 ? 0 : samples[k - 1].frames_late)) {
            EXPECT_GE(x.drawn, due - 2);
        }
        if (x.drawn == latest_due) ++on_frame;
        if (x.drawn > due) ++held;
        if (k == 0) continue;
        const double change = x.offset_ms - samples[k - 1].offset_ms;
        if (std::fabs(change) > 0.5 + 1e-6) jumps.push_back(change);
    }
    EXPECT_GE(on_frame, static_cast<int>(samples.size() * 9 / 10));
    EXPECT_GT(held, 0);
    // The sound falls behind by a third of a second each second, faster than 0.5 ms a frame can
    // catch up: the picture jumps back to it now and then, and says so each time.
    ASSERT_FALSE(jumps.empty());
    ASSERT_EQ(warned.size(), jumps.size());
    for (std::size_t k = 0; k < jumps.size(); ++k) {
        EXPECT_LT(jumps[k], -250.0);
        EXPECT_NEAR(warned[k], jumps[k], 0.5 + 1e-6);
    }
}

}  // namespace video_sound_sync_engine_test
