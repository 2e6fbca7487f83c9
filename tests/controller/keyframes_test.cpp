// Keys on a cue's layers and the editing playhead: labels, the sentences under "Keys", what is
// left untouched when an operation has nothing to do, and the pending values.
#include "controller_rig.h"

#include "app/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vh::test {
namespace {

using ::testing::ElementsAre;

// Cue 1 (Opening), then cue 3 (Intro) holding a video "vid" from 2 s, a sound "snd" and a Tavik
// item "tav" with channels 1 and 4. Returns the id of cue 3.
std::string key_fixture(ControllerRig& rig, std::string* first = nullptr) {
    const std::string a = rig.add_cue("1");
    const std::string id = rig.add_cue("3");
    if (first) *first = a;
    // Both cues are filled in a single history step, so a revision read after this call already
    // counts the whole fixture. Indexes 0 and 1 below rely on the two add_cue calls having put cue
    // 1 before cue 3.
    rig.c().history.apply("Fixture", [&](Show& show) {
        CueList& list = show.ensure_main_list();
        list.cues[0].name = "Opening";
        Cue& cue = list.cues[1];
        cue.name = "Intro";
        Video& v = cue.videos.emplace_back();
        v.id = "vid";
        v.file = "a.mov";
        // The video starts two seconds into the cue, so its key times are cue times minus 2: a key
        // added at 0:05 is stored at 3. The tests below lean on this difference.
        v.start = 2;
        v.opacity = 0.5;
        Sound& s = cue.sounds.emplace_back();
        s.id = "snd";
        s.file = "a.wav";
        s.level_db = -6;
        TavikItem& t = cue.taviks.emplace_back();
        t.id = "tav";
        t.fixture = "tavik:dev";
        // Channels 1 and 4 are the channels set here, which is why the first test can key channel
        // 4 and is refused channel 9.
        t.set_level(1, 200);
        t.set_level(4, 10);
    });
    return id;
}

// Finds a cue by id in the current show. A negative index would become a huge size_t, so at()
// throws instead of reading outside the list. The reference points into the show as it stands:
// call this again after an edit rather than keeping the result.
const Cue& key_cue(const ShowController& c, const std::string& id) {
    const CueList& list = c.history.show().main_list();
    return list.cues.at(static_cast<std::size_t>(list.index_of(id)));
}

// Rows share one rig, so keys added by earlier rows stay for later ones. Each row compares the
// return value, the revision, the undo label and the logged sentence, and the stored keys are read
// once at the end.
TEST(Keyframes, AddingSaysWhatWasKeyedOrTheRealReasonItWasNot) {
    struct Case {
        const char* cue;  // "" : the fixture's cue
        const char* layer;
        // Read according to the layer: for a video it is a bit mask of values (1 is Opacity), for
        // a Tavik item a channel number, and 0 asks for every value.
        int props;
        // Seconds from the start of the cue, not of the layer.
        double t;
        const char* sentence;
    };
    const std::vector<Case> cases = {
        {"", "vid", 1, 5, "Added the Opacity keyframe at 0:05 in cue 3, holding what is in force there."},
        {"", "vid", 0, 7, "Added a keyframe (every value) at 0:07 in cue 3, holding what is in force there."},
        {"", "snd", 0, 1, "Added a keyframe (every value) at 0:01 in cue 3, holding what is in force there."},
        {"", "tav", 4, 3, "Added channel 4's keyframe at 0:03 in cue 3, holding what is in force there."},
        {"nope", "vid", 1, 5, "No keyframe added: there is no such cue."},
        {"", "ghost", 1, 5, "No keyframe added: cue 3 (Intro) holds no such layer."},
        {"", "vid", 40, 5, "No keyframe added: 40 is not a set of video values."},
        {"", "tav", 9, 5, "No keyframe added: the Tavik item has no channel 9."},
        {"", "vid", 1, 1, "No keyframe added: the layer starts after 0:01."},
    };
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string id = key_fixture(rig);
    for (const Case& k : cases) {
        // A fresh watch for each row, so take() returns that row's sentence and nothing said by
        // the rows before it.
        enginetest::LogWatch log;
        const std::uint64_t revision = c.history.revision();
        // An empty C string starts with its terminator, which tests as false, so such rows fall
        // back to the fixture's cue while "nope" is passed on as it stands.
        const bool added = c.add_keyframe(*k.cue ? k.cue : id, k.layer, k.props, k.t);
        // rfind with position 0 can match just at the front, so this is a starts-with test. The
        // expected result is thus read from the sentence: rows beginning with "Added" must return
        // true, the others false.
        EXPECT_EQ(added, std::string(k.sentence).rfind("Added", 0) == 0) << k.sentence;
        // A refused key must leave the history alone; an added one must make a new revision.
        EXPECT_EQ(c.history.revision() != revision, added) << k.sentence;
        if (added) {
            EXPECT_EQ(c.history.undo_label(), "Add keyframe");
        }
        EXPECT_THAT(log.take("Keys"), ElementsAre(k.sentence));
    }
    const Video& v = key_cue(c, id).videos[0];
    // Two of the video rows succeed, at 0:05 and 0:07, giving key times 3 and 5. The refused rows
    // must have left no key behind, and the assertion also guards the indexing below.
    ASSERT_EQ(v.keys.size(), 2u);
    EXPECT_DOUBLE_EQ(v.keys[0].t, 3.0) << "key time counts from the layer's start";
    EXPECT_EQ(v.keys[0].mask, value_opacity);
    EXPECT_DOUBLE_EQ(v.keys[0].values.opacity, 0.5) << "holds what was in force";
    EXPECT_EQ(v.keys[1].mask, value_all);
}

// First come five calls that find nothing to change and must leave neither a revision nor a
// sentence. Then one key is taken through a curve change, a move, a partial deletion and a full
// deletion.
TEST(Keyframes, DeleteAndCurveChangeOnlyWhenAKeyIsThere) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string id = key_fixture(rig);
    ASSERT_TRUE(c.add_keyframe(id, "vid", 0, 5));  // key time 3
    // Made after the key is added, so the sentence about adding it does not reach the checks
    // below.
    enginetest::LogWatch log;
    const std::uint64_t revision = c.history.revision();
    c.delete_keyframe(id, "vid", 9, 0);
    c.set_keyframe_curve(id, "vid", 9, curve_ease);
    c.set_keyframe_curve(id, "vid", 3, curve_linear);  // already Linear
    // A move of 0.0005 s is too small to count as one, so it makes no step.
    c.move_keyframe(id, "vid", 3, 3.0005, 0);
    c.move_keyframe(id, "vid", 8, 9, 0);
    EXPECT_EQ(c.history.revision(), revision);
    EXPECT_TRUE(log.take("Keys").empty());

