#pragma once
// GDTF import: fixture type files (a ZIP archive holding "description.xml") turned into
// fixture library definitions marked as the user's own, with a report per file and a list of
// the modes the tracking system cannot aim.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tracking/fixture_library_json.h"

namespace pugi {
class xml_node;
}

namespace tindrel {

// A "description.xml" larger than this is refused, whatever its archive claims.
inline constexpr std::size_t max_description_bytes = std::size_t{64} << 20;

// A channel that a fixture patches on a DMX break other than the first.
struct GdtfChannelBreak {
    std::string mode;
    std::string attribute;
    std::string dmx_break;  // as written ("2", "Overwrite")
};

// One file read.
struct GdtfRead {
    bool ok = false;
    std::string error;           // when not ok
    nlohmann::json definition;   // when ok: "name", "manufacturer", "modes"
    std::vector<GdtfChannelBreak> breaks;
};

enum class GdtfOutcome : std::uint8_t { added, replaced, not_read };

struct GdtfFileResult {
    std::string path;
    GdtfOutcome outcome = GdtfOutcome::not_read;
    std::string name;   // the definition's name when taken in
    std::string error;  // when not read
};

struct GdtfBreakNote {
    std::string fixture;
    std::string mode;
    std::string attribute;
    std::string dmx_break;
};

// What one batch did.
struct GdtfImport {
    std::vector<GdtfFileResult> files;   // in the order given
    std::vector<ModeProblem> problems;   // of every definition taken in
    std::vector<GdtfBreakNote> breaks;   // channels placed as on break 1
    int added = 0;
    int replaced = 0;
    int not_read = 0;
};

GdtfRead read_gdtf_file(const std::string& path, const std::string& fallback_name);
GdtfRead parse_gdtf_description(std::string_view xml, const std::string& fallback_name);
// The modes of a FixtureType element; channels on another DMX break are added to `breaks`.
nlohmann::json gdtf_modes(const pugi::xml_node& fixture_type, std::vector<GdtfChannelBreak>* breaks = nullptr);
// Reads each file into the document: a new name is added, a known one replaced.
GdtfImport import_gdtf(nlohmann::json& document, const std::vector<std::string>& paths);

// An Offset text's first number as a channel (0 for none, for a text that is no number, one
// out of range, or below 1), and how many offsets it holds.
int gdtf_offset_channel(std::string_view offset);
int gdtf_offset_count(std::string_view offset);

}  // namespace tindrel

namespace vh {

// Imports the files into a new document. `definitions` receives it as library text; `report`
// gets a line per file ("spot.gdtf: Spot [User]", "x.gdtf: not read (...)"), per mode that
// cannot be aimed and per channel on another DMX break. Returns the definitions taken in.
int import_gdtf_files(const std::vector<std::string>& paths, std::string& definitions,
                      std::vector<std::string>& report);

}  // namespace vh
