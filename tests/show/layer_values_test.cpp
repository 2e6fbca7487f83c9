#include "show/layer_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vh {
namespace {

VideoKey vkey(double t, std::uint8_t mask, LayerValues values, int curve = 0) {
    VideoKey k;
    k.t = t;
    k.curve = static_cast<decltype(k.curve)>(curve);
    k.values = values;
    k.mask = mask;
    return k;
}

VideoKey speed_key(double t, double speed, int curve = 0) {
    LayerValues v;
    v.speed = speed;
    return vkey(t, value_speed, v, curve);
}

SoundKey skey(double t, double db, int curve = 0) {
    SoundKey k;
    k.t = t;
    k.curve = static_cast<decltype(k.curve)>(curve);
    k.level_db = db;
    return k;
}

TavikKey tkey(double t, std::vector<ChannelLevel> levels, int curve = 0) {
    TavikKey k;
    k.t = t;
    k.curve = static_cast<decltype(k.curve)>(curve);
    k.levels = std::move(levels);
    return k;
}

TEST(LayerValues, ClampReplacesNonFiniteAndLimitsEachMember) {
    LayerValues v;
    v.opacity = 1.5;
    v.x = -3;
    v.y = std::numeric_limits<double>::infinity();
    v.scale = 0;
    v.rotation = 400;
    v.speed = std::nan("");
    const LayerValues r = clamp_values(v);
    EXPECT_EQ(r.opacity, 1.0);
    EXPECT_EQ(r.x, -2.0);
    EXPECT_EQ(r.y, 0.0);
    EXPECT_EQ(r.scale, 0.01);
    EXPECT_EQ(r.rotation, 360.0);
    EXPECT_EQ(r.speed, 1.0);
    EXPECT_EQ(v, r) << "the argument is limited in place too";

    LayerValues bad;
    bad.opacity = std::nan("");
    bad.scale = -std::numeric_limits<double>::infinity();
    bad.x = 5;
    bad.speed = 9;
    clamp_values(bad);
    EXPECT_EQ(bad.opacity, 1.0);
    EXPECT_EQ(bad.scale, 1.0);
    EXPECT_EQ(bad.x, 2.0);
    EXPECT_EQ(bad.speed, 4.0);
}

TEST(LayerValues, DiffersAndCopyMaskedWorkPerBit) {
    LayerValues a, b;
    b.y = 0.5;
    EXPECT_EQ(differs(a, b), value_position);
    b.y = 1e-7;
    EXPECT_EQ(differs(a, b), 0);
    b.opacity = 0.2;
    b.scale = 3;
    b.rotation = 10;
    b.speed = 2;
    b.x = 1;
    EXPECT_EQ(differs(a, b), value_all);

    LayerValues dst;
    copy_masked(dst, b, value_scale | value_speed);
    EXPECT_EQ(dst.scale, 3.0);
    EXPECT_EQ(dst.speed, 2.0);
    EXPECT_EQ(dst.opacity, 1.0);
    EXPECT_EQ(dst.x, 0.0);
    copy_masked(dst, b, value_position);
    EXPECT_EQ(dst.x, 1.0);
    EXPECT_EQ(dst.y, 1e-7);
    EXPECT_EQ(differs(dst, b), value_opacity | value_rotation);
}

TEST(LayerValues, KeysAndLabelsOfSingleBitsOnly) {
    const struct {
        std::uint8_t bit;
        const char* key;
        const char* label;
    } rows[] = {
        {1, "opacity", "Opacity"}, {2, "position", "Position"}, {4, "scale", "Scale"},
        {8, "rotation", "Rotation"}, {16, "speed", "Speed"},  {31, "?", "?"},
        {3, "?", "?"},             {0, "?", "?"},           {32, "?", "?"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(layer_value_key(r.bit), r.key) << int(r.bit);
        EXPECT_EQ(layer_value_label(r.bit), r.label) << int(r.bit);
    }
}

TEST(LayerValues, CurvesAndTheirIntegrals) {
    EXPECT_DOUBLE_EQ(curve_at(1, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(curve_at(1, 0.25), 0.15625);
    EXPECT_DOUBLE_EQ(curve_at(0, 0.3), 0.3);
    EXPECT_DOUBLE_EQ(curve_at(7, 0.3), 0.3) << "unknown curves are linear";
    EXPECT_EQ(curve_at(1, -2.0), 0.0);
    EXPECT_EQ(curve_at(1, 3.0), 1.0);
    EXPECT_DOUBLE_EQ(curve_integral(1, 1), 0.5);
    EXPECT_DOUBLE_EQ(curve_integral(0, 1), 0.5);
    EXPECT_DOUBLE_EQ(curve_integral(0, 2), 0.5) << "limited to 0..1";
    // The integral is the area under the curve: check it against a midpoint sum.
    for (int curve : {0, 1}) {
        for (double x : {0.1, 0.37, 0.8}) {
            double sum = 0;
            const int n = 4000;
            for (int i = 0; i < n; ++i) sum += curve_at(curve, (i + 0.5) * x / n) * x / n;
            EXPECT_NEAR(curve_integral(curve, x), sum, 1e-7) << curve << " " << x;
        }
    }
}

TEST(LayerValues, FadeGain) {
    EXPECT_EQ(fade_gain(0.9, 1, 1, 0), 0.0);
    EXPECT_EQ(fade_gain(1, 1, 1, 0), 1.0);
    EXPECT_EQ(fade_gain(5, 1, 1, 1), 1.0);
    EXPECT_EQ(fade_gain(1, 1, 3, 0), 0.0);
    EXPECT_DOUBLE_EQ(fade_gain(1.5, 1, 3, 0), 0.25);
    EXPECT_DOUBLE_EQ(fade_gain(1.5, 1, 3, 1), 0.15625);
    EXPECT_EQ(fade_gain(3, 1, 3, 0), 1.0);
    EXPECT_EQ(fade_gain(2, 3, 1, 0), 0.0) << "before a backwards fade starts";
    EXPECT_EQ(fade_gain(3, 3, 1, 0), 1.0);
}

TEST(LayerValues, OwnKeysHoldTheirFirstValueWhileCarriedKeysStartFromTheBase) {
    LayerValues base;
    base.opacity = 0.2;
    base.scale = 2;
    LayerValues kv;
    kv.opacity = 0.8;
    kv.scale = 7;  // not keyed: the mask names opacity only
    const std::vector<VideoKey> keys{vkey(2, value_opacity, kv)};

    const LayerValues own = values_at(keys, 1, base);
    EXPECT_DOUBLE_EQ(own.opacity, 0.8);
    EXPECT_EQ(own.scale, 2.0);
    EXPECT_EQ(own.x, 0.0);

    const LayerValues carried = video_values_at(keys, 1, base);
    EXPECT_DOUBLE_EQ(carried.opacity, 0.5);
    EXPECT_DOUBLE_EQ(carried.scale, 2) << "a value the key does not name stays at the base";
    EXPECT_DOUBLE_EQ(video_values_at(keys, -4, base).opacity, 0.2) << "negative time is 0";
    EXPECT_DOUBLE_EQ(video_values_at(keys, 9, base).opacity, 0.8);

    const std::vector<VideoKey> with_base = keys_with_base(keys, base);
    ASSERT_EQ(with_base.size(), 2u);
    EXPECT_EQ(with_base[0].t, 0.0);
    EXPECT_EQ(with_base[0].mask, value_all);
    EXPECT_EQ(with_base[0].values, base);
    // A first key at 0.0005 counts as at 0: nothing is put in front.
    EXPECT_EQ(keys_with_base({vkey(0.0005, value_opacity, kv)}, base).size(), 1u);
    EXPECT_EQ(keys_with_base({}, base).size(), 1u);
}

TEST(LayerValues, EachValueGroupReadsOnlyItsOwnKeys) {
    LayerValues a, b, c;
    a.opacity = 0;
    a.x = -1;
    a.y = 1;
    b.opacity = 1;
    c.x = 1;
    c.y = -1;
    c.rotation = 90;
    // Opacity keys at 0 and 4; position keys at 0 and 2 (ease); rotation only at 2.
    const std::vector<VideoKey> keys{
        vkey(0, value_opacity | value_position, a),
        vkey(2, value_position | value_rotation, c, 0),
        vkey(4, value_opacity, b),
    };
    std::vector<VideoKey> eased = keys;
    eased[0].curve = 1;
    const LayerValues v = values_at(keys, 1, LayerValues{});
    EXPECT_DOUBLE_EQ(v.opacity, 0.25);
    EXPECT_DOUBLE_EQ(v.x, 0.0);
    EXPECT_DOUBLE_EQ(v.y, 0.0);
    EXPECT_DOUBLE_EQ(v.rotation, 90.0) << "held before its only key";
    const LayerValues e = values_at(eased, 0.5, LayerValues{});
    EXPECT_DOUBLE_EQ(e.x, -1 + 2 * 0.15625) << "the earlier key's curve shapes the way";
    EXPECT_DOUBLE_EQ(e.opacity, curve_at(1, 0.125));
    const LayerValues after = values_at(keys, 10, LayerValues{});
    EXPECT_EQ(after.opacity, 1.0);
    EXPECT_EQ(after.x, 1.0);
    EXPECT_EQ(after.rotation, 90.0);
    // Two keys at one time: the step happens at that time.
    a.scale = 2;
    c.scale = 5;
    const std::vector<VideoKey> step{vkey(1, value_scale, a), vkey(1, value_scale, c)};
    EXPECT_EQ(values_at(step, 1, LayerValues{}).scale, 5.0);
    EXPECT_EQ(values_at(step, 0.5, LayerValues{}).scale, 2.0);
}

TEST(LayerValues, SoundLevels) {
    const std::vector<SoundKey> two{skey(0, -6), skey(2, -12)};
    for (double base : {0.0, -40.0}) {
        EXPECT_DOUBLE_EQ(sound_keys_level_at(two, 1, base), -9);
        EXPECT_DOUBLE_EQ(sound_level_at(two, 1, base), -9);
    }
    const std::vector<SoundKey> late{skey(2, -12)};
    EXPECT_DOUBLE_EQ(sound_level_at(late, 1, 0), -6);
    EXPECT_DOUBLE_EQ(sound_keys_level_at(late, 1, 0), -12);
    EXPECT_DOUBLE_EQ(sound_level_at(late, -1, 0), 0) << "negative time is 0";
    EXPECT_DOUBLE_EQ(sound_level_at(late, 3, 0), -12);
    const std::vector<SoundKey> near_zero{skey(0.0005, -20), skey(1, -10)};
    EXPECT_DOUBLE_EQ(sound_level_at(near_zero, 0, 0), -20) << "a key at 0.0005 counts as at 0";
    EXPECT_EQ(sound_keys_level_at({}, 5, -3), -3);
    EXPECT_EQ(sound_level_at({}, 5, -3), -3);
    const std::vector<SoundKey> eased{skey(0, 0, 1), skey(4, -20)};
    EXPECT_DOUBLE_EQ(sound_keys_level_at(eased, 1, 0), -20 * 0.15625);
}

TEST(LayerValues, TavikChannelFadesOrJumpsBetweenKeys) {
    // Channel 3 keyed at 2 s (200) and 4 s (100); channel 5 only in the first key.
    const std::vector<TavikKey> keys{tkey(2, {{3, 200}, {5, 9}}, 0), tkey(4, {{3, 100}}, 1)};
    EXPECT_DOUBLE_EQ(tavik_channel_at(keys, 3, 0, false, 1, 0), 100) << "from the base, linear";
    EXPECT_DOUBLE_EQ(tavik_channel_at(keys, 3, 0, false, 1, 1), 100) << "ease at half is half";
    EXPECT_DOUBLE_EQ(tavik_channel_at(keys, 3, 0, false, 0.5, 1), 200 * 0.15625)
        << "the item's curve leads to the first key";
    EXPECT_DOUBLE_EQ(tavik_channel_at(keys, 3, 0, false, 2.5, 1), 175)
        << "then the first key's own curve (linear)";
    EXPECT_DOUBLE_EQ(tavik_channel_at(keys, 3, 0, true, 3, 0), 200) << "hold keeps the earlier";
    EXPECT_DOUBLE_EQ(tavik_channel_at(keys, 3, 0, true, 1, 0), 0);
    EXPECT_DOUBLE_EQ(tavik_channel_at(keys, 3, 0, false, 9, 0), 100);
    EXPECT_DOUBLE_EQ(tavik_channel_at(keys, 5, 50, false, 9, 0), 9);
    EXPECT_DOUBLE_EQ(tavik_channel_at(keys, 7, 42, false, 3, 0), 42) << "unkeyed channel";
    // A key at time 0 replaces the base.
    const std::vector<TavikKey> at_zero{tkey(0, {{1, 255}}), tkey(2, {{1, 55}})};
    EXPECT_DOUBLE_EQ(tavik_channel_at(at_zero, 1, 0, false, 0, 0), 255);
    EXPECT_DOUBLE_EQ(tavik_channel_at(at_zero, 1, 0, false, 1, 0), 155);
    // Only the first level of a channel in a key counts.
    const std::vector<TavikKey> doubled{tkey(0, {{1, 10}, {1, 90}})};
    EXPECT_DOUBLE_EQ(tavik_channel_at(doubled, 1, 0, false, 1, 0), 10);
}

// Ascending sample times from before the first key to past the last, with every key's own time.
std::vector<double> along_times(std::vector<double> key_times) {
    std::vector<double> ts = std::move(key_times);
    for (int i = -10; i <= 130; ++i) ts.push_back(i * 0.1);
    std::sort(ts.begin(), ts.end());
    return ts;
}

TEST(LayerValues, ValuesAlongTheLineAreValuesAtEachTime) {
    LayerValues base;
    base.opacity = 0.5;
    base.x = 0.25;
    base.scale = 1.5;
    auto vals = [](double o, double x, double y, double sc, double r, double sp) {
        LayerValues v;
        v.opacity = o;
        v.x = x;
        v.y = y;
        v.scale = sc;
        v.rotation = r;
        v.speed = sp;
        return v;
    };
    // Every curve kind (Linear, Ease and an unknown one read as Linear), groups keyed at
    // different keys, two keys at one time, a key at 0, a key keying nothing.
    const std::vector<VideoKey> keys{
        vkey(0, value_opacity, vals(0.1, 0, 0, 1, 0, 1), 1),
        vkey(1, value_position | value_scale, vals(0, -1, 0.5, 2, 0, 1), 0),
        vkey(2.5, value_all, vals(0.9, 1, -0.5, 0.5, 90, 2), 1),
        vkey(2.5, value_rotation, vals(0, 0, 0, 1, -45, 1), 2),
        vkey(4, 0, vals(0.3, 0, 0, 1, 0, 1), 0),
        vkey(6, value_opacity | value_speed, vals(0.2, 0, 0, 1, 0, 0.5), 2),
        vkey(9, value_opacity | value_rotation | value_scale, vals(1, 0, 0, 3, 180, 1), 1),
        vkey(11, value_speed | value_position, vals(0, 0.5, 0.5, 1, 0, 4), 0),
    };
    std::vector<double> key_times;
    for (const VideoKey& k : keys) key_times.push_back(k.t);
    const std::vector<double> ts = along_times(key_times);
    auto same_as_values_at = [&](const std::vector<VideoKey>& list, const std::vector<double>& times,
                                 const char* what) {
        const std::vector<LayerValues> line = values_along(list, times, base);
        ASSERT_EQ(line.size(), times.size()) << what;
        for (size_t i = 0; i < times.size(); ++i) {
            const LayerValues want = values_at(list, times[i], base);
            EXPECT_EQ(line[i].opacity, want.opacity) << what << " at " << times[i];
            EXPECT_EQ(line[i].x, want.x) << what << " at " << times[i];
            EXPECT_EQ(line[i].y, want.y) << what << " at " << times[i];
            EXPECT_EQ(line[i].scale, want.scale) << what << " at " << times[i];
            EXPECT_EQ(line[i].rotation, want.rotation) << what << " at " << times[i];
            EXPECT_EQ(line[i].speed, want.speed) << what << " at " << times[i];
        }
    };
    same_as_values_at(keys, ts, "keys in time order");
    same_as_values_at({}, ts, "no keys");
    same_as_values_at(keys, {}, "no times");
    // Out of order, the list is read as values_at reads it.
    std::vector<VideoKey> shuffled = keys;
    std::swap(shuffled[1], shuffled[5]);
    same_as_values_at(shuffled, ts, "keys out of order");
    std::vector<double> backwards(ts.rbegin(), ts.rend());
    same_as_values_at(keys, backwards, "times descending");
    same_as_values_at(keys, {3.0, std::nan(""), 5.0}, "a time that is not a number");
    // The line is not flat: the check above compares moving values.
    const std::vector<LayerValues> line = values_along(keys, {1.5, 2.0}, base);
    EXPECT_NE(line[0].scale, line[1].scale);
}

TEST(LayerValues, TavikChannelAlongTheLineIsTheChannelAtEachTime) {
    // Every curve kind, a key at 0, keys without the channel, two keys at one time.
    const std::vector<TavikKey> keys{tkey(0, {{3, 40}}, 1),        tkey(1, {{5, 9}}, 0),
                                     tkey(2, {{3, 200}, {5, 1}}, 0), tkey(4, {{3, 100}}, 1),
                                     tkey(4, {{3, 180}}, 2),          tkey(7.5, {{3, 10}}, 1),
                                     tkey(10, {{3, 255}, {3, 0}}, 0)};
    std::vector<double> key_times;
    for (const TavikKey& k : keys) key_times.push_back(k.t);
    const std::vector<double> ts = along_times(key_times);
    std::vector<TavikKey> shuffled = keys;
    std::swap(shuffled[2], shuffled[5]);
    std::vector<TavikKey> no_zero(keys.begin() + 1, keys.end());
    struct Case {
        const char* what;
        const std::vector<TavikKey>* keys;
        int channel;
        bool hold;
        int curve;
    };
    const Case cases[] = {
        {"fading, linear lead-in", &keys, 3, false, 0}, {"fading, eased lead-in", &no_zero, 3, false, 1},
        {"holding", &keys, 3, true, 0},                 {"another channel", &keys, 5, false, 1},
        {"an unkeyed channel", &keys, 7, false, 0},     {"keys out of order", &shuffled, 3, false, 0},
        {"out of order, holding", &shuffled, 5, true, 0},
    };
    for (const Case& c : cases) {
        const std::vector<double> line = tavik_channel_along(*c.keys, c.channel, 20, c.hold, ts, c.curve);
        ASSERT_EQ(line.size(), ts.size()) << c.what;
        for (size_t i = 0; i < ts.size(); ++i)
            EXPECT_EQ(line[i], tavik_channel_at(*c.keys, c.channel, 20, c.hold, ts[i], c.curve))
                << c.what << " at " << ts[i];
    }
    const std::vector<double> backwards(ts.rbegin(), ts.rend());
    const std::vector<double> line = tavik_channel_along(keys, 3, 20, false, backwards, 0);
    for (size_t i = 0; i < backwards.size(); ++i)
        EXPECT_EQ(line[i], tavik_channel_at(keys, 3, 20, false, backwards[i], 0)) << "descending at " << backwards[i];
}

TEST(LayerValues, SpeedKeyIntegralAndItsInverse) {
    const std::vector<VideoKey> keys{speed_key(0, 1), speed_key(2, 2)};
    EXPECT_DOUBLE_EQ(media_time_through_speed_keys(keys, 2, 1), 3);
    EXPECT_DOUBLE_EQ(media_time_through_speed_keys(keys, 3, 1), 5);
    EXPECT_DOUBLE_EQ(media_time_through_speed_keys(keys, 1, 1), 1.25);
    EXPECT_NEAR(cue_time_for_media(keys, 3, 1), 2, 1e-9);
    EXPECT_NEAR(cue_time_for_media(keys, 5, 1), 3, 1e-9);
    EXPECT_EQ(cue_time_for_media(keys, 0, 1), 0.0);
    EXPECT_EQ(cue_time_for_media(keys, -1, 1), 0.0);

    // Without speed keys the integral is the constant speed.
    EXPECT_DOUBLE_EQ(media_time_through_speed_keys({}, 3, 1.5), 4.5);
    EXPECT_DOUBLE_EQ(media_time_through_speed_keys({vkey(1, value_opacity, {})}, 3, 1.5), 4.5);
    EXPECT_DOUBLE_EQ(cue_time_for_media({}, 3, 1.5), 2);
    EXPECT_DOUBLE_EQ(cue_time_for_media({}, 3, 0), 3);
    EXPECT_NEAR(cue_time_for_media({vkey(1, value_opacity, {})}, 3, 1.5), 2, 1e-12);

    // Keys without the speed bit are left out of the walk.
    LayerValues fast;
    fast.speed = 4;
    std::vector<VideoKey> mixed{speed_key(0, 1), vkey(1, value_opacity, fast), speed_key(2, 2)};
    EXPECT_DOUBLE_EQ(media_time_through_speed_keys(mixed, 3, 1), 5);

    // Before the first key its speed holds; t <= 0 uses it too.
    const std::vector<VideoKey> late{speed_key(2, 2), speed_key(4, 2)};
    EXPECT_DOUBLE_EQ(media_time_through_speed_keys(late, 1, 1), 2);
    EXPECT_DOUBLE_EQ(media_time_through_speed_keys(late, -1, 1), -2);
    // The implicit key makes the speed start from the layer's speed instead.
    EXPECT_DOUBLE_EQ(speed_keys_media_time(late, 2, 1), 3);
    EXPECT_DOUBLE_EQ(speed_keys_media_time(late, 5, 1), 3 + 3 * 2);
    EXPECT_DOUBLE_EQ(speed_keys_media_time(late, -1, 1), 0);
    EXPECT_DOUBLE_EQ(speed_keys_media_time({}, 2, 0.5), 1);

    // Ease between keys: the integral of 1 + (3 - 1) * ease over 0..2 is 2 + 2 * 2 * 0.5.
    const std::vector<VideoKey> eased{speed_key(0, 1, 1), speed_key(2, 3)};
    EXPECT_DOUBLE_EQ(media_time_through_speed_keys(eased, 2, 1), 4);
    EXPECT_NEAR(cue_time_for_media(eased, 4, 1), 2, 1e-9);

    EXPECT_TRUE(has_speed_keys(keys));
    EXPECT_FALSE(has_speed_keys({speed_key(0, 1), speed_key(3, 1)}));
    EXPECT_FALSE(has_speed_keys({vkey(0, value_opacity, fast)})) << "speed not keyed";
}

TEST(LayerValues, InverseIsHeldAtTheSlowestSpeedsBound) {
    // A speed that falls to 0 never plays the media: the answer stops at media / 0.1 + 1.
    const std::vector<VideoKey> stalls{speed_key(0, 1), speed_key(1, 0)};
    EXPECT_DOUBLE_EQ(cue_time_for_media(stalls, 2, 1), 21);
}

TEST(LayerValues, KeysAreFoundAndPutWithinAMillisecond) {
    std::vector<SoundKey> keys{skey(1.0, -3)};
    EXPECT_EQ(put_sound_key(keys, skey(1.0004, -9, 1)), 0);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].t, 1.0) << "the replaced key keeps its time";
    EXPECT_EQ(keys[0].level_db, -9);
    EXPECT_EQ(keys[0].curve, 1);
    EXPECT_EQ(put_sound_key(keys, skey(1.002, -1)), 1);
    EXPECT_EQ(put_sound_key(keys, skey(0.5, -2)), 0);
    EXPECT_EQ(put_sound_key(keys, skey(9, -4)), 3);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[1].t, 1.0);
    EXPECT_EQ(keys[2].t, 1.002);

    EXPECT_EQ(find_sound_key(keys, 1.001), 1);
    EXPECT_EQ(find_sound_key(keys, 1.0015), 2) << "only the later key is within reach";
    EXPECT_EQ(find_sound_key(keys, 3), -1);
    EXPECT_EQ(find_video_key({}, 0), -1);

    std::vector<VideoKey> vk;
    EXPECT_EQ(put_video_key(vk, vkey(2, value_scale, {})), 0);
    EXPECT_EQ(put_video_key(vk, vkey(1, value_scale, {})), 0);
    EXPECT_EQ(find_video_key(vk, 2.0009), 1);
    std::vector<TavikKey> tk;
    put_tavik_key(tk, tkey(1, {{1, 5}}));
    EXPECT_EQ(put_tavik_key(tk, tkey(1.0002, {{2, 6}})), 0);
    ASSERT_EQ(tk.size(), 1u);
    EXPECT_EQ(tk[0].levels[0].channel, 2);
    EXPECT_EQ(find_tavik_key(tk, 0.9995), 0);
}

TEST(LayerValues, NextKeyInsideAWindow) {
    LayerValues v;
    const std::vector<VideoKey> keys{vkey(1, value_scale, v), vkey(2, value_opacity, v),
                                     vkey(3, value_opacity, v)};
    EXPECT_EQ(next_opacity_key_time(keys, 0, 5), 2);
    EXPECT_EQ(next_opacity_key_time(keys, 2, 5), 3) << "a key at the window's start is passed";
    EXPECT_DOUBLE_EQ(next_opacity_key_time(keys, 2, 1.0005), 3.0005) << "nor one at its end";
    EXPECT_EQ(next_opacity_key_time({}, 1, 4), 5);
    const std::vector<TavikKey> tk{tkey(1, {{4, 1}}), tkey(2, {{5, 1}})};
    EXPECT_EQ(next_tavik_key_time(tk, 5, 0, 10), 2);
    EXPECT_EQ(next_tavik_key_time(tk, 6, 0, 10), 10);
}

}  // namespace
}  // namespace vh
