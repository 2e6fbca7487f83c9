// The inspector's card of a selected screen of the stage. This version shows where it goes.
#pragma once

namespace vh {

class ShowController;
struct Screen;

class ScreenSection {
public:
    explicit ScreenSection(ShowController& controller);
    void draw(const Screen& screen);

private:
    [[maybe_unused]] ShowController& controller_;
};

}  // namespace vh
