// Cue records in the show file: the cue's own keys, devamps, fades, Tavik items, layer keys.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devices/project/fixtures.h"
#include "show/cue.h"
#include "show/show_json.h"

namespace vh {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// `position` is the cue's place counted from 0, and it names the cue in warnings when there is no
// number: 4 reads as "Cue 5". Text that is not valid JSON throws from json::parse, so a slip in a
// test string does not show up as a warning.
Cue read_cue(const std::string& text, Lines* warnings = nullptr, size_t position = 0) {
    // The reader needs a list to write to; tests that look only at values let their warnings end
    // here.
    Lines local;
    return cue_from_json(json::parse(text), warnings ? *warnings : local, position);
}

Lines warnings_of(const std::string& text, size_t position = 0) {
    Lines w;
    read_cue(text, &w, position);
    return w;
}

TEST(ShowFileCue, EmptyObjectAndItsWrittenForm) {
    Lines w;
    Cue c = read_cue("{}", &w, 4);
    EXPECT_TRUE(w.empty());
    EXPECT_EQ(c.id, "");
    EXPECT_EQ(c.trigger, "go");
    EXPECT_FALSE(c.length_follows_files);  // absent in the file: false
    EXPECT_EQ(c.fade_out_all, -1);
    EXPECT_EQ(c.crossfade_in, -1);
    EXPECT_EQ(c.crossfade_out, -1);
    EXPECT_EQ(c.colour, colour_none);
    // The two crossfades are left out at -1, but fade_out_all is written at -1. The optional
    // planned wait, copies and flatten are missing too, because nothing set them.
    json j = cue_to_json(c);
    EXPECT_EQ(j, json::parse(R"({"id": "", "number": "", "name": "", "notes": "", "colour": "none",
        "trigger": "go", "prewait": 0.0, "duration": 0.0, "length_follows_files": false,
        "until_stopped": false, "fade_out_all": -1.0, "follow": "none", "sounds": [], "videos": []})"));
    // A default cue keeps length_follows_files true through the file.
    EXPECT_TRUE(cue_from_json(cue_to_json(Cue{}), w, 0).length_follows_files);
    // Warnings of an unnumbered cue name its place.
    EXPECT_EQ(warnings_of(R"({"prewait": "x"})", 4), Lines{"Cue 5: 'prewait' has the wrong type; using the default."});
}

TEST(ShowFileCue, OwnKeyWarnings) {
    // Text that is not a known value and a value of the wrong type give different warnings.
    // `copies` set to 1 gives both: the wrong type leaves an empty text, which is then unknown as
    // well. The row with `flatten` true and a fade_out_all of 900 expects no warning at all,
    // although neither value is taken as it stands.
    struct Case {
        const char* cue;
        Lines expected;
    } cases[] = {
        {R"({"number": "12", "colour": "Red"})", {"Cue 12: unknown colour 'Red'."}},
        {R"({"number": "12", "trigger": "timecode"})",
         {"Cue 12: trigger 'timecode' is not known to this version; it is treated as GO and kept."}},
        {R"({"number": "12", "trigger": 5})", {"Cue 12: 'trigger' has the wrong type; using the default."}},
        {R"({"number": "12", "follow": "auto"})", {"Cue 12: unknown follow 'auto'."}},
        {R"({"number": "12", "flatten": {"picture": "grey"}})",
         {"Cue 12: unknown flattened picture 'grey'; Automatic is used."}},
        {R"({"number": "12", "flatten": true, "fade_out_all": 900})", {}},
        {R"({"number": "12", "copies": "HAP"})", {"Cue 12: unknown playback copies 'HAP'; HAP Q is used."}},
        {R"({"number": "12", "copies": 1})",
         {"Cue 12: 'copies' has the wrong type; using the default.",
          "Cue 12: unknown playback copies ''; HAP Q is used."}},
        {R"({"number": "12", "crossfade_in": -1})",
         {"Cue 12: 'crossfade_in' must be zero or more seconds; using 0."}},
        {R"({"number": "12", "crossfade_out": "x"})",
         {"Cue 12: 'crossfade_out' has the wrong type; using the default."}},
        {R"({"number": "12", "planned_wait": "x"})",
         {"Cue 12: 'planned_wait' has the wrong type; using the default."}},
        {R"({"id": 3, "number": "12"})", {"Cue 1: 'id' has the wrong type; using the default."}},
    };
    // The last row is expected under "Cue 1", its place, although it has the number 12: trouble
    // with the id is reported by place.
    for (const Case& c : cases) EXPECT_EQ(warnings_of(c.cue), c.expected) << c.cue;
}

TEST(ShowFileCue, OwnKeyValuesAndConditionalKeys) {
    Cue c = read_cue(R"({"trigger": "timecode", "fade_out_all": 900, "crossfade_in": 700, "crossfade_out": -1,
                         "planned_wait": -100000, "copies": "hap", "flatten": {}, "group": "g",
                         "colour": "purple", "follow": "auto_follow"})");
    // A trigger this version does not know is kept as text and written back unchanged, so saving
    // the show does not lose it.
    EXPECT_EQ(c.trigger, "timecode");
    // Values past a limit move to that limit: 900 and 700 become 600, and -100000 becomes -86400.
    // A crossfade of -1 in the file becomes 0; it is not read as "not set", even though -1 is what
    // an absent key gives.
    EXPECT_EQ(c.fade_out_all, 600);
    EXPECT_EQ(c.crossfade_in, 600);
    EXPECT_EQ(c.crossfade_out, 0);
    EXPECT_EQ(c.planned_wait, -86400);
    EXPECT_TRUE(c.has_planned_wait);
    EXPECT_TRUE(c.copies);
    // An empty object is enough to turn flattening on, with "auto" as its picture. Further down, a
    // plain true does not turn it on.
    EXPECT_TRUE(c.flatten);
    EXPECT_EQ(c.flatten_picture, "auto");
    json j = cue_to_json(c);
    EXPECT_EQ(j["trigger"], "timecode");
    EXPECT_EQ(j["crossfade_out"], 0.0);
    EXPECT_EQ(j["planned_wait"], -86400.0);
    EXPECT_EQ(j["copies"], "hap");
    EXPECT_EQ(j["flatten"], json::parse(R"({"picture": "auto"})"));
    EXPECT_EQ(j["colour"], "purple");
    EXPECT_EQ(j["follow"], "auto_follow");
    // Any value below zero here would be no usable time; -5 comes out as -1, the same as when the
    // key is absent.
    EXPECT_EQ(read_cue(R"({"fade_out_all": -5})").fade_out_all, -1);
    Cue wrong = read_cue(R"({"planned_wait": "x", "crossfade_in": "x", "flatten": true})");
    // A wrong type does not act the same for every key. The planned wait still counts as present,
    // with 0 as its value, while the crossfade falls back to -1 as if absent and so is not written
    // again.
    EXPECT_TRUE(wrong.has_planned_wait);
    EXPECT_EQ(wrong.planned_wait, 0);
    EXPECT_EQ(wrong.crossfade_in, -1);
    EXPECT_FALSE(wrong.flatten);
    EXPECT_FALSE(cue_to_json(wrong).contains("crossfade_in"));
}

