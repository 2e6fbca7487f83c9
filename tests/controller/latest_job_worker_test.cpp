// The interface frame's worker: answers the frame is done with, and answers a newer one replaced
// before they were taken, are freed on the worker's thread, never on the frame's; a worker below
// the interface runs at a lower priority.
#include "controller/latest_job_worker.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vh::test {
namespace latest_job_worker_test {

// The threads answers were freed on.
struct FreedOn {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return threads.size();
    }
};

struct Answer {
    FreedOn* freed = nullptr;
    int value = 0;
    Answer(FreedOn* f, int v) : freed(f), value(v) {}
    Answer(Answer&& other) noexcept : freed(std::exchange(other.freed, nullptr)), value(other.value) {}
    Answer& operator=(Answer&& other) noexcept {
        release();
        freed = std::exchange(other.freed, nullptr);
        value = other.value;
        return *this;
    }
    ~Answer() { release(); }
    void release() {
        if (!freed) return;
        std::lock_guard<std::mutex> lock(freed->mutex);
        freed->threads.push_back(std::this_thread::get_id());
        freed = nullptr;
    }
};

// Asks `done` until it says yes (each ask may take something: it is not asked again after).
bool wait_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(LatestJobWorker, SpentAndReplacedAnswersAreFreedOnTheWorker) {
    FreedOn freed;
    std::atomic<int> worked{0};
    LatestJobWorker<int, Answer> worker([&](int& job) {
        ++worked;
        return Answer(&freed, job);
    });
    const std::thread::id frame = std::this_thread::get_id();

    worker.post(1);
    std::optional<Answer> first;
    ASSERT_TRUE(wait_until([&] { return (first = worker.take()).has_value(); }));
    EXPECT_EQ(first->value, 1);
    worker.retire(std::move(*first));
    ASSERT_TRUE(wait_until([&] { return freed.count() == 1; }));

    // Answer 2 is not taken before answer 3 is in: only 3 is handed over, and 2 is freed there.
    worker.post(2);
    ASSERT_TRUE(wait_until([&] { return worked == 2; }));
    worker.post(3);
    ASSERT_TRUE(wait_until([&] { return freed.count() == 2; }));
    std::optional<Answer> last = worker.take();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->value, 3);

    std::lock_guard<std::mutex> lock(freed.mutex);
    for (const std::thread::id& t : freed.threads) EXPECT_NE(t, frame);
}

TEST(LatestJobWorker, BelowTheInterfaceRunsAtALowerPriority) {
    const int caller = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    for (const bool below : {false, true}) {
        std::atomic<int> nice{-100};
        LatestJobWorker<int, int> worker(
            [&](int&) {
                nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
                return 0;
            },
            below);
        worker.post(0);
        ASSERT_TRUE(wait_until([&] { return nice != -100; }));
        if (below) {
            EXPECT_GE(nice, 10);
            EXPECT_GE(nice, caller);
        } else {
            EXPECT_EQ(nice, caller);
        }
    }
}

}  // namespace latest_job_worker_test
}  // namespace vh::test
