// A thread that works on one job at a time for the interface frame, which hands it jobs and
// takes its answers but never waits on it. A job handed over while another still waits replaces
// it (a job may take over what the one it replaces carried: `take_over`), and only the latest
// answer is kept.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace vh {

template <class Job, class Result>
class LatestJobWorker {
public:
    explicit LatestJobWorker(std::function<Result(Job&)> work) : work_(std::move(work)) {}
    ~LatestJobWorker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    LatestJobWorker(const LatestJobWorker&) = delete;
    LatestJobWorker& operator=(const LatestJobWorker&) = delete;

    void post(Job job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            if constexpr (requires(Job& a, Job& b) { a.take_over(b); }) {
                if (job_) job.take_over(*job_);
            }
            job_ = std::move(job);
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }
    std::optional<Result> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::optional<Result> result = std::move(done_);
        done_.reset();
        return result;
    }
    // A job waiting or being worked on, or an answer not taken yet.
    bool busy() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return job_.has_value() || working_ || done_.has_value();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || job_.has_value(); });
            if (stopping_) return;
            Job job = std::move(*job_);
            job_.reset();
            working_ = true;
            lock.unlock();
            Result result = work_(job);
            lock.lock();
            working_ = false;
            done_ = std::move(result);
        }
    }

    std::function<Result(Job&)> work_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> job_;
    std::optional<Result> done_;
    bool working_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vh