TEST(ShowFileCue, LayerIdsInsideOneCue) {
    Cue c = read_cue(R"({"sounds": [{"id": "x"}, 4, {"id": "x"}], "videos": [{"id": "x"}, {"id": "x"}]})");
    // The 4 is not an object and is dropped, so two sounds remain out of three elements.
    ASSERT_EQ(c.sounds.size(), 2u);
    ASSERT_EQ(c.videos.size(), 2u);
    EXPECT_EQ(c.sounds[0].id, "x");
    // The first sound keeps the id and the repeated one gets a new id of 16 characters, so ids
    // stay unique among the sounds of a cue. Videos are checked apart from them.
    EXPECT_NE(c.sounds[1].id, "x");
    EXPECT_EQ(c.sounds[1].id.size(), 16u);
    EXPECT_EQ(c.videos[0].id, "x");  // a sound and a video may share an id
    EXPECT_NE(c.videos[1].id, "x");
    // Positions count elements that are not objects.
    EXPECT_EQ(warnings_of(R"({"sounds": [1, {"loop": 2}]})"),
              Lines{"Cue 1, sound 2: 'loop' has the wrong type; using the default."});
}

TEST(ShowFileCue, DevampsAndFades) {
    Lines w;
    Cue c = read_cue(R"({"number": "3",
        "devamps": [{"at": 2, "cue": "a"}, 7, {"id": "d"}],
        "fades": [{"curve": "Ease", "level_db": 20, "duration": 5000, "opacity": -1},
                  {"curve": "", "stop": false, "layer": "L"}, {"curve": "linear", "at": -1}]})",
                     &w);
    // The 7 is skipped without a warning, and the devamp that came without an id gets one.
    ASSERT_EQ(c.devamps.size(), 2u);
    EXPECT_EQ(c.devamps[0].id.size(), 16u);
    EXPECT_EQ(c.devamps[1].id, "d");
    ASSERT_EQ(c.fades.size(), 3u);
    EXPECT_EQ(c.fades[0].curve, curve_ease);
    // The limits are applied without a warning: level 20 becomes 12, duration 5000 becomes 3600
    // and opacity -1 becomes 0.
    EXPECT_EQ(c.fades[0].level_db, 12);
    EXPECT_EQ(c.fades[0].duration, 3600);
    EXPECT_EQ(c.fades[0].opacity, 0);
    // An empty curve quietly means ease. "Ease" also ends up as ease, but with a warning, since
    // names are matched with their case.
    EXPECT_EQ(c.fades[1].curve, curve_ease);
    EXPECT_EQ(c.fades[2].curve, curve_linear);
    // The second warning comes from the last fade, whose `at` is -1; the curve warning does not
    // name the cue.
    EXPECT_EQ(w, (Lines{"Fade: unknown curve \"Ease\"; using ease.",
                        "Cue 3: 'at' must be zero or more seconds; using 0."}));
    json j = cue_to_json(c);
    // The id was made up while reading, so the expected text has to be put together with the id
    // that was read. The devamp names no layer, and the written form has no layer key.
    EXPECT_EQ(j["devamps"][0], json::parse(R"({"id": ")" + c.devamps[0].id + R"(", "at": 2.0, "cue": "a"})"));
    EXPECT_EQ(j["fades"][1]["layer"], "L");
    // A fade that names no cue aims at its own cue, and the key stays out of the file.
    EXPECT_FALSE(j["fades"][0].contains("cue"));
    EXPECT_EQ(j["fades"][2]["curve"], "linear");
}

