// The Tracking panel's follow targets: which tracker each follow value a console sends picks,
// beside Tindrel's own trackers that follow on their ids, and which fixtures follow through
// each row now. Each change is one undoable edit of the show's rows.
#pragma once

#include <map>
#include <string>

#include <imgui.h>

#include "tracking/service/tracking_service.h"

namespace vh {

class ShowController;

// The small "×" of a table row's last column, narrow enough for its 26 px.
bool remove_row_button();

// The fixture's name, or "Fixture " and its index when it has none.
std::string snapshot_fixture_label(const TrackingService::FixtureRow& row);

class FollowTargetsSection {
public:
    explicit FollowTargetsSection(ShowController& controller);
    void draw(const TrackingService::Snapshot& snapshot);

    // Where its controls were drawn last frame ("value 0", "target 0", "remove 0", "add") and the
    // lines that depend on the state ("now 0", "console"), for tests and probes.
    std::map<std::string, ImVec2> places;
    std::map<std::string, std::string> shown;

private:
    void place(const std::string& name);

    ShowController& controller_;
};

}  // namespace vh
