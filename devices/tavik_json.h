#pragma once
// The JSON side of the Tavik messages: a strict parser that never throws and the compact
// writer. Brings in json.hpp, so only the message and map sources include it, never a header
// that others include.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vh {

// Nesting deeper than this is no device message; refusing it keeps every later walk of the
// value (writing it back, comparing it) off a deep recursion.
inline constexpr int tavik_json_max_depth = 64;

// The value of a JSON text; nothing for a text that is not JSON (or nests too deep).
std::optional<nlohmann::json> tavik_parse_json(std::string_view text);
// Compact text: no spaces, keys in ascending byte order, UTF-8 as bytes, an invalid UTF-8
// sequence as U+FFFD.
std::string tavik_json_text(const nlohmann::json& value);

}  // namespace vh