TEST(ShowFileCue, TavikItemLevelsAgainstTheFixture) {
    // The channel counts are asked for instead of written as numbers, so the test still fits if a
    // fixture's size changes. Channel device + 1 is the first one past the end of the device
    // fixture.
    const int device = tavikfix::footprint(false);
    // Stays 0 when no canvas channel goes up to 65535, and the check at the end of the test is
    // then skipped.
    int wide = 0;  // a 16-bit channel of the canvas fixture, when it has one
    for (int ch = 1; ch <= tavikfix::footprint(true) && !wide; ++ch)
        if (tavikfix::max_value(true, ch) == 65535) wide = ch;
    // One list serves both fixtures: a channel past the end of the smaller one, channel 1 twice,
    // and a text that is dropped without a warning.
    std::string levels = R"([{"channel": )" + std::to_string(device + 1) + R"(, "value": 5},
                             {"channel": 1, "value": 300}, {"channel": 1, "value": 7}, "x"])";
    Lines w;
    Cue c = read_cue(R"({"taviks": [
        {"name": "Dev", "fixture": "tavik:t1", "levels": )" + levels + R"(},
        {"name": "Can", "fixture": "canvas:c1", "levels": )" + levels + R"(},
        {"fixture": ""}]})",
                     &w);
    ASSERT_EQ(c.taviks.size(), 3u);
    EXPECT_EQ(c.taviks[0].levels.size(), 1u);
    EXPECT_EQ(c.taviks[0].levels[0].value, 7);  // a repeated channel replaces its value
    EXPECT_EQ(c.taviks[1].levels.size(), 2u);   // the canvas fixture has that channel
    // Both items report the 300, although the later 7 replaces it, because each entry is checked
    // as it is read. The item with the empty fixture gets a warning but is kept, as the count of
    // three above shows.
    EXPECT_EQ(w, (Lines{"Tavik item: channel " + std::to_string(device + 1) + " is outside the fixture; dropped.",
                        "Tavik item: channel 1 value 300 limited to 0 to 255.",
                        "Tavik item: channel 1 value 300 limited to 0 to 255.",
                        "Tavik item \"\": its fixture \"\" is not a Tavik or a canvas; it sets nothing until one is "
                        "chosen."}));
    // 70000 is more than 16 bits can hold and is limited to 65535, not to the 255 of an ordinary
    // channel.
    if (wide) {
        Cue big = read_cue(R"({"taviks": [{"fixture": "canvas:c", "levels": [{"channel": )" + std::to_string(wide) +
                           R"(, "value": 70000}]}]})");
        EXPECT_EQ(big.taviks[0].levels[0].value, 65535);
    }
}

