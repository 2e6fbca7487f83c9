// Sound and video layers in the show file, with vamps, end rules, fade keys and curves.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "show/cue.h"
#include "show/read_context.h"
#include "show/show_json.h"

namespace vh {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// The context gives every warning its beginning, and the 0 is the sound's place in the cue, so
// messages start with "Cue 1, sound 1". Nothing here reads a whole cue.
Sound read_sound(const std::string& text, Lines* warnings = nullptr) {
    Lines local;
    ReadContext cue(warnings ? *warnings : local, "Cue 1");
    return sound_from_json(json::parse(text), cue, 0);
}

// Works like read_sound, but warnings start with "Cue 1, video 1".
Video read_video(const std::string& text, Lines* warnings = nullptr) {
    Lines local;
    ReadContext cue(warnings ? *warnings : local, "Cue 1");
    return video_from_json(json::parse(text), cue, 0);
}

// Takes read_sound or read_video. Default arguments are lost when a function is passed as a value,
// so the warning list has to be handed over explicitly, and the layer that was read is dropped.
template <class Reader>
Lines warnings_of(Reader read, const std::string& text) {
    Lines w;
    read(text, &w);
    return w;
}

TEST(ShowFileSound, EmptyObject) {
    Lines w;
    Sound s = read_sound("{}", &w);
    EXPECT_TRUE(w.empty());
    // A missing id is not reported; the sound simply gets a new one of 16 characters.
    EXPECT_EQ(s.id.size(), 16u);
    EXPECT_EQ(s.fade_shape, fade_shape_equal_power);
    EXPECT_EQ(s.fade_out_shape, fade_shape_linear);
    EXPECT_EQ(s.fade_out_all, -1);
    json j = sound_to_json(s);
    EXPECT_EQ(j["fade_shape"], "equal_power");
    // The fade-out shape stays out of the written form even though it differs from the fade-in
    // shape. `routes` is written even when it is empty, unlike the optional keys listed below.
    EXPECT_FALSE(j.contains("fade_out_shape"));
    EXPECT_EQ(j["routes"], json::array());
    for (const char* key : {"length", "name", "keys", "end", "replace", "fade_keys", "vamps", "vamp_count"})
        EXPECT_FALSE(j.contains(key)) << key;
}

TEST(ShowFileSound, Warnings) {
    // 4294967297 is 2^32 + 1, so cut down to 32 bits it would become 1 and pass as a real channel.
    // It is reported as a wrong type instead, and the default then used is no valid channel
    // either, hence the second warning. In the row before it, the bare 3 among the routes is
    // skipped without a word.
    struct Case {
        const char* sound;
        Lines expected;
    } cases[] = {
        {R"({"fade_shape": "sine"})", {"Cue 1, sound 1: unknown fade shape 'sine'."}},
        {R"({"fade_out_shape": ""})", {"Cue 1, sound 1: unknown fade-out shape ''."}},
        {R"({"loop_crossfade": 61})", {"Cue 1, sound 1: loop crossfade is limited to 60 seconds."}},
        {R"({"routes": [{"from": 9, "to": 1}, {"from": 1, "to": 65}, {"from": 1, "to": 1, "db": "x"}, 3]})",
         {"Cue 1, sound 1: a route outside the channels this version handles was skipped.",
          "Cue 1, sound 1: a route outside the channels this version handles was skipped.",
          "Cue 1, sound 1: 'db' has the wrong type; using the default."}},
        {R"({"routes": [{"from": 4294967297, "to": 1}]})",
         {"Cue 1, sound 1: 'from' has the wrong type; using the default.",
          "Cue 1, sound 1: a route outside the channels this version handles was skipped."}},
        {R"({"keys": [{"t": 1, "curve": "Ease"}]})", {"Cue 1, sound 1: unknown key curve 'Ease'; linear."}},
        {R"({"level_db": 40, "length": -3, "fade_out_all": 900, "routes": {}})", {}},
    };
    // The last row goes past limits and gives `routes` the wrong type, and none of that is
    // reported.
    for (const Case& c : cases) EXPECT_EQ(warnings_of(read_sound, c.sound), c.expected) << c.sound;
}

TEST(ShowFileSound, ValuesAndWrittenForm) {
    // A sound that gives only a fade-in shape uses it for the fade-out as well. When that shape is
    // unknown the fade-out is linear.
    EXPECT_EQ(read_sound(R"({"fade_shape": "ease"})").fade_out_shape, fade_shape_ease);
    EXPECT_EQ(read_sound(R"({"fade_shape": "sine"})").fade_out_shape, fade_shape_linear);
    Sound s = read_sound(R"({"fade_shape": "linear", "fade_out_shape": "equal_power", "level_db": 40,
        "routes": [{"from": 2, "to": 3, "db": 20}],
        "keys": [{"t": 1.0, "level_db": -3}, {"t": 1.0004, "curve": "ease", "level_db": -200}]})");
    EXPECT_EQ(s.level_db, 12);
    ASSERT_EQ(s.routes.size(), 1u);
    // The file counts channels from 1 and the program from 0: a route from 2 to 3 is held as 1 to
    // 2 and written as 2 to 3 again.
    EXPECT_EQ(s.routes[0].from, 1);
    EXPECT_EQ(s.routes[0].to, 2);
    EXPECT_EQ(s.routes[0].db, 12);
    // The times 1.0 and 1.0004 count as one. The remaining key has the time 1.0 with the curve and
    // level of the second, and that level of -200 is limited to -120.
    ASSERT_EQ(s.keys.size(), 1u);
    EXPECT_EQ(s.keys[0].t, 1.0);
    EXPECT_EQ(s.keys[0].curve, curve_ease);
    EXPECT_EQ(s.keys[0].level_db, -120);
    json j = sound_to_json(s);
    EXPECT_EQ(j["fade_out_shape"], "equal_power");
    EXPECT_EQ(j["routes"], json::parse(R"([{"from": 2, "to": 3, "db": 12.0}])"));
    EXPECT_EQ(j["keys"], json::parse(R"([{"t": 1.0, "curve": "ease", "level_db": -120.0}])"));
}

