#pragma once
// The field readers every JSON reader of ours builds on: a member of the wrong kind never stops
// reading; it gives one warning line that starts with the reader's place, and the field keeps
// the value it held (its default).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vh {

// How a reader words a member of the wrong kind, after its place: ": ", the key between two
// `quote`s, then `tail`. Where `null_is_absent`, a null member is passed over like a missing one;
// elsewhere it is of the wrong kind.
struct FieldWording {
    char quote;
    const char* tail;
    bool null_is_absent;
};

struct FieldReader {
    std::vector<std::string>& warnings;
    std::string where;

    FieldReader(std::vector<std::string>& list, std::string where_text, const FieldWording& wording)
        : warnings(list), where(std::move(where_text)), wording_(&wording) {}

    // Adds the line where + text (text starts with ": " as a rule).
    void warn(std::string_view text);
    // The warning for a member `key` of the wrong kind.
    void warn_wrong_kind(const char* key);
    // The member `key` of obj: null when obj is not an object or has no such member (or a null
    // one, where null is absent).
    const nlohmann::json* field(const nlohmann::json& obj, const char* key) const;

    // An absent member leaves the destination as it is, silently; a member of a kind the reader
    // does not take warns and leaves it too. Whole numbers that do not fit are refused the same way.
    // Numbers (floats cut toward zero), true and false as 1 and 0:
    void read_int(const nlohmann::json& obj, const char* key, std::int32_t& dst);
    // Numbers (floats cut toward zero):
    void read_int64(const nlohmann::json& obj, const char* key, std::int64_t& dst);
    void read_number(const nlohmann::json& obj, const char* key, double& dst);
    // Numbers a float holds, true and false as 1 and 0:
    void read_float(const nlohmann::json& obj, const char* key, float& dst);
    void read_text(const nlohmann::json& obj, const char* key, std::string& dst);
    void read_bool(const nlohmann::json& obj, const char* key, bool& dst);
    // A list of texts only:
    void read_text_list(const nlohmann::json& obj, const char* key, std::vector<std::string>& dst);

private:
    const FieldWording* wording_;
};

// Calls `each` with every element of the list member `key` of obj that is an object, and the
// element's place in the list (from 0, the others counted too). False when there is no such list.
bool for_each_object(const nlohmann::json& obj, const char* key,
                     const std::function<void(const nlohmann::json& element, std::size_t place)>& each);

// Whole-number conversions that refuse values the destination cannot hold
// (a double beyond the range is undefined behaviour when cast).
std::optional<std::int32_t> json_to_int32(const nlohmann::json& value);  // numbers (floats cut toward zero)
std::optional<std::int64_t> json_to_int64(const nlohmann::json& value);

}  // namespace vh