    c.set_keyframe_curve(id, "vid", 3, curve_ease);
    EXPECT_EQ(c.history.undo_label(), "Keyframe curve Ease");
    // The target of -2 is held at 0, the layer's start, and the sentence below reports the time
    // reached rather than the one asked for.
    c.move_keyframe(id, "vid", 3, -2, 0);
    EXPECT_EQ(c.history.undo_label(), "Move keyframe");
    EXPECT_DOUBLE_EQ(key_cue(c, id).videos[0].keys.at(0).t, 0.0);
    c.delete_keyframe(id, "vid", 0, 2);  // takes Position out of the key
    EXPECT_EQ(key_cue(c, id).videos[0].keys.at(0).mask, value_all & ~value_position);
    // A mask of 0 deletes the whole key, where the mask 2 above removed one value and left the key
    // with the others.
    c.delete_keyframe(id, "vid", 0, 0);
    EXPECT_TRUE(key_cue(c, id).videos[0].keys.empty());
    EXPECT_EQ(c.history.undo_label(), "Delete keyframe");
    // These times count from the layer's start, unlike those in the sentences about adding. The
    // key moved from 0:03 here was added at 0:05 in the cue.
    EXPECT_THAT(log.take("Keys"), ElementsAre("Keyframe curve set to Ease.",
                                              "Moved a keyframe from 0:03 to 0:00 (from the layer's start).",
                                              "Deleted the Position keyframe at 0:00 (from the layer's start).",
                                              "Deleted a keyframe at 0:00 (from the layer's start)."));
}

