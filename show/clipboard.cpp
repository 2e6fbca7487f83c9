/*
 * Writes cues as an indented JSON object and reads them back through the matching cue_to_json and
 * cue_from_json. Text that does not parse, is not an object or lacks the expected "format" gives
 * an empty list.
 */
#include "show/clipboard.h"

#include <nlohmann/json.hpp>

#include "show/json_text.h"
#include "show/show_file.h"
#include "show/show_json.h"

namespace vh {

using nlohmann::json;

std::string cues_to_clipboard_text(const std::vector<Cue>& cues, const std::string& show_id) {
    json o{{"format", "vanehost-cues"}, {"version", show_format_version(cues)}};
    if (!show_id.empty()) o["show"] = show_id;
    json list = json::array();
    for (const Cue& c : cues) list.push_back(cue_to_json(c));
    o["cues"] = std::move(list);
    return dump_indented(o);
}

std::vector<Cue> cues_from_clipboard_text(const std::string& text, std::string* show_id) {
    std::vector<Cue> result;
    try {
        json root;
        if (!parse_json_bounded(text, root).ok || !root.is_object()) return {};
        auto format = root.find("format");
        if (format == root.end() || !format->is_string() || format->get_ref<const std::string&>() != "vanehost-cues")
            return {};
        // A "show" that is not a string rejects the text only when the caller asks for the id.
        // *show_id is set before the cues are read, so it can be filled although the list comes
        // back empty.
        auto show = root.find("show");
        if (show_id) {
            if (show != root.end() && !show->is_string()) return {};
            *show_id = show == root.end() ? std::string() : show->get<std::string>();
        }
        auto cues = root.find("cues");
        if (cues == root.end()) return {};
        std::vector<std::string> warnings;  // a paste reports none
        auto read_one = [&](const json& e) {
            if (e.is_object()) result.push_back(cue_from_json(e, warnings, result.size()));
        };
        if (cues->is_array() || cues->is_object()) {
            for (const json& e : *cues) read_one(e);
        } else {
            read_one(*cues);
        }
    } catch (...) {
        // Drops the cues already read as well, so a throw halfway does not give part of a paste.
        return {};
    }
    return result;
}

}  // namespace vh
