// The operator's window onto the updater: the Help menu's "Check for Updates", the notice on
// the status bar and the Updates window itself. The updater reports itself unavailable on
// Linux, so this version draws the menu item, disabled, with the reason.
#pragma once

namespace vh {

class ShowController;
namespace update {
class Updater;
}

class UpdatesWindow {
public:
    explicit UpdatesWindow(ShowController& controller) : controller(&controller) {}

    // Every frame, after the panels.
    void draw();
    // Inside the Help menu.
    void draw_menu_item();
    // At the end of the status bar.
    void draw_status();

    ShowController* controller = nullptr;
    update::Updater* updater = nullptr;  // handed over by the start-up
    bool open = false;
    bool restart_requested = false;  // "Restart now" was pressed: the program exits with 42
};

}  // namespace vh
