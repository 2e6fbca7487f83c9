/*
 * Shows a single muted line of text, chosen by running_only, and returns false, so no cue is
 * opened from here.
 */
#include "ui/timeline/show_timeline_view.h"

#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace vh {

bool ShowTimelineView::draw(bool running_only) {
    (void)controller_;
    ui::text_coloured(ui::pal::muted, running_only ? "The whole show as it runs comes here: every cue laid out in time."
                                                   : "The whole show with its editing comes here: every cue end to end.");
    return false;
}

}  // namespace vh
