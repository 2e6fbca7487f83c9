#include "media/library/media_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

MediaPanel::MediaPanel(ShowController& controller) : controller_(controller) {}

void MediaPanel::draw_contents() { ui::stand_in_line("The media library comes here, with copies into the show and the playback copies."); }

}  // namespace vh
