/*
 * Exercises the functions that add, move, delete and read keys, using small cues built by hand.
 * Most tests fill a Cue, call one editing function and then read the key lists back, so the return
 * value and the stored state are both checked. The first half edits the keys that a video, sound
 * or Tavik item holds itself. The later tests cover layer keys, which a cue stores for a layer
 * that another cue owns, and how both kinds combine into one tracked value. Steps within a test
 * build on each other: a call often starts from the keys the previous one left behind.
 */
#include "show/key_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "show/layer_values.h"

namespace vh {
namespace {

Video video(const std::string& id, double start = 0) {
  Video v;
  v.id = id;
  v.file = id + ".mov";
  v.start = start;
  return v;
}

Sound sound(const std::string& id, double start = 0, double level = 0) {
  Sound s;
  s.id = id;
  s.file = id + ".wav";
  s.start = start;
  s.level_db = level;
  return s;
}

// Channel 1 fades and channel 2 switches, so one item covers both ways a level can behave between
// keys. Both levels start at 0, which is the value a fade starts from when no earlier key exists.
TavikItem device_item(const std::string& id) {
  TavikItem t;
  t.id = id;
  t.fixture = "tavik:d1";
  t.curve = curve_linear;
  t.set_level(1, 0);
  t.set_level(2, 0);  // "Mode": switches, never fades
  return t;
}

// Only the fields named in mask count as keyed. The opacity is stored even when its bit is off, so
// the tests can show that such a leftover value is ignored.
VideoKey vkey(double t, std::uint8_t mask, double opacity = 0.5, KeyCurve curve = curve_linear) {
  VideoKey k;
  k.t = t;
  k.mask = mask;
  k.curve = curve;
  k.values.opacity = opacity;
  return k;
}

TEST(AddKey, RefusedBeforeTheLayerStartsAndForBadMasks) {
  Cue c;
  c.videos = {video("v", 2.0)};
  // The time given is cue time and the stored time counts from the layer's start. A time 1e-10 s
  // early is within tolerance and is stored as exactly 0, while 1e-8 s early is refused below.
  // Mask 0 asks for every value, hence value_all.
  EXPECT_TRUE(add_key(c, "v", 0, 2.0 - 1e-10));
  ASSERT_EQ(c.videos[0].keys.size(), 1u);
  EXPECT_EQ(c.videos[0].keys[0].t, 0.0);
  EXPECT_EQ(c.videos[0].keys[0].mask, value_all);
  EXPECT_FALSE(add_key(c, "v", 0, 2.0 - 1e-8));
  // The time is valid here, so these two calls fail on the mask alone. The final size check proves
  // that a refused call leaves the keys as they were.
  EXPECT_FALSE(add_key(c, "v", 40, 3.0));
  EXPECT_FALSE(add_key(c, "v", -1, 3.0));
  EXPECT_FALSE(add_key(c, "nothing", 0, 3.0));
  EXPECT_EQ(c.videos[0].keys.size(), 1u);
}

TEST(AddKey, MergesIntoAKeyAlreadyThereKeepingItsCurve) {
  Cue c;
  Video v = video("v");
  v.opacity = 0.8;
  v.keys = {vkey(1.0, value_position, 0.1, curve_ease)};
  v.keys[0].values.x = 0.5;
  c.videos = {v};
  // 1.0005 is close enough to 1.0 to count as the same key, so no second one appears. The new
  // opacity must not come from the 0.1 stored in that key, because its opacity bit was off; the
  // merge has to fill it in before setting the bit.
  EXPECT_TRUE(add_key(c, "v", value_opacity, 1.0005));
  ASSERT_EQ(c.videos[0].keys.size(), 1u);
  const VideoKey& k = c.videos[0].keys[0];
  EXPECT_EQ(k.curve, curve_ease);
  EXPECT_EQ(k.mask, value_position | value_opacity);
  EXPECT_DOUBLE_EQ(k.values.opacity, 0.8);  // the base value, as nothing keyed opacity yet
  EXPECT_DOUBLE_EQ(k.values.x, 0.5);
}

TEST(AddKey, SoundsAndTavikItems) {
  Cue c;
  c.sounds = {sound("s", 1.0, -6)};
  // Cue time 1.5 minus the sound's start of 1.0 gives key time 0.5. With no keys yet, the level
  // captured is the sound's own -6.
  EXPECT_TRUE(add_key(c, "s", 0, 1.5));
  ASSERT_EQ(c.sounds[0].keys.size(), 1u);
  EXPECT_DOUBLE_EQ(c.sounds[0].keys[0].t, 0.5);
  EXPECT_DOUBLE_EQ(c.sounds[0].keys[0].level_db, -6);

  c.taviks = {device_item("t")};
  c.taviks[0].set_level(1, 40);
  // For a Tavik item the third argument is a channel number, not a bit mask, and 0 stands for all
  // its channels.
  EXPECT_TRUE(add_key(c, "t", 1, 1.0));
  ASSERT_EQ(c.taviks[0].keys.size(), 1u);
  EXPECT_EQ(c.taviks[0].keys[0].levels, (std::vector<ChannelLevel>{{1, 40}}));
  EXPECT_FALSE(add_key(c, "t", 9, 2.0));  // the item has no level for channel 9
  EXPECT_TRUE(add_key(c, "t", 0, 1.0));   // every channel into the key already there
  EXPECT_EQ(c.taviks[0].keys[0].levels, (std::vector<ChannelLevel>{{1, 40}, {2, 0}}));
}

TEST(TavikKeyAt, RoundsHalvesAwayAndHoldsSwitchingChannels) {
  TavikItem t = device_item("t");
  TavikKey k;
  k.t = 2.0;
  k.levels = {{1, 101}, {2, 200}};
  t.keys = {k};
  // Channel 1 runs from the item's own 0 at time 0 to 101 at 2 s, so halfway it is 50.5 and
  // becomes 51. Channel 2 would be 100 if it faded, but it keeps 0 until its key is reached.
  const TavikKey at = tavik_key_at(t, 1.0);
  EXPECT_EQ(at.t, 1.0);
  EXPECT_EQ(at.curve, curve_linear);
  EXPECT_EQ(at.levels, (std::vector<ChannelLevel>{{1, 51}, {2, 0}}));  // 50.5 rounds up; Mode holds
  // A time before the layer's start is clamped to 0 in the returned key.
  EXPECT_EQ(tavik_key_at(t, -4.0).t, 0.0);
}

TEST(DeleteKey, ValueBitsAndChannels) {
  Cue c;
  Video v = video("v");
  v.keys = {vkey(1.0, value_opacity | value_position)};
  c.videos = {v};
  // Deleting takes bits out of the key's mask, and the key itself goes once no bit is left. The
  // first call therefore leaves a position key and the later value_position call empties the list.
  EXPECT_TRUE(delete_key(c, "v", value_opacity, 1.0));
  EXPECT_EQ(c.videos[0].keys[0].mask, value_position);
  EXPECT_FALSE(delete_key(c, "v", value_opacity, 1.0));  // no shared bit
  EXPECT_FALSE(delete_key(c, "v", 64, 1.0));
  EXPECT_TRUE(delete_key(c, "v", value_position, 1.0));
  EXPECT_TRUE(c.videos[0].keys.empty());

  TavikItem t = device_item("t");
  TavikKey k;
  k.t = 1.0;
  k.levels = {{5, 9}};
  t.keys = {k};
  c.taviks = {t};
  // Channels follow the same rule as bits: a channel the key lacks changes nothing and returns
  // false, and removing the last channel removes the key.
  EXPECT_FALSE(delete_key(c, "t", 4, 1.0));
  EXPECT_TRUE(delete_key(c, "t", 5, 1.0));
  EXPECT_TRUE(c.taviks[0].keys.empty());

  c.sounds = {sound("s")};
  c.sounds[0].keys = {SoundKey{2.0, curve_linear, -3}};
  EXPECT_TRUE(delete_key(c, "s", 7, 2.0));  // a sound key goes whole
  EXPECT_TRUE(c.sounds[0].keys.empty());
}

TEST(DeleteKeyAt, FirstLayerWithTheIdThatHasAKey) {
  Cue c;
  c.videos = {video("x")};  // same id, no key
  c.sounds = {sound("x")};
  c.sounds[0].keys = {SoundKey{1.0, curve_linear, -3}};
  // The video matches the id first but has no key at 1 s, so the search must go on to the sound
  // rather than stop at the first match.
  EXPECT_TRUE(delete_key_at(c, "x", 1.0));
  EXPECT_TRUE(c.sounds[0].keys.empty());
  EXPECT_FALSE(delete_key_at(c, "x", 1.0));
}

TEST(MoveKey, MovedBitsMakeANewKeyOrJoinOne) {
  Cue c;
  Video v = video("v");
  v.keys = {vkey(1.0, value_all, 0.3, curve_ease)};
  c.videos = {v};
  // Nothing is at 2 s yet, so the full key splits: opacity leaves the old mask and goes into a new
  // key that copies the curve and the 0.3.
  EXPECT_TRUE(move_key(c, "v", value_opacity, 1.0, 2.0));
  ASSERT_EQ(c.videos[0].keys.size(), 2u);
  EXPECT_EQ(c.videos[0].keys[0].mask, value_all & ~value_opacity);
  EXPECT_EQ(c.videos[0].keys[1].mask, value_opacity);
  EXPECT_EQ(c.videos[0].keys[1].curve, curve_ease);
  EXPECT_DOUBLE_EQ(c.videos[0].keys[1].values.opacity, 0.3);

  // The rest joins the key at 2 s: values for the moved bits, the target's curve kept.
  c.videos[0].keys[1].curve = curve_linear;
  // value_all moves only the bits the source still has. Once they have gone the source key is
  // empty and is dropped, leaving one key with a full mask.
  EXPECT_TRUE(move_key(c, "v", value_all, 1.0, 2.0));
  ASSERT_EQ(c.videos[0].keys.size(), 1u);
  EXPECT_EQ(c.videos[0].keys[0].mask, value_all);
  EXPECT_EQ(c.videos[0].keys[0].curve, curve_linear);

  EXPECT_TRUE(move_key(c, "v", 0, 2.0, -3.0));  // whole key, to 0 at the latest
  EXPECT_EQ(c.videos[0].keys[0].t, 0.0);
  EXPECT_FALSE(move_key(c, "v", value_opacity, 5.0, 1.0));
}

TEST(MoveKey, TavikChannelsAndWholeKeys) {
  Cue c;
  TavikItem t = device_item("t");
  TavikKey k;
  k.t = 1.0;
  k.curve = curve_ease;
  k.levels = {{1, 10}, {2, 20}};
  t.keys = {k};
  c.taviks = {t};
  // Channel 2 leaves the key at 1 s for a new one at 3 s, which inherits the curve; channel 1
  // stays put.
  EXPECT_TRUE(move_key(c, "t", 2, 1.0, 3.0));
  ASSERT_EQ(c.taviks[0].keys.size(), 2u);
  EXPECT_EQ(c.taviks[0].keys[0].levels, (std::vector<ChannelLevel>{{1, 10}}));
  EXPECT_EQ(c.taviks[0].keys[1].levels, (std::vector<ChannelLevel>{{2, 20}}));
  EXPECT_EQ(c.taviks[0].keys[1].curve, curve_ease);
  EXPECT_FALSE(move_key(c, "t", 2, 1.0, 3.0));  // channel 2 is gone from that key

  // A whole key onto another: its channels join and it brings its curve.
  c.taviks[0].keys[0].curve = curve_linear;
  // The merged list keeps the target's channel 2 first and appends channel 1, so the order is not
  // by channel number. The curve was changed to linear just before so that it can be told from the
  // target's ease curve.
  EXPECT_TRUE(move_key_at(c, "t", 1.0, 3.0));
  ASSERT_EQ(c.taviks[0].keys.size(), 1u);
  EXPECT_EQ(c.taviks[0].keys[0].levels, (std::vector<ChannelLevel>{{2, 20}, {1, 10}}));
  EXPECT_EQ(c.taviks[0].keys[0].curve, curve_linear);
}

TEST(MoveKeyAt, OntoAnotherKeyTakesTheMovedCurve) {
  Cue c;
  Video v = video("v");
  v.keys = {vkey(1.0, value_opacity, 0.2, curve_ease), vkey(2.0, value_scale, 0.9)};
  v.keys[1].values.scale = 3.0;
  c.videos = {v};
  // Both keys hold an opacity, but only the moved key has its bit set, so 0.2 wins over 0.9. Scale
  // is keyed only in the target, so its 3.0 survives. Unlike a move_key that joins by bits, the
  // moved key's curve replaces the target's.
  EXPECT_TRUE(move_key_at(c, "v", 1.0, 2.0));
  ASSERT_EQ(c.videos[0].keys.size(), 1u);
  const VideoKey& k = c.videos[0].keys[0];
  EXPECT_EQ(k.mask, value_opacity | value_scale);
  EXPECT_EQ(k.curve, curve_ease);
  EXPECT_DOUBLE_EQ(k.values.opacity, 0.2);
  EXPECT_DOUBLE_EQ(k.values.scale, 3.0);

  c.sounds = {sound("s")};
  c.sounds[0].keys = {SoundKey{1.0, curve_ease, -6}, SoundKey{2.0, curve_linear, -3}};
  // A sound key has a single value, so there is nothing to merge: the moved -6 replaces the -3 at
  // 2 s.
  EXPECT_TRUE(move_key_at(c, "s", 1.0, 2.0));
  ASSERT_EQ(c.sounds[0].keys.size(), 1u);
  EXPECT_EQ(c.sounds[0].keys[0].curve, curve_ease);
  EXPECT_DOUBLE_EQ(c.sounds[0].keys[0].level_db, -6);
  EXPECT_FALSE(move_key_at(c, "s", 7.0, 1.0));
}

TEST(SetKeyCurve, FirstLayerWithAKeyThere) {
  Cue c;
  c.videos = {video("x")};
  c.taviks = {device_item("x")};
  TavikKey k;
  k.t = 1.0;
  k.levels = {{1, 1}};
  c.taviks[0].keys = {k};
  // The video shares the id but has no key, so the call passes on to the Tavik item.
  EXPECT_TRUE(set_key_curve(c, "x", 1.0, curve_ease));
  EXPECT_EQ(c.taviks[0].keys[0].curve, curve_ease);
  EXPECT_FALSE(set_key_curve(c, "x", 2.0, curve_ease));
}

TEST(SetKeys, KeysStartedLayersAndSkipsTheOthers) {
  Cue c;
  c.videos = {video("v"), video("late", 5.0)};
  c.sounds = {sound("s", 0, -10)};
  c.taviks = {device_item("t")};
  // Starts at -1 so that a count left unwritten would show up.
  int skipped = -1;
  // The two keyed are video "v" and the sound. "late" starts at 5 s, after the requested 1 s, and
  // is the one skipped. The Tavik item is in neither count.
  EXPECT_EQ(set_keys(c, 1.0, {}, nullptr, &skipped), 2);
  EXPECT_EQ(skipped, 1);
  ASSERT_EQ(c.videos[0].keys.size(), 1u);
  EXPECT_EQ(c.videos[0].keys[0].mask, value_all);  // nothing overridden: every value
  EXPECT_DOUBLE_EQ(c.sounds[0].keys[0].level_db, -10);
  EXPECT_TRUE(c.taviks[0].keys.empty());  // items only with a filter that takes them

  // Overrides key only what differs; a filter can take Tavik items.
  KeyOverrides o;
  // Starting from the video's current values and changing one field leaves rotation as the only
  // difference, so the key's mask must be value_rotation alone.
  LayerValues changed = c.videos[0].values();
  changed.rotation = 45;
  o.videos["v"] = changed;
  o.sounds["s"] = -3;
  auto all = [](LayerKind, const std::string&) { return true; };
  // The filter lets the Tavik item in, which makes three. The skipped count is still 1, not 2,
  // because each call sets it afresh instead of adding to it.
  EXPECT_EQ(set_keys(c, 2.0, all, &o, &skipped), 3);
  EXPECT_EQ(skipped, 1);
  ASSERT_EQ(c.videos[0].keys.size(), 2u);
  EXPECT_EQ(c.videos[0].keys[1].mask, value_rotation);
  EXPECT_DOUBLE_EQ(c.videos[0].keys[1].values.rotation, 45);
  EXPECT_DOUBLE_EQ(c.sounds[0].keys[1].level_db, -3);
  EXPECT_EQ(c.taviks[0].keys.size(), 1u);

  // Deleting treats Tavik items as set_keys does: without a filter only the video and sound keys
  // at 2 s go, and the item's key needs the second call. The third finds nothing left.
  EXPECT_EQ(delete_keys_at(c, 2.0), 2);
  EXPECT_EQ(delete_keys_at(c, 2.0, all), 1);
  EXPECT_EQ(delete_keys_at(c, 2.0, all), 0);
}

TEST(KeyedValuesAndChannels, CountsPerBitAndChannel) {
  Video v;
  v.keys = {vkey(0, value_opacity | value_speed), vkey(1, value_opacity), vkey(2, value_scale)};
  // Speed turns up before scale in the keys but after it in the result, so the order is not that
  // of first appearance.
  EXPECT_EQ(keyed_values(v), (std::vector<std::pair<std::uint8_t, int>>{
                                 {value_opacity, 2}, {value_scale, 1}, {value_speed, 1}}));
  TavikItem t;
  TavikKey a, b;
  a.levels = {{7, 1}, {2, 1}};
  b.levels = {{2, 5}};
  t.keys = {a, b};
  // Channels come out in ascending order although 7 is listed first. Channel 2 is in both keys and
  // counts 2.
  EXPECT_EQ(keyed_channels(t), (std::vector<std::pair<std::int32_t, int>>{{2, 2}, {7, 1}}));
}

TEST(LayerKeys, PutLimitsAndMarksEntries) {
  Cue c;
  // Time -1 is raised to 0 and level 20 is cut to 12; the next put shows the lower limit of -120.
  // The returned reference is read only before the next put, and later checks go through
  // c.layer_keys.
  LayerKeys& s = put_layer_key(c, "s", false, -1.0, {}, 20.0, 0);
  EXPECT_EQ(s.values, 1);
  EXPECT_EQ(s.level_keys[0].t, 0.0);
  EXPECT_EQ(s.level_keys[0].level_db, 12.0);
  put_layer_key(c, "s", false, 1.0, {}, -200.0, 0);
  EXPECT_EQ(c.layer_keys[0].level_keys[1].level_db, -120.0);

  LayerValues v;
  v.opacity = 7.0;  // limited like every value
  // Mask 0 again means every value, and the opacity of 7 is limited to 1.
  LayerKeys& e = put_layer_key(c, "v", true, 1.0, v, 0, 0);
  EXPECT_EQ(e.values, value_all);
  EXPECT_EQ(e.keys[0].mask, value_all);
  EXPECT_DOUBLE_EQ(e.keys[0].values.opacity, 1.0);
  put_layer_key(c, "w", true, 1.0, v, 0, value_scale);
  EXPECT_EQ(c.layer_keys.back().values, value_scale);
  // A second put for "w" extends the existing entry, whose values field gathers the bits of all
  // its keys. That is why there are three entries after five puts.
  put_layer_key(c, "w", true, 2.0, v, 0, value_opacity);
  EXPECT_EQ(c.layer_keys.back().values, value_scale | value_opacity);
  EXPECT_EQ(c.layer_keys.size(), 3u);
  EXPECT_EQ(layer_keys_for(c, "w"), &c.layer_keys[2]);
  EXPECT_EQ(layer_keys_for(c, "none"), nullptr);

  // The entry for "w" stays because it still has its key at 2 s. An entry is dropped only when its
  // last key goes.
  EXPECT_EQ(delete_layer_keys_at(c, 1.0, "w"), 1);
  EXPECT_EQ(c.layer_keys.size(), 3u);
  EXPECT_EQ(delete_layer_keys_at(c, 1.0, ""), 2);  // s's level key and v's key; v's entry goes
  EXPECT_EQ(c.layer_keys.size(), 2u);
}

// Cue 1 owns a sound and a video that play on to the end; cue 3 has a sound of its own.
CueList carried() {
  CueList l;
  for (int k = 1; k <= 4; ++k) {
    Cue c;
    c.id = "c" + std::to_string(k);
    c.number = std::to_string(k);
    l.cues.push_back(c);
  }
  Sound s = sound("s", 0, -6);
  // The default end would stop the sound with cue 1, and then no later cue could key it as carried
  // in.
  s.end.kind = end_until_stopped;
  Video v = video("v");
  v.end.kind = end_until_stopped;
  l.cues[0].sounds = {s};
  l.cues[0].videos = {v};
  l.cues[2].sounds = {sound("own")};
  TavikItem t;
  t.id = "t";
  l.cues[1].taviks = {t};
  return l;
}

TEST(LayerOwners, OwnerAndTargetState) {
  const CueList l = carried();
  bool is_video = false;
  EXPECT_EQ(owner_of_layer(l, "v", &is_video), 0);
  EXPECT_TRUE(is_video);
  EXPECT_EQ(owner_of_layer(l, "s", &is_video), 0);
  EXPECT_FALSE(is_video);
  // A Tavik item is not found as an owned layer even though cue 2 holds "t", so key_target_state
  // below reports no layer for it.
  EXPECT_EQ(owner_of_layer(l, "t"), -1);
  EXPECT_EQ(owner_of_layer(l, ""), -1);
  EXPECT_EQ(key_target_state(l, 2, "t"), key_target_no_layer);
  EXPECT_EQ(key_target_state(l, 2, "s"), key_target_carried_in);
  // The owning cue itself does not count as carried in, and neither does a cue before the owner,
  // as with "own" seen from cue 2.
  EXPECT_EQ(key_target_state(l, 0, "s"), key_target_not_carried);
  EXPECT_EQ(key_target_state(l, 1, "own"), key_target_not_carried);
}

TEST(KeySummary, OwnersMissingLayersAndNotTracking) {
  CueList l = carried();
  bool flag = true;
  EXPECT_EQ(key_summary_text(l, 3, &flag), "");
  EXPECT_FALSE(flag);
  put_layer_key(l.cues[3], "s", false, 0, {}, -3, 0);
  put_layer_key(l.cues[3], "v", true, 0, {}, 0, 1);
  // Both layers belong to cue 1, which is named once while the keys are added up.
  EXPECT_EQ(key_summary_text(l, 3, &flag), "Keys 2 from cue 1");
  EXPECT_FALSE(flag);
  put_layer_key(l.cues[3], "own", false, 0, {}, -3, 0);  // cue 3's own sound is not carried
  // An owner without a number is shown as a dash, so it still takes its place in the list of cues.
  l.cues[2].number = "";
  EXPECT_EQ(key_summary_text(l, 3, &flag), "Keys 3 from cues 1, \u2014 (one not tracking here)");
  EXPECT_TRUE(flag);

  Cue& c = l.cues[1];
  put_layer_key(c, "gone", false, 0, {}, -3, 0);
  EXPECT_EQ(key_summary_text(l, 1, &flag), "Keys 1 of missing layers");
  EXPECT_TRUE(flag);
  EXPECT_EQ(key_summary_text(l, 9, &flag), "");
}

TEST(TrackedValues, OwnKeysThenLayerKeysOnTheWay) {
  CueList l = carried();
  // Every cue starts 10 s after the one before (a pre-wait would shift content starts too).
  CueTimes times;
  for (int k = 0; k < 4; ++k) {
    CueTime t;
    // With starts 10 s apart, time t in the cue at index 2 is 20 + t seconds after cue 1 began.
    // That offset turns 5.0 into key time 25 below.
    t.start = t.content_start = 10.0 * k;
    times.times.push_back(t);
  }
  Sound& s = l.cues[0].sounds[0];
  s.keys = {SoundKey{0, curve_linear, -20}, SoundKey{40, curve_linear, 0}};
  // No layer keys anywhere: the sound's own level at its key time d + t.
  EXPECT_DOUBLE_EQ(tracked_sound_level(l, times, 2, s, 0, 5.0),
                   sound_keys_level_at(s.keys, 25.0, s.level_db));
  // With owner -1 there is no start to count from, so the sound's keys are ignored and its plain
  // level is returned.
  EXPECT_DOUBLE_EQ(tracked_sound_level(l, times, 2, s, -1, 5.0), -6);

  // Cue 2 keys it to -40: later cues carry that on; cue 4's own keys start from it.
  put_layer_key(l.cues[1], "s", false, 1.0, {}, -40, 0);
  // Cue 2's key ends at -40, and that replaces the sound's own keys from then on, although those
  // are still rising at 25 s.
  EXPECT_DOUBLE_EQ(tracked_sound_level(l, times, 2, s, 0, 5.0), -40);
  put_layer_key(l.cues[3], "s", false, 2.0, {}, 0, 0);
  // Cue 4 fades from the carried -40 to 0 over 2 s, so at 1 s it is halfway, at -20.
  EXPECT_DOUBLE_EQ(tracked_sound_level(l, times, 3, s, 0, 1.0), -20);

  Video& v = l.cues[0].videos[0];
  v.keys = {vkey(0, value_opacity, 0.0), vkey(40, value_opacity, 1.0)};
  LayerValues at = tracked_video_values(l, times, 2, v, 0, 5.0);
  EXPECT_DOUBLE_EQ(at.opacity, 25.0 / 40.0);
  LayerValues scaled;
  scaled.scale = 2.0;
  // Only scale is keyed here. Tracking works value by value, so opacity must keep following the
  // video's own keys.
  put_layer_key(l.cues[1], "v", true, 1.0, scaled, 0, value_scale);
  at = tracked_video_values(l, times, 2, v, 0, 5.0);
  EXPECT_DOUBLE_EQ(at.scale, 2.0);                 // keyed on the way
  EXPECT_DOUBLE_EQ(at.opacity, 25.0 / 40.0);       // still moving with its own keys
  LayerValues half;
  half.scale = 3.0;
  put_layer_key(l.cues[2], "v", true, 2.0, half, 0, value_scale);
  at = tracked_video_values(l, times, 2, v, 0, 1.0);
  // 2 + (3 - 2) * 1 / 2 = 2.5. Starting from the video's base scale instead of the carried 2 would
  // give another result.
  EXPECT_DOUBLE_EQ(at.scale, 2.5);  // from 2 carried in towards 3 at 2 s
  // A cue index past the end falls back to the video's base values, with no keys applied.
  EXPECT_EQ(tracked_video_values(l, times, 7, v, 0, 1.0), v.values());
}

}  // namespace
}  // namespace vh