TEST(ShowFileVideo, Warnings) {
    const std::string w = "Cue 1, video 1: ";
    // Repeats are treated differently in the two lists: the second 3 among the outputs passes in
    // silence, so the three warnings are for 0, "2" and 2.5, while a screen named twice is
    // reported. A speed of 0 becomes 1, not the lower limit of 0.1. Two keys with values out of
    // range share a single warning.
    struct Case {
        const char* video;
        Lines expected;
    } cases[] = {
        {R"({"at_end": "bounce"})", {w + "unknown 'at end' 'bounce'; it stops."}},
        {R"({"loop": true, "hold": true})", {w + "both loop and hold last frame are set; it loops."}},
        {R"({"at_end": "hold", "loop": true, "hold": 4})", {}},
        {R"({"speed": 0})", {w + "speed must be above 0; using 1."}},
        {R"({"speed": 8})", {w + "speed is limited to 0.1 to 4."}},
        {R"({"outputs": [3, 1, 3, 0, "2", 2.5]})",
         {w + "an output that is not a whole number from 1 was left out.",
          w + "an output that is not a whole number from 1 was left out.",
          w + "an output that is not a whole number from 1 was left out."}},
        {R"({"outputs": [4294967297]})", {w + "an output that is not a whole number from 1 was left out."}},
        {R"({"outputs": 2})", {w + "outputs is not a list; every output is used."}},
        {R"({"screens": "A", "on_outputs": false})",
         {w + "screens is not a list; left out.", w + "on no screen and no output; it is put back on its outputs."}},
        {R"({"screens": ["A", "", "A", 1]})",
         {w + "a screen that is not a screen id, or named twice, was left out.",
          w + "a screen that is not a screen id, or named twice, was left out.",
          w + "a screen that is not a screen id, or named twice, was left out."}},
        {R"({"fit": "Fill"})", {w + "unknown fit 'Fill'."}},
        {R"({"blend": "overlay"})", {w + "unknown blend 'overlay'; normal."}},
        {R"({"position": [0.5]})", {w + "position should be [x, y]; centred."}},
        {R"({"position": [3, 0], "scale": 0, "rotation": -400})",
         {w + "position x is out of range; limited.", w + "scale is out of range; limited.",
          w + "rotation is out of range; limited."}},
        {R"({"crop": {"left": 2, "bottom": "x"}})",
         {w + "'bottom' has the wrong type; using the default.", w + "crop left is out of range; limited."}},
        {R"({"keys": [{"t": 2}]})", {w + "a key that sets no value; left out."}},
        {R"({"keys": [{"t": 2, "opacity": 5}, {"t": 3, "scale": 0}]})", {w + "a key value was out of range; limited."}},
        {R"({"follow": 3})", {w + "follow is not an object; it does not follow."}},
        {R"({"follow": {"how": "x"}})", {w + "follow: no tracker; it does not follow."}},
        {R"({"follow": {"tracker": {"psn": {"id": 1}}}})",
         {w + "follow: a PSN tracker has no source address; it does not follow."}},
        {R"({"follow": {"tracker": {"tindrel": 1}, "how": "x", "y_from": "floor", "screen": 4}})",
         {w + "follow: how 'x' is not known to this version; scale and offset is used.",
          w + "follow: unknown y_from 'floor'; upstage.",
          w + "follow: screen should be a screen's id; its first screen is used."}},
        {R"({"follow": null, "audio_channels": 65, "fps": -1, "opacity": 3, "sound_db": -500})", {}},
    };
    // When `at_end` is given, the older loop and hold keys are not looked at, so even a hold of 4
    // gives no warning. For `follow`, a missing or incomplete tracker turns following off, while
    // an unknown how, y_from or screen only falls back to a default.
    for (const Case& c : cases) EXPECT_EQ(warnings_of(read_video, c.video), c.expected) << c.video;
}

