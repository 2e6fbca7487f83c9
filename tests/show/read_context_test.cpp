// Member readers, range checks and the after-list checks shared by every show-file reader.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "show/json_text.h"
#include "show/read_context.h"
#include "show/show.h"

namespace vh {
namespace {

using nlohmann::json;

// "Cue 12" comes from the name given to the context and 'v' from the member key, so tests
// expecting this text must use both.
const std::string kWrongType = "Cue 12: 'v' has the wrong type; using the default.";

// The value is spliced into an object and parsed as text, so the JSON parser decides whether a
// number is signed, unsigned or floating, as it would for a file. An expected 7 is the variable's
// starting value, meaning the read changed nothing.
struct IntCase {
    const char* value;  // JSON text of the member "v"
    int32_t expected;
    bool warns;
};

// Fractions are cut toward zero, so -2.9 gives -2 and not -3. The range has to be tested on the
// wide value before narrowing: converting an oversized double such as 1e300 to an integer is
// undefined in C++, and 18446744073709551615 reinterpreted as signed would be -1, which looks like
// a valid number.
TEST(ReadContext, ReadIntTakesNumbersAndBooleansAndRefusesWhatDoesNotFit) {
    const IntCase cases[] = {
        {"2.9", 2, false},         {"-2.9", -2, false},        {"true", 1, false},
        {"false", 0, false},       {"2147483647", 2147483647, false},
        {"-2147483648", -2147483647 - 1, false},
        {"2147483648", 7, true},   // one past the range
        {"4294967297", 7, true},   // would wrap to 1
        {"1e300", 7, true},        {"-1e19", 7, true},        {"18446744073709551615", 7, true},
        {"\"3\"", 7, true},        {"null", 7, true},          {"[1]", 7, true},
    };
    for (const IntCase& c : cases) {
        std::vector<std::string> warnings;
        // The context appends to the caller's vector, so a fresh vector for each row keeps one
        // case's warning out of the next.
        ReadContext ctx(warnings, "Cue 12");
        int32_t v = 7;
        ctx.read_int(json::parse(std::string("{\"v\": ") + c.value + "}"), "v", v);
        EXPECT_EQ(v, c.expected) << c.value;
        if (c.warns)
            EXPECT_EQ(warnings, std::vector<std::string>{kWrongType}) << c.value;
        else
            EXPECT_TRUE(warnings.empty()) << c.value;
    }
}

// Unlike read_int, these two readers do not take true as 1.
TEST(ReadContext, ReadInt64AndNumberRefuseBooleansAndOutOfRange) {
    std::vector<std::string> warnings;
    ReadContext ctx(warnings, "Cue 12");
    int64_t i = 5;
    ctx.read_int64(json{{"v", true}}, "v", i);
    ctx.read_int64(json::parse(R"({"v": 1e19})"), "v", i);
    // This is 2 to the power 63, one past the largest int64_t. The parser holds it as unsigned, so
    // a plain cast would turn it negative instead of refusing it.
    ctx.read_int64(json::parse(R"({"v": 9223372036854775808})"), "v", i);
    EXPECT_EQ(i, 5);
    ctx.read_int64(json::parse(R"({"v": -3.7})"), "v", i);
    EXPECT_EQ(i, -3);
    double d = 1.5;
    ctx.read_number(json{{"v", true}}, "v", d);
    EXPECT_EQ(d, 1.5);
    ctx.read_number(json{{"v", 4}}, "v", d);
    EXPECT_EQ(d, 4.0);
    bool b = false;
    // The conversion runs one way only: read_int accepts true as 1, but read_bool does not accept
    // 1 as true.
    ctx.read_bool(json{{"v", 1}}, "v", b);
    EXPECT_FALSE(b);
    // Five refusals: three from read_int64, one from read_number and one from read_bool. The
    // accepted -3.7 and 4 add nothing.
    EXPECT_EQ(warnings, std::vector<std::string>(5, kWrongType));
}

TEST(ReadContext, AbsentMemberOrNonObjectChangesNothingSilently) {
    std::vector<std::string> warnings;
    ReadContext ctx(warnings, "Show");
    int32_t i = 3;
    std::string t = "keep";
    // An array and a bare number have no members to look up; both count as "member absent" and not
    // as a wrong type.
    ctx.read_int(json::array({1, 2}), "v", i);
    ctx.read_int(json(4), "v", i);
    ctx.read_text(json::object(), "v", t);
    double s = 2;
    ctx.read_seconds(json::object(), "v", s);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(t, "keep");
    EXPECT_EQ(s, 2);
    EXPECT_TRUE(warnings.empty());
}

// A negative time becomes 0 with a warning, not the default of 5. A time above 86400 seconds, 24
// hours, is capped without a warning, and only a wrong type keeps the default.
TEST(ReadContext, ReadSeconds) {
    struct Case {
        const char* value;
        double expected;
        const char* warning;  // empty: none
    } cases[] = {
        {"-2", 0, "Show: 'v' must be zero or more seconds; using 0."},
        {"1000000", 86400, ""},
        {"\"x\"", 5, "Show: 'v' has the wrong type; using the default."},
        {"2.5", 2.5, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        ReadContext ctx(warnings, "Show");
        double v = 5;
        ctx.read_seconds(json::parse(std::string("{\"v\": ") + c.value + "}"), "v", v);
        EXPECT_EQ(v, c.expected) << c.value;
        if (*c.warning)
            EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.value;
        else
            EXPECT_TRUE(warnings.empty()) << c.value;
    }
}

TEST(ReadContext, CheckRange) {
    std::vector<std::string> warnings;
    ReadContext ctx(warnings, "Cue 1, video 1");
    double v = 3;
    // The arguments after the value are the low bound, the high bound and the reset value. Here 3
    // is pulled to the nearer bound, 2, and the reset value 0 plays no part.
    ctx.check_range(v, -2, 2, 0, "position x");
    EXPECT_EQ(v, 2);
    // NaN compares false with both bounds, so limiting alone would let it through. It takes the
    // reset value, 0.5 here, which is neither bound.
    v = std::numeric_limits<double>::quiet_NaN();
    ctx.check_range(v, -2, 2, 0.5, "position y");
    EXPECT_EQ(v, 0.5);
    v = -1;
    ctx.check_range(v, -2, 2, 0, "scale");
    EXPECT_EQ(v, -1);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Cue 1, video 1: position x is out of range; limited.",
                                                  "Cue 1, video 1: position y is not a number; reset."}));
}

