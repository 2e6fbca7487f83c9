// The follow settings of one video layer (which tracker it follows, how far it moves per metre,
// its offset and the screen it measures on), drawn inside the video card's "Follow a tracker"
// fold with edits of their own.
#pragma once

namespace vh {

class ShowController;
struct Cue;
struct Video;

class FollowSection {
public:
    explicit FollowSection(ShowController& controller);
    // width: the card's content width; half: one of two fields on a line; gap between them.
    void draw(const Cue& cue, const Video& video, float width, float half, float gap);

private:
    ShowController& controller_;
};

}  // namespace vh
