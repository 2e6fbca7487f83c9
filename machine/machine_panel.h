// The Machine panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class MachinePanel : public Panel {
public:
    explicit MachinePanel(ShowController& controller);
    const char* window_name() const override { return "Machine###machine"; }
    const char* title() const override { return "Machine"; }
    void draw_contents() override;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
