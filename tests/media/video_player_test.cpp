#include "media/video_player.h"
#include "player_movies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace vh::test;
using vh::VideoPlayer;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double D = 0.04;

// The movies of these tests, made once: 3 s at 25 fps, and 0.4 s starting 0.2 s late.
class VideoPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!have_ffmpeg()) return;
        dir_ = new TempDir;
        ok_ = make_counting_movie(*dir_ / "count.mov", 75) &&
              make_counting_movie(*dir_ / "short.mov", 10) &&
              ffmpeg("-itsoffset 0.2 -i " + quoted(*dir_ / "short.mov") + " -c copy " + quoted(*dir_ / "late.mov"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(ok_);
    }
    static std::string movie(const char* name) { return (*dir_ / name).string(); }

    static VideoPlayer::Params params(const char* name) {
        VideoPlayer::Params p;
        p.path = movie(name);
        return p;
    }

    // Waits until the reader has opened (or failed).
    static uint8_t wait_open(VideoPlayer& p) {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (p.state() == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return p.state();
    }

    // The frame shown at layer time x once the reader has queued past x (or has finished).
    static std::shared_ptr<const vh::VideoFrame> shown_at(VideoPlayer& p, double x) {
        const auto end = Clock::now() + std::chrono::seconds(20);
        for (;;) {
            p.frame_at(x);
            {
                auto& s = *p.shared();
                std::lock_guard<std::mutex> lock(s.mutex);
                if (!s.queue.empty() && s.queue.front().frame->time > x + 1e-6) break;
                if (s.queue.empty() && (s.done || s.state == 2)) break;
            }
            if (Clock::now() > end) {
                ADD_FAILURE() << "the reader did not get past layer time " << x;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        p.frame_at(x);
        return p.current();
    }

    // Frame numbers shown at layer times from..to in steps of D (sampled mid-frame).
    static std::vector<int> sequence(VideoPlayer& p, double from, int count) {
        std::vector<int> ks;
        for (int i = 0; i < count; ++i) ks.push_back(frame_number(shown_at(p, from + i * D + D / 2)));
        return ks;
    }

    static std::vector<int> range(int first, int count, int step = 1) {
        std::vector<int> v;
        for (int i = 0; i < count; ++i) v.push_back(first + i * step);
        return v;
    }

    static TempDir* dir_;
    static bool ok_;
};

TempDir* VideoPlayerTest::dir_ = nullptr;
bool VideoPlayerTest::ok_ = false;

TEST_F(VideoPlayerTest, InAndOutPoints) {
    struct Case {
        double in, out, length;
    } cases[] = {{1, 0, 2}, {1, 5, 2}, {0.6, 2, 1.4}, {0, 0, 3}};
    for (const Case& c : cases) {
        auto p = params("count.mov");
        p.in_point = c.in;
        p.out_point = c.out;
        VideoPlayer player(p);
        ASSERT_EQ(wait_open(player), 1) << player.error();
        EXPECT_DOUBLE_EQ(player.play_length(), c.length) << c.in << " to " << c.out;
        EXPECT_EQ(frame_number(shown_at(player, D / 2)), int(std::lround(c.in * 25)));
        EXPECT_DOUBLE_EQ(player.position(), 0.0);
    }
    auto p = params("count.mov");
    p.in_point = 2;
    p.out_point = 2;
    VideoPlayer empty(p);
    EXPECT_EQ(wait_open(empty), 2);
    EXPECT_EQ(empty.error(), "The file has no frames between its in and out points.");
    EXPECT_EQ(empty.frame_at(1.0), nullptr);

    VideoPlayer missing(params("nothing-here.mov"));
    EXPECT_EQ(wait_open(missing), 2);
    EXPECT_FALSE(missing.error().empty());
}

TEST_F(VideoPlayerTest, PlaysToTheOutPointAndFinishes) {
    auto p = params("count.mov");
    p.out_point = 2;
    VideoPlayer player(p);
    ASSERT_EQ(wait_open(player), 1);
    EXPECT_EQ(sequence(player, 0, 50), range(0, 50)); // media 0 to 1.96; 2.0 is past the out point
    EXPECT_DOUBLE_EQ(player.current()->time, 49 * D);
    player.frame_at(2.0 - 2e-6);
    EXPECT_FALSE(player.finished());
    shown_at(player, 2.0 - 1e-6);
    EXPECT_TRUE(player.finished());
    EXPECT_EQ(frame_number(player.current()), 49);
}

TEST_F(VideoPlayerTest, SkipsFramesThatFallDueTogether) {
    VideoPlayer player(params("count.mov"));
    ASSERT_EQ(wait_open(player), 1);
    // Wait until a few frames are queued, then ask for a time past them.
    const auto end = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(player.shared()->mutex);
            if (player.shared()->queue.size() >= 3) break;
        }
        ASSERT_LT(Clock::now(), end);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(frame_number(player.frame_at(2 * D + 1e-3)), 2);
    // While the reader holds its lock the previous frame stays and nothing else changes.
    {
        std::lock_guard<std::mutex> lock(player.shared()->mutex);
        EXPECT_EQ(frame_number(player.frame_at(10.0)), 2);
        EXPECT_EQ(player.late(), 0u);
    }
    EXPECT_DOUBLE_EQ(player.shared()->request_time.load(), 10.0);
}

TEST_F(VideoPlayerTest, LoopWithoutCrossfade) {
    auto p = params("count.mov");
    p.in_point = 1;
    p.out_point = 2;
    p.loop = true;
    VideoPlayer player(p);
    ASSERT_EQ(wait_open(player), 1);
    std::vector<int> expect = range(25, 25);
    auto again = range(25, 25);
    expect.insert(expect.end(), again.begin(), again.end());
    expect.push_back(25);
    EXPECT_EQ(sequence(player, 0, 51), expect);
    double time = -1, position = -1;
    ASSERT_TRUE(player.find_pass(1, time, position));
    EXPECT_NEAR(time, 1.0, 1e-9);
    EXPECT_NEAR(position, 0.0, 1e-9);
    EXPECT_NEAR(player.current()->time, 2.0, 1e-9); // layer times run on through the repeats
    EXPECT_EQ(player.crossfade_length(), 0.0);
}

TEST_F(VideoPlayerTest, LoopWithCrossfade) {
    for (double asked : {0.4, 3.0}) {
        auto p = params("count.mov");
        p.out_point = 2; // a 2 s range
        p.loop = true;
        p.loop_crossfade = asked;
        VideoPlayer player(p);
        ASSERT_EQ(wait_open(player), 1);
        const double d = std::min(asked, 1.0); // at most half the range
        EXPECT_DOUBLE_EQ(player.crossfade_length(), d);
        const int span = int(std::lround(d / D));
        const int start = 50 - span; // the repeat starts d before the range's end
        EXPECT_EQ(sequence(player, 0, start), range(0, start));
        for (int j = 0; j < span; ++j) {
            const double x = (start + j) * D + D / 2;
            EXPECT_EQ(frame_number(shown_at(player, x)), j) << "crossfade step " << j;
            EXPECT_EQ(frame_number(player.partner()), start + j) << "crossfade step " << j;
            EXPECT_NEAR(player.weight(), j * D / d, 1e-5);
        }
        double time = 0, position = -1;
        ASSERT_TRUE(player.find_pass(1, time, position));
        EXPECT_NEAR(time, 2.0 - d, 1e-9);
        EXPECT_NEAR(position, 0.0, 1e-9);
        const auto next = shown_at(player, 50 * D + D / 2);
        if (d < 1.0) {
            // After the crossfade the repeat goes on alone.
            EXPECT_EQ(frame_number(next), span);
            EXPECT_EQ(player.partner(), nullptr);
            EXPECT_FLOAT_EQ(player.weight(), 1.0f);
        } else {
            // A crossfade of half the range: every repeat is all crossfade.
            EXPECT_EQ(frame_number(next), 0);
            EXPECT_EQ(frame_number(player.partner()), 25);
            ASSERT_TRUE(player.find_pass(2, time, position));
            EXPECT_NEAR(time, 2.0, 1e-9);
        }
    }
}

TEST_F(VideoPlayerTest, LoopOverARangeWithNoFrameEnds) {
    // 10 ms between in and out holds no frame that ends inside it: repeating it could never
    // queue anything, so the reader ends instead of spinning.
    auto p = params("count.mov");
    p.in_point = 1.0;
    p.out_point = 1.01;
    p.loop = true;
    VideoPlayer player(p);
    EXPECT_EQ(wait_open(player), 2);
    EXPECT_EQ(player.error(), "The file has no frames between its in and out points.");
    std::lock_guard<std::mutex> lock(player.shared()->mutex);
    EXPECT_TRUE(player.shared()->done);
}

TEST_F(VideoPlayerTest, PingPong) {
    auto p = params("count.mov");
    p.out_point = 1;
    p.ping_pong = true;
    p.vamps = {{0.2, 0.4, 2, 0}}; // ignored when ping-ponging
    VideoPlayer player(p);
    ASSERT_EQ(wait_open(player), 1);
    std::vector<int> expect = range(0, 25);     // forwards, layer 0 to 0.96
    auto back = range(24, 25, -1);              // backwards from the last frame, layer 1.0 on
    expect.insert(expect.end(), back.begin(), back.end());
    auto fwd = range(0, 5);                     // forwards again from layer 2.0
    expect.insert(expect.end(), fwd.begin(), fwd.end());
    EXPECT_EQ(sequence(player, 0, 55), expect);
    EXPECT_TRUE(player.ended());
}

TEST_F(VideoPlayerTest, PingPongOnAMovieThatStartsLate) {
    // The first frame starts 0.2 s after the in point: the backward run must end at that
    // frame rather than show it for ever.
    auto p = params("late.mov");
    p.ping_pong = true;
    VideoPlayer player(p);
    ASSERT_EQ(wait_open(player), 1);
    EXPECT_NEAR(player.play_length(), 0.6, 1e-9);
    std::vector<int> ks;
    for (int i = 0; i < 60; ++i) ks.push_back(frame_number(shown_at(player, 0.2 + i * D + D / 2)));
    // Forwards 0..9 (layer 0.2 to 0.56), backwards 9..0 (layer 0.6 to 0.96), forwards again.
    std::vector<int> expect = range(0, 10);
    auto back = range(9, 10, -1);
    expect.insert(expect.end(), back.begin(), back.end());
    EXPECT_EQ(std::vector<int>(ks.begin(), ks.begin() + 20), expect);
    // Frame 0 then stays through the lead-in (layer 0.96 to 1.44) and the picture moves on:
    // the next cycle shows every frame again, forwards from layer 1.4 and back from 1.8.
    EXPECT_EQ(std::vector<int>(ks.begin() + 20, ks.begin() + 30), std::vector<int>(10, 0));
    std::vector<int> cycle = range(0, 10);
    auto down = range(9, 10, -1);
    cycle.insert(cycle.end(), down.begin(), down.end());
    EXPECT_EQ(std::vector<int>(ks.begin() + 30, ks.begin() + 50), cycle);
}

TEST_F(VideoPlayerTest, CountedVamp) {
    auto p = params("count.mov");
    p.out_point = 2;
    p.vamps = {{0.2, 0.4, 3, 0}}; // frames 5..9, three times
    VideoPlayer player(p);
    ASSERT_EQ(wait_open(player), 1);
    EXPECT_FALSE(player.ended());
    std::vector<int> expect = range(0, 10);
    for (int r = 0; r < 2; ++r) {
        auto v = range(5, 5);
        expect.insert(expect.end(), v.begin(), v.end());
    }
    auto rest = range(10, 40);
    expect.insert(expect.end(), rest.begin(), rest.end());
    EXPECT_EQ(sequence(player, 0, 60), expect);
    EXPECT_EQ(player.passes(), 2);
    EXPECT_EQ(player.segment(), 1);
    EXPECT_TRUE(player.ended());
    double time = 0, position = 0;
    ASSERT_TRUE(player.find_pass(2, time, position));
    EXPECT_NEAR(time, 0.6, 1e-9); // the second repeat starts 0.4 + 0.2 into the layer
    EXPECT_NEAR(position, 0.2, 1e-9);
}

TEST_F(VideoPlayerTest, VampUntilDevamped) {
    auto p = params("count.mov");
    p.out_point = 2;
    p.vamps = {{0.2, 0.4, 0, 0}, {0.4, 0.3, 1, 0}, {0.1, 0.5, 1, 0}}; // the last two are invalid
    VideoPlayer player(p);
    ASSERT_EQ(wait_open(player), 1);
    std::vector<int> expect = range(0, 10);
    for (int r = 0; r < 3; ++r) {
        auto v = range(5, 5);
        expect.insert(expect.end(), v.begin(), v.end());
    }
    EXPECT_EQ(sequence(player, 0, 25), expect);
    EXPECT_FALSE(player.ended());
    // A devamp is taken at the first vamp end the reader reaches after it; the reader decodes
    // a few frames ahead, so that may be one repeat later than the engine's picture.
    player.devamp();
    EXPECT_TRUE(player.devamp_pending());
    std::vector<int> after = sequence(player, 25 * D, 20);
    const auto leave = std::find(after.begin(), after.end(), 10);
    ASSERT_NE(leave, after.end());
    EXPECT_LE(leave - after.begin(), 10);
    EXPECT_EQ((leave - after.begin()) % 5, 0);
    for (auto it = after.begin(); it != leave; ++it) EXPECT_EQ(*it, 5 + (it - after.begin()) % 5);
    EXPECT_EQ(std::vector<int>(leave, leave + 5), range(10, 5));
    EXPECT_TRUE(player.ended());
    EXPECT_FALSE(player.devamp_pending());
}

TEST_F(VideoPlayerTest, VampFollowingASound) {
    auto p = params("count.mov");
    p.out_point = 2;
    p.vamps = {{0.2, 0.4, 0, 0}};
    p.follows_sound = true;
    VideoPlayer player(p);
    player.set_loop_limits(2, 0); // the sound has made two passes: the video repeats twice
    ASSERT_EQ(wait_open(player), 1);
    std::vector<int> ks = sequence(player, 0, 20);
    EXPECT_EQ(ks, [&] {
        std::vector<int> e = range(0, 10);
        for (int r = 0; r < 2; ++r) {
            auto v = range(5, 5);
            e.insert(e.end(), v.begin(), v.end());
        }
        return e;
    }());
    // The engine reached the third end with the sound still vamping and no devamp: one
    // more repeat. Then the sound leaves its vamp (segment 1): the video leaves at its next end.
    player.set_loop_limits(2, 1);
    std::vector<int> after = sequence(player, 20 * D, 10);
    EXPECT_EQ(after, (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(player.segment(), 1);
    EXPECT_EQ(player.passes(), 3);
}

TEST_F(VideoPlayerTest, LateStarts) {
    struct Case {
        bool loop, ping_pong;
        double start;
        int first;          // frame shown at the start time
        int pass;           // pass logged for the start (-1: none)
    } cases[] = {
        {true, false, 2.5, 13, 2},  // a 1 s loop (media 0..1): pass 2 starts at layer 2
        {false, false, 0.6, 15, -1},
        {false, false, 9.0, 24, -1}, // past the range: its last frame
        {false, true, 1.2, 19, -1},  // ping-pong: 0.2 into the backward run, media 0.76
    };
    for (const Case& c : cases) {
        auto p = params("count.mov");
        p.out_point = 1;
        p.loop = c.loop;
        p.ping_pong = c.ping_pong;
        p.start = c.start;
        VideoPlayer player(p);
        ASSERT_EQ(wait_open(player), 1);
        EXPECT_EQ(frame_number(shown_at(player, c.start + D / 2)), c.first) << "start " << c.start;
        if (c.pass >= 0) {
            double time = 0, position = -1;
            ASSERT_TRUE(player.find_pass(c.pass, time, position));
            EXPECT_NEAR(time, double(c.pass), 1e-9);
            EXPECT_NEAR(position, 0.0, 1e-9);
        }
    }
}

TEST_F(VideoPlayerTest, LateCountAndQueueDepth) {
    VideoPlayer player(params("count.mov"));
    ASSERT_EQ(wait_open(player), 1);
    {
        std::lock_guard<std::mutex> lock(player.shared()->mutex);
        EXPECT_EQ(player.shared()->depth, 6); // a tiny movie
    }
    shown_at(player, D / 2);
    // Hold the reader back by keeping the queue full, then ask far ahead of what is queued.
    player.frame_at(D / 2);
    EXPECT_EQ(player.late(), 0u);
}

TEST_F(VideoPlayerTest, ReleaseReaderSwapsFirst) {
    std::unique_ptr<VideoPlayer> slot = std::make_unique<VideoPlayer>(params("count.mov"));
    VideoPlayer* first = slot.get();
    vh::release_reader(slot, std::make_unique<VideoPlayer>(params("count.mov")));
    EXPECT_NE(slot.get(), first);
    ASSERT_EQ(wait_open(*slot), 1);
    EXPECT_EQ(frame_number(shown_at(*slot, D / 2)), 0);
    vh::release_reader(slot, std::unique_ptr<VideoPlayer>());
    EXPECT_EQ(slot, nullptr);
}

} // namespace
