// The show document: envelope and version, the show's own keys, outputs and setup sections,
// inputs and stage, with their exact warning lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "show/show_file.h"

namespace vh {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// A show file made of the envelope and the given members.
OpenShowResult read_body(const std::string& members) {
    // The comma is added just when there are members, because JSON allows none before the closing
    // brace. No version is given unless the members hold one.
    return show_from_json_text(R"({"format": "vanehost-show")" + (members.empty() ? "" : ", " + members) + "}");
}

// Uses EXPECT because a function that returns a value cannot use the ASSERT macros. After a
// refusal the caller still gets the list and its own comparison runs too.
Lines body_warnings(const std::string& members) {
    OpenShowResult r = read_body(members);
    EXPECT_TRUE(r.ok) << r.error;
    return r.warnings;
}

// Parsing throws on malformed text, so a test that goes through here also fails when the writer
// produces something that is not JSON.
json written(const Show& show) { return json::parse(show_to_json_text(show)); }

// A generated id is 16 lowercase hex digits; tests use this to tell a new id from one given in the
// text, such as "a".
bool is_id(const std::string& s) {
    return s.size() == 16 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(ShowFile, Refusals) {
    // A refusal has two messages: one for text that does not parse, and one for valid JSON that is
    // not an object with the right format member. The flag says which to expect. A cue clipboard
    // text, a number as format and a bare string all belong to the second kind.
    struct Case {
        std::string text;
        bool not_json;
    } cases[] = {
        {"", true},
        {"{\"format\": \"vanehost-show\",", true},
        {"{\"format\": \"vanehost-show\", \"n\": 1e400}", true},  // beyond a double
        {"[1, 2]", false},
        {"{\"format\": \"vanehost-cues\"}", false},
        {"{\"format\": 1}", false},
        {"{}", false},
        {"\"vanehost-show\"", false},
    };
    for (const Case& c : cases) {
        OpenShowResult r = show_from_json_text(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_TRUE(r.warnings.empty()) << c.text;
        // A refused file must leave a default show behind, with nothing half read in it.
        EXPECT_EQ(r.show, Show{}) << c.text;
        if (c.not_json) {
            // Just the two ends are compared, as the part between the brackets depends on where
            // and how parsing failed.
            EXPECT_TRUE(r.error.starts_with("The show file is not readable JSON (")) << r.error;
            EXPECT_TRUE(r.error.ends_with(").")) << r.error;
        } else {
            EXPECT_EQ(r.error, "This file is not a show file.") << c.text;
        }
    }
}

TEST(ShowFile, BareEnvelopeReadsAsDefaultShowWithMainList) {
    OpenShowResult r = read_body("");
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_TRUE(is_id(r.show.id));
    EXPECT_EQ(r.show.name, "Untitled show");
    EXPECT_EQ(r.show.frame_rate, (FrameRate{60, 1}));
    EXPECT_EQ(r.show.crossfade, 0.0);
    EXPECT_EQ(r.show.fade_out_all, 3.0);
    // Stops here if there is no list, because the lines below index it.
    ASSERT_EQ(r.show.cue_lists.size(), 1u);
    EXPECT_EQ(r.show.cue_lists[0].name, "Main");
    EXPECT_TRUE(is_id(r.show.cue_lists[0].id));
}

TEST(ShowFile, ShowLevelWarnings) {
    const std::string newer =
        "This show was saved by a newer version (format 4). It opens, but saving it here may drop things this "
        "version does not know.";
    // The same line covers a rate outside the supported set and a zero denominator.
    const std::string rate = "Show: frame rate is not one this version supports; using 60 Hz.";
    // Separates values that warn from values that are corrected silently. A negative fade warns,
    // while 900 is limited to 600 without a line. A frame rate or list section of the wrong kind
    // is passed over silently, but a flag given as 0 warns. The number 1e300 is valid JSON yet
    // fits no integer, so it counts as a wrong type.
    struct Case {
        std::string members;
        Lines expected;
    } cases[] = {
        {R"("version": 4)", {newer}},
        {R"("version": "3")", {"Show: 'version' has the wrong type; using the default."}},
        {R"("version": -2)", {}},
        {R"("version": 1e300)", {"Show: 'version' has the wrong type; using the default."}},
        {R"("frame_rate": {"num": 30000, "den": 1001})", {rate}},
        {R"("frame_rate": {"num": 60, "den": 0})", {rate}},
        {R"("frame_rate": {"num": 1e300, "den": 1})", {"Show: 'num' has the wrong type; using the default."}},
        {R"("frame_rate": 25)", {}},
        {R"("fade_out_all": -1)", {"Show: 'fade_out_all' must be zero or more seconds; using 0."}},
        {R"("fade_out_all": 900, "crossfade": 2.5)", {}},
        {R"("jump_tracking": 0)", {"Show: 'jump_tracking' has the wrong type; using the default."}},
        {R"("cue_lists": {"a": 1}, "library_folders": 3, "media": "x", "unknown": [1])", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(body_warnings(c.members), c.expected) << c.members;
}

TEST(ShowFile, ShowLevelValues) {
    // A rate equal to a supported one is accepted and kept as written: 120/2 is 60 Hz and is not
    // reduced to 60/1.
    EXPECT_EQ(read_body(R"("frame_rate": {"num": 120, "den": 2})").show.frame_rate, (FrameRate{120, 2}));
    EXPECT_EQ(read_body(R"("frame_rate": {"num": 30000, "den": 1001})").show.frame_rate, (FrameRate{60, 1}));
    // Limited to the upper bound of 600, not replaced by the default of 3.
    EXPECT_EQ(read_body(R"("fade_out_all": 900)").show.fade_out_all, 600.0);
    EXPECT_EQ(read_body(R"("crossfade": 2.5)").show.crossfade, 2.5);
    EXPECT_EQ(read_body(R"("crossfade": 9000)").show.crossfade, 600.0);
    Show s = read_body(R"("library_folders": ["a", "", 3, "a"],
                          "media": ["x.wav", "used.wav", "x.wav", "", "y.mov"],
                          "cue_lists": [{"cues": [{"id": "c", "sounds": [{"file": "used.wav"}]}]}])")
                 .show;
    // Entries that are empty or not text are dropped, but a repeated folder stays.
    EXPECT_EQ(s.library_folders, (std::vector<std::string>{"a", "a"}));
    // The media list is stricter than the folders: the second x.wav and the empty entry go, and
    // used.wav goes because a cue's sound already refers to it.
    EXPECT_EQ(s.media, (std::vector<std::string>{"x.wav", "y.mov"}));
}

TEST(ShowFile, CueIdsAreUniqueAcrossListsAndPositionsCountEveryElement) {
    // The 5 is not a cue and is dropped, yet it keeps its place in the count, so the bad prewait
    // is reported as cue 3 although that cue ends up at index 1.
    OpenShowResult r = read_body(R"("cue_lists": [
        {"id": "L1", "cues": [{"id": "a"}, 5, {"id": "a", "prewait": "x"}, {}]},
        {"id": "L2", "cues": [{"id": "a"}]}])");
    ASSERT_EQ(r.show.cue_lists.size(), 2u);
    const auto& c1 = r.show.cue_lists[0].cues;
    ASSERT_EQ(c1.size(), 3u);
    EXPECT_EQ(c1[0].id, "a");
    EXPECT_TRUE(is_id(c1[1].id));
    EXPECT_TRUE(is_id(c1[2].id));
    EXPECT_NE(r.show.cue_lists[1].cues[0].id, "a");
    const std::string fresh = "A cue had a missing or repeated id; it was given a new one.";
    // Three ids are replaced: the repeated "a", the missing one, and the "a" in the second list,
    // since ids are unique over the whole show. Their lines follow the one about prewait even
    // though that cue's id is repeated too, so ids are settled after the cues have been read.
    EXPECT_EQ(r.warnings, (Lines{"Cue 3: 'prewait' has the wrong type; using the default.", fresh, fresh, fresh}));
}

TEST(ShowFile, GroupsAndStartsAfterReading) {
    // Cue b has no group but lies between two members of g, and d names a group that does not
    // exist. Among the groups, the second g, the one without an id and the one no cue uses should
    // all go.
    Show s = read_body(R"("cue_lists": [{"cues": [
        {"id": "a", "group": "g", "follow": "auto_follow"},
        {"id": "b", "follow": "none"},
        {"id": "c", "group": "g", "follow": "auto_continue"},
        {"id": "d", "group": "gone"}],
      "groups": [{"id": "g", "name": "G"}, {"id": "g", "name": "again"}, {"name": "no id"}, {"id": "empty"}]}])")
                 .show;
    const CueList& l = s.cue_lists[0];
    ASSERT_EQ(l.groups.size(), 1u);
    EXPECT_EQ(l.groups[0].name, "G");
    EXPECT_EQ(l.cues[1].group, "g");  // pulled into the run
    EXPECT_EQ(l.cues[3].group, "");   // unknown group cleared
    // Starts is taken from the follow of the cue before: b gets it from a, and d from c. A cue's
    // own follow does not affect its own starts.
    EXPECT_EQ(l.cues[1].starts, follow_auto_follow);
    EXPECT_EQ(l.cues[3].starts, follow_auto_continue);
}

TEST(ShowFile, WriterTextSettings) {
    // The show is filled by hand, without make_new_show, so that the members left at their
    // defaults are known to be untouched.
    Show s;
    s.id = "0123456789abcdef";
    s.name = "Fête – \xff";  // non-ASCII kept raw, invalid byte replaced
    s.cue_lists.emplace_back().id = "l";
    std::string text = show_to_json_text(s);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Together with the line above this demands exactly one newline at the end.
    EXPECT_NE(text[text.size() - 2], '\n');
    // Fixes the indent at two spaces and the form of whole numbers held as doubles, which keep
    // their ".0".
    EXPECT_NE(text.find("\n  \"audio\": {\n    \"buffer_ms\": 10.0,"), std::string::npos) << text;
    // The stray byte becomes U+FFFD, whose UTF-8 form is the three bytes ef bf bd. Without the
    // replacement the text would not be valid UTF-8.
    EXPECT_NE(text.find("\"name\": \"Fête – \xef\xbf\xbd\""), std::string::npos);
    EXPECT_EQ(text.find("\\u"), std::string::npos);
    json j = json::parse(text);
    EXPECT_EQ(j["version"], 1);
    // Settings at their default, and sections with nothing in them, stay out of the file.
    for (const char* key : {"jump_tracking", "go_ends_previous", "pause_keeps_fading", "crossfade", "stage",
                            "lucimesh", "dmx_out", "machine", "tindrel", "library_folders", "media"})
        EXPECT_FALSE(j.contains(key)) << key;
    // Now the three flags are turned away from their defaults, which is what makes them appear in
    // the file.
    s.jump_tracking = false;
    s.go_ends_previous = false;
    s.pause_keeps_fading = true;
    j = written(s);
    EXPECT_EQ(j["jump_tracking"], false);
    EXPECT_EQ(j["go_ends_previous"], false);
    EXPECT_EQ(j["pause_keeps_fading"], true);
    // Keys come out in byte order whatever order they were built in.
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(ShowFile, FormatVersionIsTheLowestThatCarriesTheContent) {
    // Applies one change to a show with a single plain cue and returns the version the writer
    // chose, so a result above 1 comes from that change alone.
    auto version_of = [](auto change) {
        Show s;
        Cue& c = s.ensure_main_list().cues.emplace_back();
        c.id = "c";
        change(c);
        return written(s)["version"].get<int>();
    };
    EXPECT_EQ(version_of([](Cue&) {}), 1);
    // More than one vamp on a layer needs version 3.
    EXPECT_EQ(version_of([](Cue& c) { c.sounds.emplace_back().vamps.resize(2); }), 3);
    // One vamp whose crossfade equals the loop's can be expressed in the oldest form, so the
    // version stays at 1. Both values are 1 here on purpose.
    EXPECT_EQ(version_of([](Cue& c) {
                  Video& v = c.videos.emplace_back();
                  v.loop_crossfade = 1;
                  v.vamps.emplace_back().crossfade = 1;
              }),
              1);
    // This and the next four cases each use one feature that version 2 added: a moved fade, a
    // separate shape or curve for a fade, and an end that names a layer. One such member anywhere
    // in a cue raises the version of the whole file.
    EXPECT_EQ(version_of([](Cue& c) { c.sounds.emplace_back().fade_keys.in_moved = true; }), 2);
    EXPECT_EQ(version_of([](Cue& c) { c.sounds.emplace_back().fade_out_shape = fade_shape_ease; }), 2);
    EXPECT_EQ(version_of([](Cue& c) { c.videos.emplace_back().fade_in_curve = curve_ease; }), 2);
    EXPECT_EQ(version_of([](Cue& c) { c.taviks.emplace_back().end.after = "x"; }), 2);
    EXPECT_EQ(version_of([](Cue& c) { c.taviks.emplace_back().fade_out_curve = curve_ease; }), 2);
    // A show without any cue list must still be writable, and takes the lowest version.
    EXPECT_EQ(written(Show{})["version"], 1);
}

// ---- outputs ----

TEST(ShowFileOutputs, Warnings) {
    // In the first case an id of 0 counts as missing, so with the repeated and the absent one it
    // makes three lines, while the plain 4 is passed over silently. Mode and pattern names are
    // case sensitive. A screen and feeds on the same output are merged, so A and B are both
    // reported as off the stage. Numbers out of range in a solid colour or the grid give no line.
    struct Case {
        std::string outputs;
        Lines expected;
    } cases[] = {
        {R"([{"id": 1}, {"id": 1}, {"id": 0}, {}, 4])",
         {"An output with a missing or repeated id was skipped.", "An output with a missing or repeated id was skipped.",
          "An output with a missing or repeated id was skipped."}},
        {R"([{"id": "2"}])",
         {"Output: 'id' has the wrong type; using the default.", "An output with a missing or repeated id was skipped."}},
        {R"([{"id": 2, "mode": "Show", "pattern": "Grid"}])",
         {"Output 2: unknown mode 'Show'; using Show.", "Output 2: unknown pattern 'Grid'."}},
        {R"([{"id": 1, "canvas": {"width": 0, "height": 600}}])",
         {"Output 1: canvas size out of range; limited to 1 to 512 cells each way."}},
        {R"([{"id": 1, "canvas": []}])", {"Output 1: canvas is not an object; it is treated as a display output."}},
        {R"([{"id": 1, "canvas": {"lucimesh": {"address": 511}}}])",
         {"Output 1: Lucimesh universe or address out of range; limited."}},
        {R"([{"id": 1, "screen": {"id": ""}}])", {}},
        {R"([{"id": 1, "screen": 3}])", {"Output 1: screen is not an object; it shows its own layers."}},
        {R"([{"id": 1, "screen": {"id": "A"}, "feeds": [{"screen": "B"}, {"screen": ""}, 7]}])",
         {"Output 1: has both \"screen\" and \"feeds\"; the screen is read as one more feed.",
          "Output 1: a feed names no screen; dropped.",
          "Output 1 has a feed from a screen that is not on the stage; that feed shows nothing until the screen is back.",
          "Output 1 has a feed from a screen that is not on the stage; that feed shows nothing until the screen is "
          "back."}},
        {R"([{"id": 1, "feeds": {}}])", {"Output 1: feeds is not a list; it shows its own layers."}},
        {R"([{"id": 1, "solid": [1, 1, "x"]}])", {"Output 1: solid colour unreadable; using grey."}},
        {R"([{"id": 1, "solid": [2, -1, true], "grid_divisions": 1}])", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(body_warnings("\"outputs\": " + c.outputs), c.expected) << c.outputs;
}

TEST(ShowFileOutputs, Values) {
    // The first output is out of range nearly everywhere and shows the limits: grid 100 becomes
    // 64, width 0 becomes 1, height 600 becomes 512, address 511 becomes 510 and universe 0
    // becomes 1.
    Show s = read_body(R"("outputs": [
        {"id": 1, "display": {"key": "k", "name": "n"}, "grid_divisions": 100, "solid": [2, -1, true],
         "canvas": {"width": 0, "height": 600, "lucimesh": {"address": 511, "universe": 0}}},
        {"id": 2, "mode": "pattern", "pattern": "bars", "grid_divisions": 1, "solid": [1e300, 0.25, 0]},
        {"id": 3, "screen": {"id": "A", "region": [0, 0, 100, 50]}}])")
                 .show;
    ASSERT_EQ(s.outputs.size(), 3u);
    const OutputConfig& o1 = s.outputs[0];
    EXPECT_EQ(o1.display_key, "");  // a pixel output has no display
    EXPECT_EQ(o1.display_name, "n");
    EXPECT_EQ(o1.grid_divisions, 64);
    // Channels are limited to 0 to 1, so 2 gives 1 and -1 gives 0; true is read as 1.
    EXPECT_EQ(o1.solid, (std::array<float, 3>{1, 0, 1}));
    EXPECT_TRUE(o1.is_pixel);
    EXPECT_EQ(o1.pixel_width, 1);
    EXPECT_EQ(o1.pixel_height, 512);
    EXPECT_EQ(o1.address, 510);
    EXPECT_EQ(o1.universe, 1);
    EXPECT_FALSE(s.outputs[1].shows_show);
    EXPECT_EQ(s.outputs[1].pattern, pattern_bars);
    EXPECT_EQ(s.outputs[1].grid_divisions, 2);
    // 1e300 is limited to 1 as well. The 0.25 has an exact float form, so a plain comparison
    // works.
    EXPECT_EQ(s.outputs[1].solid, (std::array<float, 3>{1, 0.25f, 0}));
    // The single "screen" form is read as one feed, so the rest of the program deals with feeds
    // alone.
    ASSERT_EQ(s.outputs[2].feeds.size(), 1u);
    EXPECT_EQ(s.outputs[2].feeds[0].region, (FeedRect{0, 0, 100, 50}));
}

TEST(ShowFileOutputs, FeedFormsWhenWritten) {
    Show s;
    // The references a to d are each used before the next emplace_back, which may move the outputs
    // and leave earlier references dangling. Keep that order when adding to this test.
    OutputConfig& a = s.outputs.emplace_back();
    a.id = 1;
    OutputConfig& b = s.outputs.emplace_back();
    b.id = 2;
    b.feeds.push_back(OutputFeed{"S", FeedRect{1, 2, 3, 4}, FeedRect{}});
    OutputConfig& c = s.outputs.emplace_back();
    c.id = 3;
    c.feeds.push_back(OutputFeed{"S", FeedRect{}, FeedRect{0, 0, 10, 10}});
    OutputConfig& d = s.outputs.emplace_back();
    d.id = 4;
    d.is_pixel = true;
    json j = written(s)["outputs"];
    // An output that shows its own layers gets neither key.
    EXPECT_FALSE(j[0].contains("screen") || j[0].contains("feeds"));
    // One feed that fills the output is written in the short "screen" form. The JSON library
    // compares numbers by value, so 1 and 1.0 count as equal here.
    EXPECT_EQ(j[1]["screen"], json::parse(R"({"id": "S", "region": [1, 2, 3, 4]})"));
    // A place cannot be expressed in the short form, so the list is used even for one feed. The
    // region covers the whole screen and is left out.
    EXPECT_EQ(j[2]["feeds"], json::parse(R"([{"screen": "S", "place": [0, 0, 10, 10]}])"));
    // A pixel output left at its defaults is 32 by 32 and carries no further members.
    EXPECT_EQ(j[3]["canvas"], json::parse(R"({"width": 32, "height": 32, "name": ""})"));
    EXPECT_EQ(j[0]["solid"], json::parse("[0.5, 0.5, 0.5]"));
}

// A region or place with no area is the whole and reads as 0,0,0,0, so the show reads back as
// it was saved; an unreadable one is the whole too, with a warning.
TEST(ShowFileOutputs, FeedRectanglesReadBackAsSaved) {
    // The same rectangle is used as both region and place, so held applies to both and a bad one
    // gives two warnings.
    struct Case {
        const char* rect;
        FeedRect held;
        bool warned;
    } cases[] = {
        {"[5, 5, 0, 0]", {}, false},
        {"[0, 0, 0, 0]", {}, false},
        {"[10, 10, 100, 100]", {10, 10, 100, 100}, false},
        {"[3, 0, -1, 5]", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect);
        const std::string text = std::string(R"("outputs": [{"id": 1, "feeds": [{"screen": "A", "region": )") +
                                 c.rect + R"(, "place": )" + c.rect + "}]}]";
        const OpenShowResult first = read_body(text);
        // Counts just the lines about rectangles. Screen A is not on the stage and brings a
        // warning of its own, which must not be counted.
        const auto about_feeds = std::count_if(first.warnings.begin(), first.warnings.end(), [](const std::string& w) {
            return w.find("a feed's") != std::string::npos;
        });
        EXPECT_EQ(about_feeds, c.warned ? 2 : 0) << ::testing::PrintToString(first.warnings);
        ASSERT_EQ(first.show.outputs.size(), 1u);
        // The feed survives even when its rectangles are unreadable, and the two lines below index
        // it.
        ASSERT_EQ(first.show.outputs[0].feeds.size(), 1u);
        EXPECT_EQ(first.show.outputs[0].feeds[0].region, c.held);
        EXPECT_EQ(first.show.outputs[0].feeds[0].place, c.held);
        // A save and a second read must change nothing: [5, 5, 0, 0] was already turned into zeros
        // by the first read, so the rectangle held in memory and the one read from the saved file
        // agree.
        const OpenShowResult again = show_from_json_text(show_to_json_text(first.show));
        ASSERT_TRUE(again.ok);
        EXPECT_EQ(again.show.outputs, first.show.outputs) << "a saved show reads back equal";
    }
}

// ---- setup sections ----

TEST(ShowFileSetup, Warnings) {
    // A section of the wrong kind is left out with one line of its own, and the rest of the show
    // still opens. A priority of 0 is a number outside the range, while 1e12 does not fit the
    // integer and is reported as a wrong type. The buffer of 1 is limited silently, so that case
    // yields just the line about the device.
    struct Case {
        std::string members;
        Lines expected;
    } cases[] = {
        {R"("tindrel": [1])", {"Tindrel: the show's Tindrel section is not an object; it was left out."}},
        {R"("tindrel_fixtures": 2)", {"Tindrel: the show's fixture definitions are not an object; they were left out."}},
        {R"("machine": {"profile": 3})", {"Show machine: the show's machine profile is not an object; it was left out."}},
        {R"("machine": 1)", {"Show machine: the show's machine profile is not an object; it was left out."}},
        {R"("dmx_out": {"priority": 0})", {"DMX out: priority must be 1 to 200; using 150."}},
        {R"("dmx_out": {"priority": 1e12})",
         {"DMX out: 'priority' has the wrong type; using the default."}},
        {R"("audio": {"buffer_ms": 1, "device": 4})", {"Sound settings: 'device' has the wrong type; using the default."}},
        {R"("lucimesh": 5)", {"The Lucimesh project is not a JSON object. The Lucimesh project was not read."}},
        {R"("tindrel_follow_targets": {})", {"Tindrel follow targets: not a list; none were read."}},
    };
    for (const Case& c : cases) EXPECT_EQ(body_warnings(c.members), c.expected) << c.members;
}

TEST(ShowFileSetup, ValuesAndRoundTrip) {
    Show s = read_body(R"("tindrel": {"b": [1, 2], "a": "é"}, "tindrel_fixtures": {},
                          "machine": {"profile": {"cpu": "x"}, "cost_against": false},
                          "dmx_out": {"on": true, "priority": 99, "iface": "10.0.0.2"},
                          "audio": {"buffer_ms": 500, "device": "Card"},
                          "tindrel_follow_targets": [{"value": 7, "tracker": {"tindrel": 3}}],
                          "lucimesh": {"name": "P", "canvases": [{"id": "c1"}]})")
                 .show;
    // The section is held as compact text with its keys sorted, whatever the spacing and order in
    // the file, and é stays as it is.
    EXPECT_EQ(s.tindrel, R"({"a":"é","b":[1,2]})");
    // An empty object is kept as "{}" and not taken for a missing section; it is written out again
    // further down.
    EXPECT_EQ(s.tindrel_fixtures, "{}");
    EXPECT_EQ(s.machine_profile, R"({"cpu":"x"})");
    EXPECT_FALSE(s.machine_cost_against);
    EXPECT_EQ(s.dmx_out.priority, 99);
    // The buffer is limited to 2 to 200 ms, so 500 gives 200 and, on the next line, 1 gives 2.
    EXPECT_EQ(s.audio_buffer_ms, 200.0);
    EXPECT_EQ(read_body(R"("audio": {"buffer_ms": 1})").show.audio_buffer_ms, 2.0);
    ASSERT_EQ(s.tindrel_follow_targets.size(), 1u);
    EXPECT_EQ(s.tindrel_follow_targets[0].tracker.id, 3);
    ASSERT_EQ(s.lucimesh.canvases.size(), 1u);

    json j = written(s);
    EXPECT_EQ(j["tindrel"], json::parse(R"({"a": "é", "b": [1, 2]})"));
    EXPECT_EQ(j["tindrel_fixtures"], json::object());
    EXPECT_EQ(j["machine"], json::parse(R"({"profile": {"cpu": "x"}, "cost_against": false})"));
    EXPECT_EQ(j["dmx_out"], json::parse(R"({"on": true, "priority": 99, "iface": "10.0.0.2"})"));
    EXPECT_EQ(j["tindrel_follow_targets"], json::parse(R"([{"tracker": {"tindrel": 3}, "value": 7}])"));
    EXPECT_EQ(j["lucimesh"]["canvases"][0]["id"], "c1");
    // An unusable priority goes back to the default of 150; it is not moved to the nearest allowed
    // value, which would be 1.
    EXPECT_EQ(read_body(R"("dmx_out": {"priority": 0})").show.dmx_out.priority, 150);
}

// Settings this program holds as text are never dropped on save, even when the text is
// not a JSON object; a show that costs against no machine keeps that choice too.
TEST(ShowFileSetup, SettingTextsThatDoNotParseSurviveASave) {
    Show s;
    make_new_show(s);
    // The two texts fail in different ways: this one is not JSON at all, while the profile below
    // is valid JSON but a list.
    s.tindrel = "{not json";
    s.machine_profile = "[1, 2]";
    s.machine_cost_against = false;
    std::string text = show_to_json_text(s);
    OpenShowResult r = show_from_json_text(text);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.show.tindrel, "{not json");
    EXPECT_EQ(r.show.machine_profile, "[1, 2]");
    EXPECT_FALSE(r.show.machine_cost_against);
    // One line for each text. Reading reports them but still keeps them, so the second save
    // matches the first byte for byte.
    EXPECT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(show_to_json_text(r.show), text);

    // With no profile there is nothing but the choice to store, and it must be written on its own
    // account. Reading it back is normal and gives no warning.
    Show no_profile;
    no_profile.machine_cost_against = false;
    OpenShowResult back = show_from_json_text(show_to_json_text(no_profile));
    EXPECT_FALSE(back.show.machine_cost_against);
    EXPECT_TRUE(back.warnings.empty());
}

// ---- inputs ----

TEST(ShowFileInputs, DefaultsWriteTheThreeAlwaysKeys) {
    // Sections such as psn, midi and timecode stay out while they hold their defaults.
    EXPECT_EQ(written(Show{})["inputs"],
              json::parse(R"({"osc": {"on": false, "port": 53000}, "sacn": {"on": false}, "bindings": []})"));
}

TEST(ShowFileInputs, Warnings) {
    const std::string msc = "Inputs: MSC device ID must be 0 to 111 or 127 (all-call); using 127.";
    // MSC ids are tested on both sides of the gap: 111 passes, while 112, 126, 128 and -1 all end
    // at 127. An OSC port of 1e10 does not fit the integer and counts as a wrong type. Triggers
    // are numbered by their place in the file: the 3 is dropped silently but takes number 8, so
    // the unknown kind after it is trigger 9.
    struct Case {
        std::string inputs;
        Lines expected;
    } cases[] = {
        {R"({"osc": {"port": 0}})", {"Inputs: OSC port must be 1 to 65535; using 53000."}},
        {R"({"osc": {"port": 1e10}})",
         {"Inputs: 'port' has the wrong type; using the default."}},
        {R"({"osc": 5, "sacn": [], "timecode": {"source": "MTC", "ltc_channel": 9}})", {}},
        {R"({"strings": {"port": 70000}})", {"Inputs: the strings port must be 1 to 65535; using 53100."}},
        {R"({"msc_device": 112})", {msc}},
        {R"({"msc_device": 126})", {msc}},
        {R"({"msc_device": 128})", {msc}},
        {R"({"msc_device": -1})", {msc}},
        {R"({"msc_device": 111})", {}},
        {R"({"psn": {"sources": [{"address": "a", "offset": [1, 2]}, {"name": "x", "turn": 3},
                                 {"address": "b", "turn": 5}, {"address": "b", "turn": 6}]}})",
         {"PSN source a: 'offset' must be three numbers; using none.", "PSN source with no address: left out.",
          "PSN source b is given twice: the first is kept."}},
        {R"({"bindings": [{"action": "nope"}, {"kind": "osc", "address": "x"},
             {"kind": "sacn", "universe": 0}, {"kind": "midi", "midi": {"number": 128}},
             {"kind": "artnet", "universe": 40000}, {"kind": "string", "text": "  \t"},
             {"kind": "timecode", "timecode": "25:00:00:00"}, 3, {"kind": "dmx"}]})",
         {"Inputs, trigger 1: unknown action 'nope'; skipped.",
          "Inputs, trigger 2: OSC address must start with '/'; skipped.",
          "Inputs, trigger 3: sACN universe 1 to 63999 and channel 1 to 512; skipped.",
          "Inputs, trigger 4: MIDI channel 0 to 16 and number 0 to 127; skipped.",
          "Inputs, trigger 5: Art-Net universe 0 to 32767 and channel 1 to 512; skipped.",
          "Inputs, trigger 6: a string trigger with no text; skipped.",
          "Inputs, trigger 7: timecode '25:00:00:00' is not HH:MM:SS:FF; skipped.",
          "Inputs, trigger 9: unknown kind 'dmx'; skipped."}},
    };
    for (const Case& c : cases) EXPECT_EQ(body_warnings("\"inputs\": " + c.inputs), c.expected) << c.inputs;
}

