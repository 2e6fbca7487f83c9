/*
 * Reads JSON fields without throwing: one lookup turns a non-object or a missing key into null,
 * and the typed readers build on it, testing the value's type before they touch it.
 */
#include "tracking/json_fields.h"

#include <cmath>
#include <limits>

namespace tindrel {

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const nlohmann::json* array_member(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    return value && value->is_array() ? value : nullptr;
}

std::string text_field(const nlohmann::json& object, std::string_view key, std::string_view fallback) {
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_string()) return std::string(fallback);
    // The type was tested above, so get_ref cannot throw here.
    return value->get_ref<const std::string&>();
}

std::int32_t int_field(const nlohmann::json& object, std::string_view key, std::int32_t fallback) {
    const nlohmann::json* value = member(object, key);
    if (!value) return fallback;
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    // The library counts unsigned values as integers too. They are left to the next branch,
    // because one above the int64 range would turn negative in this read.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        const std::int64_t v = value->get<std::int64_t>();
        return static_cast<std::int32_t>(v < low ? low : v > high ? high : v);
    }
    if (value->is_number_unsigned()) {
        const std::uint64_t v = value->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(high) ? high : static_cast<std::int32_t>(v);
    }
    if (value->is_number_float()) {
        const double v = value->get<double>();
        if (std::isnan(v)) return fallback;
        // The limits are tested before the cast, which is undefined for a double outside the int32
        // range; infinities end here as well.
        if (v <= low) return low;
        if (v >= high) return high;
        return static_cast<std::int32_t>(v);  // cut toward zero
    }
    return fallback;
}

}  // namespace tindrel
