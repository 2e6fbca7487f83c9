#pragma once
// The process-wide pool of helper threads. A job is a count of numbered items; the caller always
// works on its own job too, so a job finishes even when every helper is busy or there are none.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vh {

class WorkPool {
public:
    using ItemFn = void (*)(void* context, uint64_t index);

    static WorkPool& instance();

    // Calls fn(context, i) once for every i below count and returns when all have returned.
    // max_threads counts the caller; 0 or less allows every helper. fn must not throw.
    void parallel_for(uint64_t count, ItemFn fn, void* context, int32_t max_threads);

    int helper_count() const { return int(helpers_.size()); }

    // How many helpers a machine reporting that many hardware threads gets.
    static int helpers_for(unsigned reported);

    explicit WorkPool(int helpers);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

private:
    struct Job {
        ItemFn fn;
        void* context;
        uint64_t count;
        uint64_t next;
        uint64_t done;
        int32_t seats;
        bool queued;
        Job* link;
    };

    void helper_loop();
    void unlink(Job* job); // mutex held

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    Job* head_ = nullptr;
    Job* tail_ = nullptr;
    bool stop_ = false;
    std::vector<std::thread> helpers_;
};

} // namespace vh
