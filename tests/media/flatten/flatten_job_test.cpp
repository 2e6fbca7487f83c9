// Block arithmetic, layer sampling, rates, fills, keys, run key texts and markers.
#include "media/flatten/flatten_job.h"
#include "media/flatten/flatten_keys.h"
#include "show/layer_values.h"

#include "../mov_builder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>

namespace vh {
namespace {

FlattenLayer plain_layer(double play_length = 4, uint8_t at_end = 0) {
    FlattenLayer l;
    l.id = "v1";
    l.file_id = "file-a";
    l.width = 64;
    l.height = 36;
    l.play_length = play_length;
    l.at_end = at_end;
    for (int i = 0; i < 100; ++i) l.frame_times.push_back(i / 25.0);
    return l;
}

FlattenJob job_of(double rate, double length) {
    FlattenJob j;
    j.width = 64;
    j.height = 36;
    j.frame_rate = rate;
    j.length = length;
    return j;
}

TEST(FlattenJob, BlockArithmeticTable) {
    struct Row { double rate, length; int32_t per_block, total, blocks; };
    const Row rows[] = {
        {25, 4, 50, 100, 2},       {25, 4.01, 50, 101, 3},   {25, 0, 50, 1, 1},
        {25, 0.5, 50, 13, 1},      {25, 2, 50, 50, 1},       {30000.0 / 1001, 10, 60, 300, 5},
        {24000.0 / 1001, 1, 48, 24, 1}, {60, 1, 120, 60, 1},
    };
    for (const Row& r : rows) {
        const FlattenJob j = job_of(r.rate, r.length);
        EXPECT_EQ(flatten_frames_per_block(j), r.per_block) << r.rate << " " << r.length;
        EXPECT_EQ(flatten_total_frames(j), r.total) << r.rate << " " << r.length;
        EXPECT_EQ(flatten_block_count(j), r.blocks) << r.rate << " " << r.length;
    }
    EXPECT_DOUBLE_EQ(flatten_frame_time(job_of(25, 4), 37), 37 / 25.0);
}

// A hand-edited cue length must not overflow the frame count.
TEST(FlattenJob, HugeOrBrokenLengthsAreCapped) {
    EXPECT_EQ(flatten_total_frames(job_of(25, 1e300)), INT32_MAX);
    EXPECT_EQ(flatten_total_frames(job_of(25, INFINITY)), INT32_MAX);
    EXPECT_EQ(flatten_total_frames(job_of(25, NAN)), 1);
    EXPECT_EQ(flatten_total_frames(job_of(25, -5)), 1);
    EXPECT_EQ(flatten_block_count(job_of(25, 1e300)), (INT32_MAX + 49LL) / 50);
    EXPECT_EQ(flatten_frames_per_block(job_of(1e300, 1)), INT32_MAX);
    EXPECT_EQ(flatten_block_count(job_of(1e300, 1e300)), 1);
}

TEST(FlattenJob, SamplingEndKinds) {
    // stop: gone from 4 s of media time on
    FlattenLayer stop = plain_layer(4, 0);
    EXPECT_TRUE(sample_flat_layer(stop, 3.99, 64, 36).visible);
    EXPECT_FALSE(sample_flat_layer(stop, 4.0, 64, 36).visible);
    // hold: the frame at 3.999 s forever
    FlattenLayer hold = plain_layer(4, 3);
    EXPECT_TRUE(sample_flat_layer(hold, 100, 64, 36).visible);
    EXPECT_EQ(sample_flat_layer(hold, 100, 64, 36).frame, 99);
    // loop
    FlattenLayer loop = plain_layer(2, 1);
    EXPECT_EQ(sample_flat_layer(loop, 2.4, 64, 36).frame, 10);
    // ping-pong of 2 s at media time 3 s shows 1 s (+ in point)
    FlattenLayer pp = plain_layer(2, 2);
    pp.in_point = 0.4;
    EXPECT_EQ(sample_flat_layer(pp, 3.0, 64, 36).frame, 35);
    // before its start, and without a picture size, nothing
    FlattenLayer late = plain_layer();
    late.start = 1;
    EXPECT_FALSE(sample_flat_layer(late, 0.5, 64, 36).visible);
    EXPECT_EQ(sample_flat_layer(late, 1.5, 64, 36).frame, 12);
    FlattenLayer sizeless = plain_layer();
    sizeless.width = 0;
    EXPECT_FALSE(sample_flat_layer(sizeless, 1, 64, 36).visible);
    // speed 2 plays twice as fast; 0 counts as 1
    FlattenLayer fast = plain_layer(0);
    fast.speed = 2;
    EXPECT_EQ(sample_flat_layer(fast, 1, 64, 36).frame, 50);
    fast.speed = 0;
    EXPECT_EQ(sample_flat_layer(fast, 1, 64, 36).frame, 25);
    // frame lookup before the first entry and with no list
    FlattenLayer empty = plain_layer(0);
    empty.frame_times.clear();
    EXPECT_EQ(sample_flat_layer(empty, 2, 64, 36).frame, 0);
}

TEST(FlattenJob, SamplingSpeedKeys) {
    FlattenLayer l = plain_layer(0);
    VideoKey k;
    k.t = 0;
    k.mask = value_speed;
    k.values.speed = 2;
    l.keys.push_back(k);
    k.t = 10;
    l.keys.push_back(k);
    ASSERT_TRUE(has_speed_keys(l.keys));
    EXPECT_EQ(sample_flat_layer(l, 1, 64, 36).frame, 50);
}

TEST(FlattenJob, SamplingFades) {
    FlattenLayer in = plain_layer(0);
    in.opacity = 0.8;
    in.fade_in = 1;
    EXPECT_FALSE(sample_flat_layer(in, 0, 64, 36).visible);
    EXPECT_NEAR(sample_flat_layer(in, 0.5, 64, 36).opacity, 0.4, 1e-6);
    EXPECT_NEAR(sample_flat_layer(in, 2, 64, 36).opacity, 0.8, 1e-6);
    // a fade-in ends at the first opacity key inside it, fading to that key's value
    VideoKey key;
    key.t = 0.5;
    key.mask = value_opacity;
    key.values.opacity = 0.5;
    in.keys.push_back(key);
    EXPECT_NEAR(sample_flat_layer(in, 0.25, 64, 36).opacity, 0.25, 1e-6);
    // ease curve
    FlattenLayer ease = plain_layer(0);
    ease.fade_in = 1;
    ease.fade_in_curve = 1;
    EXPECT_NEAR(sample_flat_layer(ease, 0.25, 64, 36).opacity, 0.25 * 0.25 * 2.5, 1e-6);
    // fade-out of a stopping layer over its last second, in cue time at speed 2
    FlattenLayer out = plain_layer(4, 0);
    out.fade_out = 1;
    out.speed = 2;
    EXPECT_NEAR(sample_flat_layer(out, 1.5, 64, 36).opacity, 0.5, 1e-6);
    EXPECT_NEAR(sample_flat_layer(out, 0.5, 64, 36).opacity, 1, 1e-6);
    out.at_end = 1;  // only a stopping layer fades out
    EXPECT_NEAR(sample_flat_layer(out, 1.5, 64, 36).opacity, 1, 1e-6);
}

TEST(FlattenJob, RatesAndFills) {
    EXPECT_EQ(flatten_render_rate({25, 50}, 60), 50);
    EXPECT_EQ(flatten_render_rate({25, 50}, 30), 30);
    EXPECT_EQ(flatten_render_rate({}, 0), 30);
    EXPECT_EQ(flatten_render_rate({0, -1}, 0), 30);
    uint8_t fill = flatten_fill_auto;
    EXPECT_FALSE(parse_flatten_fill("Black", fill));
    EXPECT_EQ(fill, flatten_fill_auto);
    EXPECT_TRUE(parse_flatten_fill("black", fill));
    EXPECT_EQ(fill, flatten_fill_black);
    EXPECT_TRUE(parse_flatten_fill("alpha", fill));
    EXPECT_EQ(fill, flatten_fill_alpha);
    EXPECT_STREQ(flatten_fill_name(7), "auto");
}

TEST(FlattenKeys, RateTextAndRunKeyTexts) {
    EXPECT_EQ(flatten_rate_text(25), "25");
    EXPECT_EQ(flatten_rate_text(30000.0 / 1001), "29.97");
    EXPECT_EQ(flatten_rate_text(24000.0 / 1001), "23.976");
    // six significant digits, as a stream writes it
    EXPECT_EQ(flatten_rate_text(60000.0 / 1001), "59.9401");
    FlattenJob j = job_of(50, 1);
    j.width = 1280;
    j.height = 720;
    const ContentHash k{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
    EXPECT_EQ(flatten_run_key_text({k}, false, j),
              "flatten-run|1|hapm|1280x720|50|0123456789abcdeffedcba9876543210");
    j.width = 1920;
    j.height = 1080;
    j.frame_rate = 25;
    EXPECT_EQ(flatten_run_key_text({k, k}, true, j),
              "flatten-run|1|hapq|1920x1080|25|" + k.hex() + k.hex());
    EXPECT_NE(flatten_run_key({k}, true, j), flatten_run_key({k}, false, j));
}

TEST(FlattenKeys, KeyNumbersAreDefinedForAnyValue) {
    EXPECT_EQ(flatten_key_number(0.5, 0.0000001), 5000000);
    EXPECT_EQ(flatten_key_number(-0.00000015, 0.0000001), -2);  // halves away from zero
    EXPECT_EQ(flatten_key_number(NAN, 0.0000001), 0);
    EXPECT_EQ(flatten_key_number(INFINITY, 0.0000001), INT64_MAX);
    EXPECT_EQ(flatten_key_number(-INFINITY, 0.0000001), INT64_MIN);
    EXPECT_EQ(flatten_key_number(1e300, 0.0000001), INT64_MAX);
    EXPECT_EQ(flatten_key_number(-1e300, 0.0000001), INT64_MIN);
    EXPECT_EQ(flatten_key_number(3e11, 0.0000001), 3000000000000000000LL);
}

int64_t i64_at(const std::string& s, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
    return int64_t(v);
}

TEST(FlattenKeys, BlockDescriptionBytes) {
    FlattenJob j = job_of(25, 0.08);  // two frames
    j.width = 4;
    j.height = 2;
    FlattenLayer l = plain_layer(0);
    l.width = 4;
    l.height = 2;
    l.fit = 2;
    l.opacity = 0.5;
    l.file_id = "F";
    j.layers = {l};
    const std::string d = flatten_block_description(j, 0);
    ASSERT_EQ(d.substr(0, 14), "flatten-block|");
    EXPECT_EQ(i64_at(d, 14), 1);
    EXPECT_EQ(i64_at(d, 22), 4);
    EXPECT_EQ(i64_at(d, 30), 2);
    EXPECT_EQ(i64_at(d, 38), 2);  // frames
    EXPECT_EQ(i64_at(d, 46), 0);  // black
    EXPECT_EQ(i64_at(d, 54), 0);  // gpu
    EXPECT_EQ(d.substr(62, 2), "|F");
    EXPECT_EQ(i64_at(d, 64), 4);
    EXPECT_EQ(i64_at(d, 72), 2);
    // per frame: visible, frame, 12 transform numbers, opacity
    ASSERT_EQ(d.size(), size_t(80 + 2 * 15 * 8));
    const FlatLayerSample s = sample_flat_layer(l, 0.04, 4, 2);
    const size_t f1 = 80 + 15 * 8;
    EXPECT_EQ(i64_at(d, f1), 1);
    EXPECT_EQ(i64_at(d, f1 + 8), 1);
    const int order[12] = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(i64_at(d, f1 + 16 + size_t(i) * 8), std::llround(double(s.transform[order[i]]) / 1e-7)) << i;
    EXPECT_EQ(i64_at(d, f1 + 16 + 96), 5000);
    // stretch over the same size: u = X / 4, v = Y / 2
    EXPECT_EQ(i64_at(d, f1 + 16), 2500000);
    EXPECT_EQ(i64_at(d, f1 + 16 + 8 * 4), 5000000);
    // The key is part of the show folder's format: it must never change.
    EXPECT_EQ(flatten_block_key(j, 0).hex(), "2b173cf55fc51243deb016f186238be6");
    // A block past the end has no frames.
    EXPECT_EQ(i64_at(flatten_block_description(j, 3), 38), 0);
}

TEST(FlattenKeys, KeysFollowPicturesNotPlaces) {
    FlattenJob a = job_of(25, 4);
    a.layers = {plain_layer(0)};
    FlattenJob b = a;
    b.layers[0].start = 2;  // the same pictures, one block later
    b.length = 6;
    EXPECT_EQ(flatten_block_key(a, 0), flatten_block_key(b, 1));
    // the frame rate is not hashed; what it changes in the samples is
    const std::vector<ContentHash> keys = flatten_block_keys(a);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]);
    // the same job again gives the same keys; the GPU flag flips every key and back
    EXPECT_EQ(flatten_block_keys(a), keys);
    FlattenJob gpu = a;
    gpu.gpu = [](int32_t, int32_t, const std::vector<media::FlatGpuLayer>&, std::vector<float>&, std::string&) {
        return true;
    };
    const std::vector<ContentHash> gpu_keys = flatten_block_keys(gpu);
    EXPECT_NE(gpu_keys[0], keys[0]);
    EXPECT_NE(gpu_keys[1], keys[1]);
    gpu.gpu = nullptr;
    EXPECT_EQ(flatten_block_keys(gpu), keys);
    FlattenJob black = a;
    black.fill = flatten_fill_black;
    EXPECT_NE(flatten_block_keys(black)[0], keys[0]);
}

TEST(FlattenKeys, NonFiniteTransformsGiveDefinedKeys) {
    FlattenJob j = job_of(25, 0.04);
    FlattenLayer l = plain_layer(0);
    l.scale = NAN;
    l.x = 1e300;
    j.layers = {l};
    EXPECT_EQ(flatten_block_key(j, 0), flatten_block_key(j, 0));
}

TEST(FlattenKeys, Markers) {
    test::TempDir dir;
    const std::filesystem::path folder = dir.path();
    std::filesystem::create_directories(folder / "blocks");
    const ContentHash key{1, 2};
    bool opaque = true;
    EXPECT_FALSE(read_block_marker(folder, key, opaque));
    // marker written through ".json.tmp", byte for byte
    ASSERT_TRUE(write_block_marker(flatten_block_marker(folder, key), true));
    std::ifstream in(flatten_block_marker(folder, key), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{\"format\":1,\"opaque\":true}\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "blocks" / (key.hex() + ".json.tmp")));
    // without its movie the marker means nothing
    EXPECT_FALSE(read_block_marker(folder, key, opaque));
    test::write_file(flatten_block_movie(folder, key), {1, 2, 3});
    EXPECT_TRUE(read_block_marker(folder, key, opaque));
    EXPECT_TRUE(opaque);
    ASSERT_TRUE(write_block_marker(flatten_block_marker(folder, key), false));
    EXPECT_TRUE(read_block_marker(folder, key, opaque));
    EXPECT_FALSE(opaque);
    const std::string spaced = "{\"format\":1,\"opaque\": true}\n";
    test::write_file(flatten_block_marker(folder, key), test::Bytes(spaced.begin(), spaced.end()));
    EXPECT_TRUE(read_block_marker(folder, key, opaque));
    EXPECT_FALSE(opaque);
    test::write_file(flatten_block_marker(folder, key), {'x'});
    EXPECT_TRUE(read_block_marker(folder, key, opaque));
    EXPECT_FALSE(opaque);
    // a marker that is a folder is not a marker; a movie that is missing makes the block missing
    std::filesystem::remove(flatten_block_marker(folder, key));
    std::filesystem::create_directory(flatten_block_marker(folder, key));
    EXPECT_FALSE(read_block_marker(folder, key, opaque));
    // a marker cannot be written into a folder that does not exist
    EXPECT_FALSE(write_block_marker(folder / "nowhere" / "x.json", true));
}

}  // namespace
}  // namespace vh
