#pragma once
// Shows one picture on a video layer: a still file, or one frame of a movie at a chosen time.
// Decoding runs on a reader thread of its own; the engine only ever try-locks.
#include "media/video_decoder.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vh {

class StillReader {
public:
    struct Shared {
        std::string path;
        std::mutex mutex;
        std::condition_variable wake;
        double request_time = -1;
        uint64_t requests = 0;
        uint64_t served = 0;
        std::shared_ptr<const VideoFrame> picture;
        bool stop = false;
        std::thread thread;
    };

    // Starts the reader thread; throws std::system_error when no thread can be started.
    explicit StillReader(std::string path);
    // Never waits: the thread is handed to the reader reaper.
    ~StillReader();
    StillReader(const StillReader&) = delete;
    StillReader& operator=(const StillReader&) = delete;

    // Asks for the picture at that time (seconds); dropped when the reader holds its lock.
    void request_time(double time);
    // The newest picture (null until one exists). Never blocks.
    std::shared_ptr<const VideoFrame> picture();

    // How many requests the reader has answered (tests and status).
    uint64_t served();

    // Test hook: the Shared, to hold its mutex as the reader would.
    const std::shared_ptr<Shared>& shared() const { return shared_; }

private:
    static void run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<const VideoFrame> cached_;
};

} // namespace vh
