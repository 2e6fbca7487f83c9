// The Lucimesh project panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class LucimeshPanel : public Panel {
public:
    explicit LucimeshPanel(ShowController& controller);
    const char* window_name() const override { return "Lucimesh###lucimesh"; }
    const char* title() const override { return "Lucimesh project"; }
    void draw_contents() override;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
