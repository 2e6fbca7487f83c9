#include "media/audio_engine.h"

#include "app/log.h"

#include <chrono>
#include <system_error>

namespace vh {

AudioEngine::AudioEngine(AudioSettings settings) : settings_(std::move(settings)) {}

AudioEngine::~AudioEngine() { stop(); }

void AudioEngine::start() {
    if (running_.exchange(true)) return;
    stop_requested_ = false;
    thread_ = std::thread([this] { service_loop(); });
}

void AudioEngine::stop() {
    if (!running_.exchange(false)) return;
    if (thread_.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    {
        std::lock_guard<std::mutex> lock(wake_mutex_);
        stop_requested_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void AudioEngine::service_loop() {
    std::string backend = settings_.backend.empty() ? "the system's sound back end" : "\"" + settings_.backend + "\"";
    Log::get().info("Audio", "Sound service started (" + backend + "); this version opens no sound device, "
                             "so sounds are not played.");
    std::unique_lock<std::mutex> lock(wake_mutex_);
    while (!stop_requested_) wake_.wait_for(lock, std::chrono::milliseconds(5));
    Log::get().info("Audio", "Sound service stopped.");
}

}  // namespace vh
