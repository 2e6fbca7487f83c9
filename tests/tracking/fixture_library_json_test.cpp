// The fixture library document: finding definitions, resolving a mode's channels, the modes
// that cannot be aimed, the edits, and documents that hold the wrong types anywhere.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tracking/fixture_library_json.h"

namespace tindrel {
namespace {

using nlohmann::json;

// Builds one entry of a mode's "functions" list. Each inner pair starts with a string, so the
// braces become a JSON object rather than an array.
json function(const char* attribute, int channel, const char* data_type = "8Bit") {
    return {{"attribute", attribute}, {"channel", channel}, {"data_type", data_type}};
}

// Wraps a functions list in the smallest library the tests need: one fixture "Spot" with one mode
// "M". The brace depth matters, because nlohmann reads a list made up only of string-led pairs as
// an object and other lists as an array, so dropping a level changes the document's shape.
json library_of(json functions, int span = 12) {
    return {{"fixtures",
             {{{"name", "Spot"}, {"manufacturer", "Maker"}, {"modes", {{{"name", "M"}, {"channel_span", span}, {"functions", functions}}}}}}}};
}

// Table-driven: each row becomes its own library, and the resolved channels are compared with the
// row's numbers. The label in what is streamed into every check so a failure names its row.
TEST(ModeChannels, KindsDepthsAndTheFirstFunctionOfAKind) {
    struct Case {
        const char* what;
        json functions;
        // Where a channel is -1, the bit count beside it is a filler 0 and isn't compared.
        int pan_channel, pan_bits, tilt_channel, tilt_bits;  // channel -1: kind absent
        // These two kinds are checked for presence and first channel, with no depth column.
        int dimmer_channel, focus_channel;
    };
    // Channels are listed as the document gives them: a "16Bit" Pan at 1 is expected as the single
    // entry 1 with depth 16, not as the pair 1 and 2.
    const Case cases[] = {
        {"16-bit pan and tilt", {function("Pan", 1, "16Bit"), function("Tilt", 3, "16Bit")}, 1, 16, 3, 16, -1, -1},
        {"PanRotate and PanMode are no pan",
         {function("PanRotate", 1), function("PanMode", 2), function("Pan", 3), function("Tilt", 4)}, 3, 8, 4, 8, -1, -1},
        {"Pan_1 after Pan is ignored", {function("Pan", 5), function("Pan_1", 6), function("Tilt", 7)}, 5, 8, 7, 8, -1, -1},
        {"TiltSpeed skipped, the Tilt after it taken", {function("TiltSpeed", 1), function("Tilt", 2)}, -1, 0, 2, 8, -1, -1},
        {"Focus1 is focus, ColorAdd_R nothing, case ignored",
         {function("ColorAdd_R", 1), function("FOCUS1", 2), function("dimmer", 3)}, -1, 0, -1, 0, 3, 2},
        {"depths: no digits 8, 32Bit 32, both 16 and 24 give 16",
         {function("Pan", 1, "Bits"), function("Tilt", 2, "32Bit"), function("Dimmer", 3, "24/16")}, 1, 8, 2, 32, 3, -1},
        {"Pan/Tilt Speed sets nothing", {function("Pan/Tilt Speed", 1)}, -1, 0, -1, 0, -1, -1},
    };
    for (const Case& c : cases) {
        const json lib = library_of(c.functions);
        const ModeChannels m = mode_channels(lib, "Spot", "M");
        // The span is the 12 that library_of fills in by default. It comes from the mode's own
        // key, not from its highest function channel, which is 7 at most in these rows.
        EXPECT_EQ(m.channel_span, 12) << c.what;
        EXPECT_EQ(m.pan.present, c.pan_channel >= 0) << c.what;
        if (c.pan_channel >= 0) {
            EXPECT_EQ(m.pan.channels, std::vector<int>{c.pan_channel}) << c.what;
            EXPECT_EQ(m.pan.bit_depths, std::vector<int>{c.pan_bits}) << c.what;
        } else {
            EXPECT_TRUE(m.pan.channels.empty()) << c.what;
        }
        EXPECT_EQ(m.tilt.present, c.tilt_channel >= 0) << c.what;
        if (c.tilt_channel >= 0) {
            EXPECT_EQ(m.tilt.channels, std::vector<int>{c.tilt_channel}) << c.what;
            EXPECT_EQ(m.tilt.bit_depths, std::vector<int>{c.tilt_bits}) << c.what;
        }
        EXPECT_EQ(m.dimmer.present, c.dimmer_channel >= 0) << c.what;
        if (c.dimmer_channel >= 0) {
            EXPECT_EQ(m.dimmer.channels.front(), c.dimmer_channel) << c.what;
        }
        EXPECT_EQ(m.focus.present, c.focus_channel >= 0) << c.what;
        if (c.focus_channel >= 0) {
            EXPECT_EQ(m.focus.channels.front(), c.focus_channel) << c.what;
        }
    }
    // Pins the length of the exclusion list, so adding or removing a word there means changing
    // this number too.
    EXPECT_EQ(excluded_attribute_words().size(), 20u);
}

TEST(ModeChannels, UnknownNamesAndMissingKeysGiveNothing) {
    const json lib = library_of({function("Pan", 1)});
    EXPECT_FALSE(mode_channels(lib, "Other", "M").pan.present);
    EXPECT_FALSE(mode_channels(lib, "Spot", "Other").pan.present);
    EXPECT_FALSE(mode_channels(lib, "spot", "M").pan.present) << "names are case-sensitive";
    // A default-constructed json is null, which must resolve to an empty result like an unknown
    // name does.
    EXPECT_EQ(mode_channels(json(), "Spot", "M").channel_span, 0);
    // A mode without functions keeps its span; missing keys read as their defaults.
    const json bare = {{"fixtures", {{{"name", "Bare"}, {"modes", {{{"name", "M"}, {"channel_span", 4}}, json::object()}}}}}};
    EXPECT_EQ(mode_channels(bare, "Bare", "M").channel_span, 4);
    // The second mode is an empty object. It still takes a place in the list, with an empty name.
    EXPECT_EQ(mode_names(bare, "Bare"), (std::vector<std::string>{"M", ""}));
    EXPECT_EQ(mode_channels(bare, "Bare", "").channel_span, 0);
    const json no_depth = library_of({{{"attribute", "Pan"}, {"channel", 2}}});
    EXPECT_EQ(mode_channels(no_depth, "Spot", "M").pan.bit_depths, std::vector<int>{8});
}

// Item 9: a show's definitions come from outside; a number where a name belongs, or any
// other wrong type, is skipped and never throws (mode_channels runs in the interface's snapshot).
TEST(ModeChannels, WrongTypesAreSkippedNeverThrown) {
    // The wrong type moves one level deeper as the list goes on: root, fixtures, fixture, modes,
    // mode, then function fields. Order matters, since the last entry is picked out by index 8
    // below.
    const json documents[] = {
        json(5),
        json::array({1, 2}),
        {{"fixtures", 5}},
        {{"fixtures", {3, "x", nullptr}}},
        {{"fixtures", {{{"name", 7}, {"modes", "x"}}}}},
        {{"fixtures", {{{"name", "Spot"}, {"modes", "x"}}}}},
        {{"fixtures", {{{"name", "Spot"}, {"modes", {5, {{"name", 5}}, {{"name", "M"}, {"functions", {{"a", 1}}}}}}}}}},
        {{"fixtures", {{{"name", "Spot"}, {"modes", {{{"name", "M"}, {"channel_span", "8"}, {"functions", {7, nullptr, {{"attribute", 1}}}}}}}}}}},
        {{"fixtures", {{{"name", "Spot"}, {"modes", {{{"name", "M"}, {"channel_span", 1e300}, {"functions", {{{"attribute", "Pan"}, {"channel", "3"}, {"data_type", 16}}}}}}}}}}},
    };
    for (const json& doc : documents) {
        // The block is a single macro argument, so a comma outside parentheses, as in a two-name
        // declaration, would split it and break the build. Return values are cast away because
        // only the absence of an exception is tested here.
        EXPECT_NO_THROW({
            (void)mode_channels(doc, "Spot", "M");
            (void)mode_names(doc, "Spot");
            (void)library_has_fixture(doc, "Spot");
            std::vector<ModeProblem> problems;
            report_unaimable_modes(doc, "Spot", problems);
            std::string text;
            write_fixture_library(doc, text, nullptr);
            json copy = doc;
            ensure_fixtures_list(copy);
            add_definition(copy, {{"name", "New"}});
            (void)replace_definition(copy, {{"name", 3}});
        }) << doc.dump();
    }
    // Text is not converted: channel "3" reads as 0, not 3. The numeric data_type 16 is likewise
    // ignored, leaving the default depth of 8. Pan still counts as present, because its attribute
    // is valid.
    const ModeChannels odd = mode_channels(documents[8], "Spot", "M");
    EXPECT_EQ(odd.channel_span, 2147483647) << "a huge span is held to the int range";
    EXPECT_TRUE(odd.pan.present);
    EXPECT_EQ(odd.pan.channels, std::vector<int>{0}) << "a channel that is text reads as none";
    EXPECT_EQ(odd.pan.bit_depths, std::vector<int>{8});
    // The fraction is cut off, not rounded: 2.9 becomes 2.
    const json fractional = library_of({function("Pan", 0), {{"attribute", "Tilt"}, {"channel", 2.9}}});
    EXPECT_EQ(mode_channels(fractional, "Spot", "M").tilt.channels, std::vector<int>{2});
    // Negative channels are raised to 0, so -4 gives the same result as a channel that can't be
    // read.
    const json negative = library_of({function("Pan", -4), function("Tilt", 2)});
    EXPECT_EQ(mode_channels(negative, "Spot", "M").pan.channels, std::vector<int>{0});
}

// Covers the two reasons a mode can't be aimed: an axis that is missing, and an axis that is
// present but sits on channel 0.
TEST(ModeChannels, UnaimableModesAreReportedWithTheirReason) {
    const json lib = {{"fixtures",
                       {{{"name", "F"},
                         {"modes",
                          {{{"name", "ok"}, {"functions", {function("Pan", 1), function("Tilt", 2)}}},
                           {{"name", "zero"}, {"functions", {function("Pan", 0), function("Tilt", 2)}}},
                           {{"name", "no tilt"}, {"functions", {function("Pan", 1)}}},
                           {{"name", "none"}, {"functions", {function("Dimmer", 1)}}}}}}}}};
    std::vector<ModeProblem> problems;
    report_unaimable_modes(lib, "F", problems);
    std::vector<std::string> got;
    // Flattening each problem to one string lets a single comparison check content, order and
    // count. Modes keep their document order, and Pan comes before Tilt within a mode, so "none"
    // yields two entries.
    for (const ModeProblem& p : problems) got.push_back(p.fixture + "/" + p.mode + "/" + p.reason);
    EXPECT_EQ(got, (std::vector<std::string>{"F/zero/Pan channel 0", "F/no tilt/Tilt missing", "F/none/Pan missing",
                                             "F/none/Tilt missing"}));
    // Emptied first, so that anything found afterwards must come from the unknown name.
    problems.clear();
    report_unaimable_modes(lib, "Unknown", problems);
    EXPECT_TRUE(problems.empty()) << "a fixture not in the library has no modes";
}

// Item 8: a "32Bit" function is held to 24 bits where a raw value is made.
TEST(ModeChannels, RawValueRangeOfEveryDepth) {
    // Up to 24 bits the maximum is 2^bits - 1, for example 2^16 - 1 = 65535. Larger depths stay at
    // 2^24 - 1 = 16777215, which fits the int32 result, while zero and negative depths fall back
    // to the 8-bit 255. The INT_MAX row matters because shifting by an unclamped depth would be
    // undefined.
    const std::pair<int, std::int32_t> cases[] = {{8, 255},        {16, 65535},      {24, 16777215}, {32, 16777215},
                                                  {64, 16777215}, {0, 255},         {-3, 255},      {2147483647, 16777215}};
    for (const auto& [bits, max] : cases) EXPECT_EQ(max_dmx_value(bits), max) << bits;
}

TEST(LibraryEdits, FirstOfANameCountsAndIsTheOneReplaced) {
    // Two definitions share a name, and v tells them apart: lookup must return 1, and replacing
    // must change index 0 while index 1 keeps its 2.
    json lib = {{"fixtures", {{{"name", "A"}, {"v", 1}}, {{"name", "A"}, {"v", 2}}}}};
    EXPECT_TRUE(library_has_fixture(lib, "A"));
    EXPECT_EQ((*find_fixture(lib, "A"))["v"], 1);
    EXPECT_TRUE(replace_definition(lib, {{"name", "A"}, {"v", 3}}));
    EXPECT_EQ(lib["fixtures"][0]["v"], 3);
    EXPECT_EQ(lib["fixtures"][1]["v"], 2);
    EXPECT_FALSE(replace_definition(lib, {{"name", "B"}}));
    EXPECT_EQ(lib["fixtures"].size(), 2u) << "nothing added";

    // Adding to a null document has to create both the root object and its list.
    json none;
    add_definition(none, {{"name", "B"}});
    EXPECT_EQ(none, json({{"fixtures", {{{"name", "B"}}}}}));
    // A "fixtures" value of the wrong type gives way to an empty list, while the other keys
    // survive.
    json wrong = {{"fixtures", "x"}, {"schema", 1}};
    ensure_fixtures_list(wrong);
    EXPECT_EQ(wrong, json({{"fixtures", json::array()}, {"schema", 1}}));

    json doc = {{"keep", 1}};
    EXPECT_FALSE(parse_fixture_library(doc, "{not json"));
    EXPECT_EQ(doc, json({{"keep", 1}})) << "left as it was";
    // Well-formed JSON is not enough: without a "fixtures" key the text is refused, whereas an
    // empty list is accepted.
    EXPECT_FALSE(parse_fixture_library(doc, "{\"other\": 1}"));
    EXPECT_TRUE(parse_fixture_library(doc, "{\"fixtures\": []}"));
}

TEST(LibraryEdits, WrittenLibraryFiltersBySourceAndNeverThrows) {
    // One entry for each path through the writer: no source, user, not an object, and official
    // with a broken name. The lone byte E9 is not valid UTF-8, and nlohmann's dump throws on such
    // text by default. The escape ends at the t because that is not a hex digit.
    const json lib = {{"fixtures",
                       {{{"name", "Off"}},
                        {{"name", "Usr"}, {"source", "user"}},
                        7,
                        {{"name", "Bad \xE9t"}, {"source", "official"}}}}};
    std::string all, user, official;
    write_fixture_library(lib, all, nullptr);
    // The filter is passed by pointer, with null meaning every source, so the words need named
    // strings whose address can be taken.
    const std::string user_filter = "user", official_filter = "official";
    write_fixture_library(lib, user, &user_filter);
    write_fixture_library(lib, official, &official_filter);
    EXPECT_EQ(json::parse(all)["fixtures"].size(), 3u) << "the entry that is not an object is left out";
    EXPECT_EQ(json::parse(user)["fixtures"].size(), 1u);
    EXPECT_EQ(json::parse(official)["fixtures"].size(), 2u) << "no source counts as official";
    EXPECT_NE(all.find("Bad \xEF\xBF\xBDt"), std::string::npos) << "not UTF-8: U+FFFD";
    // Calling rfind with position 0 is a starts-with test. "fixtures" comes before "schema"
    // because nlohmann's default object keeps its keys sorted.
    EXPECT_EQ(all.rfind("{\n  \"fixtures\": [", 0), 0u) << "indent 2, keys sorted";
    // The input has no schema key, so the writer supplies it.
    EXPECT_NE(all.find("\"schema\": 1"), std::string::npos);
    std::string empty;
    // Even a root that is a bare number produces a complete, parseable library with an empty list.
    write_fixture_library(json(3), empty, nullptr);
    EXPECT_EQ(json::parse(empty), json({{"fixtures", json::array()}, {"schema", 1}}));
}

}  // namespace
}  // namespace tindrel