// The second argument of set_keyframes and delete_keyframes chooses between the selected layers
// (false) and the whole cue (true). Both return how many they keyed or deleted.
TEST(Keyframes, KeysAtThePlayheadOnTheSelectedLayersOrTheWholeCue) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string id = key_fixture(rig);
    c.set_edit_playhead(id, 5);
    enginetest::LogWatch log;
    EXPECT_EQ(c.set_keyframes(id, false), 0) << "nothing selected";
    EXPECT_TRUE(log.take("Keys").empty());

    c.select_layer(id, "vid", false);
    EXPECT_EQ(c.set_keyframes(id, false), 1);
    EXPECT_EQ(c.history.undo_label(), "Set keyframe");
    // With true the layer joins the selection; with false, as above, it replaces it. Video and
    // Tavik item are now both selected, hence 2.
    c.select_layer(id, "tav", true);
    EXPECT_EQ(c.set_keyframes(id, false), 2);
    EXPECT_EQ(c.history.undo_label(), "Set keyframes");
    EXPECT_EQ(key_cue(c, id).taviks[0].keys.size(), 1u) << "a selected Tavik item is keyed";

    // The whole-cue form goes by the cue's contents and not by the selection: the sound is keyed
    // though it is not selected, and the Tavik item is passed over though it is.
    EXPECT_EQ(c.set_keyframes(id, true), 2) << "video and sound, no Tavik item";
    EXPECT_EQ(c.history.undo_label(), "Set keyframe (whole cue)");
    EXPECT_THAT(log.take("Keys"), ElementsAre("Keyframe set at 0:05 on 1 layer of cue 3 (Intro).",
                                              "Keyframe set at 0:05 on 2 layers of cue 3 (Intro).",
                                              "Keyframe set at 0:05 on 2 layers of cue 3 (Intro)."));

    // Three keys at 0:05 in the whole cue (video, sound; the Tavik item is left alone).
    EXPECT_EQ(c.delete_keyframes(id, true), 2);
    // By now the video has been keyed three times at 0:05, yet it adds one to the count of 2.
    EXPECT_EQ(c.history.undo_label(), "Delete keyframes");
    c.set_keyframes(id, true);
    // The Tavik item is keyed through the selection, because the whole-cue call above does not
    // reach it. Adding the video and the sound to the selection then makes three keys to delete.
    c.select_layer(id, "tav", false);
    c.set_keyframes(id, false);
    c.select_layer(id, "vid", true);
    c.select_layer(id, "snd", true);
    // Drops the sentences about setting keys, so that the next check sees the deletion alone.
    log.take("Keys");
    EXPECT_EQ(c.delete_keyframes(id, false), 3);
    EXPECT_THAT(log.take("Keys"), ElementsAre("Deleted 3 keyframes at 0:05 in cue 3 (Intro)."));
    const std::uint64_t revision = c.history.revision();
    // The keys at 0:05 are already gone, so a second deletion returns 0 and makes no history step.
    EXPECT_EQ(c.delete_keyframes(id, false), 0);
    EXPECT_EQ(c.history.revision(), revision);

    // Before the video starts it is left out, and the sentence says so.
    c.set_edit_playhead(id, 1);
    // At 0:01 the video, which starts at 0:02, has not begun, while the sound has. One layer is
    // keyed and the other is mentioned in the sentence.
    c.set_keyframes(id, true);
    EXPECT_THAT(log.take("Keys"), ElementsAre("Keyframe set at 0:01 on 1 layer of cue 3 (Intro) (layers that had not "
                                              "started yet were left out)."));
}

// Follows an edited value to one of three places: the key under the playhead, the layer's base
// value when it has no keys, or the pending values when it has keys but none at the playhead.
TEST(Keyframes, PendingValuesAreKeyedOnlyWhereTheyChangedAndThenGo) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string id = key_fixture(rig);
    ASSERT_TRUE(c.add_keyframe(id, "vid", 0, 2));  // keyed: the edits below go elsewhere
    // Cue time 6 is key time 4 for this video, and its one key sits at 0, so no key lies under the
    // playhead.
    c.set_edit_playhead(id, 6);
    const std::uint64_t revision = c.history.revision();
    c.edit_video_values(id, "vid", "Scale", [](LayerValues& v) { v.scale = 2; });
    EXPECT_EQ(c.history.revision(), revision) << "no key under the playhead: only pending";
    ASSERT_EQ(c.pending.videos.count("vid"), 1u);
    // The playhead's view lays the pending scale over the stored one, while the show itself still
    // holds 1.
    EXPECT_DOUBLE_EQ(c.video_values_at_playhead(id, key_cue(c, id).videos[0]).scale, 2.0);
    EXPECT_DOUBLE_EQ(key_cue(c, id).videos[0].scale, 1.0);

    c.select_layer(id, "vid", false);  // the same cue: the pending values stay
    ASSERT_EQ(c.pending.videos.count("vid"), 1u);
    EXPECT_EQ(c.set_keyframes(id, false), 1);
    const Video& v = key_cue(c, id).videos[0];
    ASSERT_EQ(v.keys.size(), 2u);
    // The new key's mask names just the pending value, Scale, and keying empties the pending
    // entry.
    EXPECT_EQ(v.keys[1].mask, value_scale);
    EXPECT_TRUE(c.pending.videos.empty());
    // With nothing pending at the new position there is no change to narrow the key to, so its
    // mask takes in every value.
    c.set_edit_playhead(id, 7);
    c.set_keyframes(id, false);
    EXPECT_EQ(key_cue(c, id).videos[0].keys.back().mask, value_all) << "nothing changed: all five";

    // A key under the playhead takes the change itself.
    c.edit_video_values(id, "vid", "Opacity", [](LayerValues& v) { v.opacity = 0.25; });
    EXPECT_EQ(c.history.undo_label(), "Opacity (key)");
    EXPECT_DOUBLE_EQ(key_cue(c, id).videos[0].keys.back().values.opacity, 0.25);

    // A sound without keys: its base level; with keys and none there: pending.
    c.edit_sound_level(id, "snd", -10);
    EXPECT_EQ(c.history.undo_label(), "Sound level");
    EXPECT_DOUBLE_EQ(key_cue(c, id).sounds[0].level_db, -10);
    // The sound now has a key at 0:00 while the playhead stands at 0:07, so the next level can go
    // neither to the base nor to a key and becomes pending.
    c.add_keyframe(id, "snd", 0, 0);
    c.edit_sound_level(id, "snd", -3);
    EXPECT_DOUBLE_EQ(c.pending.sounds.at("snd"), -3);
    // Moving back onto that key sends the same kind of edit into the key itself, as the undo label
    // shows.
    c.set_edit_playhead(id, 0);
    c.edit_sound_level(id, "snd", -4);
    EXPECT_EQ(c.history.undo_label(), "Sound level (key)");
}

