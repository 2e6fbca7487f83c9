// Hands the 3D view's finished pictures to the interface off the engine thread. The engine posts
// where the picture lies in a read-back buffer's mapped memory; a thread of its own copies it out
// and swaps the copy into the hand-off under its mutex. The engine never waits on it: while a
// buffer is still being read it simply does not draw into that buffer again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vh {

class StageViewCopier {
public:
    StageViewCopier() = default;
    ~StageViewCopier();
    StageViewCopier(const StageViewCopier&) = delete;
    StageViewCopier& operator=(const StageViewCopier&) = delete;

    // Copies width x height RGBA pixels from `source` into the hand-off, unless a failure is
    // reported (`failed`) before the copy is handed over. A picture posted while an older one
    // waits replaces it. Starts the thread on first use.
    void post(const std::uint8_t* source, std::int32_t width, std::int32_t height);
    // True while `source` is waiting or being copied: its buffer must not be written or freed.
    bool reading(const std::uint8_t* source) const;
    // True when no picture waits or is being copied.
    bool idle() const;
    // The view failed to draw: marks the hand-off "not drawn", and a copy posted before this is
    // no longer taken as live.
    void failed();
    // Finishes the copy under way, drops the one waiting and ends the thread.
    void stop();
    // Pictures handed over so far (for tests).
    std::uint64_t delivered() const;

private:
    void run();

    struct Job {
        const std::uint8_t* source = nullptr;
        std::int32_t width = 0, height = 0;
        std::uint64_t epoch = 0;
    };
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool stop_ = false;
    Job waiting_;
    const std::uint8_t* copying_ = nullptr;
    std::uint64_t failures_ = 0;  // under the hand-off's mutex
    std::uint64_t delivered_ = 0;
    std::vector<std::uint8_t> buffer_;  // the copier thread's own
};

}  // namespace vh
