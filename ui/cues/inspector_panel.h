// The Inspector panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class InspectorPanel : public Panel {
public:
    explicit InspectorPanel(ShowController& controller);
    const char* window_name() const override { return "Inspector###inspector"; }
    const char* title() const override { return "Inspector"; }
    void draw_contents() override;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