TEST(ShowFileInputs, ValuesAndWriting) {
    Show s = read_body(R"("inputs": {
        "osc": {"on": true, "port": 9000}, "timecode": {"source": "MTC", "ltc_channel": 9},
        "psn": {"on": false, "sources": [{"address": "a", "name": "A", "offset": [0, 0, 0], "turn": 0},
                                         {"address": "b", "name": "B", "turn": 10}]},
        "bindings": [{"id": "t", "kind": "midi", "action": "go"},
                     {"id": "t", "kind": "artnet", "channel": 3, "action": "go_cue"},
                     {"kind": "string", "text": " hi ", "action": "devamp"},
                     {"kind": "osc", "address": "/x", "action": "output_blackout", "output": 2}]})")
                 .show;
    const InputsConfig& in = s.inputs;
    EXPECT_EQ(in.osc_port, 9000u);
    EXPECT_EQ(in.timecode_source, 0);  // "MTC" in capitals is LTC
    // Channel 9 is limited to 2 without a warning.
    EXPECT_EQ(in.ltc_channel, 2);
    // Source a has a zero offset and no turn, so it changes nothing and is not kept, even though
    // it has a name. Source b stays because of its turn.
    ASSERT_EQ(in.psn_sources.size(), 1u);
    EXPECT_EQ(in.psn_sources[0].address, "b");
    ASSERT_EQ(in.bindings.size(), 4u);
    EXPECT_EQ(in.bindings[0].id, "t");
    // A midi trigger without its "midi" member gets the default type, channel and number, here 60.
    EXPECT_EQ(in.bindings[0].midi_number, 60);
    // The second trigger with the id "t" is kept and given a new id; the first keeps the original.
    EXPECT_NE(in.bindings[1].id, "t");
    EXPECT_EQ(in.bindings[1].universe, 0);
    // The spaces are kept as typed. Blank text is refused, but text with something in it is not
    // trimmed.
    EXPECT_EQ(in.bindings[2].text, " hi ");

    json j = written(s)["inputs"];
    // The offset that was absent in the input is written out as three zeros.
    EXPECT_EQ(j["psn"], json::parse(R"({"on": false, "sources": [
        {"address": "b", "name": "B", "offset": [0.0, 0.0, 0.0], "turn": 10.0}]})"));
    EXPECT_EQ(j["timecode"]["ltc_channel"], 2);
    EXPECT_EQ(j["bindings"][1]["cue"], "");  // go_cue writes its cue even when empty
    // For a devamp trigger an empty cue or layer is left out, unlike the cue of go_cue above.
    EXPECT_FALSE(j["bindings"][2].contains("cue") || j["bindings"][2].contains("layer"));
    EXPECT_EQ(j["bindings"][3]["output"], 2);
    EXPECT_EQ(j["bindings"][0]["midi"], json::parse(R"({"type": "note", "channel": 0, "number": 60})"));
}

