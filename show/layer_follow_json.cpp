// A video layer's "follow" object in the show file.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "show/layer_follow.h"
#include "show/show_json.h"
#include "tracking/service/tracker_ref_json.h"

namespace vh {

using nlohmann::json;

namespace {

// A pair [x, y] of numbers: the default when it is not one; a component that is not finite
// takes its default, one outside -limit..limit the nearer limit, with one message for the key.
void read_pair(const json& o, const char* key, double& a, double& b, double fallback, double limit,
               const std::string& where, std::vector<std::string>& warnings) {
    auto it = o.find(key);
    // Here and on a wrong shape below, a and b keep what the caller put in them. `fallback` serves
    // just for a component that is not finite.
    if (it == o.end()) return;
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number()) {
        warnings.push_back(where + ": follow: " + key + " should be [x, y]; the default is used.");
        return;
    }
    bool limited = false;
    auto component = [&](const json& v) {
        double x = v.get<double>();
        // Tested before the limits because NaN passes both comparisons and would be returned
        // unchanged.
        if (!std::isfinite(x)) {
            limited = true;
            return fallback;
        }
        if (x < -limit || x > limit) {
            limited = true;
            return std::clamp(x, -limit, limit);
        }
        return x;
    };
    a = component((*it)[0]);
    b = component((*it)[1]);
    // One message covers both components: a scale of [50, -20] becomes [10, -10] with a single
    // warning.
    if (limited) warnings.push_back(where + ": follow: " + key + " out of range; limited.");
}

}  // namespace

// The tracker is the one part a follow cannot do without: if it is missing or unreadable, the
// result follows nothing and the other keys are not looked at. A fault in any other key costs a
// warning and that key's default.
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
        warnings.push_back(where + ": follow: " + (reason.empty() ? std::string("no tracker") : reason) +
                           "; it does not follow.");
        // Returns a fresh record instead of f, so nothing a failed read may have left in f.tracker
        // makes the layer follow.
        return LayerFollow{};
    }
    if (auto how = value.find("how"); how != value.end()) {
        // A value that is not text becomes "?", which matches neither name and so ends in the
        // warning below.
        std::string text = how->is_string() ? how->get<std::string>() : "?";
        if (text == "scale_offset")
            f.how = follow_how_scale_offset;
        else if (text == "through_screen")
            f.how = follow_how_through_screen;
        else
            warnings.push_back(where + ": follow: how '" + text +
                               "' is not known to this version; scale and offset is used.");
    }
    // The fallbacks 0.1 and 0 repeat the defaults of LayerFollow. Change them together, or a
    // missing pair and a non-finite component would give different values.
    read_pair(value, "scale", f.scale_x, f.scale_y, 0.1, follow_scale_limit, where, warnings);
    read_pair(value, "offset", f.offset_x, f.offset_y, 0.0, follow_offset_limit, where, warnings);
    if (auto y_from = value.find("y_from"); y_from != value.end()) {
        std::string text = y_from->is_string() ? y_from->get<std::string>() : "";
        if (text == "upstage")
            f.y_from = follow_y_from_upstage;
        else if (text == "height")
            f.y_from = follow_y_from_height;
        else
            warnings.push_back(where + ": follow: unknown y_from '" + text + "'; upstage.");
    }
    // The id is taken as it is, without checking that the layer has such a screen;
    // follow_screen_id settles that at use.
    if (auto screen = value.find("screen"); screen != value.end()) {
        if (screen->is_string())
            f.screen = screen->get<std::string>();
        else
            warnings.push_back(where + ": follow: screen should be a screen's id; its first screen is used.");
    }
    return f;
}

json write_layer_follow(const LayerFollow& f) {
    // Null stands for no follow; video_to_json then leaves the key out. Scale, offset and the rest
    // are not kept for a layer without a tracker.
    if (!f.follows()) return nullptr;
    json o{{"tracker", write_tracker_ref(f.tracker)},
           {"how", f.how == follow_how_through_screen ? "through_screen" : "scale_offset"},
           {"scale", json::array({f.scale_x, f.scale_y})},
           {"offset", json::array({f.offset_x, f.offset_y})},
           {"y_from", f.y_from == follow_y_from_height ? "height" : "upstage"}};
    // Left out when empty, which reads back as the layer's first screen.
    if (!f.screen.empty()) o["screen"] = f.screen;
    return o;
}

}  // namespace vh
