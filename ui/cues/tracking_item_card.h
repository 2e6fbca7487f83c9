// The inspector's card of a selected Tindrel anchor, tracker or fixture. This version claims
// the ids of its kind and shows where the card goes.
#pragma once

#include <string>

namespace vh {

class ShowController;

class TrackingItemCard {
public:
    explicit TrackingItemCard(ShowController& controller);
    // True when the id names a tracking object and a card was drawn for it; any other id is
    // left to the next card.
    bool draw(const std::string& stage_id);

private:
    ShowController& controller_;
};

}  // namespace vh
