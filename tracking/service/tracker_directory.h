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
    bool operator==(const KnownTracker&) const = default;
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

protected:
    // Reachable from subclasses so that tests can hold it while a reader tries.
    std::mutex mutex_;

private:
    KnownTrackers trackers_;
};

}  // namespace vh
