#include "tracking/service/tindrel_fixtures_panel.h"

#include <string>

#include <imgui.h>

#include "controller/show_controller.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace vh {

TindrelFixturesPanel::TindrelFixturesPanel(ShowController& controller, TrackingService& tracking)
    : controller_(controller), tracking_(tracking) {}

void TindrelFixturesPanel::draw_contents() {
    snapshot_ = tracking_.snapshot();
    draw_aiming();
    ui::stand_in_line("The fixture library, the patch and each fixture's calibration come here.");
}

void TindrelFixturesPanel::draw_aiming() {
    ui::section_caption("Aiming");
    bool aiming = snapshot_.aiming;
    if (ImGui::Checkbox("Aim fixtures", &aiming)) tracking_.set_aiming(aiming);
    ImGui::SameLine();
    if (!snapshot_.aiming) {
        ui::pill("Off", ui::pill_plain, true);
    } else if (!snapshot_.running) {
        ui::pill("Waiting for tracking to start", ui::pill_orange, true);
    } else if (!controller_.history.show().dmx_out.on) {
        ui::pill("DMX Out is off: nothing is sent", ui::pill_red, true);
    } else if (snapshot_.driven_universes.empty()) {
        ui::pill("On \xC2\xB7 no fixture is calibrating or following", ui::pill_orange, true);
    } else {
        std::string text = "On \xC2\xB7 driving universe ";
        for (std::size_t i = 0; i < snapshot_.driven_universes.size(); ++i)
            text += (i ? ", " : "") + std::to_string(snapshot_.driven_universes[i]);
        ui::pill(text, ui::pill_green, true);
    }
    ui::text_wrapped_colored(ui::pal::muted,
                             "Tindrel's pan, tilt (and while calibrating, dimmer) go out through DMX Out, merged over "
                             "the console: if the console stops, so does Tindrel, and the fixtures stay the console's. "
                             "Not saved; Panic does not touch it.");
}

}  // namespace vh
