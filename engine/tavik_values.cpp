#include "engine/tavik_values.h"

namespace vh {

TavikCueValues& TavikCueValues::instance() {
    // Never destroyed: the engine thread may still write into it while a lost X connection
    // ends the program through exit() and its handlers.
    static TavikCueValues* store = new TavikCueValues;
    return *store;
}

void TavikCueValues::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    universes_.clear();
    generation_ = 0;
    changed_ = false;
    ++clears_;
}

bool TavikCueValues::try_publish(const TavikLevels& levels) {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    // Copy-assignment reuses the map's nodes when the same universes come again, so a steady
    // show publishes without allocating.
    universes_ = levels.universes;
    ++generation_;
    changed_ = true;
    return true;
}

bool TavikCueValues::take_if_changed(TavikLevels& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!changed_) return false;
    out.universes = universes_;
    out.generation = generation_;
    out.clears = clears_;
    return true;
}

}  // namespace vh
