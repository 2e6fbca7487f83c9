// The tracking service's state, shared by its files: the core and everything the show side
// keeps about it, guarded by the main mutex; the two snapshots by the snapshot mutex, always
// taken after the main one.
#pragma once

#include <array>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tracking/host.h"
#include "tracking/service/follow_hold.h"
#include "tracking/service/tracker_directory.h"
#include "tracking/service/tracking_service.h"

namespace vh {

// The steady clock in nanoseconds: the loop's deadlines, follow times and last-heard times.
inline std::int64_t tracking_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct TrackingService::Impl {
    // The main mutex. Debug builds note its holder, so that a public operation called while the
    // same thread holds it (a deadlock on a mutex that is not recursive) stops at an assert.
    class MainMutex {
    public:
        void lock() {
            mutex_.lock();
#ifndef NDEBUG
            owner_.store(std::this_thread::get_id());
#endif
        }
        void unlock() {
#ifndef NDEBUG
            owner_.store(std::thread::id());
#endif
            mutex_.unlock();
        }
        bool held_here() const {
#ifndef NDEBUG
            return owner_.load() == std::this_thread::get_id();
#else
            return false;
#endif
        }

    private:
        std::mutex mutex_;
#ifndef NDEBUG
        std::atomic<std::thread::id> owner_{};
#endif
    };

    MainMutex mutex;
    tindrel::Host host;
    bool calibrating = false;
    std::map<std::string, std::array<float, 3>> saved_anchor_positions;
    std::vector<AnchorProposalRow> proposals;
    std::string calibration_message;
    DmxOutService* dmx_out = nullptr;
    bool aiming = false;
    std::vector<std::int32_t> driven_universes;
    std::set<std::string> located_trackers;
    std::vector<FollowTargetRow> follow_targets;
    std::map<std::int32_t, FollowHold> follow_holds;
    KnownTrackers known_trackers;
    std::map<std::int32_t, FollowAim> follow_aims;
    std::uint64_t frames = 0;
    double worst_overrun = 0.0;
    double overrun_window_start = 0.0;
    double overrun_max = 0.0;
    std::string interface_setting;
    std::string interface_in_use = std::string(1, '\x01');  // equal to no address
    std::string interface_resolved;
    bool interface_warned = false;
    std::map<std::int32_t, std::int64_t> last_located;
    std::mutex snapshot_mutex;
    Snapshot building;
    Snapshot published;
    bool published_valid = false;

    // Moves on with every edit, so that work done outside the lock can tell whether the setup
    // changed meanwhile.
    std::uint64_t edit_count = 0;
    LoopClock clock;

    // The main mutex, held; marks the published snapshot stale.
    std::unique_lock<MainMutex> lock_for_edit();
    // The public operations must not be entered by a thread holding the main mutex.
    void assert_unlocked() const { assert(!mutex.held_here() && "a tracking operation under the service's lock"); }

    std::string resolve_interface();
    bool restart_console_input();
    void poll_anchor_calibration();
    void restore_anchor_positions();
    void push_fixture_dmx();
    // The console's levels, the follow values read from them, and the follows and holds made of
    // them all go (aiming switched on or off).
    void forget_follows();
    bool follow_fixture_dmx(std::int32_t index, const FollowAim& aim, std::int32_t& universe,
                            tindrel::UniverseValues& values) const;
    // Patched fixture indices, ascending: the setup's order.
    std::vector<std::int32_t> fixture_order() const;
};

}  // namespace vh
