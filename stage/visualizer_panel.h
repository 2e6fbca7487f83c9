// The Stage (3D view) panel on the Show screen: the 3D view alone.
#pragma once

#include "stage/stage_view.h"
#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class VisualizerPanel : public Panel {
public:
    explicit VisualizerPanel(ShowController& controller);
    const char* window_name() const override { return "Stage###visualizer"; }
    const char* title() const override { return "Stage (3D view)"; }
    void draw_contents() override;
    StageView& view() { return view_; }

private:
    StageView view_;
};

}  // namespace vh
