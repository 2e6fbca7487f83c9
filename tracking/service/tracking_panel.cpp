#include "tracking/service/tracking_panel.h"

#include <cstdio>

#include <imgui.h>

#include "controller/show_controller.h"
#include "tracking/service/tracking_service.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace vh {

TrackingPanel::TrackingPanel(ShowController& controller, TrackingService& tracking)
    : controller_(controller), tracking_(tracking) {}

void TrackingPanel::draw_contents() {
    snapshot_ = tracking_.snapshot();
    draw_header();
    ui::stand_in_line("Anchors, trackers, the heading and the follow targets come here.");
}

void TrackingPanel::draw_header() {
    ui::section_caption("Tindrel tracking");
    if (snapshot_.running) ui::pill("Running \xC2\xB7 44 Hz", ui::pill_green, true);
    else if (!snapshot_.status.empty()) ui::pill("Not running", ui::pill_red, true);
    else ui::pill("Off", ui::pill_plain, true);
    ImGui::SameLine();
    if (snapshot_.running) {
        if (ui::button("Stop tracking", ui::button_plain)) tracking_.stop_tracking();
    } else if (ui::button("Start tracking", ui::button_primary)) {
        tracking_.start_tracking();
    }
    ImGui::SameLine();
    bool psn = snapshot_.psn_on;
    if (ImGui::Checkbox("Send PSN", &psn)) {
        controller_.edit_tindrel(psn ? "Send PSN" : "Stop sending PSN",
                                 [psn](TrackingService& service) { service.set_psn_enabled(psn); }, "");
    }
    if (ImGui::IsItemHovered()) ui::tooltip("Tracked positions out as PosiStageNet (multicast 236.10.10.10:56565)");
    if (!snapshot_.status.empty()) ui::text_wrapped_colored(ui::pal::red, snapshot_.status);
    char line[160];
    std::snprintf(line, sizeof line, "tindrel-core %s \xC2\xB7 %llu frames \xC2\xB7 worst overrun %.1f ms in the last second",
                  snapshot_.core_version.c_str(), static_cast<unsigned long long>(snapshot_.frames),
                  snapshot_.worst_overrun);
    ui::text_wrapped_colored(ui::pal::muted, line);
}

}  // namespace vh
