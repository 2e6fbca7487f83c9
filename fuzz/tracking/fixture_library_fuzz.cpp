// Library JSON as a show, an import or the shipped list may hold it: resolved with
// mode_channels, listed with modes and searched. Nothing may throw or crash, and what comes
// out keeps its shape.
#include "fuzz/fuzz_target.h"
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tracking/fixture_library_json.h"
#include "tracking/service/fixture_library.h"

namespace vh_fuzz_fixture_library {

namespace {

// Presence means exactly one channel: two channels of a kind must leave present false, yet still
// carry two bit depths, because the lists run in parallel.
void check_kind(const tindrel::ChannelKind& k) {
    if (k.present != (k.channels.size() == 1) || k.channels.size() != k.bit_depths.size()) std::abort();
    for (int c : k.channels)
        if (c < 0) std::abort();
    for (int b : k.bit_depths)
        if (b != 8 && b != 16 && b != 24 && b != 32) std::abort();
}

}  // namespace

VH_FUZZ_TARGET(fixture_library)(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    nlohmann::json doc;
    (void)tindrel::parse_fixture_library(doc, text);

    // Names worth asking for: those of the first definitions and their modes, and odd ones.
    std::vector<std::string> names = {"", "Spot"};
    // The parsed document may be any JSON type, and subscripting a non-object such as a number
    // throws, so the type test has to come first.
    if (const auto* fixtures = doc.is_object() && doc.contains("fixtures") ? &doc["fixtures"] : nullptr) {
        if (fixtures->is_array()) {
            for (std::size_t i = 0; i < fixtures->size() && i < 8; ++i) {
                const auto& d = (*fixtures)[i];
                // A const subscript needs an existing key, so contains must run before d["name"]
                // is read.
                if (d.is_object() && d.contains("name") && d["name"].is_string()) names.push_back(d["name"]);
            }
        }
    }
    // One list serves all the names, so problems found for earlier names are still in it on later
    // calls.
    std::vector<tindrel::ModeProblem> problems;
    for (const std::string& name : names) {
        for (const std::string& mode : tindrel::mode_names(doc, name)) {
            const tindrel::ModeChannels m = tindrel::mode_channels(doc, name, mode);
            for (const auto* k : {&m.dimmer, &m.pan, &m.tilt, &m.zoom, &m.iris, &m.focus}) check_kind(*k);
        }
        tindrel::report_unaimable_modes(doc, name, problems);
    }
    std::string written;
    const std::string user = "user";
    tindrel::write_fixture_library(doc, written, &user);
    // The same string is passed again without a user: text appended after the first document,
    // instead of replacing it, would fail the accept check below.
    tindrel::write_fixture_library(doc, written, nullptr);
    if (!nlohmann::json::accept(written)) std::abort();
    // The edits go to a copy. Here modes becomes the number 1, a shape that is no list.
    nlohmann::json edited = doc;
    tindrel::add_definition(edited, {{"name", "Spot"}});
    (void)tindrel::replace_definition(edited, {{"name", "Spot"}, {"modes", 1}});

    // The library outlives each input, so new definitions are set over whatever the previous input
    // left.
    static vh::FixtureLibrary library;
    library.set_show_definitions(text);
    const std::string query = text.substr(0, 24);
    const auto hits = library.search(query, 50);
    if (hits.size() > 50) std::abort();
    // The comparison is strict, so two hits with equal names abort just as a wrong order does.
    for (std::size_t i = 1; i < hits.size(); ++i)
        if (!(hits[i - 1].name < hits[i].name)) std::abort();
    for (const std::string& name : names) {
        (void)library.modes(name);
        const std::string one = library.definition_json(name);
        // Empty text is allowed, as a name may have no definition; anything else must parse as
        // JSON.
        if (!one.empty() && !nlohmann::json::accept(one)) std::abort();
    }
    if (!nlohmann::json::accept(library.show_definitions_json(names))) std::abort();
    return 0;
}

}  // namespace vh_fuzz_fixture_library