TEST(ShowFileInputs, SkippedTriggerStillTakesItsId) {
    // The first trigger is refused for its action, yet its id counts as taken, so the second gets
    // a new one. The second gives neither kind nor action and is still accepted on its address.
    Show s = read_body(R"("inputs": {"bindings": [{"id": "t", "action": "nope"}, {"id": "t", "address": "/a"}]})")
                 .show;
    ASSERT_EQ(s.inputs.bindings.size(), 1u);
    EXPECT_NE(s.inputs.bindings[0].id, "t");
}

// ---- stage ----

TEST(ShowFileStage, Warnings) {
    const std::string unreadable = "The stage could not be read; it is left empty.";
    // A stage needs at least one of its two lists: an empty object is unreadable, while an empty
    // canvas_places is enough. Bad members of a screen fall back to their defaults and the screen
    // stays, so the third screen in the repeated-id case gives two lines, one for its id and one
    // for its shape. Canvas c is placed but no project holds it, hence the extra line at the end.
    struct Case {
        std::string stage;
        Lines expected;
    } cases[] = {
        {"{}", {unreadable}},
        {"[]", {unreadable}},
        {R"({"screens": 1})", {unreadable}},
        {R"({"canvas_places": []})", {}},
        {R"({"screens": [], "canvas_places": 3})", {"The stage's placed canvases could not be read; none are placed."}},
        {R"({"screens": [{"id": "a"}, {"id": "a", "name": "Left"}, {"shape": "dome"}]})",
         {"Screen 2: a missing or repeated id; it was given a new one.",
          "Screen 3: a missing or repeated id; it was given a new one.", "Screen 3: unknown shape 'dome'; a plane."}},
        {R"({"screens": [{"id": "a", "mesh_up": "Y", "size": [1], "position": [1, 2]}]})",
         {"Screen 1: size is not two numbers; the default is used.",
          "Screen 1: position is not three numbers; the default is used.",
          "Screen 1: mesh_up is not \"y\" or \"z\"; Y up is taken."}},
        {R"({"canvas_places": [{"canvas": "c"}, {"canvas": "c"}, {}]})",
         {"Placed canvas 2: no canvas, or a canvas placed twice; left out.",
          "Placed canvas 3: no canvas, or a canvas placed twice; left out.",
          "The stage places a Lucimesh canvas that is not in the show's project; it draws nothing until the canvas is "
          "back."}},
    };
    for (const Case& c : cases) EXPECT_EQ(body_warnings("\"stage\": " + c.stage), c.expected) << c.stage;
}

