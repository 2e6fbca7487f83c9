// The Log panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class LogPanel : public Panel {
public:
    LogPanel();
    const char* window_name() const override { return "Log###log"; }
    const char* title() const override { return "Log"; }
    void draw_contents() override;
};

}  // namespace vh
