#pragma once
// Reading rules shared by every reader of the show file and the cue clipboard:
// a bad value never stops reading; it gives one warning line and a fallback.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/json_fields.h"
#include "show/named_values.h"

namespace vh {

struct CueList;

struct ReadContext : FieldReader {
    ReadContext(std::vector<std::string>& list, std::string where_text);

    // The member readers of FieldReader (read_int, read_int64, read_number, read_text, read_bool),
    // with the show file's wording: a member of the wrong type (null included) warns
    // "where: 'key' has the wrong type; using the default.".
    void read_seconds(const nlohmann::json& obj, const char* key, double& dst);
    // A member naming one of a set of values: read as text (`name` starts as the default), then
    // `parse(name, dst)`; a name it does not take warns ": unknown <what> '<name>'<then>." and
    // leaves `fallback` in dst.
    template <class T, class Parse>
    void read_named(const nlohmann::json& obj, const char* key, std::string name, Parse parse, T& dst,
                    std::type_identity_t<T> fallback, std::string_view what, std::string_view then = {}) {
        read_text(obj, key, name);
        if (parse(name, dst)) return;
        warn(": unknown " + std::string(what) + " '" + name + "'" + std::string(then) + ".");
        dst = fallback;
    }

    void check_range(double& value, double low, double high, double reset, std::string_view what);
    void read_two_numbers(const nlohmann::json& obj, const char* key, double& a, double& b);
    void read_three_numbers(const nlohmann::json& obj, const char* key, double& a, double& b, double& c);
    void read_feed_rect(const nlohmann::json& value, const char* key, int32_t& x, int32_t& y, int32_t& w,
                        int32_t& h);
};

// A list of exactly two numbers, taken into a and b; false, leaving them, for anything else.
bool json_number_pair(const nlohmann::json& value, double& a, double& b);

// A path read out of a show file: shows made on Windows may hold '\', which becomes '/'.
// Only paths read from show files are turned; general path helpers leave '\' alone.
void show_file_path(std::string& path);

// Levels in dB as the readers keep them: 0 when not finite, then -120 to 12.
double level_db_value(double db);
// A fade-out-all time: not finite or below 0 is none (-1); at most 600 seconds.
double fade_out_all_value(double seconds);

bool action_takes_cue(int action);

void check_repeated_layer_ids(const CueList& list, std::vector<std::string>& warnings);
void check_layer_end_cues(const std::vector<CueList>& lists, std::vector<std::string>& warnings);

}  // namespace vh
