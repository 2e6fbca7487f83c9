#include "ui/cues/tavik_section.h"

#include "show/cue.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

namespace vh {

TavikSection::TavikSection(ShowController& controller) : controller_(controller) {}

void TavikSection::draw(const Cue&, const TavikItem& item, int) {
    ImGui::PushID(item.id.c_str());
    ui::stand_in_line("This Tavik item's card comes here: its device or canvas, timing, channels and keys.");
    ImGui::PopID();
}

}  // namespace vh