TEST(ShowFileStage, ClampsGiveOneLinePerValue) {
    Lines w = body_warnings(R"("stage": {"screens": [{"id": "a", "size": [500, 2], "rotation": [400, 0, 0]}]})");
    // One line for the width of 500 and one for the rotation of 400; the values within range add
    // none. Stops here if the count is wrong.
    ASSERT_EQ(w.size(), 2u);
    for (const std::string& line : w) EXPECT_TRUE(line.starts_with("Screen 1: ")) << line;
}

TEST(ShowFileStage, ValuesAndWriting) {
    Show s = read_body(R"("stage": {"screens": [
        {"id": "p", "shape": "plane", "curve": 30, "pixels": [1280.5, 720.4]},
        {"id": "m", "shape": "mesh", "mesh": "meshes/a.glb", "mesh_up": "z", "mesh_units": 0.001}]})")
                 .show;
    ASSERT_EQ(s.stage.screens.size(), 2u);
    // Pixel counts are rounded to the nearest whole number: 1280.5 gives 1281 and 720.4 gives 720.
    EXPECT_EQ(s.stage.screens[0].pixels_across, 1281);
    EXPECT_EQ(s.stage.screens[0].pixels_down, 720);
    json j = written(s)["stage"];
    EXPECT_FALSE(j.contains("canvas_places"));
    // The input gave this plane a curve of 30, which has no meaning for the shape and is not
    // written.
    EXPECT_FALSE(j["screens"][0].contains("curve"));
    EXPECT_EQ(j["screens"][1]["mesh_up"], "z");
    EXPECT_EQ(j["screens"][1]["mesh"], "meshes/a.glb");
    EXPECT_FALSE(written(Show{}).contains("stage"));
}

