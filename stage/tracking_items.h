// The tracking side of the 3D view: the built-in tracking system's anchors, trackers, fixtures
// and beams, and the PosiStageNet trackers heard by the inputs service, as items and labels.
// Takes its own plain copy of the tracking state, so it does not depend on the service.
#pragma once

#include "stage/stage_scene.h"
#include "tracking/service/tracker_ref.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vh {

// What the view reads of a tracking snapshot; positions in the tracking system's axes.
struct StageTracking {
    struct Anchor {
        std::string name, id;
        bool online = false;
        double x = 0, y = 0, z = 0;
    };
    struct Tracker {
        std::string name, id;
        std::int32_t number = 0;
        bool has_number = false;
        double x = 0, y = 0, z = 0;
        bool has_position = false;
    };
    struct Fixture {
        std::int32_t number = 0;
        std::string name;
        std::int32_t follow_number = 0;
        bool placed = false;
        double x = 0, y = 0, z = 0;
        bool calibrating = false;
        std::int32_t calibration_tracker = 0;
        bool aimed = false;
        bool aims_at_point = false;
        double point_x = 0, point_y = 0, point_z = 0;
        bool follow_mode = false;
        TrackerRef follow_tracker;        // in follow mode: the tracker its follow value picks
        std::string follow_tracker_name;  // that tracker's name, when known
        bool has_follow_position = false;
        bool holding = false;
        double follow_x = 0, follow_y = 0, follow_z = 0;
    };
    bool running = false;
    double heading = 0;  // degrees the tracking axes are turned from the stage's
    std::vector<Anchor> anchors;
    std::vector<Tracker> trackers;
    std::vector<Fixture> fixtures;
};

struct PsnTrackerView {
    std::int32_t id = 0;
    std::string name;
    double x = 0, y = 0, z = 0;
    bool stale = false;
};

// A PSN tracker not heard for longer than this is drawn grey.
constexpr std::int64_t kPsnStaleNs = 2'000'000'000;

// Both append the markers and their labels; the first form to the fill's next elements.
void build_tracking_items(const StageTracking& tracking, const StageViewSettings& settings, const std::string& selected,
                          StageListFill& fill);
void build_tracking_items(const StageTracking& tracking, const StageViewSettings& settings, const std::string& selected,
                          std::vector<StageItem>& items, std::vector<StageLabel>& labels);
void add_psn_tracker_items(const std::vector<PsnTrackerView>& trackers, const StageViewSettings& settings,
                           StageListFill& fill);
void add_psn_tracker_items(const std::vector<PsnTrackerView>& trackers, const StageViewSettings& settings,
                           std::vector<StageItem>& items, std::vector<StageLabel>& labels);
void tracking_points(const StageTracking& tracking, const StageViewSettings& settings, std::vector<StagePoint3>& out);
bool fixture_has_beam(const StageTracking& tracking, const StageTracking::Fixture& fixture);
std::int32_t fixture_followed_tracker(const StageTracking::Fixture& fixture);
std::uint32_t tracker_colour(std::int32_t number);
StagePoint3 rotate_about_z(const StagePoint3& p, double degrees);
StagePoint3 turn_point(const StagePoint3& p, double degrees);
StagePoint3 unturn_point(const StagePoint3& p, double degrees);

}  // namespace vh
