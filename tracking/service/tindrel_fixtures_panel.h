// The Fixtures (Tindrel) panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;
class TrackingService;

class TindrelFixturesPanel : public Panel {
public:
    TindrelFixturesPanel(ShowController& controller, TrackingService& tracking);
    const char* window_name() const override { return "Fixtures###tindrelfixtures"; }
    const char* title() const override { return "Fixtures (Tindrel)"; }
    void draw_contents() override;

private:
    [[maybe_unused]] ShowController& controller_;
    [[maybe_unused]] TrackingService& tracking_;
};

}  // namespace vh
