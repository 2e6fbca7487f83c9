#include "update/updates_window.h"

#include "ui/kit/widgets.h"

#include <imgui.h>

namespace vh {

void UpdatesWindow::draw() {
    // Nothing to show while the updater cannot run here; the window never opens.
    open = false;
}

void UpdatesWindow::draw_menu_item() {
    if (!updater) return;
    ImGui::MenuItem("Check for Updates", nullptr, false, false);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ui::tooltip("This version does not update itself on Linux: install new versions with the system's packages.");
}

void UpdatesWindow::draw_status() {}

}  // namespace vh
