/*
 * Splits the Stage panel between the 3D view and a side card, and picks that card from the
 * controller's selection each time it draws, so the panel keeps no selection of its own.
 */
#include "stage/stage_screen_panel.h"

#include "controller/show_controller.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>

namespace vh {

StageScreenPanel::StageScreenPanel(ShowController& controller)
    : controller_(controller),
      view_(controller),
      screen_card_(controller),
      tracking_card_(controller),
      lucimesh_card_(controller) {}

void StageScreenPanel::draw_contents() {
    ui::PlaceScope places(placed);
    const float s = ui::ui_scale();
    const ImVec2 a = ImGui::GetContentRegionAvail();
    // With 1000 pixels to fill at scale 1, 0.35 gives 350, so the side stops at 340 and the view
    // gets 1000 - 340 - 10 = 650.
    const float side = std::min(0.35f * a.x, 340 * s);
    if (ImGui::BeginChild("##stageview", ImVec2(std::max(a.x - side - 10 * s, 1.0f), a.y))) view_.draw();
    ImGui::EndChild();
    ImGui::SameLine(0, 10 * s);
    if (ImGui::BeginChild("##stageside", ImVec2(side, a.y))) draw_card();
    ImGui::EndChild();
}

// A selected screen comes first. If its id is no longer in the stage, drawing falls through to the
// selected stage item, and then to the hint.
void StageScreenPanel::draw_card() {
    const ShowController& c = controller_;
    if (c.screen_selected)
        if (const Screen* screen = c.history.show().stage.find_screen(c.selected_screen)) {
            // A copy: an edit made by the card replaces the stage's screens.
            const Screen copy = *screen;
            screen_card_.draw(copy);
            return;
        }
    if (c.stage_item_selected && !c.selected_stage_item.empty()) {
        const std::string id = c.selected_stage_item;
        // A card returning false passes the id on: tracking first, then Lucimesh, then the hint
        // below.
        if (tracking_card_.draw(id) || lucimesh_card_.draw(id)) return;
    }
    {
        ui::section_caption("Screen");
        ui::text_wrapped_colored(0xFFA6958Cu,
                                 "Click a screen in the view or the list to set where it is, its size and its "
                                 "picture. + Plane and + Curved add one. An anchor, tracker, fixture, Lucimesh canvas "
                                 "or Tavik clicked shows here too.");
    }
}

}  // namespace vh
