// The Tavik item card of the one-cue inspector (target, timing, channels, keys). This version
// shows where it goes.
#pragma once

#include "ui/cues/fields.h"
#include "ui/kit/fields.h"

namespace vh {

class ShowController;
struct Cue;
struct TavikItem;

class TavikSection {
public:
    explicit TavikSection(ShowController& controller);
    // The card of one item, under the item's id; index is its place in the cue's items.
    void draw(const Cue& cue, const TavikItem& item, int index);

    FoldMap folds;
    ui::InheritTimeState times;

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
