// The one-cue inspector's "Lock and flatten" section: the lock, which layers merge and why the
// others stay live, the picture and renderer choices with their estimates, and the rendering
// of each picture until it plays. Changes nothing itself: every choice goes to the controller.
#pragma once

#include "media/flatten/flatten_plan.h"

#include <cstdint>

namespace vh {

class ShowController;
struct Cue;

// Whether the group's bottom video covers the whole output opaquely for the whole cue.
bool group_bottom_fills_screen(ShowController& controller, const Cue& cue, const FlattenPlan::Group& group);

class FlattenSection {
public:
    explicit FlattenSection(ShowController& controller);
    void draw(const Cue& cue);
    void draw_renderer(int32_t frames, double pixels, double layer_pixels);

    // Where the lock's check box stood on the last frame (for tests and the layout probe).
    bool lock_drawn = false;
    float lock_min[2] = {0, 0};
    float lock_max[2] = {0, 0};

private:
    ShowController& controller_;
};

}  // namespace vh