TEST(EditingPlayhead, ANewCueEmptiesTheSelectionAndPendingAndNothingOfItIsUndone) {
    ControllerRig rig;
    ShowController& c = rig.c();
    std::string first;
    const std::string id = key_fixture(rig, &first);
    // Setting a pending level also brings the playhead to that cue. Levels are held between -120
    // and 12 dB: 40 is stored as 12, and -500 as -120.
    c.set_pending_sound_level(id, "snd", 40);
    EXPECT_EQ(c.playhead_cue, id);
    EXPECT_DOUBLE_EQ(c.pending.sounds.at("snd"), 12.0);
    c.set_pending_sound_level(id, "snd", -500);
    EXPECT_DOUBLE_EQ(c.pending.sounds.at("snd"), -120.0);
    c.select_layer(id, "snd", true);
    c.select_layer(id, "vid", true);
    // The third argument toggles, so selecting the sound a second time takes it out and leaves the
    // video.
    c.select_layer(id, "snd", true);
    EXPECT_EQ(c.key_layers, std::set<std::string>{"vid"});

    c.set_edit_playhead(id, -3);
    EXPECT_EQ(c.pending.sounds.size(), 1u) << "below 0 is 0, where it already is: nothing moved";
    c.set_edit_playhead(id, 2);
    EXPECT_EQ(c.key_layers, std::set<std::string>{"vid"}) << "same cue: the selection stays";
    EXPECT_TRUE(c.pending.sounds.empty()) << "the playhead moved";
    // The playhead belongs to one cue at a time; asked about another cue it reads 0, though
    // playhead_time is 2 here.
    EXPECT_DOUBLE_EQ(c.playhead_in(first), 0.0);

    c.set_edit_playhead(id, 4);
    // Pending video values are held to their range as well: an opacity of 3 is stored as 1.
    c.set_pending_video_values(id, "vid", LayerValues{.opacity = 3, .x = 0, .y = 0, .scale = 0, .rotation = 0, .speed = 1});
    EXPECT_DOUBLE_EQ(c.pending.videos.at("vid").opacity, 1.0);
    // The time is compared with a tolerance. An exact comparison would take the 1e-12 for a move
    // and throw away the pending values.
    c.set_edit_playhead(id, 4 + 1e-12);
    EXPECT_EQ(c.pending.videos.size(), 1u) << "not moved";
    // Pending values are not part of the history, so undo leaves them in place.
    c.undo();
    EXPECT_EQ(c.pending.videos.size(), 1u);

    // Another show opens: the playhead state stays as it was.
    const std::filesystem::path folder = rig.save_into("Other");
    c.open_folder(folder);
    EXPECT_EQ(c.playhead_cue, id);
    EXPECT_DOUBLE_EQ(c.playhead_time, 4.0);
    EXPECT_EQ(c.pending.videos.size(), 1u);

    // Selecting in another cue takes the playhead there at 0, empties the pending values and
    // starts a new selection. The fixture gives no layer the id "x", and it is accepted all the
    // same.
    c.select_layer(first, "x", false);
    EXPECT_EQ(c.playhead_time, 0.0);
    EXPECT_TRUE(c.pending.videos.empty());
    EXPECT_EQ(c.key_layers, std::set<std::string>{"x"});
}

