// The real engine thread with a recording output sink, the only seam: the sink records every
// frame record it is handed, runs hooks on the engine thread, and can hold the engine at the
// start of each frame so that a test posts commands and lets exactly one frame run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/log.h"
#include "engine/engine.h"

namespace vh::enginetest {

class TestSink : public OutputSink {
public:
    struct Frame {
        std::uint64_t frame = 0;
        FrameRate rate;
        double time = 0;
        bool blackout_all = false;
        bool panic = false;
        float master = 1.0f;
        std::vector<OutputStatus> outputs;
        const std::vector<RenderScreen>* screens = nullptr;
        const std::vector<RenderFeed>* feeds = nullptr;
        const cmd::SetStageView* stage_view = nullptr;
        std::size_t screen_count = 0;
        bool stage_view_active = false;
    };

    // Run on the engine thread, without the sink's lock; on_service once the frame may run.
    std::function<void()> on_service;
    std::function<void(const FrameInfo&)> on_render;
    // What timing_text hands back.
    std::string timing;
    // Set false to keep render from copying each frame (the allocation test).
    bool record = true;

    void service() override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const std::uint64_t mine = ++entered_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !gated_ || allowed_ >= mine; });
        }
        if (on_service) on_service();
    }

    void render(const FrameInfo& info, std::vector<OutputStatus>& statuses) override {
        if (on_render) on_render(info);
        if (!record) return;
        Frame f;
        f.frame = info.frame;
        f.rate = info.rate;
        f.time = info.time;
        f.blackout_all = info.blackout_all;
        f.panic = info.panic;
        f.master = info.master;
        f.outputs = statuses;
        f.screens = info.screens;
        f.feeds = info.feeds;
        f.stage_view = info.stage_view;
        f.screen_count = info.screens ? info.screens->size() : 0;
        f.stage_view_active = info.stage_view && info.stage_view->active;
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(std::move(f));
        changed_.notify_all();
    }

    std::string timing_text() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++timing_calls_;
        return timing;
    }

    // From now on each frame waits at its start until `step` lets it run; returns once the
    // engine waits there (give `started` false when the engine is not started yet).
    void hold(bool started = true) {
        std::unique_lock<std::mutex> lock(mutex_);
        gated_ = true;
        allowed_ = entered_;
        if (started) wait_locked(lock, [&] { return entered_ > allowed_; });
    }
    // After `hold(false)` and the engine's start: waits until its first frame is held.
    void wait_held() {
        std::unique_lock<std::mutex> lock(mutex_);
        wait_locked(lock, [&] { return entered_ > allowed_; });
    }
    // Lets the held frame run and waits until the engine holds at the start of the next one, so
    // that its status is published.
    void step() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++allowed_;
        changed_.notify_all();
        wait_locked(lock, [&] { return entered_ > allowed_; });
    }
    // Every frame runs freely again.
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        gated_ = false;
        changed_.notify_all();
    }

    // Waits until at least n frames have been rendered in all.
    void wait_frames(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, limit, [&] { return frames_.size() >= n; }))
            << "only " << frames_.size() << " of " << n << " frames were rendered";
    }

    std::vector<Frame> frames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    std::size_t frame_count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_.size();
    }
    std::uint64_t services() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entered_;
    }
    int timing_calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return timing_calls_;
    }

private:
    template <class Pred>
    void wait_locked(std::unique_lock<std::mutex>& lock, Pred pred) {
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20), pred)) << "the engine did not reach its frame";
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool gated_ = false;
    std::uint64_t entered_ = 0;
    std::uint64_t allowed_ = 0;
    std::vector<Frame> frames_;
    int timing_calls_ = 0;
};

// The log lines written since it was made (or last taken).
class LogWatch {
public:
    LogWatch() : mark_(latest_log_sequence()) {}

    std::vector<LogEntry> entries() const {
        std::vector<LogEntry> out;
        Log::get().snapshot_after(mark_, out);
        return out;
    }
    // The messages of one category (every category when empty), oldest first.
    std::vector<std::string> lines(std::string_view category = {}) const {
        std::vector<std::string> out;
        for (const LogEntry& e : entries())
            if (category.empty() || e.category == category) out.push_back(e.message);
        return out;
    }
    // The same, then forgets them.
    std::vector<std::string> take(std::string_view category = {}) {
        std::vector<LogEntry> all = entries();
        std::vector<std::string> out;
        for (const LogEntry& e : all)
            if (category.empty() || e.category == category) out.push_back(e.message);
        if (!all.empty()) mark_ = all.back().sequence;
        return out;
    }

private:
    std::uint64_t mark_;
};

// An engine whose every frame waits for the test: post, then step.
class HeldEngine {
public:
    explicit HeldEngine(FrameRate rate = {60, 1}) {
        sink.hold(false);
        engine.start(rate);
        sink.wait_held();
    }
    ~HeldEngine() {
        sink.release();
        engine.stop();
    }

    // Posts the commands, runs one frame and returns the status it published.
    EngineStatus step(std::vector<EngineCommand> commands = {}) {
        for (EngineCommand& c : commands) engine.post(std::move(c));
        sink.step();
        EngineStatus s;
        engine.status(s);
        return s;
    }

    TestSink sink;
    Engine engine{sink};
};

// Polls until the predicate holds or the time is up.
template <class Pred>
bool wait_until_true(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline const OutputStatus* output_of(const EngineStatus& s, std::int32_t number) {
    for (const OutputStatus& o : s.outputs)
        if (o.number == number) return &o;
    return nullptr;
}

}  // namespace vh::enginetest
