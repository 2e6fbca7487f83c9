/*
 * Keeps track of which layers are unfolded on the Timeline and stores that as JSON in the settings
 * folder, one entry per show id. Two plain functions turn text into a map and back, and the
 * ShowController methods hold the map in memory and do the file access. lanes_open and
 * set_lanes_open first go through ensure_timeline_view, which loads the map on first use and again
 * when the show's id has changed. A change is written at once.
 */
#include "controller/timeline_view.h"

#include <nlohmann/json.hpp>

#include "app/log.h"
#include "controller/settings_files.h"
#include "controller/show_controller.h"

namespace vh {

using nlohmann::json;

namespace {
constexpr const char* view_file = "timeline_view.json";
}

bool read_open_lanes(std::string_view text, const std::string& show_id, OpenLanes& lanes, std::string& reason) {
    // Cleared before parsing, so a failed read also leaves every layer folded.
    lanes.clear();
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        reason = e.what();
        return false;
    }
    if (!doc.is_object()) return true;
    const auto shows = doc.find("shows");
    if (shows == doc.end() || !shows->is_object()) return true;
    const auto entry = shows->find(show_id);
    if (entry == shows->end() || !entry->is_object()) return true;
    const auto open = entry->find("open");
    if (open == entry->end() || !open->is_object()) return true;
    for (const auto& [cue, layers] : open->items()) {
        if (!layers.is_array()) continue;
        // lanes[cue] is reached only for a string, so an empty array creates no entry. Values of
        // other types are skipped, and a repeated id lands in the set once.
        for (const json& layer : layers)
            if (layer.is_string()) lanes[cue].insert(layer.get<std::string>());
    }
    return true;
}

std::string write_open_lanes(const std::optional<std::string>& current, const std::string& show_id,
                             const OpenLanes& lanes) {
    json doc = json::object();
    if (current) {
        // With exceptions turned off, text that does not parse gives a discarded value, which is
        // not an object, so doc stays empty.
        json read = json::parse(*current, nullptr, false);
        if (read.is_object()) doc = std::move(read);
    }
    if (!doc.contains("shows") || !doc["shows"].is_object()) doc["shows"] = json::object();
    json& shows = doc["shows"];
    if (lanes.empty()) {
        shows.erase(show_id);
    } else {
        json open = json::object();
        for (const auto& [cue, layers] : lanes) open[cue] = json(layers);
        // Replaces the show's whole entry, including any other keys it held beside "open".
        shows[show_id] = json{{"open", std::move(open)}};
    }
    // The replace handler writes a substitute character for invalid UTF-8 in an id, where the
    // default would throw.
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

void ShowController::load_timeline_view() {
    open_lanes.clear();
    open_lanes_show = history.show().id;
    // Set before the file is read, so a missing or unreadable file is tried once per show and not
    // on every lanes_open call.
    open_lanes_read = true;
    const std::optional<std::string> text = read_settings_file(settings_folder, view_file);
    if (!text) return;
    std::string reason;
    if (!read_open_lanes(*text, open_lanes_show, open_lanes, reason))
        Log::get().warn("Timeline", std::string(view_file) + " could not be read (" + reason +
                                        "); every layer starts folded.");
}

void ShowController::save_timeline_view() {
    if (settings_folder.empty()) return;
    // The file is read again just before writing, so other shows' entries saved since the last
    // load are kept.
    const std::string text = write_open_lanes(read_settings_file(settings_folder, view_file), open_lanes_show, open_lanes);
    const std::string warning = settings_save_warning(write_settings_file(settings_folder, view_file, text),
                                                      "Which layers are open on the Timeline could not be saved.");
    if (!warning.empty()) Log::get().warn("Timeline", warning);
}

void ShowController::ensure_timeline_view() {
    if (!open_lanes_read || open_lanes_show != history.show().id) load_timeline_view();
}

bool ShowController::lanes_open(const std::string& cue_id, const std::string& layer_id) {
    ensure_timeline_view();
    const auto cue = open_lanes.find(cue_id);
    return cue != open_lanes.end() && cue->second.count(layer_id) > 0;
}

void ShowController::set_lanes_open(const std::string& cue_id, const std::vector<std::string>& layer_ids, bool open) {
    ensure_timeline_view();
    std::set<std::string>& layers = open_lanes[cue_id];
    bool changed = false;
    // |= does not short-circuit, so every id is handled. changed stays false when each layer
    // already was as asked, and then nothing is written.
    for (const std::string& id : layer_ids) changed |= open ? layers.insert(id).second : layers.erase(id) > 0;
    // The lookup above creates an entry for a new cue; dropping it when empty keeps the rule that
    // a cue with no open lanes has none.
    if (layers.empty()) open_lanes.erase(cue_id);
    if (changed) save_timeline_view();
}

}  // namespace vh
