/*
 * Keeps three name-to-definition maps behind one mutex and answers lookups, searches and mode
 * lists from them. Library text goes through parse_fixture_library into a local map first, and the
 * shared maps are touched only under the lock. The official list is parsed on a loader thread that
 * takes the lock just to put its result in place, so the other calls work meanwhile with what is
 * already there. Lookups by name go through find_definition, which does not lock, because its
 * callers already hold the mutex and it is not recursive.
 */
#include "tracking/service/fixture_library.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/folders.h"
#include "app/json_text.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/safe_write.h"
#include "app/texts.h"
#include "tracking/fixture_library_json.h"
#include "tracking/json_fields.h"

namespace vh {

using nlohmann::json;
using Definitions = std::map<std::string, json>;

// Defined here so that the header needs only the forward declaration of json. The maps are ordered
// by name, which gives saved files and search results their order.
struct FixtureLibrary::Maps {
    Definitions official;
    Definitions user;
    Definitions show;
    std::filesystem::path user_path;
};

namespace {

// Splits at ASCII white space; runs of it give no empty words, so a blank query gives an empty
// list.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is gathered.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace

// The result is built in a local map and moved into `map` at the end, so a failure leaves the
// caller's map as it was.
bool parse_fixture_library(const std::string& text, Definitions& map, std::string& error) {
    json doc;
    const JsonParse parsed = parse_json_bounded(text, doc);
    if (!parsed.ok) {
        error = parsed.error;
        return false;
    }
    const json* fixtures = tindrel::array_member(doc, "fixtures");
    if (!fixtures) {
        error = "no \"fixtures\" list";
        return false;
    }
    Definitions read;
    // Walks the document through non-const access so that each element can be moved out instead of
    // copied; the pointer above only proves that the list exists.
    for (json& element : doc["fixtures"]) {
        if (!element.is_object()) continue;
        std::string name = tindrel::text_field(element, "name");
        if (name.empty()) continue;
        // The definition keeps its own "name" field as well, which is why save_user can write the
        // file from the definitions alone.
        read[std::move(name)] = std::move(element);
    }
    map = std::move(read);
    return true;
}

// Flags are only ever set, not cleared, so modes can call this for each function of a mode and
// gather the results. Matching is by substring: a name holding both "dimmer" and "pan" counts as
// dimmer, and an excluded word anywhere rules the attribute out.
void classify_attribute(std::string_view attribute, bool& pan, bool& tilt, bool& dimmer) {
    const std::string lower = to_lower(attribute);
    for (const std::string& word : tindrel::excluded_attribute_words())
        if (lower.find(word) != std::string::npos) return;
    if (lower.find("dimmer") != std::string::npos) dimmer = true;
    else if (lower.find("pan") != std::string::npos) pan = true;
    else if (lower.find("tilt") != std::string::npos) tilt = true;
}

FixtureLibrary::FixtureLibrary() : maps_(std::make_unique<Maps>()) {}

// The loader uses this object's members, and destroying a joinable std::thread would end the
// program, so it is joined first.
FixtureLibrary::~FixtureLibrary() {
    if (loader_.joinable()) loader_.join();
}

// The user file is read on the calling thread, so its definitions are available on return, while
// the official ones may still be loading. A user file that is missing or unreadable leaves the
// user map unchanged.
void FixtureLibrary::load_user(const std::filesystem::path& official_path, const std::filesystem::path& user_path) {
    {
        std::lock_guard lock(mutex);
        maps_->user_path = user_path;
        std::string text;
        // A file that cannot be opened means nothing was imported on this computer yet.
        if (!user_path.empty() && read_file_text(user_path, text)) {
            Definitions read;
            std::string error;
            if (parse_fixture_library(text, read, error))
                maps_->user = std::move(read);
            else
                Log::get().warn("Tindrel", "This computer's imported fixtures (" + path_to_utf8(user_path) +
                                               ") could not be read: " + error);
        }
    }
    // Joined outside the lock: a running loader needs the mutex to finish, so waiting while
    // holding it would deadlock. Assigning to a thread that is still joinable would terminate the
    // program.
    if (loader_.joinable()) loader_.join();
    // Set before the thread starts; set afterwards, it could overwrite the loader's final false
    // and stay true.
    loading_ = true;
    try {
        loader_ = std::thread(&FixtureLibrary::load_official, this, official_path);
    } catch (const std::system_error&) {
        load_official(official_path);  // no thread to be had: read it here
    }
}

// Runs on the loader thread, or on the caller's when no thread could be started. Exceptions
// derived from std::exception are caught, as one leaving a thread function would terminate the
// program. A failure puts an empty official list in place.
void FixtureLibrary::load_official(std::filesystem::path path) {
    Definitions read;
    try {
        std::string text, error;
        if (!read_file_text(path, text)) {
            Log::get().warn("Tindrel", "Tindrel's fixture library was not found beside the program (" +
                                           path_to_utf8(path) +
                                           "); only imported fixtures and the show's own are available.");
        } else if (!parse_fixture_library(text, read, error)) {
            Log::get().warn("Tindrel", "Tindrel's fixture library could not be read: " + error);
            read.clear();
        } else {
            Log::get().info("Tindrel", "Fixture library: " + std::to_string(read.size()) + " fixtures.");
        }
    } catch (const std::exception& e) {
        Log::get().warn("Tindrel", std::string("Tindrel's fixture library could not be read: ") + e.what());
        read.clear();
    }
    {
        std::lock_guard lock(mutex);
        maps_->official = std::move(read);
    }
    // Cleared only after the map is in place, so a caller that sees loading() turn false finds the
    // finished list.
    loading_ = false;
}

// Merges by name: an imported definition replaces the user's one of that name and the others stay.
// The result counts distinct names in the text, not the whole user map, so two elements with one
// name count as 1. With an empty user path the import lives in memory only.
std::int32_t FixtureLibrary::save_user(const std::string& text, std::string& error) {
    Definitions parsed;
    if (!parse_fixture_library(text, parsed, error)) return -1;
    std::lock_guard lock(mutex);
    // Copy for the rollback when the file cannot be written. The lock is held through the write,
    // so no lookup sees definitions that are then withdrawn.
    Definitions before = maps_->user;
    for (auto& [name, definition] : parsed) {
        definition["source"] = "user";
        maps_->user[name] = definition;
    }
    if (!maps_->user_path.empty()) {
        json doc = {{"fixtures", json::array()}};
        for (const auto& [name, definition] : maps_->user) doc["fixtures"].push_back(definition);
        const WriteResult written = write_file_safely(maps_->user_path, dump_compact(doc));
        if (!written.ok) {
            // Told as a failure, so the import is not counted: the file and the map stay as
            // they were, and the next import tries the whole file again.
            Log::get().warn("Tindrel", "Could not save imported fixtures to " + path_to_utf8(maps_->user_path) + ".");
            maps_->user = std::move(before);
            error = written.error;
            return -1;
        }
    }
    return static_cast<std::int32_t>(parsed.size());
}

// Unreadable text also empties the show's map, so definitions of the previous show do not linger.
void FixtureLibrary::set_show_definitions(const std::string& text) {
    Definitions read;
    if (!text.empty()) {
        std::string error;
        if (!parse_fixture_library(text, read, error)) {
            Log::get().warn("Tindrel", "The show's fixture definitions could not be read: " + error);
            read.clear();
        }
    }
    std::lock_guard lock(mutex);
    maps_->show = std::move(read);
}

// The order of the maps in the loop is the precedence. The pointer leads into a map, so it must be
// used before the mutex is released.
const json* FixtureLibrary::find_definition(const std::string& name) const {
    for (const Definitions* map : {&maps_->show, &maps_->user, &maps_->official}) {
        auto it = map->find(name);
        if (it != map->end()) return &it->second;
    }
    return nullptr;
}

std::string FixtureLibrary::definition_json(const std::string& name) {
    std::lock_guard lock(mutex);
    const json* definition = find_definition(name);
    return definition ? dump_compact(*definition) : std::string();
}

std::string FixtureLibrary::show_definitions_json(const std::vector<std::string>& names) {
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // unique drops only neighbouring duplicates, hence the sort: B, A, B becomes A, B.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    json doc = {{"fixtures", json::array()}};
    std::lock_guard lock(mutex);
    for (const std::string& name : sorted)
        if (const json* definition = find_definition(name)) doc["fixtures"].push_back(*definition);
    return dump_compact(doc);
}

// A query without words matches every definition, since all_of is true for an empty list. The
// limit is applied after merging by name, so a name found in several maps uses one place.
std::vector<LibraryHit> FixtureLibrary::search(const std::string& query, std::size_t limit) {
    const std::vector<std::string> words = words_of(to_lower(query));
    std::map<std::string, LibraryHit> hits;
    std::lock_guard lock(mutex);
    // Walked from lowest to highest precedence, the reverse of find_definition, so a later
    // matching map overwrites the maker in the hit.
    for (const Definitions* map : {&maps_->official, &maps_->user, &maps_->show}) {
        for (const auto& [name, definition] : *map) {
            std::string manufacturer = tindrel::text_field(definition, "manufacturer");
            // Words hold no space, so the one between name and maker keeps a word from matching
            // across the two.
            const std::string text = to_lower(name + " " + manufacturer);
            const bool match = std::all_of(words.begin(), words.end(),
                                           [&](const std::string& w) { return text.find(w) != std::string::npos; });
            if (!match) continue;
            LibraryHit& hit = hits[name];
            hit.name = name;
            hit.manufacturer = std::move(manufacturer);
            hit.source = maps_->show.count(name) ? "show" : maps_->user.count(name) ? "user" : "official";
        }
    }
    std::vector<LibraryHit> out;
    for (auto& [name, hit] : hits) {
        if (out.size() >= limit) break;
        out.push_back(std::move(hit));
    }
    return out;
}

// An unknown name or a definition without a "modes" list gives an empty result. A mode without
// functions is still listed, with its flags false.
std::vector<LibraryMode> FixtureLibrary::modes(const std::string& name) {
    std::vector<LibraryMode> out;
    std::lock_guard lock(mutex);
    const json* definition = find_definition(name);
    if (!definition) return out;
    const json* list = tindrel::array_member(*definition, "modes");
    if (!list) return out;
    for (const json& mode : *list) {
        if (!mode.is_object()) continue;
        LibraryMode m;
        m.name = tindrel::text_field(mode, "name");
        m.channel_span = tindrel::int_field(mode, "channel_span");
        if (const json* functions = tindrel::array_member(mode, "functions"))
            for (const json& f : *functions)
                if (f.is_object()) classify_attribute(tindrel::text_field(f, "attribute"), m.has_pan, m.has_tilt, m.has_dimmer);
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace vh
