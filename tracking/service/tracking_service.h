// The show-facing tracking service: it owns the tracking core, runs its 44 Hz loop, aims the
// patched moving lights at tracked performers over the console's sACN, and hands the
// interface one copied snapshot of everything.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tracking/service/tracker_ref.h"

namespace vh {

class DmxOutService;

class TrackingService {
public:
    // Everything the interface and the stage view know about tracking: one plain value,
    // copied out of the service so that no reader touches the live state. Lengths in metres.
    struct AnchorRow {
        std::string name;
        std::string eui;  // its key in the setup
        bool online = false;  // heard within the last 3 s
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };

    struct TrackerRow {
        std::string name;
        std::string eui;
        std::int32_t tracker_id = 0;
        bool located = false;  // solved within the last second (the coast limit)
        float x = 0.0f, y = 0.0f, z = 0.0f;
        float battery = 0.0f;  // 0..1
        float z_offset = 0.0f;
        bool ever_located = false;
    };

    // A device heard on the network that the setup holds neither as anchor nor as tracker.
    struct HeardDeviceRow {
        std::string eui;
        std::string type;  // of its last message: "anchor", "tracker"...
    };

    struct AnchorProposalRow {
        std::string eui;
        std::string name;
        float before_x = 0.0f, before_y = 0.0f, before_z = 0.0f;
        float solved_x = 0.0f, solved_y = 0.0f, solved_z = 0.0f;
    };

    struct AnchorCalibrationView {
        // 0 none, 1 ranging to the origin tracker, 2 ranging anchor pairs, 3 solving,
        // 4 solved (waiting for keep or discard), 5 failed
        std::int32_t state = 0;
        std::int32_t pairs_done = 0;
        std::int32_t pair_count = 0;
        std::int32_t pair_attempts = 0;
        std::vector<AnchorProposalRow> proposals;  // sorted by name
        std::string message;
    };

    struct FixtureRow {
        std::int32_t index = 0;
        std::string name;
        std::string fixture_type;
        std::string mode;
        std::int32_t universe = 0, address = 0, footprint = 0;
        std::int32_t companion_universe = 1, companion_address = 1;
        bool definition_known = false;
        bool aimable = false;
        std::int32_t follow_value = 0;  // 1..100 from the console, 0 none
        std::int32_t calibration_points = 0;
        bool calibrated = false;
        float fixture_x = 0.0f, fixture_y = 0.0f, fixture_z = 0.0f;
        std::vector<std::string> overlaps;  // "Spot 2 U1 A17-32"
        std::string companion_note;
        bool in_calibration = false;
        std::int32_t companion_tracker = 0;
        float pan = 0.0f, tilt = 0.0f, dimmer = 0.0f;
        bool has_dimmer = false;
        bool driven = false;
        bool traced = false;
        float trace_x = 0.0f, trace_y = 0.0f, trace_z = 0.0f;
        bool follow_row = false;  // a follow target row takes its follow value
        bool following = false;
        TrackerRef follow_tracker;
        std::string follow_tracker_label;
        bool follow_has_position = false;
        bool follow_holding = false;
        float follow_x = 0.0f, follow_y = 0.0f, follow_z = 0.0f;
        // Not following, calibrating or traced: aimed at its companion tracker (its own).
        bool aims_at_companion = false;
    };

    struct Snapshot {
        bool running = false;
        std::string status;  // why tracking is not running; empty when none
        std::uint64_t frames = 0;
        double worst_overrun = 0.0;  // ms
        bool psn_on = false;
        std::vector<AnchorRow> anchors;              // by name
        std::vector<TrackerRow> trackers;            // by tracker_id
        std::vector<HeardDeviceRow> heard_devices;   // by eui
        AnchorCalibrationView calibration;
        std::uint32_t fixture_count = 0;
        std::vector<FixtureRow> fixtures;  // by index
        bool aiming = false;
        std::vector<std::int32_t> driven_universes;  // ascending
        std::string core_version;
        float heading_degrees = 0.0f;
        bool trace_running = false;
        bool trace_sweeping = true;
    };

    // What one fixture's follow aims at this tick: raw DMX values at its bit depths.
    struct FollowAim {
        bool valid = false;
        std::int32_t pan = 0, tilt = 0;
    };

    // The loop's period: 44 ticks a second.
    static constexpr std::int64_t period_ns = 22'727'000;
    // A loop later than this gives up catching up and starts again from the present.
    static constexpr std::int64_t give_up_late_ns = 250'000'000;
    // The deadline after a tick that ended at `now_ns`: true to sleep until `deadline_ns`, false
    // to go on at once (late); more than 250 ms late, the deadline becomes now.
    static bool pace(std::int64_t& deadline_ns, std::int64_t now_ns);

