#include "engine/engine.h"

#include "app/log.h"
#include "app/platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vh {
namespace {

class RecordingSink : public OutputSink {
public:
    void render(const FrameInfo& frame, std::vector<OutputStatus>&) override {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(frame.frame);
        rates.push_back(frame.rate);
        if (throw_on_frame && frames.size() == throw_on_frame) throw std::runtime_error("render failed on purpose");
    }
    void service() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++services;
    }
    std::string timing_text() override { return {}; }

    std::mutex mutex;
    std::vector<uint64_t> frames;
    std::vector<FrameRate> rates;
    size_t services = 0;
    size_t throw_on_frame = 0;
};

std::vector<LogEntry> log_since(uint64_t sequence) {
    std::vector<LogEntry> all, out;
    Log::get().snapshot(all);
    for (const LogEntry& e : all)
        if (e.sequence > sequence) out.push_back(e);
    return out;
}

TEST(EngineLoop, RunsTheSinkOncePerFrameAtTheRateWithRisingFrameNumbers) {
    RecordingSink sink;
    uint64_t mark = latest_log_sequence();
    Engine engine(sink);
    EXPECT_FALSE(engine.status().running);
    int64_t t0 = steady_now_ns();
    engine.start(FrameRate{60, 1});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    engine.start(FrameRate{25, 1});  // already running: nothing changes
    engine.stop();
    double seconds = static_cast<double>(steady_now_ns() - t0) / 1e9;

    EngineStatus status = engine.status();
    EXPECT_FALSE(status.running);
    std::lock_guard<std::mutex> lock(sink.mutex);
    ASSERT_GE(sink.frames.size(), 2u);
    EXPECT_EQ(sink.services, sink.frames.size());
    // About 60 a second; a loaded machine may drop some, but never runs ahead of the clock.
    EXPECT_LE(static_cast<double>(sink.frames.back()), seconds * 60.0 + 1.0);
    EXPECT_EQ(sink.frames.front(), 0u);
    for (size_t i = 1; i < sink.frames.size(); ++i) EXPECT_GT(sink.frames[i], sink.frames[i - 1]);
    for (const FrameRate& r : sink.rates) EXPECT_EQ(r, (FrameRate{60, 1}));
    EXPECT_EQ(status.frame, sink.frames.back());
    EXPECT_EQ(status.frame - (sink.frames.size() - 1), status.dropped_frames);

    auto entries = log_since(mark);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.front().message, "Engine thread started; frame clock 60 Hz.");
    EXPECT_EQ(entries.back().message, "Engine thread stopped at frame " + std::to_string(status.frame) + ".");
}

TEST(EngineLoop, AnErrorInAFrameIsReportedAndTheLoopGoesOn) {
    RecordingSink sink;
    sink.throw_on_frame = 2;
    uint64_t mark = latest_log_sequence();
    Engine engine(sink);
    engine.start(FrameRate{60, 1});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    engine.stop();
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        EXPECT_GT(sink.frames.size(), 3u);
    }
    bool reported = false;
    for (const LogEntry& e : log_since(mark))
        if (e.category == "Engine" && e.level == 2 &&
            e.message == "The engine's frame loop hit an error and carried on: render failed on purpose.")
            reported = true;
    EXPECT_TRUE(reported);
}

TEST(EngineLoop, StopReturnsPromptlyEvenWhenTheNextFrameIsAnHourAway) {
    RecordingSink sink;
    Engine engine(sink);
    engine.start(FrameRate{1, 3600});
    // The first frame runs at once; the second is due in an hour.
    for (int i = 0; i < 400 && !engine.status().running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(engine.status().running);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int64_t t0 = steady_now_ns();
    engine.stop();
    double seconds = static_cast<double>(steady_now_ns() - t0) / 1e9;
    EXPECT_LT(seconds, 2.0);
    EXPECT_FALSE(engine.status().running);
    std::lock_guard<std::mutex> lock(sink.mutex);
    EXPECT_EQ(sink.frames.size(), 1u);
}

}  // namespace
}  // namespace vh
