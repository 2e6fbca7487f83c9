#include "media/reader_reaper.h"
#include "media/still_reader.h"
#include "player_movies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace vh::test;
using Clock = std::chrono::steady_clock;

// Waits until the reader has answered `count` requests.
bool wait_served(vh::StillReader& r, uint64_t count) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (r.served() < count) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Asks for the picture at `time` again and again, as the engine does once a frame, until the
// reader has answered its `count`th request and the picture it made can be had: a request, or a
// look at the picture, that finds the reader's lock busy is dropped. Null after 20 s.
std::shared_ptr<const vh::VideoFrame> picture_served(vh::StillReader& r, double time, uint64_t count,
                                                     const std::shared_ptr<const vh::VideoFrame>& before) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
        r.request_time(time);
        if (r.served() >= count) {
            std::shared_ptr<const vh::VideoFrame> picture = r.picture();
            if (picture && picture != before) return picture;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

TEST(StillReader, StillPictureOncePerTime) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const auto file = dir / "still.png";
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=24x16 -frames:v 1 " + quoted(file)));
    vh::StillReader reader(file.string());
    EXPECT_EQ(reader.picture(), nullptr);
    reader.request_time(0);
    reader.request_time(0); // the same time again asks for nothing new
    ASSERT_TRUE(wait_served(reader, 1));
    const auto first = reader.picture();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->format, vh::PixelFormat::RGBA8);
    EXPECT_EQ(first->width, 24);
    {
        std::lock_guard<std::mutex> lock(reader.shared()->mutex);
        EXPECT_EQ(reader.shared()->requests, 1u);
    }
    // A request that finds the reader's lock busy is dropped; the next one is served.
    {
        std::lock_guard<std::mutex> lock(reader.shared()->mutex);
        reader.request_time(5);
        EXPECT_EQ(reader.picture(), first); // the handle keeps what it had
    }
    EXPECT_EQ(reader.served(), 1u);
    reader.request_time(5);
    ASSERT_TRUE(wait_served(reader, 2));
    const auto second = reader.picture();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->serial, first->serial); // a new time is a new upload
    EXPECT_EQ(second->bytes, first->bytes);
}

TEST(StillReader, MovieFrameAtATime) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const auto movie = dir / "m.mov";
    ASSERT_TRUE(make_counting_movie(movie, 50)); // 2 s at 25 fps
    vh::StillReader reader(movie.string());
    struct Case {
        double time;
        int frame;
    } cases[] = {{0.5, 12}, {1.0, 25}, {3.0, 49}, {-1.0, 0}};
    {
        // The first ask finds the lock busy, as a loaded machine may have it: it is dropped.
        std::lock_guard<std::mutex> lock(reader.shared()->mutex);
        reader.request_time(cases[0].time);
    }
    uint64_t n = 0;
    std::shared_ptr<const vh::VideoFrame> picture;
    for (const Case& c : cases) {
        picture = picture_served(reader, c.time, ++n, picture);
        ASSERT_NE(picture, nullptr) << "time " << c.time;
        EXPECT_EQ(frame_number(picture), c.frame) << "time " << c.time;
        EXPECT_EQ(reader.served(), n) << "one request per time, however often it was asked";
    }
}

TEST(StillReader, UnopenableFileNeverHasAPicture) {
    TempDir dir;
    vh::StillReader reader((dir / "missing.png").string());
    reader.request_time(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(reader.picture(), nullptr);
    EXPECT_EQ(reader.served(), 0u);
}

TEST(ReaderReaper, JoinsWithoutMakingTheOwnerWait) {
    vh::ReaderReaper reaper;
    std::atomic<bool> release{false};
    std::atomic<int> ended{0};
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i) {
        reaper.add(std::thread([&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++ended;
        }));
    }
    reaper.add(std::thread()); // an empty thread object is accepted
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)); // add never waits for a thread
    EXPECT_EQ(ended, 0);
    release = true;
    reaper.shutdown(); // joins everything handed over
    EXPECT_EQ(ended, 3);
    // After shutdown a thread handed over is joined on the spot rather than lost.
    reaper.add(std::thread([&] { ++ended; }));
    EXPECT_EQ(ended, 4);
}

TEST(StillReader, DestroyedWhileDecoding) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const auto file = dir / "big.png";
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=1024x768 -frames:v 1 " + quoted(file)));
    for (int i = 0; i < 5; ++i) {
        auto reader = std::make_unique<vh::StillReader>(file.string());
        reader->request_time(0);
        const auto start = Clock::now();
        reader.reset(); // hands its thread to the reaper
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
    }
}

} // namespace
