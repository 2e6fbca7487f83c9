// One write at a time on a thread of its own, for the show's saves and autosaves: started with
// the work to do, its result taken by a later frame without waiting (the thread, which may still
// wait for a core to end on, is joined by the next start or at the end), or waited for.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace vh {

template <class Result>
class OneWrite {
public:
    OneWrite() = default;
    ~OneWrite() { wait(); }
    OneWrite(const OneWrite&) = delete;
    OneWrite& operator=(const OneWrite&) = delete;

    // Started and its result not taken yet.
    bool busy() const { return started_; }
    // Runs `work` on a new thread; ignored while busy.
    void start(std::function<Result()> work) {
        if (started_) return;
        wait();
        started_ = true;
        done_.store(false, std::memory_order_relaxed);
        thread_ = std::thread([this, work = std::move(work)] {
            result_ = work();
            done_.store(true, std::memory_order_release);
        });
    }
    // The finished work's result, once; false while it runs or when none was started. Never waits.
    bool take(Result& out) {
        if (!started_ || !done_.load(std::memory_order_acquire)) return false;
        out = std::move(result_);
        result_ = Result{};
        started_ = false;
        return true;
    }
    // Returns once no work runs; a finished result stays to be taken.
    void wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
    std::atomic<bool> done_{false};
    bool started_ = false;
    Result result_{};
};

}  // namespace vh
