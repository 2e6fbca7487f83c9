// The key editor: the popup a click on a key opens, with the key's time, its values (one value
// when opened from a lane), its curve and Delete. Every change is an undoable controller edit.
#pragma once

#include <imgui.h>

#include <map>
#include <string>

namespace vh {

class ShowController;
struct Cue;

// Draws the popup's contents for the key of that layer at key_time (seconds from the layer's
// start; moved along when the editor moves the key). False when the popup should close: the
// layer or key is gone, or the key was deleted. `placed`, when given, receives the centres of
// the fields by their ids ("##o", "##lv", "##v"...) and "hint:" + a hint, for probes.
bool draw_key_editor(ShowController& controller, const Cue& cue, const std::string& layer_id, int lane, double& key_time,
                     std::map<std::string, ImVec2>* placed = nullptr);

}  // namespace vh
