// Hands the DMX values of the cues' Tavik items from the engine thread to the device-value
// sender without ever making the engine wait.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

namespace vh {

// The values of one DMX universe; -1 is a slot nothing drives.
struct TavikUniverse {
    std::array<int16_t, 512> levels;  // 0..255 where Tavik items or holds drive the slot
    std::array<int16_t, 512> idle;    // resting value of the slots of fixtures the cues reached

    TavikUniverse() {
        levels.fill(-1);
        idle.fill(-1);
    }
    bool operator==(const TavikUniverse&) const = default;
};

// What the Tavik side builds and what a consumer copies out of the store.
struct TavikLevels {
    std::map<int32_t, TavikUniverse> universes;  // only universes holding a reached fixture
    // In the store: publications accepted since the last clear. In the engine's own copy: its
    // count of changes (the store does not take it over).
    uint64_t generation = 0;
    // Copied out of the store: how often it was cleared before this publication. Generations
    // start at 1 again after a clear, so a consumer tells news by (clears, generation).
    uint64_t clears = 0;

    bool operator==(const TavikLevels&) const = default;
};

// The one store between the engine (publisher) and the device-value sender (consumer).
class TavikCueValues {
public:
    // The process-wide store, made on first use.
    static TavikCueValues& instance();

    TavikCueValues() = default;
    TavikCueValues(const TavikCueValues&) = delete;
    TavikCueValues& operator=(const TavikCueValues&) = delete;

    // Waits for the lock; afterwards the store is empty with generation 0 (a new show).
    void clear();
    // Never waits: false, with nothing changed, when the lock is busy. Otherwise takes a deep
    // copy of the universes (not the generation), counts one more publication and returns true.
    bool try_publish(const TavikLevels& levels);
    // Waits for the lock. Once anything was published since the last clear, replaces the
    // target's universes, generation and clears with the store's and returns true, on every call
    // (a repeat carries the same generation); before that, false with the target untouched.
    bool take_if_changed(TavikLevels& out);

protected:
    // Reachable from subclasses so that tests can hold it while the engine side publishes.
    std::mutex mutex_;

private:
    std::map<int32_t, TavikUniverse> universes_;
    uint64_t generation_ = 0;
    uint64_t clears_ = 0;
    bool changed_ = false;
};

}  // namespace vh
