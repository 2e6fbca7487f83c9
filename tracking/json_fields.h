#pragma once
// Type-checked reads of JSON fields for the readers of fixture-library documents and GDTF
// results: a value of the wrong type counts as missing, so no reader ever throws on outside
// input. For .cpp files only (it brings in the JSON library).
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tindrel {

// The member under key when `object` is an object holding it, else null.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);
// The member when it is an array, else null.
const nlohmann::json* array_member(const nlohmann::json& object, std::string_view key);
// The text under key, or the fallback when it is missing or not a text.
std::string text_field(const nlohmann::json& object, std::string_view key, std::string_view fallback = {});
// The number under key cut toward zero and held to the int32 range, or the fallback when it is
// missing or not a number (NaN gives the fallback too).
std::int32_t int_field(const nlohmann::json& object, std::string_view key, std::int32_t fallback = 0);

}  // namespace tindrel
