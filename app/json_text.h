#pragma once
// Parsing and printing JSON texts (show files, fixture libraries...), with a bound on nesting:
// printing and copying a JSON value recurse once per level, so a crafted file
// nested a hundred thousand levels deep would otherwise overflow the stack.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vh {

// Deepest nesting of objects and lists that a JSON text of ours may hold.
inline constexpr int json_depth_limit = 200;

// Deepest nesting of objects and lists in a text, counted outside strings.
int json_text_depth(std::string_view text);

struct JsonParse {
    bool ok = false;
    std::string error;   // the parser's own description when not ok
    bool pruned = false; // values nested deeper than the limit were left out
};

// Parses a whole text (no comments). Values nested deeper than json_depth_limit
// are left out of the result (pruned is then set) instead of refusing the text.
JsonParse parse_json_bounded(std::string_view text, nlohmann::json& out);

// Indent 2, keys sorted, raw UTF-8, invalid UTF-8 as U+FFFD, non-finite numbers as null.
std::string dump_indented(const nlohmann::json& value);
// No spaces or line breaks at all; otherwise as dump_indented.
std::string dump_compact(const nlohmann::json& value);

}  // namespace vh
