// The video card of the one-cue inspector (name, media, outputs, timing, vamps, look, place,
// follow and its sound) and the cue's playback copies. This version shows where they go.
#pragma once

#include "ui/cues/fields.h"
#include "ui/kit/fields.h"

namespace vh {

class ShowController;
struct Cue;
struct Video;

class VideoSection {
public:
    explicit VideoSection(ShowController& controller);
    // The card of one video; index is its place in the cue's videos (0 first).
    void draw(const Cue& cue, const Video& video, int index);
    // The cue's choice between HAP Q and HAP playback copies, under its layer list.
    void draw_copies(const Cue& cue);
    // Where a movie's playback copy stands, inside its Media fold; width for the progress bars.
    void draw_copy_status(const Cue& cue, const Video& video, float width);

    FoldMap folds;
    ui::InheritTimeState times;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
