/*
 * Exercises the pool's parallel_for through one callback, which logs every item index and the
 * thread that ran it into a Record. The tests then read the log to check order, thread count and
 * that no item is lost or repeated. The callback locks the Record because helpers may run it at
 * the same time; once parallel_for has returned, the log is read without the lock.
 */
#include "media/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using vh::WorkPool;

struct Record {
    std::mutex mutex;
    std::vector<uint64_t> items;
    std::set<std::thread::id> threads;
    std::chrono::microseconds pause{0};
};

// The pause comes before the lock, so sleeping items can overlap on different threads instead of
// queueing for the mutex.
void record(void* context, uint64_t i) {
    auto* r = static_cast<Record*>(context);
    if (r->pause.count()) std::this_thread::sleep_for(r->pause);
    std::lock_guard lock(r->mutex);
    r->items.push_back(i);
    r->threads.insert(std::this_thread::get_id());
}

// One thread is left for the caller and the result is capped at 15: 8 gives 7, 32 gives 15, and an
// unknown count of 0 gives none.
TEST(WorkPool, HelperCountFollowsTheMachine) {
    const std::pair<unsigned, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {8, 7}, {16, 15}, {32, 15}};
    for (auto [reported, helpers] : cases) EXPECT_EQ(WorkPool::helpers_for(reported), helpers) << reported;
}

TEST(WorkPool, SmallJobsRunInOrderOnTheCaller) {
    WorkPool pool(15);
    const auto me = std::this_thread::get_id();
    {
        Record r;
        pool.parallel_for(0, record, &r, 0);
        EXPECT_TRUE(r.items.empty());
    }
    {
        Record r;
        pool.parallel_for(1, record, &r, 0);
        EXPECT_EQ(r.items, std::vector<uint64_t>{0});
        EXPECT_EQ(r.threads, std::set{me});
    }
    {
        Record r;
        pool.parallel_for(50, record, &r, 1);
        std::vector<uint64_t> expected(50);
        for (uint64_t i = 0; i < 50; ++i) expected[i] = i;
        EXPECT_EQ(r.items, expected);
        EXPECT_EQ(r.threads, std::set{me});
    }
    // No helpers at all: everything on the caller, in order.
    WorkPool none(0);
    Record r;
    none.parallel_for(20, record, &r, 0);
    EXPECT_EQ(r.items.size(), 20u);
    EXPECT_TRUE(std::is_sorted(r.items.begin(), r.items.end()));
    EXPECT_EQ(r.threads, std::set{me});
}

TEST(WorkPool, SeatsBoundTheHelpersOfAJob) {
    WorkPool pool(15);
    struct Case {
        uint64_t count;
        int32_t max_threads;
        // The bound includes the caller: 200 items with no limit may use 15 helpers plus the
        // caller, 16 in all, while 4 items can occupy no more than 4 threads.
        size_t most_threads;
    } cases[] = {{4, 0, 4}, {40, 2, 2}, {40, 3, 3}, {200, 0, 16}};
    for (const auto& c : cases) {
        Record r;
        r.pause = std::chrono::microseconds(300);
        pool.parallel_for(c.count, record, &r, c.max_threads);
        ASSERT_EQ(r.items.size(), c.count);
        std::set<uint64_t> unique(r.items.begin(), r.items.end());
        EXPECT_EQ(unique.size(), c.count) << "an item ran twice";
        EXPECT_LE(r.threads.size(), c.most_threads) << c.count << " items, max " << c.max_threads;
    }
}

TEST(WorkPool, ConcurrentCallersEachGetTheirOwnItems) {
    WorkPool pool(3);
    constexpr int kCallers = 4;
    constexpr uint64_t kItems = 500;
    // Sized once and never grown, as a Record holds a mutex and cannot be moved. Each caller
    // appends only to its own element, so those need no lock.
    std::vector<Record> records(kCallers);
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int round = 0; round < 5; ++round) {
                Record r;
                pool.parallel_for(kItems, record, &r, 0);
                // Every item of this call is done once parallel_for returns.
                std::lock_guard lock(r.mutex);
                records[size_t(c)].items.insert(records[size_t(c)].items.end(), r.items.begin(), r.items.end());
            }
        });
    }
    for (auto& t : callers) t.join();
    for (const Record& r : records) {
        ASSERT_EQ(r.items.size(), 5 * kItems);
        std::vector<int> seen(kItems, 0);
        for (uint64_t i : r.items) ++seen[i];
        // Five rounds over the same indices must leave each one counted exactly five times; an
        // item leaking to another caller would upset both counts.
        for (uint64_t i = 0; i < kItems; ++i) EXPECT_EQ(seen[i], 5) << i;
    }
}

} // namespace
