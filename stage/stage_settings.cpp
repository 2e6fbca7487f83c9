/*
 * Turns the view's choices and the lengths unit into JSON text and back, and answers what is
 * shown. The sets name what is hidden, so anything they do not name is shown, and an empty set
 * hides nothing. Both parsers catch the exceptions that damaged text raises and report them as a
 * warning, while the writer starts from the previous text so that it replaces a single show's
 * entry.
 */
#include "stage/stage_settings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vh {
namespace {

// Indexed by element type, in step with the labels below. The keys are what the file stores, so
// renaming one makes choices saved under the old key stop matching, and moving one changes the
// type it hides.
constexpr const char* kElementKeys[kStageElementTypes] = {
    "screens", "screen_outlines", "floor_grid", "anchors", "trackers",
    "tracker_names", "fixtures", "beams", "canvas_outlines", "tavik_pixels"};
constexpr const char* kElementLabels[kStageElementTypes] = {
    "Screens", "Screen outlines", "Floor grid", "Anchors", "Trackers",
    "Tracker names", "Fixtures", "Beams", "Canvas outlines", "Tavik pixels"};

// The parser's reason, without the library's "[json.exception...]" prefix.
std::string reason_of(const std::exception& error) {
    // "[json.exception.parse_error.101] parse error" becomes "parse error". Errors thrown in this
    // file have no such prefix and pass unchanged.
    std::string text = error.what();
    const std::size_t close = text.find("] ");
    if (text.rfind("[json.exception", 0) == 0 && close != std::string::npos) text.erase(0, close + 2);
    return text;
}

std::string dump(const nlohmann::json& doc) { return doc.dump(2) + "\n"; }

}  // namespace

bool StageViewSettings::type_shown(int element_type) const {
    return !hidden_types.count(stage_element_key(element_type));
}

// For "screen:" and "2" this walks the hidden ids that start with "screen:" and compares what
// follows the kind with "2". The cost grows with the hidden items of that kind, not with the whole
// set.
bool StageViewSettings::item_shown(std::string_view kind, std::string_view id) const {
    // The ids of one kind sit together in the set, from the first not below `kind`.
    for (auto it = hidden_items.lower_bound(kind); it != hidden_items.end() && it->starts_with(kind); ++it)
        if (std::string_view(*it).substr(kind.size()) == id) return false;
    return true;
}

void StageViewSettings::set_type_shown(int element_type, bool shown) {
    // A number outside the table has no key, and nothing is stored for it.
    const std::string key = stage_element_key(element_type);
    if (key.empty()) return;
    if (shown)
        hidden_types.erase(key);
    else
        hidden_types.insert(key);
}

void StageViewSettings::set_item_shown(const std::string& stage_id, bool shown) {
    if (shown)
        hidden_items.erase(stage_id);
    else
        hidden_items.insert(stage_id);
}

const char* stage_element_key(int element_type) {
    return element_type >= 0 && element_type < kStageElementTypes ? kElementKeys[element_type] : "";
}

const char* stage_element_label(int element_type) {
    return element_type >= 0 && element_type < kStageElementTypes ? kElementLabels[element_type] : "";
}

// A document without "lengths" counts as metric. A value that is not a string makes get throw and
// ends in the catch below, with `units` untouched.
void parse_units_text(std::string_view text, LengthUnits& units, std::string& warning) {
    warning.clear();
    try {
        const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end());
        if (!doc.is_object()) throw std::runtime_error("the document is not an object");
        std::string word = "metric";
        if (const auto it = doc.find("lengths"); it != doc.end()) word = it->get<std::string>();
        LengthUnits parsed = units;
        if (parse_length_units(word, parsed))
            units = parsed;
        else
            warning = "units.json: lengths is not metric or imperial; metres are used.";
    } catch (const std::exception& error) {
        warning = "units.json could not be read (" + reason_of(error) + "); metres are used.";
    }
}

std::string units_text(LengthUnits units) {
    nlohmann::json doc = nlohmann::json::object();
    doc["lengths"] = length_units_name(units);
    return dump(doc);
}

StageViewSettings parse_stage_view_text(std::string_view text, const std::string& show_id, std::string& warning) {
    warning.clear();
    StageViewSettings settings;
    try {
        const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end());
        // A document that is not an object, or that has no entry for this show, gives the defaults
        // without a warning.
        if (!doc.is_object()) return settings;
        const auto shows = doc.find("shows");
        if (shows == doc.end() || !shows->is_object()) return settings;
        const auto entry = shows->find(show_id);
        if (entry == shows->end()) return settings;
        if (!entry->is_object())
            throw std::runtime_error("the show's entry is not an object");
        for (const char* key : {"hidden_types", "hidden_items"}) {
            const auto list = entry->find(key);
            if (list == entry->end() || !list->is_array()) continue;
            // Character 7 tells the two keys apart: 't' in "hidden_types", 'i' in "hidden_items".
            auto& into = key[7] == 't' ? settings.hidden_types : settings.hidden_items;
            for (const nlohmann::json& item : *list)
                if (item.is_string()) into.insert(item.get<std::string>());
        }
        if (const auto glow = entry->find("glow"); glow != entry->end() && glow->is_number()) {
            // Limited before it becomes an integer: 1e300 must not overflow.
            const double value = glow->get<double>();
            // 55.9 becomes 55, -5 becomes 0 and 1e300 becomes 100.
            if (!std::isnan(value)) settings.glow = static_cast<int>(std::trunc(std::clamp(value, 0.0, 100.0)));
        }
    } catch (const std::exception& error) {
        // Drops whatever was read before the failure, so that a half-read entry is not used.
        settings = StageViewSettings{};
        warning = "stage_view.json could not be read (" + reason_of(error) + "); everything is shown.";
    }
    return settings;
}

std::string stage_view_text(std::string_view previous, const std::string& show_id, const StageViewSettings& settings) {
    // The last argument turns exceptions off: unreadable text comes back as a discarded value and
    // is replaced by an empty object, with nothing carried over from it.
    nlohmann::json doc = nlohmann::json::parse(previous.begin(), previous.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) doc = nlohmann::json::object();
    if (!doc.contains("shows") || !doc["shows"].is_object()) doc["shows"] = nlohmann::json::object();
    if (settings.is_default()) {
        doc["shows"].erase(show_id);
    } else {
        nlohmann::json entry = nlohmann::json::object();
        entry["hidden_types"] = settings.hidden_types;
        entry["hidden_items"] = settings.hidden_items;
        // The default is left out because the parser starts from it. This 40 must agree with the
        // field's initial value and with is_default.
        if (settings.glow != 40) entry["glow"] = settings.glow;
        doc["shows"][show_id] = std::move(entry);
    }
    return dump(doc);
}

}  // namespace vh
