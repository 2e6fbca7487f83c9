// The process-wide directory of known trackers: the built-in tracking system and the
// PosiStageNet input each replace their own list; readers (the engine thread, the tracking
// loop, the tracker picker) keep copies and refresh them only when the generation moved.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tracking/service/tracker_ref.h"

namespace vh {

struct KnownTracker {
    TrackerRef ref;  // tindrel in the Tindrel list, psn in the PSN list
    std::string name;
    std::array<double, 3> position{};  // stage metres: x across, y upstage, z height
    std::int64_t last_heard_ns = 0;    // steady clock of the last fix; 0: never heard
    bool live = false;                 // its source reports a current fix

    // 1e9 when never heard; never below 0.
    double seconds_since_heard(std::int64_t now_ns) const;
    // Live, heard at least once, and less than 2 s ago: the one rule every follow uses.
    bool heard(std::int64_t now_ns) const;
    bool operator==(const KnownTracker&) const = default;
};

// Heard under this many seconds ago counts as heard (2 s exactly does not).
inline constexpr double tracker_heard_seconds = 2.0;

// One row of the tracker picker's list.
struct TrackerListEntry {
    TrackerRef ref;
    std::string name;
    bool heard = false;
    bool operator==(const TrackerListEntry&) const = default;
};

// A reader's copy of the directory.
struct KnownTrackers {
    std::vector<KnownTracker> tindrel;
    std::vector<KnownTracker> psn;
    std::uint64_t generation = 0;  // the directory's when the copy was taken; 0: a new copy
    bool operator==(const KnownTrackers&) const = default;
};

class TrackerDirectory {
public:
    // Made on first use, alive until the process ends.
    static TrackerDirectory& instance();

    TrackerDirectory() = default;
    TrackerDirectory(const TrackerDirectory&) = delete;
    TrackerDirectory& operator=(const TrackerDirectory&) = delete;

    // Never waits: false, with nothing changed, while the lock is busy. Otherwise replaces the
    // list (false: Tindrel, true: PSN) and moves the generation on.
    bool publish(bool psn, const std::vector<KnownTracker>& trackers);
    // The same, waiting for the lock.
    void replace(bool psn, const std::vector<KnownTracker>& trackers);
    // Never waits: copies both lists and the generation into `copy` when the lock was free and
    // the generations differ; true when it copied.
    bool copy_if_changed(KnownTrackers& copy);
    // Heard first, then Tindrel before PSN, then by source and id; works on the copy alone.
    static std::vector<TrackerListEntry> sorted(const KnownTrackers& copy, std::int64_t now_ns);

protected:
    // Reachable from subclasses so that tests can hold it while a reader tries.
    std::mutex mutex_;

private:
    KnownTrackers trackers_;
};

// The entry with that reference (kind, id and source) in the copy; none for a `none` reference.
// A pointer into the copy, so a per-frame look-up copies nothing.
const KnownTracker* find_known_tracker(const KnownTrackers& copy, const TrackerRef& ref);

}  // namespace vh
