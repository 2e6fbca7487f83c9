// The one-cue inspector's "Lock and flatten" section: status, progress, renderer and HAP Q
// choice with its own edits. This version shows where it goes.
#pragma once

namespace vh {

class ShowController;
struct Cue;

class FlattenSection {
public:
    explicit FlattenSection(ShowController& controller);
    void draw(const Cue& cue);

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
