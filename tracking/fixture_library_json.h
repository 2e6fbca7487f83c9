#pragma once
// The fixture library document: {"schema": 1, "fixtures": [definition...]}, each definition
// {"manufacturer", "name", "source", "modes": [{"name", "channel_span", "functions":
// [{"attribute", "channel", "data_type"}]}]}. The shipped list, this computer's imports, a
// show's own definitions and a GDTF import all use it. Every reader here checks the type of
// what it reads and skips what is wrong: none throws, whatever the document holds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tindrel {

// One kind of channel a mode may have.
struct ChannelKind {
    bool present = false;
    std::vector<int> channels;    // 1-based within the mode; one when present
    std::vector<int> bit_depths;  // one when present
};

// One mode resolved for aiming: the six kinds in the order Dimmer, Pan, Tilt, Zoom, Iris,
// Focus, then the number of channels the mode occupies.
struct ModeChannels {
    ChannelKind dimmer, pan, tilt, zoom, iris, focus;
    int channel_span = 0;
};

// A mode the tracking system cannot aim, and why ("Pan missing", "Tilt channel 0").
struct ModeProblem {
    std::string fixture;
    std::string mode;
    std::string reason;
};

// The twenty words that keep an attribute out of the six kinds ("speed", "mode", ...).
const std::vector<std::string>& excluded_attribute_words();

// Bits of a "data_type" text: 16 when it holds "16", else 24 for "24", else 32 for "32",
// else 8.
int bit_depth_of(std::string_view data_type);

// The largest raw value of a channel of that depth. Depths are held to 8..24 here, where
// they are used: a "32Bit" function would overflow a shift and an int32 (four DMX channels
// are never sent for one function anyway).
std::int32_t max_dmx_value(int bits);

bool library_has_fixture(const nlohmann::json& library, std::string_view name);
// The first definition with that name, or null.
const nlohmann::json* find_fixture(const nlohmann::json& library, std::string_view name);
std::vector<std::string> mode_names(const nlohmann::json& library, std::string_view fixture);
ModeChannels mode_channels(const nlohmann::json& library, std::string_view fixture, std::string_view mode);
// Appends the problems of every mode of the fixture: zero, one or two per mode.
void report_unaimable_modes(const nlohmann::json& library, std::string_view fixture,
                            std::vector<ModeProblem>& problems);

// A document that is not an object becomes an empty object; "fixtures" becomes an empty list
// when it is missing or not a list.
void ensure_fixtures_list(nlohmann::json& library);
void add_definition(nlohmann::json& library, const nlohmann::json& definition);
// Replaces the first definition of the same name; false (nothing added) when there is none.
bool replace_definition(nlohmann::json& library, const nlohmann::json& definition);
// False when the text is not JSON (the document is then left as it was); else true when the
// result has "fixtures".
bool parse_fixture_library(nlohmann::json& document, std::string_view text);

// {"schema": 1, "fixtures": [...]} holding the definitions whose "source" ("official" when
// absent) equals the filter, or all of them without one; indented by 2, keys sorted, texts
// that are not UTF-8 written with U+FFFD. Entries that are not objects are left out.
std::string& write_fixture_library(const nlohmann::json& library, std::string& out, const std::string* source);

}  // namespace tindrel
