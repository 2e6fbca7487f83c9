// The Taviks (Lucimesh) panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class TavikService;

class TaviksPanel : public Panel {
public:
    explicit TaviksPanel(TavikService& devices);
    const char* window_name() const override { return "Taviks###taviks"; }
    const char* title() const override { return "Taviks (Lucimesh)"; }
    void draw_contents() override;

private:
    [[maybe_unused]] TavikService& devices_;
};

}  // namespace vh
