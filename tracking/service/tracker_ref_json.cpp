/*
 * Converts tracker references and the follow-target table to and from JSON. A single reference
 * either reads fully or fails with a reason, whereas the table reader goes on past bad rows,
 * collecting a warning for each problem and keeping what it can. The writers give null for an
 * unset reference and for an empty table, and the table reader takes both back without a warning.
 */
#include "tracking/service/tracker_ref_json.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace vh {

using nlohmann::json;

namespace {

// A JSON integer that fits 32 bits; larger whole numbers are not ids of ours.
bool json_int32(const json& v, int32_t& out) {
    // The unsigned test has to come first: the library also counts unsigned numbers as integers,
    // and 2^64 - 1 read as signed would turn into -1 and pass the range check. Floats such as 3.0
    // match neither branch and are refused.
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
        out = static_cast<int32_t>(u);
        return true;
    }
    if (v.is_number_integer()) {
        int64_t i = v.get<int64_t>();
        if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) return false;
        out = static_cast<int32_t>(i);
        return true;
    }
    return false;
}

// Returns false so that a caller can reset, explain and leave in one statement.
bool fail(TrackerRef& ref, std::string* error, const char* message) {
    ref = TrackerRef{};
    if (error) *error = message;
    return false;
}

}  // namespace

bool read_tracker_ref(const json& value, TrackerRef& ref, std::string* error) {
    ref = TrackerRef{};
    // An object holding both keys is read as a Tindrel tracker. Negative ids are accepted here,
    // unlike for PSN below.
    if (value.is_object() && value.contains("tindrel")) {
        int32_t id = 0;
        if (!json_int32(value["tindrel"], id)) return fail(ref, error, "a Tindrel tracker's id is not a whole number");
        ref.kind = TrackerKind::tindrel;
        ref.id = id;
        return true;
    }
    if (value.is_object() && value.contains("psn")) {
        const json& p = value["psn"];
        if (!p.is_object()) return fail(ref, error, "a PSN tracker should be {\"source\", \"id\"}");
        auto source = p.find("source");
        if (source == p.end() || !source->is_string() || source->get_ref<const std::string&>().empty())
            return fail(ref, error, "a PSN tracker has no source address");
        auto id_member = p.find("id");
        int32_t id = 0;
        if (id_member == p.end() || !json_int32(*id_member, id) || id < 0)
            return fail(ref, error, "a PSN tracker's id is not a whole number");
        // The reference is filled only after the source and the id have both passed.
        ref.kind = TrackerKind::psn;
        ref.id = id;
        ref.source = source->get<std::string>();
        return true;
    }
    return fail(ref, error, "a tracker should be {\"tindrel\": id} or {\"psn\": {\"source\", \"id\"}}");
}

json write_tracker_ref(const TrackerRef& ref) {
    switch (ref.kind) {
        case TrackerKind::tindrel: return json{{"tindrel", ref.id}};
        case TrackerKind::psn: return json{{"psn", json{{"id", ref.id}, {"source", ref.source}}}};
        default: return nullptr;
    }
}

std::vector<FollowTargetRow> read_follow_targets(const json& value, std::vector<std::string>& warnings) {
    std::vector<FollowTargetRow> rows;
    if (value.is_null()) return rows;
    if (!value.is_array()) {
        warnings.push_back("Tindrel follow targets: not a list; none were read.");
        return rows;
    }
    int n = 0;
    for (const json& e : value) {
        // The number goes up for rows that are left out too, so a warning names the row's place in
        // the list, counted from 1.
        std::string where = "Tindrel follow targets, row " + std::to_string(++n);
        if (!e.is_object() || !e.contains("value") || !e["value"].is_number()) {
            warnings.push_back(where + ": no follow value; left out.");
            continue;
        }
        FollowTargetRow row;
        row.value = 1;
        double v = e["value"].get<double>();
        if (std::isfinite(v)) {
            double r = std::round(v);  // halves away from zero
            // The range is checked before the cast, because casting a double the integer cannot
            // hold is undefined. A value of 49.5 becomes 50, 0.4 becomes 0 and is then limited to
            // 1, and 150 is limited to 100.
            int64_t rounded = (r >= -2147483648.0 && r <= 2147483647.0) ? static_cast<int64_t>(r) : 0;
            if (rounded < 1 || rounded > 100) {
                warnings.push_back(where + ": value " + std::to_string(rounded) + " is outside 1 to 100; limited.");
                rounded = rounded < 1 ? 1 : 100;
            }
            row.value = static_cast<int32_t>(rounded);
        }
        // Null is sorted out here since read_tracker_ref reports it as an error, while a row with
        // no tracker chosen is legal. A row whose tracker fails to read stays in the table with
        // its value.
        if (e.contains("tracker") && !e["tracker"].is_null()) {
            std::string error;
            if (!read_tracker_ref(e["tracker"], row.tracker, &error))
                warnings.push_back(where + ": " + error + "; its tracker is not chosen.");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

json write_follow_targets(const std::vector<FollowTargetRow>& rows) {
    if (rows.empty()) return nullptr;
    json list = json::array();
    for (const FollowTargetRow& r : rows) list.push_back(json{{"tracker", write_tracker_ref(r.tracker)}, {"value", r.value}});
    return list;
}

}  // namespace vh
