// The Stage (3D view) panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class VisualizerPanel : public Panel {
public:
    explicit VisualizerPanel(ShowController& controller);
    const char* window_name() const override { return "Stage###visualizer"; }
    const char* title() const override { return "Stage (3D view)"; }
    void draw_contents() override;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
