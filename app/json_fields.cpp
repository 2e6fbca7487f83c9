/*
 * Reads typed values out of JSON objects and turns bad members into warnings instead of errors.
 * Each typed reader passes read_field a small conversion that gives an empty optional for a value
 * it refuses; read_field finds the member, then either stores the result or adds a warning line.
 * The integer readers share json_to_int64, which does the range checks. The warnings go to a list
 * the caller owns, so it must outlive the reader.
 */
#include "app/json_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace vh {

using nlohmann::json;

namespace {

// The steps every member reader shares: absent is silent, a value `take` refuses warns.
template <class T, class Take>
void read_field(FieldReader& reader, const json& obj, const char* key, T& dst, Take take) {
    const json* m = reader.field(obj, key);
    if (!m) return;
    // The conversion finishes before dst is touched, so a refused value, even a list whose last
    // element is wrong, leaves the old content whole.
    if (std::optional<T> v = take(*m))
        dst = std::move(*v);
    else
        reader.warn_wrong_kind(key);
}

}  // namespace

void FieldReader::warn(std::string_view text) {
    std::string line = where;
    line += text;
    warnings.push_back(std::move(line));
}

void FieldReader::warn_wrong_kind(const char* key) {
    std::string line = where;
    line += ": ";
    line += wording_->quote;
    line += key;
    line += wording_->quote;
    line += wording_->tail;
    warnings.push_back(std::move(line));
}

const json* FieldReader::field(const json& obj, const char* key) const {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || (wording_->null_is_absent && it->is_null())) return nullptr;
    // The pointer leads into obj, so it holds only while obj lives and is not changed.
    return &*it;
}

bool for_each_object(const json& obj, const char* key, const std::function<void(const json&, std::size_t)>& each) {
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_array()) return false;
    std::size_t place = 0;
    for (const json& e : *it) {
        // Skipped elements still advance place: [{}, 5, {}] calls back with 0 and 2, the true
        // indexes.
        if (e.is_object()) each(e, place);
        ++place;
    }
    return true;
}

std::optional<int64_t> json_to_int64(const json& value) {
    // is_number_integer is true for unsigned values as well, so they are split off here; above the
    // int64_t maximum they would otherwise turn negative.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (value.is_number_float()) {
        // Cutting comes before the range check, and NaN and infinities pass through trunc to be
        // refused by isfinite. So -0.5 becomes 0 and 7.9 becomes 7.
        double d = std::trunc(value.get<double>());
        // 2^63 is exactly representable; anything at or above it does not fit.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
        return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

std::optional<int32_t> json_to_int32(const json& value) {
    auto v = json_to_int64(value);
    // Floats are already cut here, so 2147483647.9 fits as 2147483647 while 2147483648 is refused.
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*v);
}

void FieldReader::read_int(const json& obj, const char* key, int32_t& dst) {
    read_field(*this, obj, key, dst, [](const json& m) -> std::optional<int32_t> {
        // The library does not count booleans as numbers, so json_to_int32 would refuse them.
        if (m.is_boolean()) return m.get<bool>() ? 1 : 0;
        return json_to_int32(m);
    });
}

void FieldReader::read_int64(const json& obj, const char* key, int64_t& dst) {
    read_field(*this, obj, key, dst, [](const json& m) { return json_to_int64(m); });
}

void FieldReader::read_number(const json& obj, const char* key, double& dst) {
    read_field(*this, obj, key, dst, [](const json& m) -> std::optional<double> {
        if (m.is_number()) return m.get<double>();
        return std::nullopt;
    });
}

void FieldReader::read_float(const json& obj, const char* key, float& dst) {
    read_field(*this, obj, key, dst, [](const json& m) -> std::optional<float> {
        if (m.is_boolean()) return m.get<bool>() ? 1.0f : 0.0f;
        if (!m.is_number()) return std::nullopt;
        // Read as a double first, so that 1e39 can be refused before the narrowing cast.
        const double d = m.get<double>();
        // A double beyond float's range cannot be converted.
        if (std::isfinite(d) && std::fabs(d) <= std::numeric_limits<float>::max()) return static_cast<float>(d);
        return std::nullopt;
    });
}

void FieldReader::read_text(const json& obj, const char* key, std::string& dst) {
    read_field(*this, obj, key, dst, [](const json& m) -> std::optional<std::string> {
        if (m.is_string()) return m.get<std::string>();
        return std::nullopt;
    });
}

void FieldReader::read_bool(const json& obj, const char* key, bool& dst) {
    read_field(*this, obj, key, dst, [](const json& m) -> std::optional<bool> {
        if (m.is_boolean()) return m.get<bool>();
        return std::nullopt;
    });
}

void FieldReader::read_text_list(const json& obj, const char* key, std::vector<std::string>& dst) {
    read_field(*this, obj, key, dst, [](const json& m) -> std::optional<std::vector<std::string>> {
        // all_of holds for an empty list, so [] is accepted and empties dst; one element that is
        // not a string refuses the whole list.
        if (!m.is_array() || !std::all_of(m.begin(), m.end(), [](const json& e) { return e.is_string(); }))
            return std::nullopt;
        std::vector<std::string> texts;
        for (const json& e : m) texts.push_back(e.get<std::string>());
        return texts;
    });
}

}  // namespace vh
