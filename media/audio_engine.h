// The sound engine. This build opens no sound device yet: start runs the sound service
// thread, which says once that sound is not played, and idles until stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vh {

struct AudioSettings {
    bool open_devices = true;
    std::string backend;  // empty: the system's sound back end; "null": the silent output
    double buffer_ms = 10.0;
    double read_ahead_seconds = 1.0;
};

class AudioEngine {
public:
    using Settings = AudioSettings;

    explicit AudioEngine(AudioSettings settings);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Starts the sound service thread; a second call does nothing.
    void start();
    // Stops and joins the sound service thread.
    void stop();

    bool running() const { return running_.load(); }

private:
    void service_loop();

    AudioSettings settings_;
    std::thread thread_;
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> running_{false};
    std::mutex wake_mutex_;
    std::condition_variable wake_;
};

}  // namespace vh