TEST(ShowFileVideo, ValuesAndWrittenForm) {
    Video v = read_video(R"({"outputs": [3, 1, 3, 0, "2", 2.5], "position": [3, 0], "speed": 8,
        "audio_channels": 65, "opacity": 3, "on_outputs": false, "screens": ["A"],
        "keys": [{"t": 2, "opacity": 5}, {"t": 1, "position": [0.5, 0.25], "curve": "ease"}],
        "follow": {"tracker": {"psn": {"id": 3, "source": "10.0.0.5"}}, "scale": [0.2, 0.3], "y_from": "height"}})");
    // Sorted and without repeats: of 3, 1, 3, 0, "2" and 2.5 only 1 and 3 remain.
    EXPECT_EQ(v.outputs, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(v.x, 2);
    EXPECT_EQ(v.speed, 4);
    // 65 channels is not limited but turned into -1, the value that keeps the key out of the
    // written form below.
    EXPECT_EQ(v.audio_channels, -1);
    EXPECT_EQ(v.opacity, 1);
    ASSERT_EQ(v.keys.size(), 2u);
    // Keys are put in order of time, so the one at 1 comes first although the file lists it
    // second.
    EXPECT_EQ(v.keys[0].t, 1);
    // The mask holds only what the key names, here the position, and the written key below
    // accordingly has no opacity or scale.
    EXPECT_EQ(v.keys[0].mask, value_position);
    EXPECT_EQ(v.keys[1].values.opacity, 1);
    EXPECT_EQ(v.follow.tracker.source, "10.0.0.5");
    EXPECT_EQ(v.follow.scale_y, 0.3);
    json j = video_to_json(v);
    EXPECT_EQ(j["outputs"], json::parse("[1, 3]"));
    // The single `output` key cannot express two outputs, so it is left out here.
    EXPECT_FALSE(j.contains("output"));
    EXPECT_EQ(j["on_outputs"], false);
    EXPECT_EQ(j["keys"][0], json::parse(R"({"t": 1.0, "curve": "ease", "position": [0.5, 0.25]})"));
    EXPECT_EQ(j["follow"], json::parse(R"({"tracker": {"psn": {"id": 3, "source": "10.0.0.5"}},
        "how": "scale_offset", "scale": [0.2, 0.3], "offset": [0.0, 0.0], "y_from": "height"})"));
    EXPECT_FALSE(j.contains("audio_channels"));
    EXPECT_FALSE(j.contains("source_codec"));
    // One output is written as its own number, and 0 stands for a video on every output.
    EXPECT_EQ(video_to_json(read_video(R"({"outputs": [5]})"))["output"], 5);
    EXPECT_EQ(video_to_json(read_video("{}"))["output"], 0);
    EXPECT_EQ(read_video(R"({"output": 4})").outputs, (std::vector<int32_t>{4}));
    // The older loop and hold flags still decide what happens at the end when there is no
    // `at_end`.
    EXPECT_EQ(read_video(R"({"loop": true})").at_end, at_end_loop);
    EXPECT_EQ(read_video(R"({"hold": true})").at_end, at_end_hold);
    // A tracker of null means that the video does not follow, so the whole block disappears.
    EXPECT_FALSE(video_to_json(read_video(R"({"follow": {"tracker": null}})")).contains("follow"));
}

