#include "ui/timeline/lane_texts.h"

#include <cmath>
#include <cstdio>

#include "show/cue.h"
#include "devices/project/project.h"
#include "stage/stage.h"

namespace vh {

std::string db_text(double db) {
    char text[64];
    if (!(db > -120.0)) return "\u2212inf dB";
    if (db < -0.05) {
        std::snprintf(text, sizeof text, "\u2212%.1f dB", -db);
        return text;
    }
    if (std::abs(db) < 0.05) db = 0.0;
    std::snprintf(text, sizeof text, "%.1f dB", db);
    return text;
}

std::string outputs_label(const std::vector<std::int32_t>& outputs) {
    if (outputs.empty()) return "Every output";
    if (outputs.size() == 1) return "Output " + std::to_string(outputs[0]);
    std::string text = "Outputs ";
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(outputs[i]);
    }
    return text;
}

std::string placement_text(const Video& video, const Stage& stage) {
    std::string names;
    for (const std::string& id : video.screens) {
        const Screen* screen = stage.find_screen(id);
        if (screen == nullptr) continue;
        if (!names.empty()) names += ", ";
        names += screen->name;
    }
    std::string outputs = outputs_label(video.outputs);
    if (names.empty()) return outputs;
    if (!video.on_outputs) return names;
    outputs[0] = static_cast<char>(outputs[0] - 'A' + 'a');
    return names + " + " + outputs;
}

bool tavik_target_missing(const lu::Project& project, const TavikItem& item) {
    if (item.fixture.empty()) return false;
    const std::string id = item.target_id();
    if (item.fixture.rfind("tavik:", 0) == 0) return project.find_tavik(id) == nullptr;
    if (item.fixture.rfind("canvas:", 0) == 0) return project.find_canvas(id) == nullptr;
    return true;
}

std::string tavik_levels_text(const TavikItem& item) {
    if (item.levels.empty()) return "Sets nothing";
    std::string text;
    for (const ChannelLevel& level : item.levels) {
        if (!text.empty()) text += " \u00B7 ";
        text += "ch " + std::to_string(level.channel) + " " + std::to_string(level.value);
    }
    return text;
}

}  // namespace vh
