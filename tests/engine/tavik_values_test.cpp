#include "engine/tavik_values.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <tuple>
#include <vector>

namespace vh {
namespace {

// A store whose lock a test can hold from another thread.
class HoldableStore : public TavikCueValues {
public:
    // Holds the lock on a thread of its own until the returned promise is set.
    std::thread hold(std::promise<void>& release) {
        std::promise<void> held;
        std::future<void> is_held = held.get_future();
        std::thread t([this, &release, held = std::move(held)]() mutable {
            std::lock_guard<std::mutex> lock(mutex_);
            held.set_value();
            release.get_future().wait();
        });
        is_held.wait();
        return t;
    }
};

// Universes numbered from 1, every slot of every one set to the stamp.
TavikLevels stamped(int universes, int16_t stamp, uint64_t generation = 0) {
    TavikLevels l;
    l.generation = generation;
    for (int u = 1; u <= universes; ++u) {
        TavikUniverse& x = l.universes[u];
        x.levels.fill(stamp);
        x.idle.fill(stamp);
    }
    return l;
}

TEST(TavikCueValues, PublishClearAndTakeFollowTheStoreStates) {
    enum Kind { Publish, PublishWhileHeld, Clear, Take };
    struct Step {
        Kind kind;
        int universes = 0;  // Publish: how many; Take: how many expected
        int16_t stamp = 0;  // Publish: the value; Take: the value expected
        bool result = true;
        uint64_t generation = 0;  // Take: expected
        uint64_t clears = 0;      // Take: expected
    };
    struct Script {
        const char* name;
        std::vector<Step> steps;
    };
    // A failed take leaves the target as the sentinel: 9 universes of 99, generation 42.
    const Step untouched{Take, 9, 99, false, 42, 7};
    const Script scripts[] = {
        {"nothing published yet", {untouched, untouched}},
        {"two takes with no publication between",
         {{Publish, 2, 5}, {Take, 2, 5, true, 1, 0}, {Take, 2, 5, true, 1, 0}}},
        {"generations count publications, not the publisher's number",
         {{Publish, 1, 1}, {Publish, 3, 2}, {Take, 3, 2, true, 2, 0}}},
        {"a busy lock refuses the publication",
         {{Publish, 2, 5}, {PublishWhileHeld, 4, 6, false}, {Take, 2, 5, true, 1, 0}}},
        {"after clear nothing until the next publication, which is generation 1 again",
         {{Publish, 2, 5},
          {Publish, 2, 6},
          {Clear},
          untouched,
          {Publish, 1, 8},
          {Take, 1, 8, true, 1, 1},
          {Clear},
          {Clear},
          {Publish, 1, 9},
          {Take, 1, 9, true, 1, 3}}},
        {"an empty map is a publication like any other",
         {{Publish, 2, 5}, {Publish, 0, 0}, {Take, 0, 0, true, 2, 0}}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        HoldableStore store;
        int n = 0;
        for (const Step& s : script.steps) {
            SCOPED_TRACE("step " + std::to_string(n++));
            switch (s.kind) {
            case Publish:
                EXPECT_TRUE(store.try_publish(stamped(s.universes, s.stamp, 1000)));
                break;
            case PublishWhileHeld: {
                std::promise<void> release;
                std::thread holder = store.hold(release);
                EXPECT_EQ(store.try_publish(stamped(s.universes, s.stamp)), s.result);
                release.set_value();
                holder.join();
                break;
            }
            case Clear:
                store.clear();
                break;
            case Take: {
                TavikLevels got = stamped(9, 99, 42);
                got.clears = 7;
                EXPECT_EQ(store.take_if_changed(got), s.result);
                TavikLevels want = stamped(s.universes, s.stamp, s.generation);
                want.clears = s.clears;
                EXPECT_EQ(got, want);
                break;
            }
            }
        }
    }
}

TEST(TavikCueValues, CopiesAreDeepBothWays) {
    TavikCueValues store;
    TavikLevels mine = stamped(2, 10);
    ASSERT_TRUE(store.try_publish(mine));
    mine.universes[1].levels[0] = 200;  // the publisher goes on changing its own copy
    mine.universes.erase(2);

    TavikLevels first;
    ASSERT_TRUE(store.take_if_changed(first));
    EXPECT_EQ(first.universes, stamped(2, 10).universes);
    first.universes[1].idle[511] = 3;  // the consumer changes what it took

    TavikLevels second;
    ASSERT_TRUE(store.take_if_changed(second));
    EXPECT_EQ(second.universes, stamped(2, 10).universes);
}

TEST(TavikCueValues, TheProcessWideStoreIsOneObject) {
    EXPECT_EQ(&TavikCueValues::instance(), &TavikCueValues::instance());
    TavikUniverse fresh;
    for (int i = 0; i < 512; ++i) {
        EXPECT_EQ(fresh.levels[size_t(i)], -1);
        EXPECT_EQ(fresh.idle[size_t(i)], -1);
    }
}

// The engine publishes stamped frames (and now and then starts a new show) while the sender
// copies as fast as it can: every copy must be one whole publication, and (clears, generation)
// must never go back. Run it under ThreadSanitizer as well.
TEST(TavikCueValues, APublisherAndACopierNeverSeeATornOrOlderCopy) {
    TavikCueValues store;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> published{0}, missed{0};
    std::thread publisher([&] {
        for (int16_t stamp = 1; stamp <= 6000; ++stamp) {
            if (stamp % 1000 == 0) store.clear();
            // The number of universes follows the stamp, so a copy mixing two publications shows.
            TavikLevels l = stamped(1 + stamp % 8, stamp);
            while (!store.try_publish(l)) {
                missed.fetch_add(1, std::memory_order_relaxed);
                std::this_thread::yield();  // the engine would try again next frame
            }
            published.fetch_add(1, std::memory_order_relaxed);
        }
        done = true;
    });

    uint64_t copies = 0, bad = 0, backwards = 0;
    std::tuple<uint64_t, uint64_t, int16_t> last{0, 0, 0};
    TavikLevels got;
    while (!done.load()) {
        if (!store.take_if_changed(got)) continue;
        ++copies;
        if (got.universes.empty()) {
            ++bad;
            continue;
        }
        const int16_t stamp = got.universes.begin()->second.levels[0];
        bool whole = got.universes.size() == size_t(1 + stamp % 8);
        int expect_key = 1;
        for (const auto& [key, u] : got.universes) {
            whole = whole && key == expect_key++;
            for (int i = 0; i < 512; ++i)
                whole = whole && u.levels[size_t(i)] == stamp && u.idle[size_t(i)] == stamp;
        }
        if (!whole) ++bad;
        std::tuple<uint64_t, uint64_t, int16_t> now{got.clears, got.generation, stamp};
        if (now < last) ++backwards;
        // Within one show a higher generation always carries a later stamp.
        if (std::get<0>(now) == std::get<0>(last) && std::get<1>(now) > std::get<1>(last) &&
            std::get<2>(now) <= std::get<2>(last))
            ++backwards;
        last = now;
    }
    publisher.join();
    EXPECT_EQ(published.load(), 6000u);
    EXPECT_GT(copies, 0u);
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(backwards, 0u);
    ASSERT_TRUE(store.take_if_changed(got));
    EXPECT_EQ(got.clears, 6u);
    EXPECT_EQ(got.generation, 1u);  // stamp 6000 came right after the sixth clear
    EXPECT_EQ(got.universes.begin()->second.levels[0], 6000);
}

}  // namespace
}  // namespace vh
