// The Machine panel: what this computer and the show machine can play, the media drive's
// measurement, the show machine's profile, and the cues that may ask too much of it. It only
// calls the show controller.
#pragma once

#include "ui/kit/panel.h"

#include <imgui.h>

#include <map>
#include <string>

namespace vh {

class ShowController;
struct MachineProfile;

class MachinePanel : public Panel {
public:
    explicit MachinePanel(ShowController& controller);
    const char* window_name() const override { return "Machine###machine"; }
    const char* title() const override { return "Machine"; }
    void draw_contents() override;

    // The centres of its buttons and cue rows on the last frame, by label or cue id: tests
    // click through them.
    std::map<std::string, ImVec2> centres;

private:
    ShowController& controller_;
};

// The lines that describe one profile; `live` for this computer (its unpacking still measuring
// is said), false for the show machine.
void machine_summary(const MachineProfile& profile, bool live);
// The Cues pill: "No cue over budget", or how many cues may ask too much.
std::string cues_pill_text(int over_budget);

}  // namespace vh
