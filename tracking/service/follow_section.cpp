#include "tracking/service/follow_section.h"

#include "ui/kit/widgets.h"

namespace vh {

FollowSection::FollowSection(ShowController& controller) : controller_(controller) {}

void FollowSection::draw(const Cue&, const Video&, float, float, float) {
    // The layer's follow setting stays in the show as it is; only its editor is still to come.
    (void)controller_;
    ui::stand_in_line("The tracker this video follows, how far it moves per metre, its offset and its screen are "
                      "set here.");
}

}  // namespace vh
