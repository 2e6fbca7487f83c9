/*
 * Parses JSON text into a tree of limited depth and prints trees back. A quick scan of the raw
 * text chooses the way: a text within the limit is parsed directly, a deeper one through a
 * callback that drops the containers too far down. Exceptions of the JSON library during parsing
 * end as an error text in the result.
 */
#include "app/json_text.h"

#include <nlohmann/json.hpp>

namespace vh {

using nlohmann::json;

int json_text_depth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '{':
            case '[':
                if (++depth > deepest) deepest = depth;
                break;
            case '}':
            case ']':
                // Stray closers cannot take the count below zero, so "]][" still has depth 1;
                // judging the syntax is left to the parser.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

JsonParse parse_json_bounded(std::string_view text, json& out) {
    JsonParse r;
    try {
        if (json_text_depth(text) <= json_depth_limit) {
            out = json::parse(text.begin(), text.end(), nullptr, true, false);
        } else {
            bool pruned = false;
            // The parser itself keeps its own stack on the heap; only values below the
            // limit are kept, so nothing later recurses deeper than the limit.
            json::parser_callback_t keep = [&pruned](int depth, json::parse_event_t event, json&) {
                // The outermost container has depth 0, so depths 0 to 199 are kept and the 201st
                // level is dropped with all it holds.
                if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
                    depth >= json_depth_limit) {
                    pruned = true;
                    return false;
                }
                return true;
            };
            out = json::parse(text.begin(), text.end(), keep, true, false);
            r.pruned = pruned;
        }
        r.ok = true;
    } catch (const json::exception& e) {
        std::string what = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag; keep its description.
        if (!what.empty() && what[0] == '[') {
            auto close = what.find("] ");
            if (close != std::string::npos) what.erase(0, close + 2);
        }
        r.error = what;
        // The throw came before the assignment, so without this out would keep its earlier value.
        out = json();
    }
    return r;
}

// With the replace handler, invalid UTF-8 does not make dump throw.
std::string dump_indented(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

std::string dump_compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace vh
