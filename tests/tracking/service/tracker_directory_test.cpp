// The process-wide tracker directory: readers copy only when the generation moved, and neither
// a publisher's nor a reader's try ever waits for the lock.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tracking/service/tracker_directory.h"

namespace vh {
namespace {

// Opens the protected mutex to the tests, so that they can hold it and make the directory busy at
// a chosen moment.
class HeldDirectory : public TrackerDirectory {
public:
    std::mutex& lock() { return mutex_; }
};

// The trackers built here are live and last heard at 1 ms, so whether one counts as heard depends
// on the time a test passes in.
KnownTracker tracker(TrackerKind kind, std::int32_t id, std::string source = {}) {
    KnownTracker t;
    t.ref.kind = kind;
    t.ref.id = id;
    t.ref.source = std::move(source);
    t.name = "Lead";
    t.position = {1.5, 2.0, 1.7};
    t.last_heard_ns = 1'000'000;
    t.live = true;
    return t;
}

TEST(TrackerDirectory, ReadersCopyOnlyWhenTheGenerationMoved) {
    HeldDirectory directory;
    KnownTrackers copy;
    EXPECT_FALSE(directory.copy_if_changed(copy));  // never published: nothing new for a new copy
    EXPECT_EQ(copy.generation, 0u);

    // The ids are out of order on purpose: the copy must match this list as published, since
    // sorting is a separate step.
    const std::vector<KnownTracker> tindrel = {tracker(TrackerKind::tindrel, 7), tracker(TrackerKind::tindrel, 3)};
    ASSERT_TRUE(directory.publish(false, tindrel));
    ASSERT_TRUE(directory.copy_if_changed(copy));
    EXPECT_EQ(copy.tindrel, tindrel);
    EXPECT_TRUE(copy.psn.empty());
    EXPECT_EQ(copy.generation, 1u);
    EXPECT_FALSE(directory.copy_if_changed(copy));

    // The same list again still moves the generation, and readers copy again.
    ASSERT_TRUE(directory.publish(false, tindrel));
    // The directory does not compare contents, so the generation counts publications and not
    // differences.
    EXPECT_TRUE(directory.copy_if_changed(copy));
    EXPECT_EQ(copy.generation, 2u);

    // The flag picks which of the two lists is written, true for PSN. The other list must survive,
    // while both share one generation.
    directory.replace(true, {tracker(TrackerKind::psn, 1, "10.0.0.5")});
    ASSERT_TRUE(directory.copy_if_changed(copy));
    EXPECT_EQ(copy.psn.size(), 1u);
    EXPECT_EQ(copy.tindrel, tindrel);
    EXPECT_EQ(copy.generation, 3u);
}

TEST(TrackerDirectory, ABusyLockMakesPublishAndCopyGiveUpAtOnce) {
    HeldDirectory directory;
    KnownTrackers copy;
    ASSERT_TRUE(directory.publish(false, {tracker(TrackerKind::tindrel, 1)}));
    {
        std::lock_guard<std::mutex> held(directory.lock());
        // Both start as true, so the false checked below can come from the calls alone. They need
        // a thread of their own because trying a std::mutex that the same thread already holds is
        // undefined.
        bool published = true, copied = true;
        // From another thread, as the tracking loop and the engine would.
        std::thread other([&] {
            published = directory.publish(false, {});
            copied = directory.copy_if_changed(copy);
        });
        // Joined while the lock is still held, so both calls have met it busy. If either waited
        // for the lock, this join would never return.
        other.join();
        EXPECT_FALSE(published);
        EXPECT_FALSE(copied);
    }
    EXPECT_EQ(copy.generation, 0u);  // kept its old generation: the next call copies
    ASSERT_TRUE(directory.copy_if_changed(copy));
    EXPECT_EQ(copy.tindrel.size(), 1u);
    // Still 1: the refused publish neither moved the generation nor replaced the list with its
    // empty one.
    EXPECT_EQ(copy.generation, 1u);
}

TEST(TrackerDirectory, OneForTheProcess) { EXPECT_EQ(&TrackerDirectory::instance(), &TrackerDirectory::instance()); }

TEST(TrackerDirectory, TheHeardRule) {
    constexpr std::int64_t s = 1'000'000'000;
    KnownTracker t = tracker(TrackerKind::tindrel, 1);
    t.last_heard_ns = 10 * s;
    struct Case {
        std::int64_t now;
        bool live;
        std::int64_t last;
        bool heard;
        double since;
    };
    // The limit is exclusive: 1.999 s is heard, 2.0 s is not. A tracker that is not live is not
    // heard even at age 0. A last time of 0 means never heard and gives 1e9 seconds, and a last
    // time later than now gives 0 instead of a negative age.
    for (const Case& c : {Case{10 * s + 1'999'000'000, true, 10 * s, true, 1.999},
                          Case{12 * s, true, 10 * s, false, 2.0},
                          Case{10 * s, false, 10 * s, false, 0.0},
                          Case{10 * s, true, 0, false, 1e9},
                          Case{9 * s, true, 10 * s, true, 0.0}}) {
        SCOPED_TRACE(c.now);
        t.live = c.live;
        t.last_heard_ns = c.last;
        EXPECT_EQ(t.heard(c.now), c.heard);
        EXPECT_NEAR(t.seconds_since_heard(c.now), c.since, 1e-9);
    }
}

TEST(TrackerDirectory, SortedListAndLookUp) {
    constexpr std::int64_t now = 1'500'000;  // 0.5 ms after the helper's trackers were heard
    KnownTrackers copy;
    KnownTracker quiet = tracker(TrackerKind::tindrel, 9);
    quiet.live = false;
    KnownTracker seven = tracker(TrackerKind::tindrel, 7);
    // The names run against the ids, A on 7 and Z on 3, so an order by name would show up as 7
    // before 3.
    seven.name = "A";
    KnownTracker three = tracker(TrackerKind::tindrel, 3);
    three.name = "Z";
    copy.tindrel = {quiet, seven, three};
    // Here the higher id has the shorter source, which proves that the source is compared before
    // the id.
    copy.psn = {tracker(TrackerKind::psn, 1, "10.0.0.50"), tracker(TrackerKind::psn, 2, "10.0.0.5")};
    const auto list = TrackerDirectory::sorted(copy, now);
    std::vector<std::pair<std::int32_t, std::string>> order;
    for (const TrackerListEntry& e : list) order.push_back({e.ref.id, e.ref.source});
    EXPECT_EQ(order, (std::vector<std::pair<std::int32_t, std::string>>{
                         {3, ""}, {7, ""}, {2, "10.0.0.5"}, {1, "10.0.0.50"}, {9, ""}}))
        << "heard first, Tindrel before PSN, a shorter source first, then by id; not heard last";
    EXPECT_FALSE(list.back().heard);

    TrackerRef ref;
    EXPECT_EQ(find_known_tracker(copy, ref), nullptr) << "none finds nothing";
    ref.kind = TrackerKind::psn;
    ref.id = 2;
    ref.source = "10.0.0.50";
    EXPECT_EQ(find_known_tracker(copy, ref), nullptr) << "another source";
    ref.source = "10.0.0.5";
    // The result points into the copy itself, so it is good only as long as that copy's lists are
    // not changed.
    EXPECT_EQ(find_known_tracker(copy, ref), &copy.psn[1]);
    ref = three.ref;
    EXPECT_EQ(find_known_tracker(copy, ref), &copy.tindrel[2]);
}

}  // namespace
}  // namespace vh
