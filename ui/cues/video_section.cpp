#include "ui/cues/video_section.h"

#include "show/cue.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

namespace vh {

VideoSection::VideoSection(ShowController& controller) : controller_(controller) {}

void VideoSection::draw(const Cue&, const Video& video, int) {
    ImGui::PushID(video.id.c_str());
    ui::stand_in_line("This video's card comes here: its file, outputs and screens, timing, loop and vamps, "
                      "look, place, follow and its sound.");
    ImGui::PopID();
}

void VideoSection::draw_copies(const Cue& cue) {
    // Only a cue with a movie that is not HAP needs copies.
    for (const Video& v : cue.videos) {
        if (v.codec.rfind("HAP", 0) == 0 || v.codec.rfind("Hap", 0) == 0) continue;
        if (v.file.empty()) continue;
        ui::stand_in_line("The cue's playback copies (HAP Q or HAP, with their sizes) are chosen here.");
        return;
    }
}

void VideoSection::draw_copy_status(const Cue&, const Video&, float) {
    ui::stand_in_line("Where this movie's playback copy stands comes here.");
}

}  // namespace vh
