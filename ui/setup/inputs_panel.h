// The Inputs panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class InputsPanel : public Panel {
public:
    explicit InputsPanel(ShowController& controller);
    const char* window_name() const override { return "Inputs###inputs"; }
    const char* title() const override { return "Inputs"; }
    void draw_contents() override;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