TEST(ShowFileCue, TavikItemKeysOnlyOnChannelsItSets) {
    Lines w;
    Cue c = read_cue(R"({"taviks": [{"name": "A", "fixture": "tavik:t", "curve": "Slow", "fade": 5000,
        "levels": [{"channel": 1, "value": 10}, {"channel": 2, "value": 20}],
        "keys": [{"t": 1, "curve": "ease", "levels": [{"channel": 2, "value": 999}, {"channel": 3, "value": 1}]},
                 {"t": 1.0004, "levels": [{"channel": 1, "value": 4}]}],
        "replace": true, "end": "until_stopped", "fade_out_curve": "ease"}]})",
                     &w);
    const TavikItem& t = c.taviks.at(0);
    ASSERT_EQ(t.keys.size(), 1u);  // the second key is at the same time and replaces the first
    // 1.0004 is treated as the same time as 1, and the key that remains has the time 1.0.
    EXPECT_EQ(t.keys[0].t, 1.0);
    // The first key goes with all its levels, so its value on channel 2 is gone and only channel 1
    // of the second key is left.
    ASSERT_EQ(t.keys[0].levels.size(), 1u);
    EXPECT_EQ(t.keys[0].levels[0].channel, 1);
    EXPECT_EQ(t.fade, 3600);
    EXPECT_EQ(t.curve, curve_ease);
    EXPECT_EQ(t.end.kind, end_until_stopped);
    EXPECT_EQ(t.fade_out_curve, curve_ease);
    // Only channel 3 is counted as dropped, because the item does set channel 2. The 999 on
    // channel 2 gives no warning of its own.
    EXPECT_EQ(w, (Lines{"Tavik item: unknown curve \"Slow\"; using ease.",
                        "Tavik item \"A\": 1 key value(s) on channels it does not set were dropped."}));
    json j = cue_to_json(c)["taviks"][0];
    // A `replace` in the file has no effect on a Tavik item, so it does not come back when the cue
    // is written.
    EXPECT_FALSE(j.contains("replace"));
    EXPECT_EQ(j["end"], "until_stopped");
    EXPECT_EQ(j["fade_out_curve"], "ease");
    EXPECT_FALSE(j.contains("fade_out"));
    EXPECT_FALSE(j.contains("locked"));
    EXPECT_EQ(j["keys"][0]["levels"], json::parse(R"([{"channel": 1, "value": 4}])"));
}

