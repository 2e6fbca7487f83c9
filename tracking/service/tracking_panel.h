// The Tracking panel: starting and stopping tracking, PosiStageNet, and (to come) the anchors,
// trackers, heading and follow targets of the show.
#pragma once

#include "tracking/service/tracking_service.h"
#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class TrackingPanel : public Panel {
public:
    TrackingPanel(ShowController& controller, TrackingService& tracking);
    const char* window_name() const override { return "Tracking###tracking"; }
    const char* title() const override { return "Tracking"; }
    void draw_contents() override;

private:
    void draw_header();

    ShowController& controller_;
    TrackingService& tracking_;
    TrackingService::Snapshot snapshot_;  // this frame's copy
};

}  // namespace vh