TEST(ShowFileVamps, BothFormsAndTheVersionCondition) {
    // One vamp whose crossfade equals the loop crossfade: the older keys alone.
    Sound one = read_sound(R"({"loop_crossfade": 2, "vamp": true, "vamp_start": 1, "vamp_end": 3, "vamp_count": 2000})");
    ASSERT_EQ(one.vamps.size(), 1u);
    // The count of 2000 is limited to 1000, and the older keys have no crossfade of their own, so
    // the vamp takes the 2 of the loop crossfade.
    EXPECT_EQ(one.vamps[0].times, 1000);
    EXPECT_EQ(one.vamps[0].crossfade, 2);
    json j = sound_to_json(one);
    EXPECT_FALSE(j.contains("vamps"));
    EXPECT_EQ(j["vamp_count"], 1000);
    // Reading the older keys again gives the same vamp, which is why the list can be left out.
    EXPECT_EQ(read_sound(j.dump()).vamps, one.vamps);

    // A list wins over the older keys, is sorted stably by "from", and is written with them.
    Video v = read_video(R"({"vamp": true, "vamp_start": 9, "vamps": [
        {"from": 5, "to": 6, "times": -2, "crossfade": 90}, {"from": 1, "to": 2, "times": 1},
        {"from": 1, "to": 4}, "x"]})");
    // The "x" is dropped, and the older vamp_start of 9 adds no vamp because the list wins.
    ASSERT_EQ(v.vamps.size(), 3u);
    // Two vamps start at 1 and keep their order from the file, so the one ending at 2 stays ahead
    // of the one ending at 4.
    EXPECT_EQ(v.vamps[0].to, 2);
    EXPECT_EQ(v.vamps[1].to, 4);
    // The vamp from 5 to 6 is now last: its -2 times became 0 and its crossfade of 90 became 60.
    EXPECT_EQ(v.vamps[2].times, 0);
    EXPECT_EQ(v.vamps[2].crossfade, 60);
    json jv = video_to_json(v);
    EXPECT_EQ(jv["vamps"].size(), 3u);
    EXPECT_EQ(jv["vamp"], true);
    // The older keys describe the first vamp after sorting, from 1 to 2 and played once, not the 9
    // that was in the input.
    EXPECT_EQ(jv["vamp_start"], 1.0);
    EXPECT_EQ(jv["vamp_end"], 2.0);
    EXPECT_EQ(jv["vamp_count"], 1);
    // "vamps" that is not a list: the older keys are read.
    EXPECT_EQ(read_video(R"({"vamps": {}, "vamp": true, "vamp_end": 4})").vamps.size(), 1u);
}

