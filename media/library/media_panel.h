// The Media panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class MediaPanel : public Panel {
public:
    explicit MediaPanel(ShowController& controller);
    const char* window_name() const override { return "Media###media"; }
    const char* title() const override { return "Media"; }
    void draw_contents() override;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
