/*
 * Reads and edits the JSON list of fixture definitions, and resolves a named mode into the
 * channels used for aiming. Lookups go from fixture name to mode name to functions, and a failed
 * step gives an empty or partly filled result instead of an error. Nothing is cached: each query
 * walks the JSON again, so an edit shows in the next call. The editing functions first bring the
 * document into the expected shape, while the writer builds a fresh document and leaves its input
 * alone.
 */
#include "tracking/fixture_library_json.h"

#include <algorithm>

#include "app/json_text.h"
#include "app/texts.h"
#include "tracking/json_fields.h"

namespace tindrel {

using nlohmann::json;

const std::vector<std::string>& excluded_attribute_words() {
    static const std::vector<std::string> words = {
        "mode",       "speed",      "rotation", "reset",        "time",  "tracking",   "pattern",
        "fade",       "transition", "response", "curve",        "preset", "index",     "acceleration",
        "macro",      "continuous", "infinite", "auto",         "rotate", "mspeed"};
    return words;
}

int bit_depth_of(std::string_view data_type) {
    // The order decides when a text holds more than one of these numbers: "16" wins over "24", and
    // "24" over "32".
    if (data_type.find("16") != std::string_view::npos) return 16;
    if (data_type.find("24") != std::string_view::npos) return 24;
    if (data_type.find("32") != std::string_view::npos) return 32;
    return 8;
}

std::int32_t max_dmx_value(int bits) {
    // The clamp keeps the shift inside an int32: 8 gives 255, 16 gives 65535, and 32 is held to 24
    // and gives 16777215. A depth below 8, such as 0, also gives 255.
    const int b = std::clamp(bits, 8, 24);
    return (std::int32_t{1} << b) - 1;
}

const json* find_fixture(const json& library, std::string_view name) {
    const json* fixtures = array_member(library, "fixtures");
    if (!fixtures) return nullptr;
    for (const json& definition : *fixtures) {
        const json* n = member(definition, "name");
        // The pointer leads into the caller's library, so it must not be used after the fixtures
        // list has been changed.
        if (n && n->is_string() && n->get_ref<const std::string&>() == name) return &definition;
    }
    return nullptr;
}

bool library_has_fixture(const json& library, std::string_view name) { return find_fixture(library, name) != nullptr; }

std::vector<std::string> mode_names(const json& library, std::string_view fixture) {
    std::vector<std::string> names;
    const json* definition = find_fixture(library, fixture);
    if (!definition) return names;
    const json* modes = array_member(*definition, "modes");
    if (!modes) return names;
    for (const json& mode : *modes)
        if (mode.is_object()) names.push_back(text_field(mode, "name"));
    return names;
}

namespace {

// Matches substrings, so "pan speed" is excluded by "speed". The text must already be lower case,
// as the words are.
bool excluded(const std::string& lower) {
    for (const std::string& word : excluded_attribute_words())
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// The kind an attribute names, or null.
ChannelKind* kind_for(ModeChannels& out, const std::string& lower) {
    // Exclusion comes first, or "tilt speed" would be taken for the tilt channel. After that the
    // first match wins: a text holding both "pan" and "tilt" counts as pan.
    if (excluded(lower)) return nullptr;
    if (lower.find("dimmer") != std::string::npos) return &out.dimmer;
    if (lower.find("pan") != std::string::npos) return &out.pan;
    if (lower.find("tilt") != std::string::npos) return &out.tilt;
    if (lower.find("zoom") != std::string::npos) return &out.zoom;
    if (lower.find("iris") != std::string::npos) return &out.iris;
    if (lower.find("focus") != std::string::npos) return &out.focus;
    return nullptr;
}

}  // namespace

ModeChannels mode_channels(const json& library, std::string_view fixture, std::string_view mode_name) {
    ModeChannels out;
    const json* definition = find_fixture(library, fixture);
    if (!definition) return out;
    const json* modes = array_member(*definition, "modes");
    if (!modes) return out;
    const json* mode = nullptr;
    for (const json& m : *modes) {
        // A mode without a text name is named "", as mode_names lists it.
        if (m.is_object() && text_field(m, "name") == mode_name) {
            mode = &m;
            break;
        }
    }
    if (!mode) return out;
    // Set before the functions are read, so a mode without a functions list still reports its
    // span.
    out.channel_span = int_field(*mode, "channel_span");
    const json* functions = array_member(*mode, "functions");
    if (!functions) return out;
    for (const json& function : *functions) {
        if (!function.is_object()) continue;
        ChannelKind* kind = kind_for(out, vh::to_lower(text_field(function, "attribute")));
        // If "Pan" is listed on channel 1 and again on channel 5, channel 1 stays. This also keeps
        // both vectors at one entry each.
        if (!kind || kind->present) continue;  // the first function of a kind wins
        kind->present = true;
        // A negative channel names no channel of the mode: it reads as none.
        kind->channels.push_back(std::max(0, int_field(function, "channel")));
        kind->bit_depths.push_back(bit_depth_of(text_field(function, "data_type", "8Bit")));
    }
    return out;
}

void report_unaimable_modes(const json& library, std::string_view fixture, std::vector<ModeProblem>& problems) {
    for (const std::string& mode : mode_names(library, fixture)) {
        const ModeChannels channels = mode_channels(library, fixture, mode);
        const std::pair<const ChannelKind*, const char*> kinds[] = {{&channels.pan, "Pan"}, {&channels.tilt, "Tilt"}};
        for (const auto& [kind, label] : kinds) {
            if (!kind->present)
                problems.push_back({std::string(fixture), mode, std::string(label) + " missing"});
            else if (kind->channels.empty() || kind->channels.front() == 0)
                problems.push_back({std::string(fixture), mode, std::string(label) + " channel 0"});
        }
    }
}

void ensure_fixtures_list(json& library) {
    // A non-object has to be replaced before the key is looked up and assigned below. An object
    // keeps its other keys.
    if (!library.is_object()) library = json::object();
    auto it = library.find("fixtures");
    if (it == library.end() || !it->is_array()) library["fixtures"] = json::array();
}

void add_definition(json& library, const json& definition) {
    ensure_fixtures_list(library);
    // Names are not checked for duplicates. Since find_fixture stops at the first match, a later
    // definition of the same name stays hidden behind the earlier one.
    library["fixtures"].push_back(definition);
}

bool replace_definition(json& library, const json& definition) {
    ensure_fixtures_list(library);
    const json* name = member(definition, "name");
    if (!name || !name->is_string()) return false;
    for (json& entry : library["fixtures"]) {
        const json* n = member(entry, "name");
        if (n && n->is_string() && *n == *name) {
            // The whole entry is overwritten, not merged: keys absent from the new definition are
            // lost. Its place in the list stays the same.
            entry = definition;
            return true;
        }
    }
    return false;
}

bool parse_fixture_library(json& document, std::string_view text) {
    json parsed;
    if (!vh::parse_json_bounded(text, parsed).ok) return false;
    // Parsing into a temporary protects the document from bad text. Valid JSON without "fixtures",
    // such as {"a": 1}, still replaces it although the result is false.
    document = std::move(parsed);
    return member(document, "fixtures") != nullptr;
}

std::string& write_fixture_library(const json& library, std::string& out, const std::string* source) {
    // Starting afresh means that other top-level keys of the library are not written.
    json doc = {{"schema", 1}, {"fixtures", json::array()}};
    if (const json* fixtures = member(library, "fixtures")) {
        // A list, or an object's values in key order.
        if (fixtures->is_array() || fixtures->is_object()) {
            for (const json& entry : *fixtures) {
                if (!entry.is_object()) continue;
                // With the filter "official", an entry without a source is kept; with any other
                // filter it is dropped.
                if (source && text_field(entry, "source", "official") != *source) continue;
                doc["fixtures"].push_back(entry);
            }
        }
    }
    out = vh::dump_indented(doc);
    return out;
}

}  // namespace tindrel
