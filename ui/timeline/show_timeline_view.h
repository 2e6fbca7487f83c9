// The whole show laid out in time, in its running-only form (the Timeline's Show view) and with
// its editing ("Whole show"). Until it is built it draws one muted line.
#pragma once

namespace vh {

class ShowController;

class ShowTimelineView {
public:
    explicit ShowTimelineView(ShowController& controller) : controller_(controller) {}
    // True when the operator asked for a cue's own editor.
    bool draw(bool running_only);
    // The clocks of the editing form (seconds).
    double show_clock = 0.0;
    double cue_clock = 0.0;

private:
    ShowController& controller_;
};

}  // namespace vh
