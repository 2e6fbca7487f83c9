// The Virtual console (Lucimesh) panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class VirtualConsolePanel : public Panel {
public:
    explicit VirtualConsolePanel(ShowController& controller);
    const char* window_name() const override { return "Virtual console###luconsole"; }
    const char* title() const override { return "Virtual console (Lucimesh)"; }
    void draw_contents() override;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
