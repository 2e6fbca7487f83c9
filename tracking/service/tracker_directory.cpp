#include "tracking/service/tracker_directory.h"

namespace vh {

TrackerDirectory& TrackerDirectory::instance() {
    // Never destroyed: threads that still read it while the process exits find it whole.
    static TrackerDirectory* directory = new TrackerDirectory();
    return *directory;
}

bool TrackerDirectory::publish(bool psn, const std::vector<KnownTracker>& trackers) {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    (psn ? trackers_.psn : trackers_.tindrel) = trackers;
    ++trackers_.generation;
    return true;
}

void TrackerDirectory::replace(bool psn, const std::vector<KnownTracker>& trackers) {
    std::lock_guard<std::mutex> lock(mutex_);
    (psn ? trackers_.psn : trackers_.tindrel) = trackers;
    ++trackers_.generation;
}

bool TrackerDirectory::copy_if_changed(KnownTrackers& copy) {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || copy.generation == trackers_.generation) return false;
    copy.tindrel = trackers_.tindrel;
    copy.psn = trackers_.psn;
    copy.generation = trackers_.generation;
    return true;
}

}  // namespace vh