TEST(ReadContext, TwoAndThreeNumbers) {
    std::vector<std::string> warnings;
    ReadContext ctx(warnings, "Screen 1");
    double a = 1, b = 2, c = 3;
    // A pair is taken whole or not at all: the 4 is valid, yet a stays 1 because its partner is a
    // text.
    ctx.read_two_numbers(json::parse(R"({"size": [4, "x"]})"), "size", a, b);
    ctx.read_two_numbers(json::parse(R"({"size": [4]})"), "size", a, b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    ctx.read_two_numbers(json::parse(R"({"size": [4.5, 2]})"), "size", a, b);
    EXPECT_EQ(a, 4.5);
    EXPECT_EQ(b, 2);
    ctx.read_three_numbers(json::parse(R"({"position": [1, 2, true]})"), "position", a, b, c);
    EXPECT_EQ(c, 3);
    ctx.read_three_numbers(json::parse(R"({"position": [7, 8, 9]})"), "position", a, b, c);
    EXPECT_EQ(a + b + c, 24);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Screen 1: size is not two numbers; the default is used.",
                                                  "Screen 1: size is not two numbers; the default is used.",
                                                  "Screen 1: position is not three numbers; the default is used."}));
}

// All four numbers are stored or none. 1920.0 is refused although it has no fraction, because the
// parser holds it as floating point. A size of 16384 is accepted and 16385 is not, and a negative
// position is refused.
TEST(ReadContext, FeedRect) {
    struct Case {
        const char* value;
        const char* key;
        bool taken;
    } cases[] = {
        {"[0, 0, 1920.0, 1080]", "region", false},
        {"[0, 0, 16384, 16384]", "region", true},
        {"[0, 0, 16385, 10]", "region", false},
        {"[-1, 0, 10, 10]", "place", false},
        {"[0, 0, 10]", "place", false},
        {"[1, 2, 3, 4]", "place", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        ReadContext ctx(warnings, "Output 1");
        int32_t x = 9, y = 9, w = 9, h = 9;
        json v = json::parse(c.value);
        ctx.read_feed_rect(v, c.key, x, y, w, h);
        if (c.taken) {
            EXPECT_TRUE(warnings.empty()) << c.value;
            // Comparing against the input array also checks the order: [1, 2, 3, 4] must land in
            // x, y, w, h.
            EXPECT_EQ(json::array({x, y, w, h}), v) << c.value;
        } else {
            // Four untouched nines make 36.
            EXPECT_EQ(x + y + w + h, 36) << c.value;
            // The key also picks the fallback named in the warning: a region falls back to the
            // whole screen, a place to the whole output.
            std::string whole = std::string(c.key) == "region" ? "screen" : "output";
            EXPECT_EQ(warnings, std::vector<std::string>{"Output 1: a feed's " + std::string(c.key) +
                                                         " is not four whole numbers; the whole " + whole +
                                                         " is used."})
                << c.value;
        }
    }
}

TEST(ReadContext, NameTables) {
    EXPECT_STREQ(test_pattern_key(7), "grid");
    EXPECT_STREQ(test_pattern_key(4), "black");
    EXPECT_FALSE(parse_test_pattern("Grid"));
    EXPECT_EQ(parse_test_pattern("solid"), 3);
    EXPECT_EQ(parse_fade_shape("ease"), 2);
    EXPECT_FALSE(parse_fade_shape("Ease"));
    EXPECT_FALSE(parse_key_curve(""));
    EXPECT_TRUE(action_takes_cue(1) && action_takes_cue(9));
    EXPECT_FALSE(action_takes_cue(8));
}

// An empty layer id means the cue gets no such layer. The cue's own id is always newly made, so
// only layer ids can repeat by design.
Cue cue_with_layers(const std::string& number, const std::string& sound_id, const std::string& video_id) {
    Cue c;
    c.id = new_id();
    c.number = number;
    if (!sound_id.empty()) c.sounds.emplace_back().id = sound_id;
    if (!video_id.empty()) c.videos.emplace_back().id = video_id;
    return c;
}

TEST(ReadContext, RepeatedLayerIdsAcrossCues) {
    CueList list;
    // The first holder of an id is not reported, so "s" warns for the second and third cues but
    // not the first. Sounds and videos share one set of ids: in cue 4 the sound takes "x" and the
    // video is the one reported.
    list.cues = {cue_with_layers("1", "s", ""), cue_with_layers("2", "s", ""), cue_with_layers("", "s", "v"),
                 cue_with_layers("4", "x", "x")};
    std::vector<std::string> warnings;
    check_repeated_layer_ids(list, warnings);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "Cue 2: a sound has the same id as a layer of another cue; keys and targets may pick the wrong one.",
                  "Cue (no number): a sound has the same id as a layer of another cue; keys and targets may pick the "
                  "wrong one.",
                  "Cue 4: a video has the same id as a layer of another cue; keys and targets may pick the wrong "
                  "one."}));
}

