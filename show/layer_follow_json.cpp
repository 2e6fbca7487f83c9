// A video layer's "follow" object in the show file.
#include <cmath>

#include <nlohmann/json.hpp>

#include "show/json_text.h"
#include "show/layer_follow.h"
#include "show/show_json.h"
#include "tracking/service/tracker_ref_json.h"

namespace vh {

using nlohmann::json;

namespace {

std::string word_of(const json& v) { return v.is_string() ? v.get<std::string>() : dump_compact(v); }

void read_pair(const json& o, const char* key, double& a, double& b) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number()) return;
    double x = (*it)[0].get<double>(), y = (*it)[1].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    a = x;
    b = y;
}

}  // namespace

LayerFollow read_layer_follow(const json& value, const std::string& where, std::vector<std::string>& warnings) {
    LayerFollow f;
    if (!value.is_object()) {
        warnings.push_back(where + ": follow is not an object; it does not follow.");
        return f;
    }
    auto tracker = value.find("tracker");
    if (tracker == value.end() || tracker->is_null()) {
        warnings.push_back(where + ": follow: no tracker; it does not follow.");
        return f;
    }
    std::string reason;
    if (!read_tracker_ref(*tracker, f.tracker, &reason)) {
        warnings.push_back(where + ": follow: " + reason + "; it does not follow.");
        return LayerFollow{};
    }
    if (auto how = value.find("how"); how != value.end()) {
        std::string text = word_of(*how);
        if (text == "scale_offset")
            f.how = follow_how_scale_offset;
        else if (text == "through_screen")
            f.how = follow_how_through_screen;
        else
            warnings.push_back(where + ": follow: how '" + text +
                               "' is not known to this version; scale and offset is used.");
    }
    read_pair(value, "scale", f.scale_x, f.scale_y);
    read_pair(value, "offset", f.offset_x, f.offset_y);
    if (auto y_from = value.find("y_from"); y_from != value.end()) {
        std::string text = word_of(*y_from);
        if (text == "upstage")
            f.y_from = follow_y_from_upstage;
        else if (text == "height")
            f.y_from = follow_y_from_height;
        else
            warnings.push_back(where + ": follow: unknown y_from '" + text + "'; upstage.");
    }
    if (auto screen = value.find("screen"); screen != value.end()) {
        if (screen->is_string())
            f.screen = screen->get<std::string>();
        else
            warnings.push_back(where + ": follow: screen should be a screen's id; its first screen is used.");
    }
    return f;
}

json write_layer_follow(const LayerFollow& f) {
    if (!f.follows()) return nullptr;
    json o{{"tracker", write_tracker_ref(f.tracker)},
           {"how", f.how == follow_how_through_screen ? "through_screen" : "scale_offset"},
           {"scale", json::array({f.scale_x, f.scale_y})},
           {"offset", json::array({f.offset_x, f.offset_y})},
           {"y_from", f.y_from == follow_y_from_height ? "height" : "upstage"}};
    if (!f.screen.empty()) o["screen"] = f.screen;
    return o;
}

}  // namespace vh