TEST(ShowFileEnds, ReadingWarningsAndForms) {
    const std::string w = "Cue 1, sound 1: ";
    // The expected ends list kind, cue, at, fade, group and after, in that order.
    struct Case {
        const char* sound;
        LayerEnd expected;
        Lines warnings;
    } cases[] = {
        {R"({"end": "until_stopped"})", LayerEnd{end_until_stopped, "", 0, -1, false, ""}, {}},
        {R"({"end": "Until_stopped"})", LayerEnd{}, {w + "unknown end 'Until_stopped'; it ends with its cue."}},
        {R"({"end": {"cue": "", "at": 2, "fade": 3}})", LayerEnd{}, {w + "its end names no cue; it ends with its cue."}},
        {R"({"end": {"after": "A", "group": true, "cue": "B"}})", LayerEnd{end_with_cue, "", 0, -1, false, "A"}, {}},
        {R"({"end": {"group": true, "fade": 700}})", LayerEnd{end_with_cue, "", 0, 600, true, ""}, {}},
        {R"({"end": {"group": false}})", LayerEnd{}, {w + "its end names no cue; it ends with its cue."}},
        {R"({"end": {"cue": "B", "at": 1.5, "fade": -4}})", LayerEnd{end_at_cue, "B", 1.5, -1, false, ""}, {}},
        {R"({"end": null})", LayerEnd{}, {w + "'end' has the wrong type; it ends with its cue."}},
        {R"({"end": 3})", LayerEnd{}, {w + "'end' has the wrong type; it ends with its cue."}},
    };
    // When several forms are given, `after` wins over both `group` and `cue`. A fade of 700 is
    // limited to 600 and one of -4 becomes -1. An end that names no cue is dropped whole, so its
    // `at` and `fade` are lost with it.
    for (const Case& c : cases) {
        Lines warnings;
        Sound s = read_sound(c.sound, &warnings);
        EXPECT_EQ(s.end, c.expected) << c.sound;
        EXPECT_EQ(warnings, c.warnings) << c.sound;
    }
    LayerEnd after{end_with_cue, "", 0, -1, false, "A"};
    json o = json::object();
    // Adds its keys to the object it is given; the last argument is the layer's replace flag,
    // which is written only when true.
    layer_end_to_json(o, after, true);
    EXPECT_EQ(o, json::parse(R"({"end": {"after": "A", "fade": -1.0}, "replace": true})"));
    o = json::object();
    layer_end_to_json(o, LayerEnd{end_at_cue, "B", 2, -1, false, ""}, false);
    EXPECT_EQ(o, json::parse(R"({"end": {"cue": "B", "at": 2.0, "fade": -1.0}})"));
    o = json::object();
    // An end at its default writes nothing, so a layer that ends with its cue has no `end` key.
    // For any other kind the fade is written even at -1.
    layer_end_to_json(o, LayerEnd{}, false);
    EXPECT_EQ(o, json::object());
}

TEST(ShowFileFadeKeys, ImpliedFormAndCurves) {
    Sound implied = read_sound(R"({"fade_in": 2})");
    // Without a fade_keys block, a fade time in the file counts as typed.
    EXPECT_TRUE(implied.fade_keys.in_typed);
    EXPECT_FALSE(sound_to_json(implied).contains("fade_keys"));

    Sound empty_block = read_sound(R"({"fade_in": 2, "fade_keys": {}})");
    // A block, even an empty one, turns that rule off. The block must therefore be written out
    // with false in it, or the next read would take the fade as typed again.
    EXPECT_FALSE(empty_block.fade_keys.in_typed);
    EXPECT_EQ(sound_to_json(empty_block)["fade_keys"], json::parse(R"({"in_typed": false, "out_typed": false})"));

    Sound moved = read_sound(R"({"fade_keys": {"in_typed": true, "in_at": 1.5, "out_moved": true}})");
    // Both typed flags are written even when false, while in_at and out_moved are there because
    // this sound sets them.
    EXPECT_EQ(sound_to_json(moved)["fade_keys"],
              json::parse(R"({"in_typed": true, "in_at": 1.5, "out_typed": false, "out_moved": true})"));

    Lines w;
    Sound listed = read_sound(R"({"fade_out": 1, "fade_keys": []})", &w);
    // A list is not a usable block, so the sound is read as if there were none, and the fade-out
    // time counts as typed.
    EXPECT_TRUE(listed.fade_keys.out_typed);
    EXPECT_EQ(w, Lines{"Cue 1, sound 1: 'fade_keys' has the wrong type; its fades are read as before."});

    // The same list collects the warnings of the reads that follow, so it is emptied before each
    // one.
    w.clear();
    Video v = read_video(R"({"fade_in_curve": "Ease", "fade_out_curve": "ease"})", &w);
    // An unknown curve on a video's fade becomes linear. Names are matched with their case, so
    // "ease" is taken and "Ease" is not.
    EXPECT_EQ(v.fade_in_curve, curve_linear);
    EXPECT_EQ(v.fade_out_curve, curve_ease);
    EXPECT_EQ(w, Lines{"Cue 1, video 1: unknown curve 'Ease'."});
    w.clear();
    // An empty curve also gives linear, but without a warning.
    EXPECT_EQ(read_video(R"({"fade_in_curve": ""})", &w).fade_in_curve, curve_linear);
    EXPECT_TRUE(w.empty());
}

}  // namespace
}  // namespace vh
