#include "ui/cues/sound_section.h"

#include "show/cue.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

namespace vh {

SoundSection::SoundSection(ShowController& controller) : controller_(controller) {}

void SoundSection::draw(const Cue&, const Sound& sound, int) {
    ImGui::PushID(sound.id.c_str());
    ui::stand_in_line("This sound's card comes here: its file, level, timing, loop and vamps, and outputs.");
    ImGui::PopID();
}

}  // namespace vh
