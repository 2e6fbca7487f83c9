#include "ui/setup/canvas_card.h"

#include "app/log.h"
#include "controller/show_controller.h"
#include "output/output_host.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/setup/output_feeds.h"
#include "ui/setup/outputs_panel.h"

#include <imgui.h>

namespace vh {

// For now the card shows the output's name, state and screens; its picture, size and patch
// fields, the sending state and timing come next.
void draw_canvas_card(Engine&, OutputHost& host, ShowController& controller, TavikService*, const EngineStatus& status,
                      int32_t number, CanvasCardState&) {
    const OutputHost::Output* output = host.find_output(number);
    if (!output) return;
    static bool said = false;
    if (!said) {
        said = true;
        Log::get().info("Outputs",
                        "The pixel-output card shows its name, state and screens only in this version; its picture, "
                        "size and DMX patch are set in the show file.");
    }
    OutputStatus own;
    own.number = number;
    for (const OutputStatus& s : status.outputs)
        if (s.number == number) own = s;
    const bool black = own.blackout || status.blackout_all;
    ImGui::PushID(number);
    {
        GrowingCard card("canvas", black ? ui::rgba(0xFFFFFF, 0x0C) : ui::rgba(0xB0CEFF, 0x16),
                         ui::rgba(0xFFFFFF, 0x21), false);
        ui::section_caption("Output " + std::to_string(number) + " \u00b7 Pixel output");
        ui::text(output->pixel_name.empty() ? std::string("Pixel output") : output->pixel_name);
        ImGui::SameLine();
        if (black)
            ui::pill("Blackout", ui::pill_dark);
        else if (own.showing)
            ui::pill("Live", ui::pill_green, true);
        else
            ui::pill("Opening", ui::pill_orange);
        ui::divider();
        ui::text_wrapped_colored(ui::pal::muted, std::to_string(output->pixel_width) + " \u00d7 " +
                                                     std::to_string(output->pixel_height) + " cells");
        draw_output_screens(host, controller.history.show().stage, number);
    }
    ImGui::PopID();
}

}  // namespace vh
