// A thread that works on one job at a time for the interface frame, which hands it jobs and
// takes its answers but never waits on it. A job handed over while another still waits replaces
// it (a job may take over what the one it replaces carried: `take_over`), and only the latest
// answer is kept. An answer the frame is done with can be handed back to be freed here too.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vh {

template <class Job, class Result>
class LatestJobWorker {
public:
    // A worker `below_interface` runs at a lower priority than the interface and the engine.
    explicit LatestJobWorker(std::function<Result(Job&)> work, bool below_interface = false)
        : work_(std::move(work)), below_interface_(below_interface) {}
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
    // Frees an answer off the calling thread (a large one costs the frame to free).
    void retire(Result spent) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_ || !thread_.joinable()) return;  // freed here, as there is no thread
            spent_.push_back(std::move(spent));
        }
        wake_.notify_all();
    }
    // A job waiting or being worked on, or an answer not taken yet.
    bool busy() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return job_.has_value() || working_ || done_.has_value();
    }

private:
    void run() {
        if (below_interface_) {
            // Never above the nice value it started with (a program started below normal stays there).
            const id_t self = static_cast<id_t>(::gettid());
            if (::getpriority(PRIO_PROCESS, self) < 10) ::setpriority(PRIO_PROCESS, self, 10);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || job_.has_value() || !spent_.empty(); });
            if (stopping_) return;
            if (!spent_.empty()) {
                std::vector<Result> spent = std::move(spent_);
                spent_.clear();
                lock.unlock();
                spent.clear();
                lock.lock();
                continue;
            }
            std::optional<Job> job = std::move(job_);
            job_.reset();
            working_ = true;
            lock.unlock();
            Result result = work_(*job);
            job.reset();  // freed before the lock is taken again, as an answer not taken is
            lock.lock();
            working_ = false;
            if (done_) spent_.push_back(std::move(*done_));
            done_ = std::move(result);
        }
    }

    std::function<Result(Job&)> work_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> job_;
    std::optional<Result> done_;
    std::vector<Result> spent_;
    bool below_interface_ = false;
    bool working_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vh
