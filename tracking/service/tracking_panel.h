// The Tracking panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;
class TrackingService;

class TrackingPanel : public Panel {
public:
    TrackingPanel(ShowController& controller, TrackingService& tracking);
    const char* window_name() const override { return "Tracking###tracking"; }
    const char* title() const override { return "Tracking"; }
    void draw_contents() override;

private:
    [[maybe_unused]] ShowController& controller_;
    [[maybe_unused]] TrackingService& tracking_;
};

}  // namespace vh
