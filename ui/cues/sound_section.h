// The sound card of the one-cue inspector (media, level, timing, loop and vamps, outputs). This
// version shows where it goes.
#pragma once

#include "ui/cues/fields.h"
#include "ui/kit/fields.h"

namespace vh {

class ShowController;
struct Cue;
struct Sound;

class SoundSection {
public:
    explicit SoundSection(ShowController& controller);
    // The card of one sound; index is its place in the cue's sounds (0 first).
    void draw(const Cue& cue, const Sound& sound, int index);

    FoldMap folds;
    ui::InheritTimeState times;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
