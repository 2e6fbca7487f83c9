/*
 * Runs the numbered items of a job on the calling thread and the helper threads together.
 * parallel_for links a job on its own stack into a list; helper_loop takes the job at the head,
 * and both claim items by raising next under mutex_, which is released while fn runs. The caller
 * then waits on done_ until done equals count, so the job outlives its users.
 */
#include "media/work_pool.h"

#include "app/log.h"
#include "app/texts.h"

#include <algorithm>
#include <string>

namespace vh {

// The caller works too, so one core is left for it: 8 reported cores give 7 helpers, 1 gives 0 and
// 64 gives 15. An unknown count, reported as 0, becomes -1 and is clamped to 0.
int WorkPool::helpers_for(unsigned reported) {
    long h = long(reported) - 1;
    return int(std::clamp(h, 0L, 15L));
}

WorkPool& WorkPool::instance() {
    static WorkPool* pool = [] {
        const unsigned reported = std::thread::hardware_concurrency();
        const int helpers = helpers_for(reported);
        Log::get().add(0, "Video", "Work pool: " + std::to_string(helpers) +
                         " helper thread(s) for unpacking video frames (" + std::to_string(reported) +
                         " cores reported).");
        static WorkPool made(helpers);
        return &made;
    }();
    return *pool;
}

WorkPool::WorkPool(int helpers) {
    helpers_.reserve(size_t(std::max(helpers, 0)));
    for (int i = 0; i < helpers; ++i) {
        try {
            helpers_.emplace_back([this] { helper_loop(); });
        } catch (const std::system_error& e) {
            // Run with the helpers that did start; callers always work on their own jobs.
            Log::get().add(1, "Video", "Work pool: only " + std::to_string(helpers_.size()) +
                             " helper thread(s) could be started" + error_in_brackets(e.what()) + ".");
            break;
        }
    }
}

WorkPool::~WorkPool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : helpers_) t.join();
    helpers_.clear();
}

void WorkPool::unlink(Job* job) {
    Job* prev = nullptr;
    for (Job* j = head_; j; prev = j, j = j->link) {
        if (j != job) continue;
        if (prev) prev->link = j->link;
        else head_ = j->link;
        if (tail_ == j) tail_ = prev;
        j->link = nullptr;
        j->queued = false;
        return;
    }
}

void WorkPool::parallel_for(uint64_t count, ItemFn fn, void* context, int32_t max_threads) {
    if (count == 0) return;
    uint64_t h = helpers_.size();
    if (max_threads > 0) h = std::min<uint64_t>(h, uint64_t(max_threads - 1));
    // The caller takes items itself, so 3 items need at most 2 helpers. count is at least 1 here,
    // so the subtraction cannot wrap.
    h = std::min<uint64_t>(h, count - 1);
    if (h == 0) {
        for (uint64_t i = 0; i < count; ++i) fn(context, i);
        return;
    }
    Job job{fn, context, count, 0, 0, int32_t(h), true, nullptr};
    std::unique_lock lock(mutex_);
    if (tail_) tail_->link = &job;
    else head_ = &job;
    tail_ = &job;
    if (h == 1) work_.notify_one();
    else work_.notify_all();

    while (job.next < job.count) {
        uint64_t i = job.next++;
        if (job.next == job.count && job.queued) unlink(&job);
        lock.unlock();
        fn(context, i);
        lock.lock();
        ++job.done;
    }
    if (job.queued) unlink(&job);
    done_.wait(lock, [&] { return job.done == job.count; });
}

void WorkPool::helper_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_) return;
        if (!head_) {
            work_.wait(lock);
            continue;
        }
        Job* job = head_;
        // A seat is one helper's place on the job; taking the last one unlinks the job, so later
        // helpers go on to the next.
        --job->seats;
        if ((job->seats <= 0 || job->next >= job->count) && job->queued) unlink(job);
        while (job->next < job->count) {
            uint64_t i = job->next++;
            if (job->next == job->count && job->queued) unlink(job);
            lock.unlock();
            job->fn(job->context, i);
            lock.lock();
            // The lock stays held from this increment through the loop's last read of job, so the
            // caller cannot return and end the job's lifetime in between.
            if (++job->done == job->count) done_.notify_all();
        }
    }
}

} // namespace vh
