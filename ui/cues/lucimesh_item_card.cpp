#include "ui/cues/lucimesh_item_card.h"

#include "controller/show_controller.h"
#include "ui/kit/widgets.h"

namespace vh {

LucimeshItemCard::LucimeshItemCard(ShowController& controller) : controller_(controller) {}

bool LucimeshItemCard::draw(const std::string& stage_id) {
    static const std::string canvas = "lu.canvas:", tavik = "lu.tavik:";
    if (stage_id.compare(0, canvas.size(), canvas) == 0) return draw_canvas(stage_id.substr(canvas.size()));
    if (stage_id.compare(0, tavik.size(), tavik) == 0) return draw_tavik(stage_id.substr(tavik.size()));
    return false;
}

bool LucimeshItemCard::draw_canvas(const std::string& canvas_id) {
    if (canvas_id.empty() || !controller_.history.show().lucimesh.find_canvas(canvas_id)) return false;
    ui::stand_in_line("This canvas's card comes here: its size, place on the stage and pixel density.");
    return true;
}

bool LucimeshItemCard::draw_tavik(const std::string& tavik_id) {
    if (tavik_id.empty() || !controller_.history.show().lucimesh.find_tavik(tavik_id)) return false;
    ui::stand_in_line("This device's card comes here: its patch, layout, pixels and links.");
    return true;
}

}  // namespace vh
