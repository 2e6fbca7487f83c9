// The Cue List panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class CueListPanel : public Panel {
public:
    explicit CueListPanel(ShowController& controller);
    const char* window_name() const override { return "Cue List###cue_list"; }
    const char* title() const override { return "Cue List"; }
    void draw_contents() override;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
