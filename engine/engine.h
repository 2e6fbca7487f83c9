// The playback engine: its own thread runs the frame loop at the show's frame rate and hands
// every frame to the output sink. This build has no cues yet: each frame services and renders
// the sink, counts dropped frames and publishes its frame counters.
#pragma once

#include "app/frame_rate.h"
#include "engine/frame_wait.h"
#include "output/output_sink.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vh {

class AudioEngine;

// What the engine publishes each frame (the part of the status this build keeps).
struct EngineStatus {
    bool running = false;
    FrameRate frame_rate;
    uint64_t frame = 0;
    uint64_t dropped_frames = 0;
    uint64_t late_wakeups = 0;
    double lateness = 0;
    double render_time = 0;
    std::vector<OutputStatus> outputs;
};

class Engine {
public:
    explicit Engine(OutputSink& sink);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Gives the engine the sound engine; called before start.
    void attach_audio(AudioEngine* audio);
    // Starts the engine thread at that rate when none runs.
    void start(FrameRate rate);
    // Stops and joins the engine thread.
    void stop();
    // A copy of the last published status.
    EngineStatus status() const;

    AudioEngine* audio = nullptr;        // the engine's own pointer
    AudioEngine* sound_audio = nullptr;  // its sound layers' pointer

private:
    void run(FrameRate rate);

    OutputSink& sink_;
    std::thread thread_;
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> thread_running_{false};
    EngineStatus status_;
    int64_t start_ns_ = 0;
    double time_ = 0;
    mutable std::mutex status_mutex_;
    EngineStatus published_;
};

}  // namespace vh