TEST(EditingPlayhead, CueKeysOnALayerCarriedInFromAnEarlierCue) {
    ControllerRig rig;
    ShowController& c = rig.c();
    std::string first;
    const std::string id = key_fixture(rig, &first);
    // The first cue's sound plays on into cue 3.
    c.history.apply("Carried sound", [&](Show& show) {
        Sound& s = show.ensure_main_list().cues[0].sounds.emplace_back();
        s.id = "long";
        s.file = "long.wav";
        s.level_db = -8;
        // Running until stopped carries the sound past its own cue, which makes it a layer of cue
        // 3 for selecting and keying although cue 3 does not hold it.
        s.end.kind = end_until_stopped;
    });
    c.select_layer(id, "long", false);
    EXPECT_EQ(c.count_selected_layers(id), 1);
    EXPECT_DOUBLE_EQ(c.tracked_sound_level(id, "long"), -8);
    c.set_pending_sound_level(id, "long", -20);
    // The tracked level shows the pending value first; without one it was the -8 in force from the
    // earlier cue.
    EXPECT_DOUBLE_EQ(c.tracked_sound_level(id, "long"), -20);
    enginetest::LogWatch log;
    EXPECT_EQ(c.set_keyframes(id, false), 1);
    EXPECT_THAT(log.take("Keys"), ElementsAre("Keyframe set at 0:00 on 0 layers of cue 3 (Intro), and 1 cue key on "
                                              "layers tracking in from earlier cues."));
    // The key is stored on cue 3 in an entry for the carried layer, not on the sound in cue 1.
    // That is why the sentence counts 0 layers and 1 cue key.
    ASSERT_EQ(key_cue(c, id).layer_keys.size(), 1u);
    EXPECT_DOUBLE_EQ(key_cue(c, id).layer_keys[0].level_keys.at(0).level_db, -20);
    EXPECT_TRUE(c.pending.sounds.empty());
    EXPECT_EQ(c.delete_keyframes(id, false), 1);
    EXPECT_TRUE(key_cue(c, id).layer_keys.empty()) << "the last cue key takes its entry with it";
}

TEST(EditingPlayhead, ACarriedInVideoIsKeyedOnlyInWhatWasChangedAtThePlayhead) {
    ControllerRig rig;
    ShowController& c = rig.c();
    std::string first;
    const std::string id = key_fixture(rig, &first);
    c.history.apply("Carried video", [&](Show& show) {
        Video& v = show.ensure_main_list().cues[0].videos.emplace_back();
        v.id = "wide";
        v.file = "wide.mov";
        v.opacity = 0.8;
        v.end.kind = end_until_stopped;
    });
    EXPECT_DOUBLE_EQ(c.tracked_video_values(id, "wide").opacity, 0.8);
    // Starts from the values in force and changes one, so the rotation is the sole difference from
    // which the key's mask can come.
    LayerValues changed = c.tracked_video_values(id, "wide");
    changed.rotation = 45;
    c.set_pending_video_values(id, "wide", changed);
    c.select_layer(id, "wide", false);
    EXPECT_EQ(c.count_selected_layers(id), 1);
    EXPECT_EQ(c.set_keyframes(id, false), 1);
    EXPECT_EQ(c.history.undo_label(), "Set keyframe");
    const Cue& cue = key_cue(c, id);
    ASSERT_EQ(cue.layer_keys.size(), 1u);
    EXPECT_EQ(cue.layer_keys[0].values, value_rotation);
    // The key carries a full set of values, while the entry's mask says that just the rotation is
    // keyed.
    ASSERT_EQ(cue.layer_keys[0].keys.size(), 1u);
    EXPECT_DOUBLE_EQ(cue.layer_keys[0].keys[0].values.rotation, 45);
    EXPECT_DOUBLE_EQ(cue.layer_keys[0].keys[0].values.opacity, 0.8) << "the rest as in force";
    EXPECT_TRUE(c.pending.videos.empty());
    // The pending values are gone by now, so this 45 comes from the stored key.
    EXPECT_DOUBLE_EQ(c.tracked_video_values(id, "wide").rotation, 45);
}

}  // namespace
}  // namespace vh::test
