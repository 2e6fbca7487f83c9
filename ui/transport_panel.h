// The Transport panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class TransportPanel : public Panel {
public:
    explicit TransportPanel(ShowController& controller);
    const char* window_name() const override { return "Transport###transport"; }
    const char* title() const override { return "Transport"; }
    void draw_contents() override;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
