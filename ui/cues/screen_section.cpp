#include "ui/cues/screen_section.h"

#include "stage/stage.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

namespace vh {

ScreenSection::ScreenSection(ShowController& controller) : controller_(controller) {}

void ScreenSection::draw(const Screen& screen) {
    ImGui::PushID(screen.id.c_str());
    ui::heading(screen.name.empty() ? std::string_view("Screen") : std::string_view(screen.name));
    ui::stand_in_line("This screen's card comes here: its name, shape, size, pixels, place, curve and mesh.");
    ImGui::PopID();
}

}  // namespace vh
