// The Stage panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class StageScreenPanel : public Panel {
public:
    explicit StageScreenPanel(ShowController& controller);
    const char* window_name() const override { return "Stage###stagescreen"; }
    const char* title() const override { return "Stage"; }
    void draw_contents() override;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
