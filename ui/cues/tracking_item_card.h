// The inspector's read-only card of a Tindrel anchor, tracker or fixture selected on the stage:
// what the tracking service's latest snapshot knows of it, and the way to the Tracking screen
// where it is edited.
#pragma once

#include "tracking/service/tracking_service.h"

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vh {

class ShowController;

class TrackingItemCard {
public:
    explicit TrackingItemCard(ShowController& controller);
    // True when the id names an anchor, tracker or fixture of a fresh snapshot and its card
    // was drawn; false (nothing drawn) for any other id, or with no tracking service, so that
    // the next card is asked.
    bool draw(const std::string& stage_id);
    // The same from `snapshot` as it stands, without taking a new one.
    bool draw_from_snapshot(const std::string& stage_id);

    // The copy the last draw read; overwritten by every draw.
    TrackingService::Snapshot snapshot;

    // What the last draw showed, in order: a label row has its label, other lines an empty one.
    struct Shown {
        std::string label;
        std::string text;
        std::uint32_t colour = 0;
    };
    std::vector<Shown> shown;
    // The centre of the "Open in Tracking" button on the last draw.
    ImVec2 open_button_at{-100, -100};

private:
    void row(const char* label, const std::string& value, std::uint32_t colour);
    void line(const std::string& text, std::uint32_t colour);
    void title(const std::string& caption, const std::string& name);
    void position_rows(float x, float y, float z);
    void heading_note();
    void closing();
    void draw_anchor(const TrackingService::AnchorRow& a);
    void draw_tracker(const TrackingService::TrackerRow& t);
    void draw_fixture(const TrackingService::FixtureRow& f);

    ShowController& controller_;
};

// The "Now" row of a fixture's card: what the tracking does with it this tick, and its colour.
struct FixtureNow {
    std::string text;
    std::uint32_t colour = 0;
};
FixtureNow fixture_now(const TrackingService::Snapshot& snapshot, const TrackingService::FixtureRow& fixture);

}  // namespace vh
