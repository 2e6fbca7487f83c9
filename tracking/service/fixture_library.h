#pragma once
// The fixture definitions the program can offer, from three sources kept apart: the official
// list shipped beside the program ("assets/tindrel-fixtures.json", read on a loader thread at
// start-up), this computer's GDTF imports ("tindrel-fixtures-user.json" in the settings
// folder) and the current show's own definitions. A name is found by exact, case-sensitive
// equality; the show's definition wins over this computer's, which wins over the official one.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vh {

struct LibraryHit {
    std::string name;
    std::string manufacturer;  // empty when the definition has none
    std::string source;        // "show", "user" or "official"
};

struct LibraryMode {
    std::string name;
    std::int32_t channel_span = 0;
    bool has_pan = false;
    bool has_tilt = false;
    bool has_dimmer = false;
};

class FixtureLibrary {
public:
    FixtureLibrary();
    // Waits for a running loader.
    ~FixtureLibrary();
    FixtureLibrary(const FixtureLibrary&) = delete;
    FixtureLibrary& operator=(const FixtureLibrary&) = delete;

    // Reads this computer's definitions at once (an empty user path: none are kept on this
    // computer) and starts the loader of the official list.
    void load_user(const std::filesystem::path& official_path, const std::filesystem::path& user_path);
    // Adds imported definitions to this computer's, marked "source": "user", and rewrites the
    // user file. Returns the number of definitions in the text; -1 with the reason in `error`
    // when the text cannot be read or the user file cannot be written (nothing changes then).
    std::int32_t save_user(const std::string& text, std::string& error);
    // Replaces the show's definitions by those of the text; an empty text empties them.
    void set_show_definitions(const std::string& text);
    // The compact JSON text of the definition found under the precedence; empty when none.
    std::string definition_json(const std::string& name);
    // Compact {"fixtures": [...]} of each distinct known name of the list, in byte order.
    std::string show_definitions_json(const std::vector<std::string>& names);
    // Definitions whose name and maker hold every word of the query (any order, ASCII case
    // ignored), in name order, at most `limit`.
    std::vector<LibraryHit> search(const std::string& query, std::size_t limit);
    std::vector<LibraryMode> modes(const std::string& name);
    // The definition under the precedence, or null. The caller holds `mutex`.
    const nlohmann::json* find_definition(const std::string& name) const;

    // True from the start of the loader until the official list is in place.
    bool loading() const { return loading_.load(); }

    std::mutex mutex;  // guards the three maps and the user path

private:
    struct Maps;
    void load_official(std::filesystem::path path);

    std::unique_ptr<Maps> maps_;
    std::atomic<bool> loading_{false};
    std::thread loader_;
};

// Reads library text into `map` (name -> definition): the root must be an object with a
// "fixtures" list; each object element with a non-empty text "name" is kept, a later one of a
// name replacing an earlier one; other elements are skipped. False with the reason in `error`.
bool parse_fixture_library(const std::string& text, std::map<std::string, nlohmann::json>& map, std::string& error);

// Sets at most one of the flags for an attribute: none when it holds one of the twenty
// excluded words, else dimmer, pan or tilt, the first it contains.
void classify_attribute(std::string_view attribute, bool& pan, bool& tilt, bool& dimmer);

}  // namespace vh
