#include "engine/engine.h"

#include "app/log.h"
#include "app/platform/clock.h"
#include "app/service_errors.h"

#include <cstdio>
#include <system_error>

namespace vh {

Engine::Engine(OutputSink& sink) : sink_(sink) {}

Engine::~Engine() { stop(); }

void Engine::attach_audio(AudioEngine* a) {
    audio = a;
    sound_audio = a;
}

void Engine::start(FrameRate rate) {
    if (thread_.joinable()) return;
    stop_requested_ = false;
    thread_ = std::thread([this, rate] { run(rate); });
}

void Engine::stop() {
    stop_requested_ = true;
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    thread_.join();
    thread_ = std::thread();
}

EngineStatus Engine::status() const {
    std::lock_guard<std::mutex> lock(status_mutex_);
    return published_;
}

void Engine::run(FrameRate rate) {
    TimerPeriodGuard timer_period;
    FrameClock clock;
    start_ns_ = steady_now_ns();
    clock.start(rate, start_ns_);
    status_ = EngineStatus{};
    status_.running = true;
    status_.frame_rate = rate;
    thread_running_ = true;
    Log::get().info("Engine", "Engine thread started; frame clock " + frame_rate_text(rate) + ".");

    uint64_t window_dropped = 0;
    double worst_lateness = 0;
    double longest_frame = 0;
    int64_t window_start = steady_now_ns();
    ServiceErrors errors("Engine", "engine's frame loop");

    while (!stop_requested_) {
        // The stop flag also ends the wait, so stop returns promptly whatever the frame rate.
        if (!wait_until(clock.next_due(), stop_requested_) || stop_requested_) break;
        int64_t frame_start = steady_now_ns();
        try {
            time_ = static_cast<double>(frame_start - start_ns_) / 1e9;
            sink_.service();

            FrameTick tick = clock.tick(frame_start);
            status_.frame = static_cast<uint64_t>(tick.frame);
            status_.dropped_frames += tick.skipped;
            status_.lateness = tick.late_by;
            if (tick.late) status_.late_wakeups += 1;
            window_dropped += tick.skipped;
            worst_lateness = std::max(worst_lateness, tick.late_by);

            int64_t render_start = steady_now_ns();
            FrameInfo info;
            info.frame = status_.frame;
            info.rate = status_.frame_rate;
            info.time = time_;
            sink_.render(info, status_.outputs);
            int64_t frame_end = steady_now_ns();
            status_.render_time = static_cast<double>(frame_end - render_start) / 1e6;
            longest_frame = std::max(longest_frame, static_cast<double>(frame_end - frame_start) / 1e6);

            if (frame_start - window_start >= 5'000'000'000) {
                std::string timing = sink_.timing_text();
                if (window_dropped != 0) {
                    char line[160];
                    std::snprintf(line, sizeof line,
                                  "Dropped %llu frames in the last 5 s (woke up to %.1f ms late; longest frame %.1f ms",
                                  static_cast<unsigned long long>(window_dropped), worst_lateness, longest_frame);
                    std::string text = line;
                    text += timing.empty() ? ")" : "; worst phases: " + timing + ")";
                    Log::get().warn("Engine", text);
                }
                window_dropped = 0;
                worst_lateness = 0;
                longest_frame = 0;
                window_start = frame_start;
            }

            std::unique_lock<std::mutex> lock(status_mutex_, std::try_to_lock);
            if (lock.owns_lock()) published_ = status_;
        } catch (...) {
            errors.report_unknown(std::current_exception());
            clock.tick(steady_now_ns());
        }
    }

    status_.running = false;
    {
        std::lock_guard<std::mutex> lock(status_mutex_);
        published_ = status_;
    }
    thread_running_ = false;
    Log::get().info("Engine", "Engine thread stopped at frame " + std::to_string(status_.frame) + ".");
}

}  // namespace vh
