// The show-facing tracking service. This build runs no tracking loop yet.
#pragma once

#include <cstdint>
#include <string>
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
        bool online = false;
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };

    struct TrackerRow {
        std::string name;
        std::string eui;
        std::int32_t tracker_id = 0;
        bool located = false;  // the core holds a solved position for it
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
        bool following = false;
        TrackerRef follow_tracker;
        std::string follow_tracker_label;
        bool follow_has_position = false;
        bool follow_holding = false;
        float follow_x = 0.0f, follow_y = 0.0f, follow_z = 0.0f;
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

    TrackingService();
    ~TrackingService();
    TrackingService(const TrackingService&) = delete;
    TrackingService& operator=(const TrackingService&) = delete;

    // Gives the service the sACN output service; none releases its "Tindrel" producer.
    void set_dmx_out(DmxOutService* service);
    // Stops the tracking loop and its transports; the closing stage "Tindrel tracking".
    void stop_tracking();
    // A copy of the tracking state; never fails. This build has no tracking state yet and
    // hands out the default snapshot.
    Snapshot snapshot() const;

    DmxOutService* dmx_out() const { return dmx_out_; }

    // The show's tracking texts. Until the tracking engine runs, the service keeps them as given
    // and hands back exactly the setup and fixture texts it took, so a show loses nothing.
    bool load_setup(const std::string& setup_json, std::string& error);
    std::string setup_json() const;
    void set_show_fixtures(const std::string& fixtures_json);
    void set_network_interface(const std::string& interface_address);
    void set_follow_targets(const std::vector<FollowTargetRow>& rows);
    // The names of the patched fixtures.
    std::vector<std::string> fixture_names() const;

private:
    DmxOutService* dmx_out_ = nullptr;
    bool stopped_ = false;
    std::string setup_;
    std::string fixtures_;
    std::string interface_;
    std::vector<FollowTargetRow> follow_targets_;
};

}  // namespace vh
