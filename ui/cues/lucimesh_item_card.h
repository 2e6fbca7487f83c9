// The inspector's card of a selected Lucimesh canvas or device. This version claims the ids of
// its kind that the show's project holds and shows where the card goes.
#pragma once

#include <string>

namespace vh {

class ShowController;

class LucimeshItemCard {
public:
    explicit LucimeshItemCard(ShowController& controller);
    // True when the id names a canvas ("lu.canvas:") or device ("lu.tavik:") of the project and
    // a card was drawn; any other id is left to the next view.
    bool draw(const std::string& stage_id);
    bool draw_canvas(const std::string& canvas_id);
    bool draw_tavik(const std::string& tavik_id);

private:
    ShowController& controller_;
};

}  // namespace vh