TEST(ShowFileStage, ReferencesToTheStage) {
    const std::string video_line = "Cue 1: a video is on a screen that is not on the stage; it is not drawn there.";
    std::string cues = R"("cue_lists": [{"cues": [{"id": "c", "number": "1", "videos": [{"screens": ["A", "B"]}]}]}])";
    // Screen A is on the stage, so B alone is reported. Without a stage, as in the next check, the
    // same video gives one line for each of its two screens.
    EXPECT_EQ(body_warnings(cues + R"(, "stage": {"screens": [{"id": "A"}]})"), Lines{video_line});
    EXPECT_EQ(body_warnings(cues), (Lines{video_line, video_line}));
    // The project holds the placed canvas, so the reference resolves and nothing is reported.
    EXPECT_EQ(body_warnings(R"("lucimesh": {"version": 2, "canvases": [{"id": "c"}]}, "stage": {"canvas_places": [{"canvas": "c"}]})"),
              Lines{});
}

// ---- files written by hand ----

TEST(ShowFile, HandWrittenFileWithWindowsPathsUnknownKeysAndWrongTypes) {
    // In a raw string a double backslash stays as two characters, which JSON reads as one. So the
    // paths hold single backslashes, as a Windows user would write them with JSON escaping. The
    // text also mixes unknown keys, sections of the wrong kind and values of the wrong type.
    const std::string text = R"({
      "format": "vanehost-show", "version": 2, "name": "Tour", "written_by": "hand",
      "outputs": "none", "inputs": [],
      "library_folders": ["D:\\media"], "media": ["media\\kept\\a.wav", "media/kept/a.wav"], "audio": {"buffer_ms": "fast"},
      "cue_lists": [{"name": "Main", "extra": true, "cues": [
        {"id": "c1", "number": "1", "prewait": null, "sounds": [
          {"file": "media\\sounds\\intro.wav", "level_db": "loud", "routes": [{"from": 1, "to": 2}]}],
         "videos": [{"file": "C:\\shows\\clip.mov", "speed": true}]}]}]
    })";
    OpenShowResult r = show_from_json_text(text);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.show.name, "Tour");
    // Uses at(), which throws when an element is missing, so a show read wrongly fails the test
    // instead of reading past the end.
    const Cue& c = r.show.cue_lists.at(0).cues.at(0);
    // Paths from a show made on Windows use '/' once read.
    EXPECT_EQ(c.sounds.at(0).file, "media/sounds/intro.wav");
    EXPECT_EQ(c.videos.at(0).file, "C:/shows/clip.mov");
    EXPECT_EQ(r.show.library_folders, std::vector<std::string>{"D:/media"});
    // The two media entries differ just in their slashes. They are compared after conversion, so
    // one of them remains.
    EXPECT_EQ(r.show.media, std::vector<std::string>{"media/kept/a.wav"});
    EXPECT_EQ(c.sounds[0].routes.size(), 1u);
    // The exact list also shows what stays silent: unknown keys, "outputs" given as text and
    // "inputs" given as a list. A null counts as a wrong type. Lines about the settings come
    // before those about cues, and within a cue its own line comes before its sounds and videos.
    EXPECT_EQ(r.warnings, (Lines{"Sound settings: 'buffer_ms' has the wrong type; using the default.",
                                 "Cue 1: 'prewait' has the wrong type; using the default.",
                                 "Cue 1, sound 1: 'level_db' has the wrong type; using the default.",
                                 "Cue 1, video 1: 'speed' has the wrong type; using the default."}))
        << r.warnings.size();
    // Read back from what we write, it is stable.
    std::string once = show_to_json_text(r.show);
    // The first save may differ from the handwritten text; from then on, reading and saving again
    // must give the same bytes.
    EXPECT_EQ(show_to_json_text(show_from_json_text(once).show), once);
}

TEST(ShowFile, DeeplyNestedSectionsAreBoundedAndTheRestIsKept) {
    // Far beyond the limit of 200 levels, and deep enough that code recursing once per level could
    // run out of stack.
    const int depth = 50000;
    std::string deep = std::string(depth, '[') + std::string(depth, ']');
    // The nesting is put in two places that are handled differently: a section held as text and a
    // list read into triggers. The name stands before both and must survive.
    std::string text = R"({"format": "vanehost-show", "name": "Deep", "tindrel": {"x": )" + deep +
                       R"(}, "inputs": {"bindings": )" + deep + "}}";
    OpenShowResult r = show_from_json_text(text);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.show.name, "Deep");
    ASSERT_FALSE(r.warnings.empty());
    // Just the first line is fixed, as the sections that lost their content may add lines of their
    // own.
    EXPECT_EQ(r.warnings[0], "Show: values nested deeper than 200 levels were left out.");
    // What was kept must also be writable, so the limit has to hold for the content stored in the
    // show and not just while parsing.
    EXPECT_FALSE(show_to_json_text(r.show).empty());
}

}  // namespace
}  // namespace vh
