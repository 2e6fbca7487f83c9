/*
 * Builds small cue lists by hand, compiles them into one spec per cue, and compares the compiled
 * fields exactly, so most expected numbers are sums a reader can redo. Tests that need a
 * sound-channel lookup, a replacement file for a video or a project call compile_cue_specs
 * directly, while the rest go through the shorter compile helper. Table tests make a fresh cue for
 * each row, so their rows do not depend on one another. The last two tests leave the cue rules:
 * one checks how paths are joined, the other compiles a show on a second thread against a real
 * pipe on disk.
 */
#include "engine/cue_spec.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>

#include "devices/project/project.h"
#include "media/decoder_factory.h"
#include "show/lengths.h"
#include "show/show.h"
#include "cue_script.h"

namespace vh {
namespace {

using namespace cuetest;

// The size check does not end the test, so an empty list must still return something: a default
// spec instead of front() of an empty vector. The spec is returned by value because the list is
// usually a temporary that is gone after the call.
CueSpec only(const CueSpecList& specs) {
    EXPECT_EQ(specs->size(), 1u);
    return specs->empty() ? CueSpec{} : specs->front();
}

// Takes its own copy of the cue, so a test can compile a cue, change one field of the same object
// and compile it again.
CueList one(Cue c) {
    CueList list;
    list.cues.push_back(std::move(c));
    return list;
}

// An empty list compiles to an empty list, not to null. A layer whose file name is empty gets no
// spec, but its cue still does, so spec indices match cue indices.
TEST(CueSpecs, OneSpecPerCueInOrderAndLayersWithoutFilesLeftOut) {
    EXPECT_TRUE(compile(CueList{})->empty());

    CueList list;
    list.cues = {cue("a", "1", "Preshow"), cue("b", ""), cue("c", "3")};
    list.cues[1].sounds = {sound("s0", "", 4)};
    list.cues[1].videos = {video("v0", "", 4)};
    // Only s1 has a file, so c's sounds shrink from two to one and s1 is found at index 0.
    list.cues[2].sounds = {sound("s1", "rain.wav", 4), sound("s2", "", 4)};
    const CueSpecList specs = compile(list);
    ASSERT_EQ(specs->size(), 3u);
    EXPECT_EQ((*specs)[0].id, "a");
    EXPECT_EQ((*specs)[0].name, "Preshow");
    EXPECT_EQ((*specs)[1].id, "b");
    EXPECT_TRUE((*specs)[1].sounds.empty());
    EXPECT_TRUE((*specs)[1].videos.empty());
    ASSERT_EQ((*specs)[2].sounds.size(), 1u);
    EXPECT_EQ((*specs)[2].sounds[0].key, "s1");
    EXPECT_EQ((*specs)[2].sounds[0].path, "/show/rain.wav");
    EXPECT_EQ((*specs)[2].length, 4);
}

// The same cue is compiled twice. With length_follows_files on, the 6 s sound decides and the
// duration of 2 is ignored; with it off, the 2 counts although the sound is longer.
TEST(CueSpecs, LengthFollowsTheFilesOrTheSetDuration) {
    Cue c = cue("a", "1");
    c.sounds = {sound("s", "a.wav", 6)};
    c.duration = 2;
    EXPECT_EQ(only(compile(one(c))).length, 6);
    c.length_follows_files = false;
    EXPECT_EQ(only(compile(one(c))).length, 2);
}

// Zero, negative and not-a-number speeds have no usable meaning and become 1. Others are held
// within 0.1 to 4: 0.05 is raised to 0.1, 6 and infinity come down to 4, and 2 passes unchanged.
TEST(CueSpecs, SpeedsAreLimited) {
    const struct {
        double speed, played;
    } rows[] = {{0, 1}, {-2, 1}, {std::nan(""), 1}, {0.05, 0.1}, {6, 4}, {2, 2},
                {std::numeric_limits<double>::infinity(), 4}};
    for (const auto& row : rows) {
        Cue c = cue("a", "1");
        c.videos = {video("v", "clip.mov", 10)};
        c.videos[0].speed = row.speed;
        // A not-a-number speed must be caught before the limiting, as it compares false with both
        // limits; the expected 1 shows that it does not slip through.
        EXPECT_EQ(only(compile(one(c))).videos[0].speed, row.played) << row.speed;
    }
}

// Sets every timing field that makes sense for a moving clip and expects each to be reset, so
// later code need not ask whether a layer is a still before using its in, out, speed or loop.
TEST(CueSpecs, AStillHoldsFromZeroAtSpeedOneWithoutVampsOrSound) {
    Cue c = cue("a", "1");
    // The extension is in capitals and the layer must still count as a still.
    Video v = video("v", "media/slide.PNG", 0);
    v.in = 2;
    v.out = 5;
    v.speed = 2;
    v.at_end = at_end_loop;
    v.loop_crossfade = 1;
    v.vamps = {Vamp{2.5, 3.5, 0, 0}};
    // Two sound channels are claimed, yet neither a sound key on the video nor a sound spec in the
    // cue may come from a still.
    v.audio_channels = 2;
    c.videos = {v};
    // The reference is bound to a returned temporary, which C++ keeps alive until the end of the
    // test. Binding to a member of a call's result through an accessor such as front() would not
    // do that.
    const CueSpec& spec = only(compile(one(c)));
    const VideoSpec& s = spec.videos[0];
    EXPECT_TRUE(s.is_still);
    EXPECT_EQ(s.at_end, at_end_hold);
    EXPECT_EQ(s.in, 0);
    EXPECT_EQ(s.out, 0);
    EXPECT_EQ(s.speed, 1);
    EXPECT_EQ(s.loop_crossfade, 0);
    EXPECT_TRUE(s.vamps.empty());
    EXPECT_TRUE(s.sound_key.empty());
    EXPECT_TRUE(spec.sounds.empty());
}

// Each row changes one or two conditions from the plain case. A video's sound is compiled only if
// it has channels, is on, is not muted, is not silenced by another layer's solo, and the picture
// is not played at a changed speed.
TEST(CueSpecs, WhenAVideosSoundPlays) {
    VideoKey opacity_key;
    // The mask says which values a key sets. This key sets only opacity and so must not count as a
    // speed change, unlike the next one.
    opacity_key.mask = value_opacity;
    VideoKey speed_key;
    speed_key.mask = value_speed;
    speed_key.values.speed = 2;
    const struct {
        const char* what;
        int channels;
        bool mute, solo_other, solo_self, sound_on;
        // With no keys, a speed of 1.5 silences the video. With an opacity key the same 1.5 leaves
        // the sound playing, and with a speed key the sound is dropped even though this field is
        // 1. Once there are keys, they decide.
        double speed;
        std::vector<VideoKey> keys;
        bool plays;
    } rows[] = {
        {"plain", 2, false, false, false, true, 1, {}, true},
        {"muted", 2, true, false, false, true, 1, {}, false},
        {"another soloed", 2, false, true, false, true, 1, {}, false},
        {"itself soloed", 2, false, true, true, true, 1, {}, true},
        {"sound off", 2, false, false, false, false, 1, {}, false},
        {"no channels", 0, false, false, false, true, 1, {}, false},
        {"faster, no keys", 2, false, false, false, true, 1.5, {}, false},
        {"keys that do not key speed", 2, false, false, false, true, 1.5, {opacity_key}, true},
        {"keys that key speed", 2, false, false, false, true, 1, {speed_key}, false},
        {"unmeasured without a lookup", -1, false, false, false, true, 1, {}, false},
    };
    for (const auto& row : rows) {
        Cue c = cue("a", "1");
        Video v = video("v", "clip.mov", 10);
        // A count of -1 means the channels have not been measured. With no lookup to ask, the
        // video is treated as having no sound, as with 0.
        v.audio_channels = row.channels;
        v.mute = row.mute;
        v.solo = row.solo_self;
        v.sound_on = row.sound_on;
        v.speed = row.speed;
        v.keys = row.keys;
        c.videos = {v};
        if (row.solo_other) {
            // The soloed video is added second, so the one under test stays at index 0 in the
            // specs.
            c.videos.push_back(video("w", "other.mov", 10));
            c.videos.back().solo = true;
        }
        const CueSpec& spec = only(compile(one(c)));
        EXPECT_EQ(spec.videos[0].sound_key.empty(), !row.plays) << row.what;
        // Compares the key and not just whether sounds exist, because in the row with another
        // video soloed the first sound, if there is one, may belong to "w".
        const bool has_sound = !spec.sounds.empty() && spec.sounds[0].key == "v/sound";
        EXPECT_EQ(has_sound, row.plays) << row.what;
    }
}

// The sound made for a video copies its start, in point, loop, curves and level, so picture and
// sound stay in step. It is keyed as the video's key plus "/sound", and the video's spec holds the
// same key to link the two.
TEST(CueSpecs, AVideosSoundFollowsTheVideo) {
    Cue c = cue("a", "1");
    Video v = video("v", "clip.mov", 10);
    // Not measured, so the lookup has to supply the count.
    v.audio_channels = -1;
    v.start = 1.5;
    v.in = 2;
    v.at_end = at_end_loop;
    v.loop_crossfade = 0.5;
    v.fade_in_curve = curve_ease;
    v.fade_out = 2;
    v.sound_db = -6;
    c.videos = {v};
    c.sounds = {sound("s", "a.wav", 3)};
    std::vector<std::string> asked;
    // The channel lookup is the fourth argument, the file lookup the sixth and the project the
    // last; null leaves any of the last two out.
    const CueSpecList specs = compile_cue_specs(
        one(c), "/show", 3.0, [&](const std::string& path) { asked.push_back(path); return 2; },
        0.0, nullptr, nullptr);
    const CueSpec& spec = specs->front();
    // The lookup is asked once, with the path already joined to the show folder. The sound "s" is
    // not asked about, since only videos have an unknown channel count here.
    EXPECT_EQ(asked, std::vector<std::string>{"/show/clip.mov"});
    ASSERT_EQ(spec.sounds.size(), 2u);
    EXPECT_EQ(spec.sounds[0].key, "s");  // its sounds first, then its videos' sounds
    const SoundSpec& s = spec.sounds[1];
    EXPECT_EQ(s.key, "v/sound");
    EXPECT_EQ(spec.videos[0].sound_key, "v/sound");
    EXPECT_EQ(s.start, 1.5);
    EXPECT_EQ(s.path, "/show/clip.mov");
    EXPECT_EQ(s.in, 2);
    EXPECT_TRUE(s.loop);
    EXPECT_EQ(s.loop_crossfade, 0.5);
    // The two curves are carried over separately: ease was set for the fade-in only, so the
    // fade-out stays linear.
    EXPECT_EQ(s.fade_shape, fade_shape_ease);
    EXPECT_EQ(s.fade_out_shape, fade_shape_linear);
    EXPECT_EQ(s.end_fade, 0);  // a loop has no natural end
    EXPECT_EQ(s.level_db, -6);
    EXPECT_TRUE(s.routes.empty());

    // The same video without a loop does have an end, so its fade_out of 2 now becomes the end
    // fade. The lookup answers 1 here, which shows that a single channel is enough for sound.
    c.videos[0].at_end = at_end_stop;
    const CueSpecList stopped = compile_cue_specs(one(c), "/show", 3.0,
                                                  [](const std::string&) { return 1; }, 0.0,
                                                  nullptr, nullptr);
    EXPECT_EQ(stopped->front().sounds[1].end_fade, 2);
    EXPECT_FALSE(stopped->front().sounds[1].loop);
}

// The file lookup replaces the path for picture and sound together. An empty answer drops both, so
// a sound is never left playing without its picture.
TEST(CueSpecs, AVideoPlaysWhatTheLookupAnswersAndIsLeftOutWhenItAnswersNothing) {
    Cue c = cue("a", "1");
    c.videos = {video("v", "media/clip.mov", 10), video("w", "/elsewhere/other.mov", 10)};
    for (Video& v : c.videos) v.audio_channels = 2;
    // Answers nothing for "v" and another file for "w", so one compile covers both outcomes.
    auto copies = [](const Video& v) -> std::string {
        return v.id == "v" ? std::string() : std::string("/cache/other-hap.mov");
    };
    auto stereo = [](const std::string&) { return 2; };
    // Its copy is not ready: neither the picture nor the sound of "v" plays.
    const CueSpecList specs = compile_cue_specs(one(c), "/shows/Tour", 3.0, stereo, 0.0, copies, nullptr);
    // The remaining video moves up to index 0, so specs of layers must be found by key, not by
    // their index in the cue.
    ASSERT_EQ(specs->front().videos.size(), 1u);
    EXPECT_EQ(specs->front().videos[0].key, "w");
    EXPECT_EQ(specs->front().videos[0].path, "/cache/other-hap.mov");
    ASSERT_EQ(specs->front().sounds.size(), 1u);
    EXPECT_EQ(specs->front().sounds[0].key, "w/sound");
    EXPECT_EQ(specs->front().sounds[0].path, "/cache/other-hap.mov");
    // The length comes from the cue as written, not from the layers that survived. Otherwise cues
    // that follow this one would move in time whenever a copy was missing.
    EXPECT_EQ(specs->front().length, cue_length(c)) << "the cue keeps its length";
    // Without a lookup each plays its own file.
    const CueSpecList own = compile_cue_specs(one(c), "/shows/Tour", 3.0, stereo, 0.0, nullptr, nullptr);
    ASSERT_EQ(own->front().videos.size(), 2u);
    EXPECT_EQ(own->front().videos[0].path, "/shows/Tour/media/clip.mov");
    EXPECT_EQ(own->front().videos[1].path, "/elsewhere/other.mov");
}

// A device item names its target as a kind, a colon and an id. The compiled item takes universe
// and address from the project, and the name too unless the item has its own.
TEST(CueSpecs, DeviceItemsTakeTheirTargetsNamesAndAddresses) {
    lu::Project project;
    lu::Canvas canvas;
    canvas.id = "cv1";
    canvas.name = "Back wall";
    canvas.control_universe = 7;
    canvas.control_address = 101;
    project.canvases = {canvas};
    lu::Tavik device;
    device.id = "t1";
    device.name = "Truss left";
    device.control_universe = 3;
    device.control_address = 12;
    project.taviks = {device};

    // A name on the item wins over the target's name, but the address still comes from the target.
    // When no target is found the name falls back to a general one and the address to 0, 0, while
    // is_canvas follows the kind in the text: "canvas:gone" is still a canvas.
    const struct {
        const char* fixture;
        const char* name;
        bool with_project;
        const char* expect_name;
        std::uint32_t universe, address;
        bool canvas;
    } rows[] = {
        {"canvas:cv1", "", true, "Back wall", 7, 101, true},
        {"canvas:cv1", "Glow", true, "Glow", 7, 101, true},
        {"tavik:t1", "", true, "Truss left", 3, 12, false},
        {"tavik:cv1", "", true, "a Tavik", 0, 0, false},  // ids are looked up by kind
        {"canvas:gone", "", true, "a canvas", 0, 0, true},
        {"tavik:t1", "", false, "a Tavik", 0, 0, false},
        {"", "", true, "a Tavik", 0, 0, false},
    };
    for (const auto& row : rows) {
        Cue c = cue("a", "1");
        TavikItem item;
        item.id = "d";
        item.name = row.name;
        item.fixture = row.fixture;
        c.taviks = {item};
        // The row without a project passes null, which must act like a target that is not found.
        const CueSpecList specs = compile_cue_specs(one(c), "/show", 3.0, nullptr, 0.0, nullptr,
                                                    row.with_project ? &project : nullptr);
        const TavikSpec t = specs->front().taviks.at(0);
        EXPECT_EQ(t.name, row.expect_name) << row.fixture;
        EXPECT_EQ(t.universe, row.universe) << row.fixture;
        EXPECT_EQ(t.address, row.address) << row.fixture;
        EXPECT_EQ(t.is_canvas, row.canvas) << row.fixture;
    }
}

// An automatic fade-in ends when the cue's crossfade does, so it lasts the crossfade minus the
// layer's start and never less than 0. With a crossfade of 2, a start of 0.5 gives 1.5, a start of
// 1 gives 1, and a start of 3 gives 0, not -1.
TEST(CueSpecs, AutomaticFadeInsTakeWhatIsLeftOfTheCrossfade) {
    Cue c = cue("a", "1");
    c.crossfade_in = 2;
    c.sounds = {sound("early", "a.wav", 10), sound("late", "b.wav", 10), sound("typed", "c.wav", 10)};
    c.sounds[0].start = 0.5;
    c.sounds[1].start = 3;
    c.sounds[2].fade_in = 0.25;
    // This flag, not the value, is what keeps the 0.25; without it the sound would get the full 2
    // s.
    c.sounds[2].fade_keys.in_typed = true;
    c.videos = {video("v", "clip.mov", 10)};
    c.videos[0].start = 1;
    TavikItem item;
    item.id = "d";
    item.start = 0.5;
    // Expected to be replaced: the item starts at 0.5, so it gets 1.5 like the sound "early".
    item.fade = 9;
    c.taviks = {item};
    const CueSpec& spec = only(compile(one(c)));
    EXPECT_EQ(spec.crossfade_in, 2);
    EXPECT_EQ(spec.sounds[0].fade_in, 1.5);
    EXPECT_EQ(spec.sounds[1].fade_in, 0);
    EXPECT_EQ(spec.sounds[2].fade_in, 0.25);
    EXPECT_EQ(spec.videos[0].fade_in, 1);
    EXPECT_EQ(spec.taviks[0].fade, 1.5);
}

// A level key takes over the level from its own time on, so a fade-in still running there is cut
// short. The key at 0.7 cuts 1.5 to 0.7. Keys at 1.5 and 2.0 come at or after the end and change
// nothing, and a key at 0 must not cut the fade-in to nothing.
TEST(CueSpecs, ALevelKeyInsideTheFadeInCutsIt) {
    const struct {
        double key_at, fade_in;
    } rows[] = {{0.7, 0.7}, {1.5, 1.5}, {0.0, 1.5}, {2.0, 1.5}};
    for (const auto& row : rows) {
        Cue c = cue("a", "1");
        c.crossfade_in = 2;
        Sound s = sound("s", "a.wav", 10);
        s.start = 0.5;  // an automatic fade-in of 1.5 s
        SoundKey k;
        k.t = row.key_at;
        k.level_db = -10;
        s.keys = {k};
        c.sounds = {s};
        const SoundSpec spec = only(compile(one(c))).sounds.at(0);
        // Compared with a tolerance because the cut length may come out of floating-point
        // subtraction, whereas the level below is copied as it is.
        EXPECT_NEAR(spec.fade_in, row.fade_in, 1e-12) << row.key_at;
        EXPECT_EQ(spec.level_db, -10) << "the level keys give the starting level";
    }
}

// A FadeOutSpec holds the duration, the time it is placed at, and 1 for ease or 0 for linear. A
// duration of -1 means that nothing was typed and the crossfade decides.
TEST(CueSpecs, FadeOutsAreTypedOrLeftToTheCrossfade) {
    Cue c = cue("a", "1");
    c.sounds = {sound("s", "a.wav", 10), sound("t", "b.wav", 10)};
    c.sounds[0].fade_out = 4;
    c.sounds[0].fade_out_shape = fade_shape_ease;
    c.sounds[0].fade_keys.out_typed = true;
    c.sounds[0].fade_keys.out_at = 1;
    // Has a length but no out_typed, so the 4 is not used and the spec is -1, 0, 0.
    c.sounds[1].fade_out = 4;
    c.videos = {video("v", "clip.mov", 10)};
    c.videos[0].fade_out = 2;
    c.videos[0].fade_out_curve = curve_ease;
    c.videos[0].fade_keys.out_typed = true;
    const CueSpec& spec = only(compile(one(c)));
    EXPECT_EQ(spec.sounds[0].fade_out_spec, (FadeOutSpec{4, 1, 1}));
    EXPECT_EQ(spec.sounds[1].fade_out_spec, (FadeOutSpec{-1, 0, 0}));
    EXPECT_EQ(spec.videos[0].fade_out_spec, (FadeOutSpec{2, 0, 1}));
    // One lookup by key serves sounds and videos alike, and an unknown key gives null. The pointer
    // leads into the spec, so it is good only while the spec lives.
    ASSERT_NE(spec.find_fade_out("s"), nullptr);
    EXPECT_EQ(spec.find_fade_out("s")->duration, 4);
    EXPECT_EQ(spec.find_fade_out("v")->ease, 1);
    EXPECT_EQ(spec.find_fade_out("nothing"), nullptr);
}

// Kind 0 ends with its cue, 1 at a later cue, 2 when stopped. An end cue that is missing, earlier
// or the layer's own falls back to kind 0. A record is kept only for a layer that outlives its cue
// or replaces another, so a plain layer has none.
TEST(CueSpecs, EndKinds) {
    const struct {
        const char* what;
        LayerEnd end;
        bool replace;
        bool has_record;
        std::uint8_t kind;
        int end_index;
    } rows[] = {
        {"ends with its cue", LayerEnd{}, false, false, 0, -1},
        {"replacing, ends with its cue", LayerEnd{}, true, true, 0, -1},
        {"ends at a later cue", ends_at("c3", 1.5), false, true, 1, 2},
        {"until stopped", until_stopped(), false, true, 2, -1},
        {"end cue missing", ends_at("gone"), false, false, 0, -1},
        {"end cue missing, replacing", ends_at("gone"), true, true, 0, -1},
        {"end cue not later", ends_at("c1"), false, false, 0, -1},
        {"end cue is its own", ends_at("c2"), false, false, 0, -1},
    };
    for (const auto& row : rows) {
        CueList list;
        // The sound sits in c2, the middle cue, so c1 is too early as an end, c2 is its own cue
        // and c3 is the one valid end, at index 2.
        list.cues = {cue("c1", "1"), cue("c2", "2"), cue("c3", "3")};
        Sound s = sound("s", "a.wav", 10);
        s.end = row.end;
        s.replace = row.replace;
        list.cues[1].sounds = {s};
        // Copied out because the compiled list is a temporary that ends with this statement, while
        // the pointer found next leads into the spec.
        const CueSpec spec = (*compile(list))[1];
        const LayerEndSpec* e = spec.find_layer_end("s");
        ASSERT_EQ(e != nullptr, row.has_record) << row.what;
        if (!e) continue;
        EXPECT_EQ(e->kind, row.kind) << row.what;
        EXPECT_EQ(e->end_index, row.end_index) << row.what;
        EXPECT_EQ(e->replace, row.replace) << row.what;
        EXPECT_EQ(e->outputs, (std::vector<std::int32_t>{0, 1})) << row.what;
        if (row.kind == 1) {
            EXPECT_EQ(e->end_cue, "c3");
            EXPECT_EQ(e->at, 1.5);
        }
    }
}

// The fade comes from the first that applies: the end's own fade, a typed fade-out, the
// crossfade-out of the cue before the end cue if the end is at 0, and last the layer's untyped
// fade_out. Only the first two count as typed.
TEST(CueSpecs, ALayerEndingRightAtTheEndCueFadesOverTheCrossfadeOutOfTheCueBefore) {
    const struct {
        const char* what;
        LayerEnd end;
        bool out_typed;
        double fade;
        bool typed;
    } rows[] = {
        {"at 0, nothing typed", ends_at("c4", 0), false, 2.5, false},
        {"later into the end cue", ends_at("c4", 2), false, 1, false},
        {"its own end fade", ends_at("c4", 0, 0.75), false, 0.75, true},
        {"a typed fade-out", ends_at("c4", 0), true, 1, true},
    };
    for (const auto& row : rows) {
        CueList list;
        list.cues = {cue("c1", "1"), cue("c2", "2"), cue("c3", "3"), cue("c4", "4")};
        // The sound starts in c1 but takes its fade from c3, two cues later. An end 2 s into c4 is
        // no longer at the change of cues, so that row gets the sound's own 1.
        list.cues[2].crossfade_out = 2.5;  // the cue just before the end cue
        Sound s = sound("s", "a.wav", 10);
        s.fade_out = 1;
        s.fade_keys.out_typed = row.out_typed;
        s.end = row.end;
        list.cues[0].sounds = {s};
        const CueSpecList specs = compile(list);
        const LayerEndSpec* e = (*specs)[0].find_layer_end("s");
        ASSERT_NE(e, nullptr) << row.what;
        EXPECT_EQ(e->fade, row.fade) << row.what;
        EXPECT_EQ(e->fade_typed, row.typed) << row.what;
    }
}

// end_in_cue is the time in the cue at which the layer's material runs out: its start plus the
// length played, divided by the speed for a video. A looping layer has no such time and gets -1.
TEST(CueSpecs, WhereTrackedLayersRunOutByThemselves) {
    CueList list;
    list.cues = {cue("c1", "1"), cue("c2", "2")};
    Cue& c = list.cues[0];
    c.crossfade_in = 1;
    c.sounds = {sound("plain", "a.wav", 10), sound("set", "b.wav", 10), sound("looped", "c.wav", 10)};
    for (Sound& s : c.sounds) {
        s.start = 1;
        // Running on past the cue is what gives each layer an end record. Without it
        // find_layer_end would return null and the checks below would read through it.
        s.end = until_stopped();
    }
    c.sounds[1].length = 4;
    c.sounds[2].loop = true;
    c.videos = {video("fast", "clip.mov", 10), video("looping", "loop.mov", 10)};
    for (Video& v : c.videos) {
        v.start = 2;
        v.end = until_stopped();
    }
    c.videos[0].speed = 2;
    c.videos[1].at_end = at_end_loop;
    const CueSpec spec = (*compile(list))[0];
    // Starts at 1 and lasts 10, so 11. The next has a set length of 4 and gives 5, and the video
    // starts at 2 and plays 10 s at double speed, so 2 + 5 = 7.
    EXPECT_EQ(spec.find_layer_end("plain")->end_in_cue, 11);
    EXPECT_EQ(spec.find_layer_end("set")->end_in_cue, 5);
    EXPECT_EQ(spec.find_layer_end("looped")->end_in_cue, -1);
    EXPECT_EQ(spec.find_layer_end("fast")->end_in_cue, 7);
    EXPECT_TRUE(spec.find_layer_end("fast")->is_video);
    EXPECT_EQ(spec.find_layer_end("looping")->end_in_cue, -1);
    // fade_in_end: its in point plus the fade-in it gets (none left of a 1 s crossfade at 1 s)
    EXPECT_EQ(spec.find_layer_end("plain")->fade_in_end, 0);
}

// A video held on its last frame makes the whole cue run until stopped. A vamp instead leaves the
// end open until a devamp, so the cue has an end that is pending, not absent.
TEST(CueSpecs, HeldCuesRunUntilStoppedAndVampingCuesWaitForADevamp) {
    Cue held = cue("a", "1");
    held.videos = {video("v", "clip.mov", 10)};
    held.videos[0].at_end = at_end_hold;
    const CueSpec& h = only(compile(one(held)));
    EXPECT_TRUE(h.until_stopped);
    EXPECT_FALSE(h.end_pending);

    Cue vamping = cue("b", "2");
    vamping.sounds = {sound("s", "a.wav", 10)};
    vamping.sounds[0].vamps = {Vamp{2, 4, 0, 0}};
    const CueSpec& v = only(compile(one(vamping)));
    EXPECT_TRUE(v.vamping);
    EXPECT_TRUE(v.end_pending);
    EXPECT_FALSE(v.until_stopped);
    ASSERT_EQ(v.sounds[0].vamps.size(), 1u);

    // Running until stopped wins: there is no end left to wait for, so end_pending goes off
    // although the vamp is still there.
    vamping.until_stopped = true;
    EXPECT_FALSE(only(compile(one(vamping))).end_pending);
}

// A cue may hold keys for layers that started in earlier cues. They are compiled into key_targets
// only if the layer is still running there: "v" lasts into c3 and keeps its keys, while "s" ended
// with c1 and its keys are dropped.
TEST(CueSpecs, KeysOnLayersCarriedInFromEarlierCues) {
    CueList list;
    list.cues = {cue("c1", "1"), cue("c2", "2"), cue("c3", "3")};
    list.cues[0].videos = {video("v", "clip.mov", 100)};
    list.cues[0].videos[0].end = ends_at("c3", 5);
    list.cues[0].sounds = {sound("s", "a.wav", 100)};  // ends with its cue: not carried
    LayerKeys keys;
    keys.layer = "v";
    // The keyed values are a bit mask, passed on whole as the target's properties.
    keys.values = value_opacity | value_scale;
    keys.keys = {VideoKey{}};
    LayerKeys not_carried;
    not_carried.layer = "s";
    not_carried.level_keys = {SoundKey{}};
    list.cues[1].layer_keys = {keys, not_carried};
    const CueSpec spec = (*compile(list))[1];
    ASSERT_EQ(spec.key_targets.size(), 1u);
    EXPECT_EQ(spec.key_targets[0].layer, "v");
    EXPECT_TRUE(spec.key_targets[0].is_video);
    EXPECT_EQ(spec.key_targets[0].properties, value_opacity | value_scale);
    EXPECT_EQ(spec.key_targets[0].video_keys.size(), 1u);
}

// c1 lasts 4 s and c2 follows it, so c2 starts at 4 and its content at 4 + 1.5 = 5.5 after the
// prewait. The 2.0 given to compile is the crossfade for cues that set none, so c1 gets 2 and c2
// keeps 0.5.
TEST(CueSpecs, TimelinePlacesAndCrossfades) {
    CueList list;
    list.cues = {cue("c1", "1"), cue("c2", "2"), cue("c3", "3")};
    list.cues[0].sounds = {sound("s", "a.wav", 4)};
    list.cues[0].follow = follow_auto_follow;
    list.cues[1].prewait = 1.5;
    list.cues[1].crossfade_in = 0.5;
    const CueSpecList specs = compile(list, 2.0);
    EXPECT_EQ((*specs)[1].start, 4);
    EXPECT_EQ((*specs)[1].content_start, 5.5);
    EXPECT_EQ((*specs)[0].crossfade_in, 2);
    EXPECT_EQ((*specs)[1].crossfade_in, 0.5);
    EXPECT_EQ((*specs)[0].crossfade_out, 0.5);  // the next cue's crossfade-in
    EXPECT_EQ((*specs)[2].fade_out_all, 3);
}

// Joining works on the text alone. An empty name stays empty and does not turn into the show
// folder, ".." is kept as written, and a drive letter is just a folder name, so that path counts
// as relative.
TEST(ResolvePath, AbsolutePathsStayAndRelativeOnesJoinTheShowFolder) {
    const std::filesystem::path show = "/shows/Tour";
    const struct {
        const char* text;
        const char* base;
        const char* path;
    } rows[] = {
        {"", "/shows/Tour", ""},
        {"/media/usb/a.wav", "/shows/Tour", "/media/usb/a.wav"},
        {"//server/share/a.wav", "/shows/Tour", "//server/share/a.wav"},
        {"media/a.wav", "/shows/Tour", "/shows/Tour/media/a.wav"},
        {"a.wav", "", "a.wav"},
        {"C:/clips/a.wav", "/shows/Tour", "/shows/Tour/C:/clips/a.wav"},  // no drives here
        {"../other/a.wav", "/shows/Tour", "/shows/Tour/../other/a.wav"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(resolve_path(row.text, row.base), std::filesystem::path(row.path)) << row.text;
}

// The sound-channel lookup runs on the interface thread and probes files: a show that names a
// pipe must compile at once, not wait for a writer.
TEST(CueSpecs, AShowNamingAPipeCompilesAtOnce) {
    // The process id in the name keeps test runs at the same time from sharing a folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cue-spec-pipe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path pipe = folder / "clip.mov";
    // mkfifo fails if the name exists, so a pipe left by an earlier run has to go first.
    std::filesystem::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    Cue c = cue("a", "1");
    c.videos = {video("v", "clip.mov", 10)};
    // Not measured, which is what makes the compile call the probe at all.
    c.videos[0].audio_channels = -1;
    // Atomic because the probe counts on the compiling thread. The error text needs no lock: it is
    // read only after get() has returned.
    std::atomic<int> probes{0};
    std::string error;
    auto probe = [&](const std::string& path) {
        ++probes;
        VideoInfo info;
        return probe_video_file(path, info, error) ? info.sound_channels : 0;
    };
    // The async policy forces a real thread. A deferred call would not start until get(), and the
    // wait below would report deferred instead of timing the compile.
    auto compiled = std::async(std::launch::async, [&] {
        return compile_cue_specs(one(c), folder, 3.0, probe, 0.0, nullptr, nullptr);
    });
    if (compiled.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let the stuck open go before failing, so the test ends.
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        // Opening the write end without blocking works only if a reader is waiting, and that open
        // is what frees the reader. With no reader it fails at once, so there is nothing to close.
        if (fd >= 0) ::close(fd);
        compiled.wait();
        FAIL() << "compiling waited on a pipe";
    }
    const CueSpecList specs = compiled.get();
    EXPECT_EQ(probes.load(), 1);
    // The text shows that the probe refused the file for its type, and not because it was missing
    // or could not be decoded. A failed probe counts as 0 channels, hence no sound below.
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(specs->front().videos[0].sound_key.empty());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vh
