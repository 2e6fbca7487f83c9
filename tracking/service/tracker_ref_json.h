#pragma once
// JSON of tracker references and of the show's follow-target table.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tracking/service/tracker_ref.h"

namespace vh {

// null, {"tindrel": id} or {"psn": {"id": id, "source": text}}. On failure the reference is the
// default and `error` (when given) says why.
bool read_tracker_ref(const nlohmann::json& value, TrackerRef& ref, std::string* error);
nlohmann::json write_tracker_ref(const TrackerRef& ref);

// null (read as empty) or a list of {"tracker": ..., "value": n}; one warning per problem.
std::vector<FollowTargetRow> read_follow_targets(const nlohmann::json& value, std::vector<std::string>& warnings);
nlohmann::json write_follow_targets(const std::vector<FollowTargetRow>& rows);

}  // namespace vh
