// The operator's window onto the updater: the Help menu's "Check for Updates", the notice on
// the status bar and the Updates window itself, which offers the one next step and keeps a
// restart away from a running show.
#pragma once

#include <cstdint>
#include <string>

#include "update/updater.h"

namespace vh {

class ShowController;

class UpdatesWindow {
public:
    // What the operator chose in one frame of the window.
    enum class Action : std::uint8_t { none, check_now, test_on, test_off, download, install, later, save, restart };

    explicit UpdatesWindow(ShowController& controller) : controller(&controller) {}

    // Every frame, after the panels.
    void draw();
    // Inside the Help menu.
    void draw_menu_item();
    // At the end of the status bar.
    void draw_status();

    // The window's body for a status, inside a window the caller began. `cues_running` and
    // `unsaved` hold "Restart now" back.
    static Action draw_contents(const update::UpdaterStatus& status, bool cues_running, bool unsaved);
    // The status-bar notice's text and pill kind for a status; empty when none is shown (also
    // while it is dismissed, unless the update is installed).
    static std::string notice_text(const update::UpdaterStatus& status, int& pill_kind);
    // "%.1f MB" of a byte count (mebibytes).
    static std::string megabytes(std::uint64_t bytes);

    ShowController* controller = nullptr;
    update::Updater* updater = nullptr;  // handed over by the start-up
    bool open = false;
    bool restart_requested = false;  // "Restart now" was pressed: the program exits with 42

private:
    void apply(Action action, const update::UpdaterStatus& status);

    int drawn_frame_ = -10;  // the interface frame the window was last drawn in
    bool moved_ = false;     // the operator dragged it since it opened
};

}  // namespace vh