TEST(ShowFileCue, LayerKeys) {
    Lines w;
    Cue c = read_cue(R"({"number": "7", "layer_keys": [
        {"keys": [{"t": 1, "opacity": 0.5}]},
        {"layer": "v", "keys": [{"t": 1, "opacity": 0.5}]},
        {"layer": "s", "values": ["level"], "keys": [{"t": 1}]},
        {"layer": "p", "values": ["position", "bogus", 3], "keys": [{"t": 2, "position": [3, "x"]}]},
        {"layer": "e", "keys": []}]})",
                     &w);
    // Two of the five records go: the first names no layer and the last has an empty key list. The
    // unknown "bogus" and the 3 among the values draw no warning.
    EXPECT_EQ(w, (Lines{"Cue 7: cue keys with no layer or no keys were left out.",
                        "Cue 7: cue keys with no layer or no keys were left out."}));
    ASSERT_EQ(c.layer_keys.size(), 3u);
    const LayerKeys& v = c.layer_keys[0];
    // Without a `values` list the record covers every value, and so does each of its keys. The key
    // gives only an opacity; the rest take defaults, which the written form at the end of the test
    // spells out.
    EXPECT_EQ(v.values, value_all);
    ASSERT_EQ(v.keys.size(), 1u);
    EXPECT_EQ(v.keys[0].mask, value_all);
    EXPECT_EQ(v.keys[0].values.opacity, 0.5);
    const LayerKeys& s = c.layer_keys[1];
    // 1 is the bit for the level, written to the file as "level". Such keys go into level_keys and
    // not into `keys`, and a key without a level gets 0.
    EXPECT_EQ(s.values, 1);
    ASSERT_EQ(s.level_keys.size(), 1u);
    EXPECT_EQ(s.level_keys[0].level_db, 0);
    const LayerKeys& p = c.layer_keys[2];
    EXPECT_EQ(p.values, value_position);
    // The 3 is limited to 2, and the text in the second place reads as 0.
    EXPECT_EQ(p.keys[0].values.x, 2);
    EXPECT_EQ(p.keys[0].values.y, 0);
    json j = cue_to_json(c)["layer_keys"];
    EXPECT_EQ(j[1]["values"], json::parse(R"(["level"])"));
    EXPECT_EQ(j[2]["values"], json::parse(R"(["position"])"));
    EXPECT_EQ(j[0]["keys"][0], json::parse(R"({"t": 1.0, "curve": "linear", "opacity": 0.5,
        "position": [0.0, 0.0], "scale": 1.0, "rotation": 0.0, "speed": 1.0})"));
}

// A sound and a video of one cue may share an id, so one record can hold keys of both kinds;
// neither kind may turn into the other on a round trip.
TEST(ShowFileCue, MixedLayerKeysSurviveARoundTrip) {
    Cue c;
    LayerKeys& lk = c.layer_keys.emplace_back();
    lk.layer = "shared";
    // The level bit is not set here although the record also holds a sound key, so `values` alone
    // cannot tell a reader which kinds of key to expect.
    lk.values = value_opacity | value_scale;
    VideoKey vk;
    vk.t = 1;
    vk.values.opacity = 0.25;
    vk.values.scale = 2;
    // The mask covers everything although the record names only opacity and scale; the key is
    // expected to come back with this same mask.
    vk.mask = value_all;
    lk.keys.push_back(vk);
    SoundKey sk;
    sk.t = 2;
    sk.curve = curve_ease;
    sk.level_db = -6;
    lk.level_keys.push_back(sk);
    Lines w;
    Cue back = cue_from_json(cue_to_json(c), w, 0);
    EXPECT_TRUE(w.empty());
    ASSERT_EQ(back.layer_keys.size(), 1u);
    // Compares the whole record, so a sound key that came back as a video key, or a change in
    // `values`, would fail here.
    EXPECT_EQ(back.layer_keys[0], lk);
    // Records of one kind keep their old written form.
    Cue sound_only;
    // The 1 is the level bit and the empty braces are the list of video keys.
    sound_only.layer_keys.push_back(LayerKeys{"s", 1, {}, {sk}});
    EXPECT_EQ(cue_to_json(sound_only)["layer_keys"][0]["values"], json::parse(R"(["level"])"));
    EXPECT_EQ(cue_from_json(cue_to_json(sound_only), w, 0).layer_keys, sound_only.layer_keys);
}

}  // namespace
}  // namespace vh
