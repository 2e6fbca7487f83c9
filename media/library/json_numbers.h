#pragma once
// Whole numbers read from our own JSON files. nlohmann converts a float or an out-of-range
// number with a plain cast, which is undefined for values the target cannot hold: a damaged
// number gives the fallback instead. A value that is no number throws type_error as before.
// Included only by the readers that need it.
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <type_traits>

namespace vh {

template <class T>
T json_whole_number(const nlohmann::json& object, const char* key, T fallback) {
    static_assert(std::is_integral_v<T>);
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (it->is_number_unsigned()) {
        const auto v = it->template get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fallback;
        return static_cast<T>(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->template get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (v < 0) return fallback;
            if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return fallback;
        } else {
            if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                return fallback;
        }
        return static_cast<T>(v);
    }
    if (it->is_number_float()) {
        const double v = it->template get<double>();
        // Only whole values; the bounds are powers of two, exact as doubles, max() + 1 the first out.
        const double below = static_cast<double>(std::numeric_limits<T>::min());
        const double above = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
        if (!std::isfinite(v) || v != std::trunc(v) || v < below || v >= above) return fallback;
        return static_cast<T>(v);
    }
    return it->template get<T>();
}

}  // namespace vh
