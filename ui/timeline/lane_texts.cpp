/*
 * Formats show data as the short strings the editor's lanes display, and checks whether a Tavik
 * item's target exists. Nothing here keeps state or writes to its arguments. Small formatters feed
 * the larger ones: placement_text builds on outputs_label, and the key texts pass a label and two
 * formatted ends to value_change_text. Each key text follows one path: reject a bad index with an
 * empty string, find the value held before key i, then format old and new alike, so that equal
 * readings collapse into one.
 */
#include "ui/timeline/lane_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "show/cue.h"
#include "show/layer_values.h"
#include "devices/project/fixtures.h"
#include "devices/project/project.h"
#include "stage/stage.h"

namespace vh {

std::string db_text(double db) {
    char text[64];
    // The negated test also catches NaN, for which every comparison is false.
    if (!(db > -120.0)) return "\u2212inf dB";
    if (db < -0.05) {
        std::snprintf(text, sizeof text, "\u2212%.1f dB", -db);
        return text;
    }
    // Without this a value such as -0.03 would print as "-0.0".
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
        // A screen id the stage does not know is skipped, so a video whose ids all fail reads as
        // its outputs, whatever on_outputs says.
        if (screen == nullptr) continue;
        if (!names.empty()) names += ", ";
        names += screen->name;
    }
    std::string outputs = outputs_label(video.outputs);
    if (names.empty()) return outputs;
    if (!video.on_outputs) return names;
    // outputs_label never returns an empty string and starts with a capital E or O, so plain ASCII
    // arithmetic is enough: "Outputs 1, 3" becomes "outputs 1, 3".
    outputs[0] = static_cast<char>(outputs[0] - 'A' + 'a');
    return names + " + " + outputs;
}

bool tavik_target_missing(const lu::Project& project, const TavikItem& item) {
    // An item with no fixture set does not count as missing; rfind with position 0 below is a
    // starts-with test.
    if (item.fixture.empty()) return false;
    const std::string id = item.target_id();
    if (item.fixture.rfind("tavik:", 0) == 0) return project.find_tavik(id) == nullptr;
    if (item.fixture.rfind("canvas:", 0) == 0) return project.find_canvas(id) == nullptr;
    return true;
}

std::string tavik_levels_text(const TavikItem& item) {
    if (item.levels.empty()) return "Sets nothing";
    const bool canvas = item.is_canvas();
    std::string text;
    for (const ChannelLevel& level : item.levels) {
        if (!text.empty()) text += " \u00B7 ";
        const int c = level.channel, v = level.value;
        const tavikfix::Channel* f = tavikfix::channel(canvas, c);
        // This must come before the branches below, which read f.
        if (f == nullptr) {
            text += "ch " + std::to_string(c) + " " + std::to_string(v);
            continue;
        }
        text += canvas && f->layer > 0 ? "L" + std::to_string(f->layer) + " " + f->name : tavik_channel_label(canvas, c);
        text += " ";
        if (!canvas && c == 2) text += tavikfix::mode_text(v);
        else if (!canvas && c == 3) text += tavikfix::canvas_assignment_text(v);
        else if (f->snaps || f->wide) text += std::to_string(v);
        else text += std::to_string(static_cast<int>(std::lround(v * 100.0 / 255.0))) + " %";
    }
    return text;
}

std::string value_change_text(const std::string& label, const std::string& from, const std::string& to) {
    return from == to ? label + " " + to : label + " " + from + " \u2192 " + to;
}

std::string layer_value_text(int bit, const LayerValues& v) {
    char text[96];
    switch (bit) {
        case 1: std::snprintf(text, sizeof text, "%.0f %%", v.opacity * 100); break;
        case 2: std::snprintf(text, sizeof text, "x %.2f, y %.2f", v.x, v.y); break;
        case 4: std::snprintf(text, sizeof text, "%.0f %%", v.scale * 100); break;
        case 8: std::snprintf(text, sizeof text, "%.1f\u00B0", v.rotation); break;
        // Bit 16 is speed, and any other unlisted bit lands here too.
        default: std::snprintf(text, sizeof text, "%.2fx", v.speed); break;
    }
    return text;
}

