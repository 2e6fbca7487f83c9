// The DMX Out panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class DmxOutPanel : public Panel {
public:
    explicit DmxOutPanel(ShowController& controller);
    const char* window_name() const override { return "DMX Out###dmxout"; }
    const char* title() const override { return "DMX Out"; }
    void draw_contents() override;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
