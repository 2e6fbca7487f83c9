// Cues carried as clipboard text: the envelope both ways and every refusal.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "show/clipboard.h"

namespace vh {
namespace {

using nlohmann::json;

TEST(Clipboard, EmptyListTextAndItsReading) {
    std::string text = cues_to_clipboard_text({}, "");
    EXPECT_EQ(json::parse(text), json::parse(R"({"cues": [], "format": "vanehost-cues", "version": 1})"));
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text, "{\n  \"cues\": [],\n  \"format\": \"vanehost-cues\",\n  \"version\": 1\n}");
    std::string show = "unchanged";
    EXPECT_TRUE(cues_from_clipboard_text(text, &show).empty());
}

TEST(Clipboard, ShowIdAndVersion) {
    Cue c;
    c.id = "c";
    c.sounds.emplace_back().vamps.resize(2);
    json j = json::parse(cues_to_clipboard_text({c}, "0123456789abcdef"));
    EXPECT_EQ(j["show"], "0123456789abcdef");
    EXPECT_EQ(j["version"], 3);
    std::string show;
    std::vector<Cue> back = cues_from_clipboard_text(j.dump(), &show);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(show, "0123456789abcdef");
    EXPECT_EQ(back[0].sounds.size(), 1u);
}

TEST(Clipboard, Refusals) {
    const char* texts[] = {
        "",
        "not json",
        "[1]",
        R"({"format": "vanehost-show", "cues": [{}]})",
        R"({"format": 3, "cues": [{}]})",
        R"({"cues": [{}]})",
        R"({"format": "vanehost-cues", "show": 5, "cues": [{}]})",
        R"({"format": "vanehost-cues"})",
        R"({"format": "vanehost-cues", "cues": [1, "x", null]})",
        R"({"format": "vanehost-cues", "cues": null})",
    };
    for (const char* t : texts) {
        std::string show;
        EXPECT_TRUE(cues_from_clipboard_text(t, &show).empty()) << t;
    }
    // A show id of the wrong type matters only to a caller that asks for it.
    EXPECT_EQ(cues_from_clipboard_text(R"({"format": "vanehost-cues", "show": 5, "cues": [{}]})").size(), 1u);
}

TEST(Clipboard, CueFormsAndPositions) {
    // A list with a number first: the second cue object is read at position 2.
    std::vector<Cue> list = cues_from_clipboard_text(
        R"({"format": "vanehost-cues", "version": 99, "future": {}, "cues": [3, {"name": "a"}, {"name": "b", "prewait": -1}]})");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, "b");
    EXPECT_EQ(list[1].prewait, 0);
    // An object: its values in key order; a single object: one cue.
    std::vector<Cue> obj =
        cues_from_clipboard_text(R"({"format": "vanehost-cues", "cues": {"b": {"name": "2"}, "a": {"name": "1"}}})");
    ASSERT_EQ(obj.size(), 2u);
    EXPECT_EQ(obj[0].name, "1");
    EXPECT_EQ(cues_from_clipboard_text(R"({"format": "vanehost-cues", "cues": {"name": "x"}})").size(), 0u);
    EXPECT_EQ(cues_from_clipboard_text(R"({"format": "vanehost-cues", "cues": {"only": {"name": "x"}}})").size(), 1u);
}

TEST(Clipboard, DeepNestingIsSafe) {
    const int depth = 100000;
    std::string text = R"({"format": "vanehost-cues", "cues": [{"name": "a", "x": )" + std::string(depth, '[') +
                       std::string(depth, ']') + "}]}";
    std::vector<Cue> cues = cues_from_clipboard_text(text);
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].name, "a");
}

}  // namespace
}  // namespace vh
