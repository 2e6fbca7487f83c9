// The Outputs panel. Until it is built, its body says what it will show.
#pragma once

#include "ui/kit/panel.h"

namespace vh {

class Engine;
class OutputHost;
class ShowController;
class TavikService;

class OutputsPanel : public Panel {
public:
    OutputsPanel(Engine& engine, OutputHost& host, ShowController& controller);
    const char* window_name() const override { return "Outputs###outputs"; }
    const char* title() const override { return "Outputs"; }
    void draw_contents() override;

    // The pixel-driver device service, set by the main window right after construction.
    TavikService* devices = nullptr;

private:
    [[maybe_unused]] Engine& engine_;
    [[maybe_unused]] OutputHost& host_;
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
