#pragma once
// The tracking setup as one JSON text (the session): what a show keeps under "tindrel". The
// reader is strict: a missing key takes its default, anything else wrong throws the JSON
// library's exception, whose text names the fault. The read is not atomic, so callers read
// into a spare EngineState first and into the live one only when that succeeded.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "tracking/records.h"

namespace tindrel {

// Reads the session text into the state and returns its "session_name" (empty when absent).
// `timestamp`, when given, receives "timestamp" (empty when absent).
std::string read_session(const std::string& text, EngineState& state, std::string* timestamp = nullptr);

// Every stored field of the state, indented by two spaces, keys sorted; fixtures in index
// order and anchors and trackers in EUI order, so the same setup always gives the same bytes.
// Throws the JSON library's exception when a text in the state is not valid UTF-8.
std::string write_session(const EngineState& state, const std::string& session_name, const std::string& timestamp);

// One list's view preferences: "sort_mode" (low eight bits kept) and "custom_order".
void read_view_prefs(const nlohmann::json& entry, ListViewPrefs& prefs);
nlohmann::json write_view_prefs(const ListViewPrefs& prefs);

}  // namespace tindrel
