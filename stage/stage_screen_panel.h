// The Stage panel of the Stage screen: the 3D view at the left, the selected thing's card at the right.
#pragma once

#include "stage/stage_view.h"
#include "ui/cues/lucimesh_item_card.h"
#include "ui/cues/inspector_rows.h"
#include "ui/cues/screen_section.h"
#include "ui/cues/tracking_item_card.h"
#include "ui/kit/panel.h"

namespace vh {

class ShowController;

class StageScreenPanel : public Panel {
public:
    explicit StageScreenPanel(ShowController& controller);
    const char* window_name() const override { return "Stage###stagescreen"; }
    const char* title() const override { return "Stage"; }
    void draw_contents() override;
    StageView& view() { return view_; }

    // Where the side lists' rows and the card's buttons were last drawn ("row:Screen 2",
    // "eye:Screen 2", "+ Curved", "screen/remove"...), for tests and the layout probe.
    ui::ItemPlaces placed;

private:
    void draw_card();

    ShowController& controller_;
    StageView view_;
    ScreenSection screen_card_;
    TrackingItemCard tracking_card_;
    LucimeshItemCard lucimesh_card_;
};

}  // namespace vh
