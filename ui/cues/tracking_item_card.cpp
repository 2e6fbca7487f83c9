#include "ui/cues/tracking_item_card.h"

#include "controller/show_controller.h"
#include "ui/kit/widgets.h"

namespace vh {

TrackingItemCard::TrackingItemCard(ShowController& controller) : controller_(controller) {}

bool TrackingItemCard::draw(const std::string& stage_id) {
    static constexpr const char* prefixes[] = {"tindrel.anchor:", "tindrel.tracker:", "tindrel.fixture:"};
    // Without a tracking service there is nothing to show; the next card is tried.
    if (!controller_.tracking) return false;
    for (const char* prefix : prefixes) {
        const std::string p(prefix);
        if (stage_id.size() > p.size() && stage_id.compare(0, p.size(), p) == 0) {
            ui::stand_in_line("This tracking object's card comes here: where Tindrel places it and how it is heard.");
            return true;
        }
    }
    return false;
}

}  // namespace vh
