#pragma once
// Reading rules shared by every reader of the show file and the cue clipboard:
// a bad value never stops reading; it gives one warning line and a fallback.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vh {

struct CueList;

struct ReadContext {
    std::vector<std::string>& warnings;
    std::string where;

    ReadContext(std::vector<std::string>& list, std::string where_text)
        : warnings(list), where(std::move(where_text)) {}

    // Adds the line where + text (text starts with ": " as a rule).
    void warn(std::string_view text);

    // Member readers: an absent member (or a value that is not an object) leaves the
    // destination as it is; a member of an unusable type warns and leaves it too.
    // Whole numbers that do not fit the destination are refused the same way.
    void read_int(const nlohmann::json& obj, const char* key, int32_t& dst);
    void read_int64(const nlohmann::json& obj, const char* key, int64_t& dst);
    void read_number(const nlohmann::json& obj, const char* key, double& dst);
    void read_text(const nlohmann::json& obj, const char* key, std::string& dst);
    void read_bool(const nlohmann::json& obj, const char* key, bool& dst);
    void read_seconds(const nlohmann::json& obj, const char* key, double& dst);

    void check_range(double& value, double low, double high, double reset, std::string_view what);
    void read_two_numbers(const nlohmann::json& obj, const char* key, double& a, double& b);
    void read_three_numbers(const nlohmann::json& obj, const char* key, double& a, double& b, double& c);
    void read_feed_rect(const nlohmann::json& value, const char* key, int32_t& x, int32_t& y, int32_t& w,
                        int32_t& h);
};

bool is_json_number(const nlohmann::json& value);

// A path read out of a show file: shows made on Windows may hold '\', which becomes '/'.
// Only paths read from show files are turned; general path helpers leave '\' alone.
void show_file_path(std::string& path);

// Whole-number conversions that refuse values the destination cannot hold
// (a double beyond the range is undefined behaviour when cast).
std::optional<int32_t> json_to_int32(const nlohmann::json& value);  // numbers (floats cut toward zero)
std::optional<int64_t> json_to_int64(const nlohmann::json& value);

std::optional<uint8_t> parse_fade_shape(std::string_view text);
std::optional<uint8_t> parse_key_curve(std::string_view text);
std::optional<uint8_t> parse_test_pattern(std::string_view text);
const char* test_pattern_key(int pattern);
bool action_takes_cue(int action);

void check_repeated_layer_ids(const CueList& list, std::vector<std::string>& warnings);
void check_layer_end_cues(const std::vector<CueList>& lists, std::vector<std::string>& warnings);

}  // namespace vh
