// The process-wide tracker directory: readers copy only when the generation moved, and neither
// a publisher's nor a reader's try ever waits for the lock.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tracking/service/tracker_directory.h"

namespace vh {
namespace {

class HeldDirectory : public TrackerDirectory {
public:
    std::mutex& lock() { return mutex_; }
};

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

    const std::vector<KnownTracker> tindrel = {tracker(TrackerKind::tindrel, 7), tracker(TrackerKind::tindrel, 3)};
    ASSERT_TRUE(directory.publish(false, tindrel));
    ASSERT_TRUE(directory.copy_if_changed(copy));
    EXPECT_EQ(copy.tindrel, tindrel);
    EXPECT_TRUE(copy.psn.empty());
    EXPECT_EQ(copy.generation, 1u);
    EXPECT_FALSE(directory.copy_if_changed(copy));

    // The same list again still moves the generation, and readers copy again.
    ASSERT_TRUE(directory.publish(false, tindrel));
    EXPECT_TRUE(directory.copy_if_changed(copy));
    EXPECT_EQ(copy.generation, 2u);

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
        bool published = true, copied = true;
        // From another thread, as the tracking loop and the engine would.
        std::thread other([&] {
            published = directory.publish(false, {});
            copied = directory.copy_if_changed(copy);
        });
        other.join();
        EXPECT_FALSE(published);
        EXPECT_FALSE(copied);
    }
    EXPECT_EQ(copy.generation, 0u);  // kept its old generation: the next call copies
    ASSERT_TRUE(directory.copy_if_changed(copy));
    EXPECT_EQ(copy.tindrel.size(), 1u);
    EXPECT_EQ(copy.generation, 1u);
}

TEST(TrackerDirectory, OneForTheProcess) { EXPECT_EQ(&TrackerDirectory::instance(), &TrackerDirectory::instance()); }

}  // namespace
}  // namespace vh
