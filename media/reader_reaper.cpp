#include "media/reader_reaper.h"

#include "media/work_pool.h"

namespace vh {

ReaderReaper& ReaderReaper::instance() {
    // The work pool is made first so that it is destroyed after the reaper: readers joined at
    // exit may still be inside a parallel decode.
    static ReaderReaper* reaper = [] {
        WorkPool::instance();
        static ReaderReaper made;
        return &made;
    }();
    return *reaper;
}

ReaderReaper::ReaderReaper() { thread_ = std::thread([this] { run(); }); }

ReaderReaper::~ReaderReaper() { shutdown(); }

void ReaderReaper::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::vector<std::thread> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left.swap(pending_);
    }
    for (std::thread& t : left)
        if (t.joinable()) t.join();
}

void ReaderReaper::add(std::thread thread) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stop_) {
            pending_.push_back(std::move(thread));
            wake_.notify_one();
            return;
        }
    }
    // The reaper has stopped (process exit): join here rather than lose the thread.
    if (thread.joinable()) thread.join();
}

void ReaderReaper::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
        if (pending_.empty()) return;
        std::vector<std::thread> batch;
        batch.swap(pending_);
        lock.unlock();
        for (std::thread& t : batch)
            if (t.joinable()) t.join();
        batch.clear();
        lock.lock();
    }
}

} // namespace vh
