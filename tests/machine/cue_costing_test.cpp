/*
 * Checks what each cue asks of a show machine: disk reading, unpacking, upload, GPU memory and
 * drawing, each set against its budget. The small builders make cues and machine profiles. The
 * first tests pin the helper functions, the CueLayers tests pin the load of single layers from
 * cost_cue_layers, and the rest run whole lists through cost_cues. A cue's rows describe only its
 * busiest moment, so several tests add a short file named "late" that reads far more than the
 * others. It fixes that moment, and row_named then shows whether an earlier layer is still playing
 * there.
 */
#include "machine/cue_costing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "show/cue_times.h"

namespace vh {
namespace {

// Stands for a layer or cue with no known end. Comparisons with it use EXPECT_EQ, which holds for
// two equal infinities.
constexpr double inf = std::numeric_limits<double>::infinity();
// HAP Q takes 16 bytes for each 4 x 4 block, one byte a pixel, so a frame is 1920 * 1080 = 2073600
// bytes. At 30 frames a second that makes 62208000 bytes a second, the figure behind the "62 MB/s"
// texts below.
constexpr double frame_q = 2073600;  // one 1080p HAP Q frame

// The id does two jobs: it is the key under which CostInputs::file_bytes holds the size, and it
// makes the file name that rows and notes show. hap("v", 0, 10) therefore appears as "v.mov". Two
// calls with the same id give two layers of one file.
Video hap(const std::string& id, double start, double file_length, const std::string& codec = "HAP Q",
          int width = 1920, int height = 1080, double fps = 30) {
    Video v;
    v.id = id;
    v.file = "media/" + id + ".mov";
    v.start = start;
    v.file_length = file_length;
    v.codec = codec;
    v.width = width;
    v.height = height;
    v.fps = fps;
    return v;
}

// The .wav name keeps a sound's row apart from a video's with the same id. Without routes the
// sound plays on outputs 0 and 1, which the replacement test relies on.
Sound sound(const std::string& id, double start, double file_length) {
    Sound s;
    s.id = id;
    s.file = "media/" + id + ".wav";
    s.start = start;
    s.file_length = file_length;
    return s;
}

Cue cue(const std::string& id, const std::string& number) {
    Cue c;
    c.id = id;
    c.number = number;
    return c;
}

// A machine where only the drive is judged, at 100 MB/s (80 MB/s of budget).
MachineProfile drive_only() {
    // The other fields keep their defaults, which count as unknown, and a need with an unknown
    // budget is not judged. A test that gets one problem from this profile therefore knows it is
    // the drive's.
    MachineProfile p;
    p.drive_bytes_per_s = 100e6;
    return p;
}

// Big enough that these tests' cues stay within every budget. Only 70% of the GPU memory counts as
// budget, here 11.2 GB of the 16 GB.
MachineProfile roomy() {
    MachineProfile p;
    p.cpu_cores = 16;
    p.unpack_bytes_per_s_core = 2e9;
    p.drive_bytes_per_s = 2e9;
    p.gpus = {{"Big GPU", "NVIDIA", "discrete", 16000000000ull, true}};
    return p;
}

// Returns the first match, or null when nothing of that name plays at the cue's busiest moment.
// Null does not mean the layer never plays in the cue. The pointer goes into c.rows, so the
// CueCost must outlive it.
const CueCost::Row* row_named(const CueCost& c, const std::string& name) {
    for (const CueCost::Row& r : c.rows)
        if (r.name == name) return &r;
    return nullptr;
}

// Sizes go by whole 4 x 4 blocks, rounded up: 8 bytes a block for HAP and HAP Alpha-Only, 16 for
// HAP Q, HAP R and HAP Alpha, 24 for HAP Q Alpha. A 5 x 5 HAP Q frame is 2 x 2 blocks, 64 bytes.
// The codec name must match exactly, case and spaces included, and an unknown codec or a size not
// above 0 gives 0. The last row needs 64-bit arithmetic, even for rounding the sides up to
// 536870912 blocks.
TEST(CostHelpers, HapFrameBytes) {
    const struct {
        const char* codec;
        int w, h;
        uint64_t bytes;
    } rows[] = {
        {"HAP Q", 1920, 1080, 2073600}, {"HAP", 1920, 1080, 1036800},   {"HAP Q Alpha", 1920, 1080, 3110400},
        {"HAP R", 1920, 1080, 2073600}, {"HAP Alpha", 1920, 1080, 2073600}, {"HAP Alpha-Only", 1920, 1080, 1036800},
        {"hap q", 1920, 1080, 0},       {"HAP Q ", 1920, 1080, 0},       {"H.264", 1920, 1080, 0},
        {"HAP", 0, 1080, 0},            {"HAP", 1920, -4, 0},            {"HAP", 1000, 1000, 500000},
        {"HAP", 1, 1, 8},               {"HAP Q", 5, 5, 64},
        {"HAP Q Alpha", 2147483647, 2147483647, 24ull * 536870912 * 536870912},
    };
    for (const auto& r : rows) EXPECT_EQ(hap_frame_bytes(r.codec, r.w, r.h), r.bytes) << r.codec << " " << r.w;
}

// Rows sit on both sides of the limits: 1920 x 800 is still "1080p" while 1920 x 799 falls back to
// its plain numbers. Narrower pictures of full height keep the name, as 1440 x 1080 and 960 x 720
// do. The fallback also covers 0 x 0, so there is always some text to show.
TEST(CostHelpers, ResolutionName) {
    const struct {
        int w, h;
        const char* name;
    } rows[] = {
        {3840, 2160, "4K"},    {7680, 4320, "8K"},     {7599, 4320, "4K"},   {3840, 1999, "3840x1999"},
        {1920, 800, "1080p"},  {1920, 799, "1920x799"}, {1440, 1080, "1080p"}, {1280, 500, "720p"},
        {1280, 720, "720p"},   {960, 720, "720p"},     {1024, 768, "1024x768"}, {0, 0, "0x0"},
    };
    for (const auto& r : rows) EXPECT_EQ(resolution_name(r.w, r.h), r.name) << r.w << "x" << r.h;
}

TEST(CostHelpers, NamesAndLabels) {
    // The index order matters beyond the names: CueCost::Problem entries carry the same numbers
    // and come in this order. Numbers outside 0 to 4 give "?" instead of reading past the names.
    EXPECT_STREQ(budget_name(0), "Drive");
    EXPECT_STREQ(budget_name(1), "Unpacking");
    EXPECT_STREQ(budget_name(2), "Upload");
    EXPECT_STREQ(budget_name(3), "GPU memory");
    EXPECT_STREQ(budget_name(4), "Drawing");
    EXPECT_STREQ(budget_name(5), "?");
    EXPECT_STREQ(budget_name(-1), "?");

    CueList list;
    list.cues = {cue("a", "12"), cue("b", ""), cue("c", "1.5")};
    EXPECT_EQ(cost_cue_label(list, 0), "cue 12");
    EXPECT_EQ(cost_cue_label(list, 1), "an unnumbered cue");
    EXPECT_EQ(cost_cue_label(list, 2), "cue 1.5");

    // Auto-continue joins the second cue to the first, so both are in section 0 and the third cue
    // opens section 1. An index outside the list gives -1.
    list.cues[0].follow = follow_auto_continue;
    const CueTimes times = cue_times(list);
    EXPECT_EQ(times.section_of(0), 0);
    EXPECT_EQ(times.section_of(1), 0);
    EXPECT_EQ(times.section_of(2), 1);
    EXPECT_EQ(times.section_of(3), -1);
    EXPECT_EQ(times.section_of(-1), -1);

    // A keyed value counts only when its bit is in the mask. The first key's scale of 3 is ignored
    // because it keys opacity alone, so the layer's own 0.5 stands; the second key has the scale
    // bit, and its 1.5 becomes the largest.
    Video v;
    v.scale = 0.5;
    EXPECT_EQ(v.max_scale(), 0.5);
    VideoKey k;
    k.values.scale = 3;
    k.mask = value_opacity;  // scale not keyed here
    v.keys.push_back(k);
    EXPECT_EQ(v.max_scale(), 0.5);
    k.mask = value_scale | value_opacity;
    k.values.scale = 1.5;
    v.keys.push_back(k);
    EXPECT_EQ(v.max_scale(), 1.5);
}

// Drawing is pixels a second: a screen's picture is drawn at the show's frame rate, here 25, and
// an output at its own refresh rate. Output 1 takes 1920 * 1080 * 60 = 124416000 and screen s1
// takes 1000 * 500 * 25 = 12500000.
TEST(CostHelpers, LayerDrawPixels) {
    CostInputs in;
    in.frame_rate = 25;
    in.outputs = {{1, 1920, 1080, 60, {"s1"}, 0}, {2, 1280, 720, 50, {}, 0}};
    in.screens = {{"s1", 1000, 500}, {"s2", 800, 600}};
    const double out1 = 1920.0 * 1080 * 60, out2 = 1280.0 * 720 * 50, s1 = 1000.0 * 500 * 25, s2 = 800.0 * 600 * 25;
    // An empty outputs list means every output, and a listed one that does not exist adds nothing.
    // An output that shows one of the layer's screens is left out, or the layer would count twice:
    // with s1 and both outputs the sum is 12500000 + 46080000. A layer that names an unknown
    // screen costs 0 and does not fall back to the outputs. The share scales the whole sum.
    const struct {
        std::vector<std::string> screens;
        bool on_outputs;
        std::vector<int32_t> outputs;
        double share;
        double pixels;
    } rows[] = {
        {{}, true, {}, 1, out1 + out2},
        {{}, false, {}, 1, out1 + out2},  // no screens: drawn on the outputs anyway
        {{"s1"}, false, {}, 1, s1},
        {{"s1"}, true, {}, 1, s1 + out2},  // output 1 shows it through s1's picture
        {{"s2", "s1"}, true, {2}, 1, s2 + s1 + out2},
        {{"s2"}, true, {1}, 1, s2 + out1},
        {{}, true, {3}, 1, 0},
        {{"nowhere"}, false, {}, 1, 0},
        {{}, true, {}, 0.25, 0.25 * (out1 + out2)},
    };
    for (const auto& r : rows) {
        Video v = hap("v", 0, 10);
        v.screens = r.screens;
        v.on_outputs = r.on_outputs;
        v.outputs = r.outputs;
        EXPECT_DOUBLE_EQ(layer_draw_pixels(v, in, r.share), r.pixels) << r.screens.size() << " " << r.on_outputs;
    }
    // No outputs: one 1920 x 1080 output at 60 Hz.
    EXPECT_DOUBLE_EQ(layer_draw_pixels(hap("v", 0, 10), CostInputs{}, 1), out1);
}

TEST(CostHelpers, CueCostLength) {
    Cue plain = cue("a", "1");
    // The cue lasts until its last file ends: start 2 plus length 10 is 12.
    plain.videos = {hap("v", 2, 10)};
    EXPECT_DOUBLE_EQ(cue_cost_length(plain), 12);

    Cue fixed = plain;
    // With length_follows_files off, the set duration wins over the files.
    fixed.length_follows_files = false;
    fixed.duration = 30;
    EXPECT_DOUBLE_EQ(cue_cost_length(fixed), 30);

    Cue stopped = plain;
    stopped.until_stopped = true;
    EXPECT_EQ(cue_cost_length(stopped), inf);
    // A FadeAction stops its target unless told otherwise, and an empty cue id means the cue that
    // holds it. The end is 3 + 2 = 5, when the fade is over, not when it begins.
    FadeAction stop;
    stop.at = 3;
    stop.duration = 2;
    stopped.fades = {stop};
    EXPECT_DOUBLE_EQ(cue_cost_length(stopped), 5);  // its own stop fade ends it
    stopped.fades[0].cue = "a";
    EXPECT_DOUBLE_EQ(cue_cost_length(stopped), 5);
    stopped.fades[0].cue = "other";
    EXPECT_EQ(cue_cost_length(stopped), inf);
    // The target goes back to the cue itself, so the infinite length that follows can only come
    // from the stop flag being off.
    stopped.fades[0].cue.clear();
    stopped.fades[0].stop = false;
    EXPECT_EQ(cue_cost_length(stopped), inf);

    Cue looping = plain;
    looping.videos[0].at_end = at_end_loop;
    EXPECT_EQ(cue_cost_length(looping), inf);  // held up by its loop

    Cue vamping = plain;
    // A vamp repeats until something releases it, so it leaves the length open just as a loop
    // does. The fixed duration of 8 below closes it again.
    vamping.videos[0].vamps = {{2, 4, 0, 0}};
    EXPECT_EQ(cue_cost_length(vamping), inf);
    vamping.length_follows_files = false;
    vamping.duration = 8;
    EXPECT_DOUBLE_EQ(cue_cost_length(vamping), 8);
}

TEST(CueLayers, HapQAtThirtyFramesWithAndWithoutALoopCrossfade) {
    CostInputs in;
    // Only a loop with a crossfade plays two copies at once, which doubles every load: 2 *
    // 62208000 = 124416000 bytes a second to unpack. Ping-pong ignores the crossfade. Reverse play
    // costs as much as forward play at the same speed. At speed 0 nothing is unpacked or uploaded,
    // but the picture still takes memory and drawing.
    const struct {
        uint8_t at_end;
        double loop_crossfade;
        double speed;
        double copies;
        double speed_factor;
    } rows[] = {
        {at_end_stop, 0, 1, 1, 1},  {at_end_loop, 0, 1, 1, 1},    {at_end_loop, 1, 1, 2, 1},
        {at_end_ping_pong, 1, 1, 1, 1}, {at_end_stop, 0, 2, 1, 2}, {at_end_stop, 0, -2, 1, 2},
        {at_end_stop, 0, 0, 1, 0},
    };
    for (const auto& r : rows) {
        Cue c = cue("a", "1");
        c.videos = {hap("v", 0, 10)};
        c.videos[0].at_end = r.at_end;
        c.videos[0].loop_crossfade = r.loop_crossfade;
        c.videos[0].speed = r.speed;
        const CueLoads loads = cost_cue_layers(c, in);
        ASSERT_EQ(loads.loads.size(), 1u) << int(r.at_end);
        const LayerLoad& s = loads.loads[0];
        EXPECT_DOUBLE_EQ(s.unpack, 30 * frame_q * r.speed_factor * r.copies) << int(r.at_end) << " " << r.speed;
        // HAP frames go to the GPU in the size they unpack to, so the two rates are equal.
        EXPECT_DOUBLE_EQ(s.upload, s.unpack);
        EXPECT_DOUBLE_EQ(s.gpu_memory, frame_q * r.copies);
        EXPECT_DOUBLE_EQ(s.draw, 1920.0 * 1080 * 60 * r.copies);
        EXPECT_EQ(s.format, "1080p HAP Q");
        EXPECT_TRUE(s.is_video);
        EXPECT_EQ(s.name, "v.mov");
        // The play length in cue time goes by the layer's own speed, 1 when it is not above 0.
        EXPECT_EQ(s.end, r.at_end == at_end_stop ? 10 / (r.speed > 0 ? r.speed : 1) : inf);
    }

    // A keyed speed above the layer's own counts; a keyed scale below 1 draws less.
    Cue keyed = cue("a", "1");
    keyed.videos = {hap("v", 0, 10)};
    VideoKey k;
    k.values.speed = 3;
    k.values.scale = 0.5;
    // The mask holds speed alone, so the key's scale does not count here. The quarter of the
    // drawing comes from the layer's own scale of 0.5, squared.
    k.mask = value_speed;
    keyed.videos[0].keys = {k};
    keyed.videos[0].scale = 0.5;
    const LayerLoad s = cost_cue_layers(keyed, in).loads.at(0);
    EXPECT_DOUBLE_EQ(s.unpack, 30 * frame_q * 3);
    EXPECT_DOUBLE_EQ(s.draw, 1920.0 * 1080 * 60 * 0.25);
}

TEST(CueLayers, DiskReadingFromTheFileSizeOrAsUnpacked) {
    CostInputs in;
    // Sizes are keyed by the layer's id, not by its path. 600000000 bytes over 10 seconds is 60
    // MB/s, and speed 2 doubles it.
    in.file_bytes["known"] = 600000000;
    Cue c = cue("a", "1");
    c.videos = {hap("known", 0, 10), hap("unknown", 0, 10), hap("unknown", 1, 10), hap("no-length", 0, 0)};
    c.videos[0].speed = 2;
    // A size alone gives no rate: without a length there is nothing to divide by. The layer gets
    // the same note as one whose size is missing, although its size is known.
    in.file_bytes["no-length"] = 1000;
    const CueLoads loads = cost_cue_layers(c, in);
    ASSERT_EQ(loads.loads.size(), 3u);  // the last has no length, so it plays for no time
    EXPECT_DOUBLE_EQ(loads.loads[0].disk, 60e6 * 2);
    EXPECT_DOUBLE_EQ(loads.loads[1].disk, loads.loads[1].unpack);
    // The note comes once for each layer, so the file used twice gives it twice. Only cost_cues
    // removes the repeats.
    const std::string note = "unknown.mov: its size is not known yet, so its disk reading is costed as its unpacked size.";
    EXPECT_EQ(loads.notes, (std::vector<std::string>{note, note,
                                                     "no-length.mov: its size is not known yet, so its disk reading is "
                                                     "costed as its unpacked size."}));
}

TEST(CueLayers, WhatIsNotCosted) {
    CostInputs in;
    in.file_bytes = {{"s1", 1000}, {"s3", 1000}};
    Cue c = cue("a", "1");
    // Only a file with a codec that is not HAP gets a note. The layers with no codec, muted or
    // without a file drop out silently.
    c.videos = {hap("h264", 0, 10, "H.264"), hap("lower", 0, 10, "hap q"), hap("nocodec", 0, 10, ""),
                hap("muted", 0, 10), hap("nofile", 0, 10)};
    c.videos[3].mute = true;
    c.videos[4].file.clear();
    // Of the sounds only s1 is costed, at 1000 / 10 = 100 bytes a second. s2 has no known size and
    // s3 has no length, and neither gives a note.
    c.sounds = {sound("s1", 0, 10), sound("s2", 0, 10), sound("s3", 0, 0)};
    const CueLoads loads = cost_cue_layers(c, in);
    ASSERT_EQ(loads.loads.size(), 1u);
    EXPECT_EQ(loads.loads[0].layer_id, "s1");
    EXPECT_FALSE(loads.loads[0].is_video);
    EXPECT_DOUBLE_EQ(loads.loads[0].disk, 100);
    EXPECT_EQ(loads.loads[0].outputs, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(loads.notes,
              (std::vector<std::string>{"h264.mov (H.264) is not HAP: it plays once converted, so it is not costed.",
                                        "lower.mov (hap q) is not HAP: it plays once converted, so it is not costed."}));

    // Solo: only soloed videos play.
    Cue solo = cue("b", "2");
    solo.videos = {hap("x", 0, 10), hap("y", 0, 10)};
    // Solo works within the cue: one soloed video keeps the others from being costed.
    solo.videos[1].solo = true;
    const CueLoads soloed = cost_cue_layers(solo, in);
    ASSERT_EQ(soloed.loads.size(), 1u);
    EXPECT_EQ(soloed.loads[0].layer_id, "y");
}

TEST(CueLayers, StillPicture) {
    CostInputs in;
    Cue c = cue("a", "1");
    // The layer counts as a still by its file extension, in either case, since its codec is empty.
    // The name shown is what follows the last separator, backslashes included.
    Video still = hap("slide", 1, 0, "");
    still.file = "C:\\Shows\\slide.PNG";
    still.scale = 0.5;
    c.videos = {still};
    const CueLoads loads = cost_cue_layers(c, in);
    ASSERT_EQ(loads.loads.size(), 1u);
    const LayerLoad& s = loads.loads[0];
    EXPECT_EQ(s.name, "slide.PNG");
    EXPECT_EQ(s.format, "1080p still");
    // A still is held uncompressed at 4 bytes a pixel, 8294400 bytes here. The scale cuts the
    // drawing to a quarter but not the memory, and nothing is read, unpacked or uploaded while it
    // plays.
    EXPECT_DOUBLE_EQ(s.gpu_memory, 1920.0 * 1080 * 4);
    EXPECT_DOUBLE_EQ(s.draw, 1920.0 * 1080 * 60 * 0.25);
    EXPECT_EQ(s.disk + s.unpack + s.upload, 0.0);
    EXPECT_EQ(s.start, 1);
    EXPECT_EQ(s.end, inf);  // a still without a length holds its cue up

    // A length of its own closes the still: start 1 plus 4 is 5.
    c.videos[0].length = 4;
    c.videos[0].codec = "PNG";
    // A width of 0 counts as one pixel in the memory sum, 1 * 1080 * 4 = 4320 bytes, while the
    // height is enough for the "1080p" name.
    c.videos[0].width = 0;
    const LayerLoad t = cost_cue_layers(c, in).loads.at(0);
    EXPECT_EQ(t.end, 5);
    EXPECT_EQ(t.format, "1080p PNG still");
    EXPECT_DOUBLE_EQ(t.gpu_memory, 1080.0 * 4);
}

TEST(CueCosting, BaseNeedsWithNoOutputsAndNothingPlaying) {
    CueList list;
    list.cues = {cue("a", "1")};
    MachineProfile p = roomy();
    std::vector<CueCost> costs = cost_cues(list, p, CostInputs{}, CostModel{});
    ASSERT_EQ(costs.size(), 1u);
    const CueCost& c = costs[0];
    EXPECT_EQ(c.cue_id, "a");
    // The base need is a fixed 536870912 bytes plus 12 bytes for each output pixel. With no
    // outputs given, one 1920 x 1080 output at 60 Hz is assumed, which makes 561754112 bytes.
    EXPECT_DOUBLE_EQ(c.gpu_memory, 536870912.0 + 1920.0 * 1080 * 12);
    EXPECT_DOUBLE_EQ(c.draw, 1920.0 * 1080 * 60);
    EXPECT_EQ(c.playing, "nothing playing");
    EXPECT_TRUE(c.rows.empty());
    EXPECT_EQ(c.busiest_at, 0);
    // Memory is the tighter of the two: 561754112 / 11.2e9 is about 0.050 against about 0.016 for
    // drawing. That is the 5% in the summary.
    EXPECT_DOUBLE_EQ(c.tightest, std::max(c.gpu_memory / (16e9 * 0.7), c.draw / 8e9));
    EXPECT_TRUE(c.problems.empty());
    EXPECT_TRUE(c.notes.empty());
    EXPECT_EQ(c.summary(), "Busiest at 0:00: 0 video layer(s), disk 0 KB/s, 5% of the tightest budget.");

    // Over the GPU memory and drawing budgets with nothing playing: no problem, as only the drive
    // is judged without a video layer.
    p.gpus[0].memory_bytes = 100000000;
    // This type selects the integrated drawing rate. The drawing ratio becomes about 124, well
    // above the memory ratio of about 8. At the discrete rate memory would be the tightest and the
    // next check would fail.
    p.gpus[0].type = "Integrated";
    CostModel model;
    model.draw_pixels_per_s_integrated = 1e6;
    const CueCost tight = cost_cues(list, p, CostInputs{}, model).at(0);
    EXPECT_DOUBLE_EQ(tight.tightest, 1920.0 * 1080 * 60 / 1e6);
    EXPECT_TRUE(tight.problems.empty());
}

TEST(CueCosting, BaseNeedsOfOutputsAndScreens) {
    CueList list;
    list.cues = {cue("a", "1")};
    CostInputs in;
    in.frame_rate = 25;
    // The last number of an output is extra pixels drawn at each refresh. It adds to the drawing,
    // (1280 * 720 + 1000) * 50 for output 1, but not to the memory. A screen costs 8 bytes a pixel
    // in memory, against 12 for an output.
    in.outputs = {{1, 1280, 720, 50, {"s"}, 1000}, {7, 256, 128, 60, {}, 2048}};
    in.screens = {{"s", 400, 300}};
    const CueCost c = cost_cues(list, MachineProfile{}, in, CostModel{}).at(0);
    EXPECT_DOUBLE_EQ(c.gpu_memory, 536870912.0 + 1280.0 * 720 * 12 + 256.0 * 128 * 12 + 400.0 * 300 * 8);
    EXPECT_DOUBLE_EQ(c.draw, (1280.0 * 720 + 1000) * 50 + (256.0 * 128 + 2048) * 60 + 400.0 * 300 * 25);
    EXPECT_EQ(c.tightest, 0);  // no budget is known
}

// One of each problem, word for word, in kind order at the first moment that exceeds them.
TEST(CueCosting, ProblemTexts) {
    CueList list;
    Cue c = cue("a", "1");
    c.videos = {hap("show", 1.5, 10)};
    list.cues = {c};
    CostInputs in;
    in.file_bytes["show"] = 600000000;
    // Each limit is set just low enough to be passed. The file reads 600000000 / 10 = 60 MB/s
    // against a drive budget of 80% of 50, which is 40. The video starts at 1.5, so no problem can
    // be reported at 0, when only the base need counts.
    MachineProfile p;
    p.drive_bytes_per_s = 50e6;
    p.cpu_cores = 1;
    p.unpack_bytes_per_s_core = 40e6;
    p.gpus = {{"Tiny GPU", "Acme", "discrete", 500000000, false}};
    CostModel model;
    model.upload_bytes_per_s = 50e6;
    model.draw_pixels_per_s = 2e8;
    const CueCost cost = cost_cues(list, p, in, model).at(0);
    ASSERT_EQ(cost.problems.size(), 5u);
    // The texts quote the measured or full figure, not the reduced budget: 50 MB/s for the drive
    // and 500 MB for the GPU. The 564 MB is the base need of 561754112 bytes plus one frame.
    // Drawing is 248832000 against 200000000, and both print as 0.2 with one decimal.
    const char* texts[] = {
        "1 \u00d7 1080p HAP Q at 0:01.5 read about 60 MB/s; this drive measured 50 MB/s.",
        "1 \u00d7 1080p HAP Q at 0:01.5 unpack about 62 MB/s on the CPU; this one does about 40 MB/s.",
        "1 \u00d7 1080p HAP Q at 0:01.5 copy about 62 MB/s to the GPU; about 50 MB/s is expected (Q-005).",
        "1 \u00d7 1080p HAP Q at 0:01.5 need about 564 MB of GPU memory; Tiny GPU has 500 MB.",
        "1 \u00d7 1080p HAP Q at 0:01.5 draw about 0.2 billion pixels a second; about 0.2 is expected (Q-005).",
    };
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(cost.problems[size_t(k)].budget, k);
        EXPECT_EQ(cost.problems[size_t(k)].at, 1.5);
        EXPECT_EQ(cost.problems[size_t(k)].text, texts[k]);
    }
    // The ratio is taken against the budget of 40 MB/s, so it is 1.5 and not the 1.2 that the
    // text's numbers suggest.
    EXPECT_DOUBLE_EQ(cost.problems[0].ratio, 60e6 / 40e6);
    EXPECT_DOUBLE_EQ(cost.problems[1].ratio, 30 * frame_q / 40e6);
    EXPECT_EQ(cost.busiest_at, 1.5);
    // When there are problems, the summary is their texts joined by line breaks, in place of the
    // "Busiest at" line.
    EXPECT_EQ(cost.summary(), std::string(texts[0]) + "\n" + texts[1] + "\n" + texts[2] + "\n" + texts[3] + "\n" +
                                  texts[4]);
}

TEST(CueCosting, SoundsAloneCanOnlyOverrunTheDrive) {
    CueList list;
    Cue c = cue("a", "1");
    c.sounds = {sound("s1", 0, 2), sound("s2", 0, 2), sound("s3", 0, 2)};
    list.cues = {c};
    CostInputs in;
    // Each sound reads 100000000 / 2 = 50 MB/s, so the three together read 150 MB/s against a
    // budget of 80.
    in.file_bytes = {{"s1", 100000000}, {"s2", 100000000}, {"s3", 100000000}};
    MachineProfile p = drive_only();
    p.gpus = {{"", "", "discrete", 1000, true}};  // far too little memory for the base need
    const CueCost cost = cost_cues(list, p, in, CostModel{}).at(0);
    ASSERT_EQ(cost.problems.size(), 1u);
    EXPECT_EQ(cost.problems[0].budget, budget_drive);
    EXPECT_EQ(cost.problems[0].text, "3 sound files at 0:00 read about 150 MB/s; this drive measured 100 MB/s.");
    EXPECT_EQ(cost.sound_files, 3);
    EXPECT_EQ(cost.video_layers, 0);
    EXPECT_EQ(cost.playing, "3 sound files");
    ASSERT_EQ(cost.rows.size(), 3u);
    EXPECT_EQ(cost.rows[0].format, "sound");
    EXPECT_EQ(cost.rows[0].from, "this cue");
    EXPECT_EQ(cost.rows[0].draw, 0);
    EXPECT_TRUE(cost.notes.empty());  // no video: the unmeasured-drive note does not apply
}

TEST(CueCosting, FirstMomentOverBudgetIsReportedTheBusiestIsKept) {
    CueList list;
    Cue c = cue("a", "1");
    c.videos = {hap("a", 0, 10), hap("b", 5, 10, "HAP"), hap("c", 5, 10)};
    c.sounds = {sound("s", 6, 1)};
    list.cues = {c};
    CostInputs in;
    // The rates are 50, 30, 70 and 1 MB/s. From 0 the cue reads 50, from 5 it reads 150, and from
    // 6 to 7 it reads 151. The problem text keeps the 150 of its own moment while the cue's
    // figures show 151.
    in.file_bytes = {{"a", 500000000}, {"b", 300000000}, {"c", 700000000}, {"s", 1000000}};
    const CueCost cost = cost_cues(list, drive_only(), in, CostModel{}).at(0);
    ASSERT_EQ(cost.problems.size(), 1u);
    EXPECT_EQ(cost.problems[0].at, 5);  // 50 MB/s at 0 is within 80, 150 MB/s at 5 is not
    EXPECT_EQ(cost.busiest_at, 6);      // the sound adds a little more at 6
    // Layers are grouped by format, and the groups do not follow the cue's layer order: HAP comes
    // first although a HAP Q layer leads the list. Sounds come last.
    EXPECT_EQ(cost.playing, "1 \u00d7 1080p HAP, 2 \u00d7 1080p HAP Q, 1 sound file");
    EXPECT_EQ(cost.video_layers, 3);
    EXPECT_EQ(cost.sound_files, 1);
    EXPECT_DOUBLE_EQ(cost.disk, 50e6 + 30e6 + 70e6 + 1e6);
    EXPECT_DOUBLE_EQ(cost.tightest, cost.disk / 80e6);
    ASSERT_EQ(cost.rows.size(), 4u);
    // The rows run from the heaviest reader to the lightest: 70, 50, 30 and 1 MB/s.
    EXPECT_EQ(cost.rows[0].name, "c.mov");
    EXPECT_EQ(cost.rows[1].name, "a.mov");
    EXPECT_EQ(cost.rows[2].name, "b.mov");
    EXPECT_EQ(cost.rows[3].name, "s.wav");
    EXPECT_EQ(cost.rows[2].format, "1080p HAP");
    EXPECT_EQ(cost.problems[0].text, "1 \u00d7 1080p HAP, 2 \u00d7 1080p HAP Q at 0:05 read about 150 MB/s; this drive measured 100 MB/s.");
}

TEST(CueCosting, WithNoBudgetTheBusiestReadsTheMost) {
    CueList list;
    Cue c = cue("a", "1");
    c.videos = {hap("a", 0, 4), hap("b", 2, 4), hap("c", 5, 4)};
    list.cues = {c};
    CostInputs in;
    // Each file reads 400 / 4 = 100 bytes a second. At 2 the layers a and b read 200 together. At
    // 5 b, which runs until 6, and c read 200 as well, and the earlier moment is kept. So small a
    // rate prints as 0 KB/s.
    in.file_bytes = {{"a", 400}, {"b", 400}, {"c", 400}};
    const CueCost cost = cost_cues(list, MachineProfile{}, in, CostModel{}).at(0);
    EXPECT_EQ(cost.tightest, 0);
    EXPECT_EQ(cost.busiest_at, 2);  // a and b together; c alone later reads less
    EXPECT_EQ(cost.video_layers, 2);
    EXPECT_EQ(cost.notes,
              std::vector<std::string>{"The drive's read speed has not been measured, so disk reading is not judged."});
    EXPECT_EQ(cost.summary(), "Busiest at 0:02: 2 video layer(s), disk 0 KB/s, 0% of the tightest budget.");

    // Equal moments keep the earlier.
    Cue same = cue("b", "2");
    // The two layers never overlap, and each reads 400 / 2 = 200 bytes a second, so the moments 0
    // and 3 tie.
    same.videos = {hap("a", 0, 2), hap("b", 3, 2)};
    list.cues = {same};
    EXPECT_EQ(cost_cues(list, MachineProfile{}, in, CostModel{}).at(0).busiest_at, 0);
}

TEST(CueCosting, NotesSortedOnceAndTavikItems) {
    CueList list;
    Cue one = cue("a", "1");
    one.videos = {hap("x", 0, 5), hap("x", 1, 5)};  // the same unknown file twice
    one.videos[1].file = one.videos[0].file;
    one.taviks.resize(1);
    Cue three = cue("b", "2");
    three.taviks.resize(3);
    list.cues = {one, three};
    const std::vector<CueCost> costs = cost_cues(list, drive_only(), CostInputs{}, CostModel{});
    // Notes come in text order, which puts the one starting with a digit first, and the repeated
    // size note appears once. The second cue gets only its own note, because x ends with the first
    // cue.
    EXPECT_EQ(costs[0].notes,
              (std::vector<std::string>{
                  "1 Tavik item: DMX levels sent through the sACN output, a few bytes a frame; nothing here limits them.",
                  "x.mov: its size is not known yet, so its disk reading is costed as its unpacked size."}));
    EXPECT_EQ(costs[0].tavik_items, 1);
    EXPECT_EQ(costs[1].notes,
              (std::vector<std::string>{
                  "3 Tavik items: DMX levels sent through the sACN output, a few bytes a frame; nothing here limits them."}));
    EXPECT_EQ(costs[1].tavik_items, 3);
}

// Layers that run on into later cues, and how each is labelled there.
TEST(CueWindows, UntilStoppedIsTrackedUntilALaterLayerReplacesIt) {
    for (const bool same_output : {true, false}) {
        CueList list;
        Cue c1 = cue("c1", "1");
        c1.videos = {hap("held", 0, 4)};
        // Without this rule the layer would end with its own cue and never reach cue 2. Its file
        // of 4 seconds does not limit it.
        c1.videos[0].end.kind = end_until_stopped;
        c1.videos[0].outputs = {1};
        c1.videos[0].fade_out = 2;
        Cue c2 = cue("c2", "2");
        c2.videos = {hap("next", 0, 4)};
        Cue c3 = cue("c3", "3");
        c3.videos = {hap("replacer", 1, 20), hap("late", 7, 2)};
        c3.videos[0].replace = true;
        c3.videos[0].fade_in = 3;
        // Replacement needs a shared output. On output 1 the held layer ends in cue 3; with the
        // replacer on output 2 it plays on through cue 4.
        c3.videos[0].outputs = {same_output ? 1 : 2};
        Cue c4 = cue("c4", "4");
        c4.videos = {hap("last", 0, 4)};
        list.cues = {c1, c2, c3, c4};
        CostInputs in;
        // The late layer reads the most, so each cue's busiest moment is 7 s in.
        in.file_bytes = {{"held", 4000}, {"next", 400}, {"replacer", 2000}, {"late", 2000000}, {"last", 400}};
        const std::vector<CueCost> costs = cost_cues(list, MachineProfile{}, in, CostModel{});
        SCOPED_TRACE(same_output ? "replaced on its output" : "replacement on another output");

        const CueCost::Row* held = row_named(costs[1], "held.mov");
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->from, "tracked from cue 1");
        EXPECT_EQ(row_named(costs[1], "next.mov")->from, "this cue");

        // In cue 3 the held layer ends at 1 + 3 (the replacer's start and fade-in) + 2 (its own
        // fade-out), before the busiest moment at 7.
        EXPECT_EQ(costs[2].busiest_at, 7);
        EXPECT_EQ(row_named(costs[2], "held.mov") != nullptr, !same_output);
        EXPECT_EQ(row_named(costs[3], "held.mov") != nullptr, !same_output);
        if (!same_output) {
            // The label names the cue where the layer began, however many cues it has passed
            // through.
            EXPECT_EQ(row_named(costs[3], "held.mov")->from, "tracked from cue 1");
        }
    }
}

TEST(CueWindows, ReplacedWithItsOwnFadeOutStillPlaysLonger) {
    CueList list;
    Cue c1 = cue("c1", "1");
    c1.videos = {hap("held", 0, 4)};
    c1.videos[0].end.kind = end_until_stopped;
    // The two fades fall on opposite sides of the busiest moment. With this one the layer lasts
    // until 9, past 7; with fade_out it would be gone at 1 + 3 + 0.5 = 4.5 and have no row.
    c1.videos[0].end.fade = 5;  // the end rule's fade counts before the layer's own
    c1.videos[0].fade_out = 0.5;
    Cue c2 = cue("c2", "2");
    c2.videos = {hap("replacer", 1, 20), hap("late", 7, 2)};
    c2.videos[0].replace = true;
    c2.videos[0].fade_in = 3;
    list.cues = {c1, c2};
    CostInputs in;
    in.file_bytes = {{"held", 4000}, {"replacer", 2000}, {"late", 2000000}};
    const CueCost cost = cost_cues(list, MachineProfile{}, in, CostModel{}).at(1);
    EXPECT_EQ(cost.busiest_at, 7);
    ASSERT_NE(row_named(cost, "held.mov"), nullptr);  // ends at 1 + 3 + 5 = 9
}

TEST(CueWindows, SoundsAreReplacedOnSharedSoundOutputsOnly) {
    for (const int32_t to : {1, 5}) {
        CueList list;
        Cue c1 = cue("c1", "1");
        c1.sounds = {sound("bed", 0, 60)};
        c1.sounds[0].end.kind = end_until_stopped;
        Cue c2 = cue("c2", "2");
        c2.sounds = {sound("new", 0, 60), sound("late", 10, 5)};
        c2.sounds[0].replace = true;
        // The second number is the sound output. The late sound reads 50000 / 5 = 10000 bytes a
        // second against 10 for each of the others, so the rows show who is playing at 10.
        c2.sounds[0].routes = {{0, to, 0}};
        list.cues = {c1, c2};
        CostInputs in;
        in.file_bytes = {{"bed", 600}, {"new", 600}, {"late", 50000}};
        const CueCost cost = cost_cues(list, MachineProfile{}, in, CostModel{}).at(1);
        EXPECT_EQ(cost.busiest_at, 10);
        // On outputs 0 and 1, the bed is replaced when the new sound plays on 1.
        EXPECT_EQ(row_named(cost, "bed.wav") == nullptr, to == 1) << to;
    }
}

TEST(CueWindows, StillRunningFollowsOnAndPlannedEarly) {
    // A looping video without a length, ending with its cue, which its loop holds up.
    {
        CueList list;
        Cue c1 = cue("c1", "1");
        c1.videos = {hap("loop", 0, 4)};
        // The loop keeps cue 1 from having an end, so the layer is labelled "still running" and
        // not "tracked", which is for layers whose end rule carries them past their cue.
        c1.videos[0].at_end = at_end_loop;
        Cue c2 = cue("c2", "");
        c2.videos = {hap("other", 0, 4)};
        list.cues = {c1, c2};
        const CueCost cost = cost_cues(list, MachineProfile{}, CostInputs{}, CostModel{}).at(1);
        ASSERT_NE(row_named(cost, "loop.mov"), nullptr);
        EXPECT_EQ(row_named(cost, "loop.mov")->from, "still running from cue 1");
        // The second cue has no number.
        list.cues.push_back(cue("c3", "3"));
        // Changing the end rule changes the label: the same layer, carried into cue 3, now reads
        // as tracked. Its cue has an empty number, so the label falls back to the unnumbered
        // wording.
        list.cues[1].videos[0].end.kind = end_until_stopped;
        const CueCost third = cost_cues(list, MachineProfile{}, CostInputs{}, CostModel{}).at(2);
        EXPECT_EQ(row_named(third, "other.mov")->from, "tracked from an unnumbered cue");
    }
    // The earlier cue starts the next with it: same section.
    {
        CueList list;
        Cue c1 = cue("c1", "1");
        c1.videos = {hap("first", 0, 10)};
        // Both cues run on one clock here, so the busiest moment is 2, when the second video joins
        // the first.
        c1.follow = follow_auto_continue;
        Cue c2 = cue("c2", "2");
        c2.videos = {hap("second", 2, 4)};
        list.cues = {c1, c2};
        const CueCost cost = cost_cues(list, MachineProfile{}, CostInputs{}, CostModel{}).at(1);
        EXPECT_EQ(row_named(cost, "first.mov")->from, "from cue 1 (it follows on into this one)");
        EXPECT_EQ(cost.video_layers, 2);
    }
    // A GO planned before the earlier cue's layer ends overlaps it; planned after, it does not.
    for (const double wait : {-4.0, 0.0}) {
        CueList list;
        Cue c1 = cue("c1", "1");
        c1.videos = {hap("first", 0, 10)};
        Cue c2 = cue("c2", "2");
        c2.videos = {hap("second", 0, 4)};
        c2.has_planned_wait = true;
        // The wait counts from the end of the earlier cue. At -4 the GO falls at 6 and the first
        // video still has 4 seconds to play. At 0 the GO falls just as it ends, and a layer that
        // ends at that moment does not count as playing.
        c2.planned_wait = wait;
        list.cues = {c1, c2};
        const CueCost cost = cost_cues(list, MachineProfile{}, CostInputs{}, CostModel{}).at(1);
        if (wait < 0) {
            ASSERT_NE(row_named(cost, "first.mov"), nullptr);
            EXPECT_EQ(row_named(cost, "first.mov")->from, "overlap with cue 1 (GO planned early)");
        } else {
            EXPECT_EQ(row_named(cost, "first.mov"), nullptr);
            EXPECT_EQ(cost.video_layers, 1);
        }
    }
}

TEST(CueWindows, EndAtALaterCueWithItsCrossfade) {
    CueList list;
    Cue c1 = cue("c1", "1");
    c1.videos = {hap("bg", 0, 4)};
    c1.videos[0].end.kind = end_at_cue;
    // The end is given by cue id, not by number. The layer plays on into cue 3 for as long as that
    // cue's crossfade lasts.
    c1.videos[0].end.cue = "c3";
    Cue c2 = cue("c2", "2");
    c2.videos = {hap("two", 0, 4)};
    Cue c3 = cue("c3", "3");
    // The late file reads 4000000 bytes a second and makes 2.5 the busiest moment. That lies
    // between the two crossfade lengths tried, 2 and 3, so the background's row is absent for the
    // first and present for the second.
    c3.videos = {hap("three", 0, 4), hap("late", 2.5, 1)};
    c3.crossfade_in = 2;  // the crossfade as cue 3 starts
    Cue c4 = cue("c4", "4");
    list.cues = {c1, c2, c3, c4};
    CostInputs in;
    in.file_bytes = {{"bg", 400}, {"two", 400}, {"three", 400}, {"late", 4000000}};
    const std::vector<CueCost> costs = cost_cues(list, MachineProfile{}, in, CostModel{});
    EXPECT_EQ(row_named(costs[1], "bg.mov")->from, "tracked from cue 1");
    EXPECT_EQ(costs[2].busiest_at, 2.5);
    EXPECT_EQ(row_named(costs[2], "bg.mov"), nullptr);  // gone 2 s into cue 3
    list.cues[2].crossfade_in = 3;
    const std::vector<CueCost> longer = cost_cues(list, MachineProfile{}, in, CostModel{});
    ASSERT_NE(row_named(longer[2], "bg.mov"), nullptr);
    EXPECT_EQ(row_named(longer[2], "bg.mov")->from, "tracked from cue 1");

    // An end at a cue that is missing ends the layer with its own cue.
    list.cues[0].videos[0].end.cue = "gone";
    EXPECT_EQ(row_named(cost_cues(list, MachineProfile{}, in, CostModel{})[1], "bg.mov"), nullptr);
}

TEST(CueWindows, StopFadesAndDevampsEndOpenLayers) {
    CueList list;
    Cue c1 = cue("c1", "1");
    c1.videos = {hap("held", 0, 4), hap("other", 0, 4)};
    c1.videos[0].end.kind = end_until_stopped;
    c1.videos[1].end.kind = end_until_stopped;
    Cue c2 = cue("c2", "2");
    c2.videos = {hap("two", 0, 4)};
    // Unlike a fade on its own cue, this one names an earlier cue and one layer in it. The times
    // count from the start of cue 2, the cue that holds the fade.
    FadeAction stop;
    stop.cue = "c1";
    stop.layer = "held";
    stop.at = 1;
    stop.duration = 2;
    c2.fades = {stop};
    Cue c3 = cue("c3", "3");
    c3.videos = {hap("three", 0, 4)};
    list.cues = {c1, c2, c3};
    std::vector<CueCost> costs = cost_cues(list, MachineProfile{}, CostInputs{}, CostModel{});
    EXPECT_NE(row_named(costs[1], "held.mov"), nullptr);
    EXPECT_EQ(row_named(costs[2], "held.mov"), nullptr);   // stopped 3 s into cue 2
    EXPECT_NE(row_named(costs[2], "other.mov"), nullptr);  // another layer: not stopped

    // A devamp lets a cue that waits for it end.
    Cue vamping = cue("v1", "1");
    vamping.videos = {hap("vamp", 0, 10)};
    // The vamp alone keeps cue 1 open, since the layer has the default end rule. The devamp in cue
    // 2 is what gives it an end, so the layer is heard of in cue 2 but not in cue 3.
    vamping.videos[0].vamps = {{2, 4, 0, 0}};
    Cue devamp = cue("v2", "2");
    devamp.videos = {hap("two", 0, 4)};
    DevampAction d;
    d.cue = "v1";
    d.at = 1;
    devamp.devamps = {d};
    Cue after = cue("v3", "3");
    after.videos = {hap("three", 0, 4)};
    list.cues = {vamping, devamp, after};
    costs = cost_cues(list, MachineProfile{}, CostInputs{}, CostModel{});
    // Its end is known once the devamp is, so it reads as an overlap into the later section.
    ASSERT_NE(row_named(costs[1], "vamp.mov"), nullptr);
    EXPECT_EQ(row_named(costs[1], "vamp.mov")->from, "overlap with cue 1 (GO planned early)");
    EXPECT_EQ(row_named(costs[2], "vamp.mov"), nullptr);
    // Without the devamp it runs on.
    list.cues[1].devamps.clear();
    costs = cost_cues(list, MachineProfile{}, CostInputs{}, CostModel{});
    ASSERT_NE(row_named(costs[2], "vamp.mov"), nullptr);
    EXPECT_EQ(row_named(costs[2], "vamp.mov")->from, "still running from cue 1");
}

TEST(CueCosting, EmptyListAndOneCostPerCue) {
    // An empty list gives no costs, even though the base need exists without cues.
    EXPECT_TRUE(cost_cues(CueList{}, roomy(), CostInputs{}, CostModel{}).empty());
    CueList list;
    for (int i = 0; i < 5; ++i) list.cues.push_back(cue("id" + std::to_string(i), std::to_string(i)));
    const auto costs = cost_cues(list, roomy(), CostInputs{}, CostModel{});
    ASSERT_EQ(costs.size(), 5u);
    // Costs come in list order, one for each cue, even when nothing plays in it. Callers can
    // therefore use a cue's index for its cost, as the tests above do.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(costs[size_t(i)].cue_id, "id" + std::to_string(i));
}

}  // namespace
}  // namespace vh