// An end refers to a cue by its id, not its number. The warning counts layers from 1, so videos[0]
// is "video 1", and a cue without a number is called "A cue".
TEST(ReadContext, LayerEndNamingMissingCue) {
    CueList list;
    list.cues = {cue_with_layers("", "", "v"), cue_with_layers("2", "s", "")};
    list.cues[0].videos[0].end.kind = end_at_cue;
    list.cues[0].videos[0].end.cue = "nowhere";
    list.cues[1].sounds[0].end.kind = end_at_cue;
    list.cues[1].sounds[0].end.cue = list.cues[0].id;  // present: no warning
    std::vector<std::string> warnings;
    check_layer_end_cues({list}, warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "A cue, video 1: its end names a cue that is not in the list; it ends with its cue."});
}

TEST(JsonText, DeepNestingIsPrunedNotRecursedInto) {
    const int depth = 100000;
    std::string text = R"({"keep": 1, "deep": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
    // The depth is the deepest nesting, not a count of brackets: 100000 arrays plus the enclosing
    // object.
    EXPECT_EQ(json_text_depth(text), depth + 1);
    json value;
    JsonParse p = parse_json_bounded(text, value);
    // Pruning is not a failure: the parse still succeeds, flags the cut, and keeps shallow members
    // such as "keep".
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.pruned);
    EXPECT_EQ(value["keep"], 1);
    // Printing recurses once per level: it must stay within the bound.
    EXPECT_FALSE(dump_compact(value).empty());
    // Brackets inside texts do not count.
    EXPECT_EQ(json_text_depth(R"({"a": "[[[[\"[["})"), 1);
}

TEST(JsonText, ParserErrorIsItsOwnDescription) {
    json value;
    JsonParse p = parse_json_bounded("", value);
    EXPECT_FALSE(p.ok);
    // The JSON library starts its exception texts with a bracketed "[json.exception..." tag; the
    // reported error must come without it.
    EXPECT_EQ(p.error.find("[json"), std::string::npos);
    EXPECT_NE(p.error.find("parse error"), std::string::npos);
}

}  // namespace
}  // namespace vh
