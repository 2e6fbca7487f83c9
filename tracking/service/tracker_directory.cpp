/*
 * Writers overwrite one of two lists under a single mutex and raise a shared generation number,
 * which readers compare with the number in their own copy. Sorting, look-up and the age rules then
 * run on that copy without the lock. Age is worked out from the time the caller passes in, so a
 * tracker can stop being heard without the generation moving.
 */
#include "tracking/service/tracker_directory.h"

#include <algorithm>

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
    // The lock test must come first: the generation may only be read while the lock is held.
    if (!lock.owns_lock() || copy.generation == trackers_.generation) return false;
    copy.tindrel = trackers_.tindrel;
    copy.psn = trackers_.psn;
    copy.generation = trackers_.generation;
    return true;
}

double KnownTracker::seconds_since_heard(std::int64_t now_ns) const {
    // Without this case the age would be the clock's own reading, which can be small.
    if (last_heard_ns == 0) return 1e9;
    // A fix stamped after now_ns, say by 0.2 s, gives -0.2 and is raised to 0, so it counts as
    // fresh.
    return std::max(0.0, static_cast<double>(now_ns - last_heard_ns) / 1e9);
}

bool KnownTracker::heard(std::int64_t now_ns) const {
    return live && last_heard_ns != 0 && seconds_since_heard(now_ns) < tracker_heard_seconds;
}

std::vector<TrackerListEntry> TrackerDirectory::sorted(const KnownTrackers& copy, std::int64_t now_ns) {
    std::vector<TrackerListEntry> list;
    list.reserve(copy.tindrel.size() + copy.psn.size());
    for (const auto* part : {&copy.tindrel, &copy.psn})
        for (const KnownTracker& t : *part) list.push_back({t.ref, t.name, t.heard(now_ns)});
    std::stable_sort(list.begin(), list.end(), [](const TrackerListEntry& a, const TrackerListEntry& b) {
        // A heard PSN tracker therefore precedes an unheard Tindrel one.
        if (a.heard != b.heard) return a.heard;
        const bool a_tindrel = a.ref.kind == TrackerKind::tindrel, b_tindrel = b.ref.kind == TrackerKind::tindrel;
        if (a_tindrel != b_tindrel) return a_tindrel;
        if (a.ref.source != b.ref.source) return a.ref.source < b.ref.source;
        return a.ref.id < b.ref.id;
    });
    return list;
}

const KnownTracker* find_known_tracker(const KnownTrackers& copy, const TrackerRef& ref) {
    if (ref.kind == TrackerKind::none) return nullptr;
    const auto& list = ref.kind == TrackerKind::tindrel ? copy.tindrel : copy.psn;
    for (const KnownTracker& t : list)
        if (t.ref == ref) return &t;
    return nullptr;
}

}  // namespace vh
