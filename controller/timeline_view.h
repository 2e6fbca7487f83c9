// Which layers show their key lanes on the Timeline, per show and per cue: the text of
// "timeline_view.json" read and written, with the other shows' entries carried over.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vh {

// Cue id to the layer ids whose lanes are open; a cue with none has no entry.
using OpenLanes = std::map<std::string, std::set<std::string>>;

// The show's entry of a file's text. False, with the parser's reason, when the text does not
// parse; any other shape gives an empty map and true.
bool read_open_lanes(std::string_view text, const std::string& show_id, OpenLanes& lanes, std::string& reason);
// The file's text with the show's entry replaced (removed when `lanes` is empty), every other
// show's kept; a text that is missing or does not parse starts from an empty document.
std::string write_open_lanes(const std::optional<std::string>& current, const std::string& show_id,
                             const OpenLanes& lanes);

}  // namespace vh
