// The Sound panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class AudioPanel : public Panel {
public:
    explicit AudioPanel(ShowController& controller);
    const char* window_name() const override { return "Sound###sound"; }
    const char* title() const override { return "Sound"; }
    void draw_contents() override;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
