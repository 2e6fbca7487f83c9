// The Fixtures (Tindrel) panel: aiming on and off, and (to come) the library, the patch and
// each fixture's calibration.
#pragma once

#include "tracking/service/tracking_service.h"
#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class TindrelFixturesPanel : public Panel {
public:
    TindrelFixturesPanel(ShowController& controller, TrackingService& tracking);
    const char* window_name() const override { return "Fixtures###tindrelfixtures"; }
    const char* title() const override { return "Fixtures (Tindrel)"; }
    void draw_contents() override;

private:
    void draw_aiming();

    ShowController& controller_;
    TrackingService& tracking_;
    TrackingService::Snapshot snapshot_;  // this frame's copy
};

}  // namespace vh
