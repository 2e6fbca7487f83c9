// The Timeline panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class TimelinePanel : public Panel {
public:
    explicit TimelinePanel(ShowController& controller);
    const char* window_name() const override { return "Timeline###timeline"; }
    const char* title() const override { return "Timeline"; }
    void draw_contents() override;

private:
    ShowController& controller_;
};

}  // namespace vh