    // The loop's clock, replaceable before tracking starts so that its pacing can be watched.
    struct LoopClock {
        std::function<std::int64_t()> now_ns;                // steady clock
        std::function<void(std::int64_t)> sleep_until_ns;    // absolute
    };

    TrackingService();
    ~TrackingService();
    TrackingService(const TrackingService&) = delete;
    TrackingService& operator=(const TrackingService&) = delete;

    // Gives the service the sACN output service; none releases its "Tindrel" producer.
    void set_dmx_out(DmxOutService* service);
    DmxOutService* dmx_out() const;

    // Opens the anchors' port and starts the tracking loop; false, with the reason in the
    // snapshot's status, when UDP 7778 is taken. True at once when tracking runs.
    bool start_tracking();
    // Stops the tracking loop and its transports; the closing stage "Tindrel tracking".
    void stop_tracking();
    bool running() const { return running_.load(); }
    // A copy of the tracking state; never fails.
    Snapshot snapshot() const;

    // Setup in and out (the show controller).
    bool load_setup(const std::string& setup_json, std::string& error);
    std::string setup_json() const;
    void set_show_fixtures(const std::string& fixtures_json);
    void set_network_interface(const std::string& interface_address);
    void set_follow_targets(const std::vector<FollowTargetRow>& rows);
    // The fixture type of every patched fixture, by index, repeats kept.
    std::vector<std::string> fixture_names() const;
    // Another show's anchors in place of these; their count, or -1 with `error` set.
    std::int32_t import_anchors(const std::string& setup_json, std::string& error);

    // Setup edits (inside the controller's edit_tindrel).
    std::int32_t add_fixture(const std::string& fixture_type, const std::string& mode, const std::string& name,
                             std::int32_t universe, std::int32_t address, const std::string& definition_json);
    void set_fixture_patch(std::int32_t index, const std::string& name, std::int32_t universe, std::int32_t address);
    void remove_fixture(std::int32_t index);
    void set_companion_channel(std::int32_t index, std::int32_t universe, std::int32_t address);
    void set_anchor(const std::string& eui, const std::string& name, float x, float y, float z);
    void remove_anchor(const std::string& eui);
    void set_tracker(const std::string& eui, const std::string& name, std::int32_t tracker_id);
    void remove_tracker(const std::string& eui);
    void set_tracker_height_offset(const std::string& eui, float metres);
    void set_heading_degrees(float degrees);
    void set_psn_enabled(bool on);
    void clear_calibration_points(std::int32_t index);
    // The fixture's number of points afterwards, or -1 with `message` saying why not.
    std::int32_t take_calibration_point(std::int32_t index, std::string& message);
    void keep_anchor_calibration();

    // Live controls (not show edits).
    void set_calibration_mode(std::int32_t index, bool on);
    void set_companion_tracker(std::int32_t index, std::int32_t tracker_id);
    void set_parameter(std::int32_t index, const std::string& attribute, float value);
    void set_aiming(bool on);
    void set_axis_trace(bool on, bool sweep, const std::vector<std::int32_t>& indices);
    void cancel_anchor_calibration();
    void discard_anchor_calibration();
    bool start_anchor_calibration(std::string& reason);
    void find_free_place(std::int32_t footprint, std::int32_t& universe, std::int32_t& address) const;

    // One tick of the loop's work on the calling thread at the steady clock's now, while
    // tracking is off: for tests and benchmarks that drive the service without its thread.
    void run_one_tick();
    // Replaces the loop's clock; only while tracking is off.
    void set_loop_clock(LoopClock clock);

    struct Impl;
    // Runs `change` on the live state under the main lock, as an edit does: tests set states of
    // the core (a calibration's phase, devices heard) that only the network would bring.
    void change_state(const std::function<void(Impl&)>& change);

private:
    void thread_proc();
    void run_loop();
    void tick(std::int64_t deadline_ns, std::int64_t loop_start_ns);
    void follow_fixtures();
    void build_snapshot(Snapshot& out) const;
    void publish_trackers(const Snapshot& snapshot);
    void relay_core_log();

    std::unique_ptr<Impl> impl_;
    std::atomic<bool> running_{false};
    std::thread loop_;
    std::string status_;
    std::uint64_t core_log_next_ = 0;
};

}  // namespace vh
