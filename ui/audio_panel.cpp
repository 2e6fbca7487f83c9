#include "ui/audio_panel.h"

#include "ui/kit/widgets.h"

namespace vh {

AudioPanel::AudioPanel(ShowController& controller) : controller_(controller) {}

void AudioPanel::draw_contents() { ui::stand_in_line("The sound device, its buffer, the output meters and what plays now come here."); }

}  // namespace vh