std::string tavik_channel_label(bool canvas, int channel) {
    if (!canvas && channel >= 1 && channel <= 3) {
        static const char* names[] = {"Intensity", "Mode", "Canvas"};
        return names[channel - 1];
    }
    const tavikfix::Channel* f = tavikfix::channel(canvas, channel);
    if (f == nullptr) return "Channel " + std::to_string(channel);
    return f->layer > 0 ? "Layer " + std::to_string(f->layer) + " " + f->name : f->name;
}

std::string tavik_value_text(bool canvas, int channel, double value) {
    // Converting NaN or an out-of-range double to int is undefined, so the value is made finite,
    // rounded and clamped before the cast.
    const double r = std::isfinite(value) ? std::round(value) : 0.0;
    const int v = static_cast<int>(std::clamp(r, -2147483648.0, 2147483647.0));
    if (!canvas && channel == 2) return tavikfix::mode_text(v);
    if (!canvas && channel == 3) return tavikfix::canvas_assignment_text(v);
    const tavikfix::Channel* f = tavikfix::channel(canvas, channel);
    if (f != nullptr && !f->snaps && !f->wide) {
        char text[32];
        // Uses the value before rounding, so 127.5 between two keys reads "50 %".
        std::snprintf(text, sizeof text, "%.0f %%", value * 100 / 255);
        return text;
    }
    return std::to_string(v);
}

std::string video_key_text(const Video& video, int i) {
    if (i < 0 || i >= static_cast<int>(video.keys.size())) return {};
    const LayerValues base = video.values();
    const VideoKey& key = video.keys[static_cast<size_t>(i)];
    std::string text;
    // Walks the five value bits, 1 to 16, and skips those this key does not hold.
    for (int bit = 1; bit <= 16; bit <<= 1) {
        if (!(key.mask & bit)) continue;
        LayerValues from = base;
        // Keys without this bit are passed over: if keys 0 and 2 hold opacity and key 1 only
        // scale, key 2 reads its opacity from key 0.
        for (int j = i - 1; j >= 0; --j)
            if (video.keys[static_cast<size_t>(j)].mask & bit) {
                from = values_at(video.keys, video.keys[static_cast<size_t>(j)].t, base);
                break;
            }
        const LayerValues to = values_at(video.keys, key.t, base);
        if (!text.empty()) text += " \u00B7 ";
        text += value_change_text(layer_value_label(static_cast<std::uint8_t>(bit)), layer_value_text(bit, from),
                                  layer_value_text(bit, to));
    }
    return text;
}

std::string sound_key_text(const Sound& sound, int i) {
    if (i < 0 || i >= static_cast<int>(sound.keys.size())) return {};
    // Each sound key carries a level, so the key just before is enough; key 0 starts from the
    // sound's own level.
    const double from = i > 0 ? sound.keys[static_cast<size_t>(i) - 1].level_db : sound.level_db;
    return value_change_text("Level", db_text(from), db_text(sound.keys[static_cast<size_t>(i)].level_db));
}

std::string tavik_key_text(const TavikItem& item, int i) {
    if (i < 0 || i >= static_cast<int>(item.keys.size())) return {};
    const bool canvas = item.is_canvas();
    std::string text;
    for (const ChannelLevel& level : item.keys[static_cast<size_t>(i)].levels) {
        const int c = level.channel;
        // Starting from the key's own value means a channel set nowhere earlier shows one value
        // and no arrow.
        double from = level.value;
        bool found = false;
        for (int j = i - 1; j >= 0 && !found; --j)
            for (const ChannelLevel& l : item.keys[static_cast<size_t>(j)].levels)
                if (l.channel == c) {
                    from = l.value;
                    found = true;
                    break;
                }
        // Only when no earlier key sets the channel do the item's base levels count.
        if (!found)
            for (const ChannelLevel& l : item.levels)
                if (l.channel == c) from = l.value;
        if (!text.empty()) text += " \u00B7 ";
        text += value_change_text(tavik_channel_label(canvas, c), tavik_value_text(canvas, c, from),
                                  tavik_value_text(canvas, c, level.value));
    }
    return text;
}

}  // namespace vh
