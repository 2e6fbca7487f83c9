// Planning locked cues, the renderer verdict and "flatten.json", and the timing thread's
// starting over when a cue starts: all pure or on real files and threads.
#include "media/flatten/flatten_plan.h"
#include "media/flatten/flatten_renderers.h"

#include "show/show.h"

#include "../mov_builder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace vh {
namespace {

// A layer with nothing against merging: no sound, no blend set, a known length. Tests change one
// property at a time, so a reason that appears comes from that change.
Video plan_video(const std::string& id, std::vector<int32_t> outputs = {}) {
    Video v;
    v.id = id;
    v.file = id + ".mov";
    v.audio_channels = 0;
    v.length = 10;
    v.outputs = std::move(outputs);
    return v;
}

// The length is fixed at 10 s and not taken from the files, so the plan needs no file lengths
// unless a test switches that on.
Cue plan_cue(std::vector<Video> videos) {
    Cue c;
    c.id = "c";
    c.length_follows_files = false;
    c.duration = 10;
    c.videos = std::move(videos);
    return c;
}

// Writes each group as its layer ids in brackets, such as "[ac]". No groups give an empty text.
// The ids run together, so tests that read it use ids of one letter.
std::string groups_text(const FlattenPlan& p) {
    std::string s;
    for (const FlattenPlan::Group& g : p.groups) {
        s += "[";
        for (const std::string& id : g.layer_ids) s += id;
        s += "]";
    }
    return s;
}

TEST(FlattenPlan, CueLevelReasons) {
    Cue none = plan_cue({});
    FlattenPlan p = plan_flatten(none, {}, nullptr);
    // ok speaks of the cue, not of the gain: a cue without layers can be rendered, there is just
    // nothing to merge.
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.playing, 0);
    EXPECT_EQ(p.pictures, 0);
    EXPECT_EQ(flatten_summary(p), "Nothing to merge: no two layers next to each other can be rendered together.");

    Cue stopped = plan_cue({plan_video("a"), plan_video("b")});
    stopped.until_stopped = true;
    stopped.duration = 0;  // no length either: only the first reason is given
    p = plan_flatten(stopped, {}, nullptr);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.reason, "It runs until stopped, so how long to render is not known.");
    EXPECT_EQ(flatten_summary(p), p.reason);
    // With the cue refused nothing is merged, so as many pictures are drawn as there are layers
    // playing.
    EXPECT_EQ(p.pictures, p.playing);
    EXPECT_TRUE(p.groups.empty());

    Cue empty = plan_cue({plan_video("a")});
    empty.duration = 0;
    EXPECT_EQ(plan_flatten(empty, {}, nullptr).reason, "It has no length.");

    Cue vamping = plan_cue({plan_video("a")});
    // The length has to follow the files here, for it is the vamp in the file's timeline that
    // leaves it open. The file length is given so that the missing-length reason can't come first.
    vamping.length_follows_files = true;
    vamping.videos[0].vamps = {{1, 2, 0, 0}};
    vamping.videos[0].file_length = 10;
    EXPECT_EQ(plan_flatten(vamping, {}, nullptr).reason, "It vamps until devamped, so how long to render is not known.");
}

TEST(FlattenPlan, LayerReasonsAndGroups) {
    // One change to a cue of three plain layers a, b and c, with the groups and the reason of b
    // expected after it.
    struct Case {
        const char* name;
        std::function<void(Cue&)> change;
        const char* groups;
        const char* reason_of_b;  // nullptr: no reason
    };
    const Case cases[] = {
        {"all merge", [](Cue&) {}, "[abc]", nullptr},
        {"muted middle does not break", [](Cue& c) { c.videos[1].mute = true; }, "[ac]", nullptr},
        {"reason splits, singles dropped", [](Cue& c) { c.videos[1].blend = blend_add; }, "",
         "Its blend mixes with whatever is beneath at that moment."},
        {"tracks on", [](Cue& c) { c.videos[1].end.kind = end_until_stopped; }, "",
         "It tracks into later cues or replaces what is up: it lives on the show's timeline."},
        {"replaces", [](Cue& c) { c.videos[1].replace = true; }, "",
         "It tracks into later cues or replaces what is up: it lives on the show's timeline."},
        {"sound at speed 1", [](Cue& c) { c.videos[1].sound_on = true, c.videos[1].audio_channels = -1; }, "",
         "It plays its own sound, and its picture follows the sound."},
        {"sound at speed 1.5 merges",
         [](Cue& c) { c.videos[1].sound_on = true, c.videos[1].audio_channels = 2, c.videos[1].speed = 1.5; }, "[abc]",
         nullptr},
        {"aimed", [](Cue& c) { c.videos[1].id = "aimed"; }, "", "A fade, devamp, trigger or cue key aims at it by itself."},
        {"loop crossfade", [](Cue& c) { c.videos[1].at_end = at_end_loop, c.videos[1].loop_crossfade = 0.5; }, "",
         "Its loop crossfades, which is drawn live."},
        {"loop without crossfade merges", [](Cue& c) { c.videos[1].at_end = at_end_loop; }, "[abc]", nullptr},
        {"ping-pong crossfade merges",
         [](Cue& c) { c.videos[1].at_end = at_end_ping_pong, c.videos[1].loop_crossfade = 0.5; }, "[abc]", nullptr},
        {"outputs in another order",
         [](Cue& c) { c.videos[0].outputs = {1, 2}, c.videos[1].outputs = {2, 1}, c.videos[2].outputs = {2, 1}; },
         "[bc]", nullptr},
        {"solo", [](Cue& c) { c.videos[0].solo = true, c.videos[2].solo = true; }, "[ac]", nullptr},
    };
    // A layer with a reason splits its neighbours, and a group of one is dropped: a reason on b
    // leaves a and c alone, so no groups. A layer that doesn't play, muted or not soloed, is
    // passed over, so a and c still meet. Different outputs split without giving a reason, and the
    // order of the outputs counts.
    for (const Case& k : cases) {
        Cue c = plan_cue({plan_video("a"), plan_video("b"), plan_video("c")});
        k.change(c);
        // The aimed id is passed for every case, but matches a layer only in the case that renames
        // b to it.
        const FlattenPlan p = plan_flatten(c, {"aimed"}, nullptr);
        EXPECT_EQ(groups_text(p), k.groups) << k.name;
        const std::string want = k.reason_of_b ? k.reason_of_b : "";
        EXPECT_EQ(p.layers[1].reason, want) << k.name;
    }
    // Solo: the others do not play and have no reason.
    Cue c = plan_cue({plan_video("a"), plan_video("b"), plan_video("c")});
    // Only b plays. The blend on a would be a reason if it played, so its empty reason shows that
    // playing is decided first.
    c.videos[1].solo = true;
    c.videos[0].blend = blend_add;
    FlattenPlan p = plan_flatten(c, {}, nullptr);
    EXPECT_EQ(p.playing, 1);
    EXPECT_FALSE(p.layers[0].plays);
    EXPECT_EQ(p.layers[0].reason, "");
}

TEST(FlattenPlan, SummaryCountsAndCallback) {
    Cue c = plan_cue({plan_video("a"), plan_video("b"), plan_video("c"), plan_video("d")});
    c.videos[3].blend = blend_screen;
    FlattenPlan p = plan_flatten(c, {}, nullptr);
    // a, b and c become one picture and d stays live: 2 instead of 4.
    EXPECT_EQ(flatten_summary(p), "2 pictures at once instead of 4.");
    // first and last are positions among the cue's layers, both included.
    EXPECT_EQ(p.groups[0].first, 0);
    EXPECT_EQ(p.groups[0].last, 2);
    EXPECT_TRUE(p.layers[2].merged);
    EXPECT_FALSE(p.layers[3].merged);

    Cue two = plan_cue({plan_video("a"), plan_video("b")});
    EXPECT_EQ(flatten_summary(plan_flatten(two, {}, nullptr)), "1 picture at once instead of 2.");
    // The callback's reason comes last and splits the group.
    p = plan_flatten(two, {}, [](const Video& v) { return v.id == "b" ? std::string("not here") : std::string(); });
    // An empty text from the callback means no objection. With b refused, a is alone and its group
    // is dropped.
    EXPECT_EQ(p.layers[1].reason, "not here");
    EXPECT_TRUE(p.groups.empty());
}

TEST(FlattenPlan, WhyNotAndAimedLayers) {
    Video movie = plan_video("m");
    FlattenMedia ready;
    ready.state = flatten_media_ready;
    ready.codec = "HAP Q";
    EXPECT_EQ(flatten_why_not(movie, &ready, false, 10), "");
    // No media record at all gives the same answer as one that is not ready.
    EXPECT_EQ(flatten_why_not(movie, nullptr, false, 10), "This computer can't play it yet.");
    FlattenMedia reading = ready;
    reading.state = 2;
    EXPECT_EQ(flatten_why_not(movie, &reading, false, 10), "This computer can't play it yet.");
    FlattenMedia r = ready;
    // This codec depends on the third argument, whether the GPU renders: refused without it,
    // accepted with it. The fourth argument is the number of frame times.
    r.codec = "HAP R";
    EXPECT_EQ(flatten_why_not(movie, &r, false, 10), "HAP R is drawn off line by the GPU renderer only (it plays live).");
    EXPECT_EQ(flatten_why_not(movie, &r, true, 10), "");
    // No frame times: the file would render frozen on its first frame, so it stays live.
    EXPECT_EQ(flatten_why_not(movie, &ready, true, 0), "Its frames could not be read here, so it plays live.");
    Video still = plan_video("s");
    // The file name's ending decides here: the media record passed along is ready and names a
    // movie codec, yet the still is refused.
    still.file = "s.png";
    EXPECT_EQ(flatten_why_not(still, &ready, true, 10), "A still image is drawn live (it costs only its picture's memory).");

    Show show;
    Cue& cue = show.ensure_main_list().cues.emplace_back();
    cue.fades.push_back({});
    cue.fades.back().layer = "f";
    cue.devamps.push_back({});
    cue.devamps.back().layer = "d";
    cue.layer_keys.push_back({});
    cue.layer_keys.back().layer = "k";
    cue.fades.push_back({});  // no layer: not added
    // Bindings belong to the show's inputs and not to a cue, so the search has to cover both
    // places.
    show.inputs.bindings.push_back({});
    show.inputs.bindings.back().layer = "t";
    // A layer named in any of the four places counts as aimed at. The fade without a layer must
    // not add an empty name.
    EXPECT_EQ(flatten_aimed_layers(show), (std::set<std::string>{"d", "f", "k", "t"}));
}

TEST(FlattenRenderers, Verdict) {
    // Times are in milliseconds, and a negative one means that the timing failed.
    struct Case {
        bool made;
        bool software;
        double cpu, gpu;
        bool gpu_faster;
        const char* explanation;
    };
    const Case cases[] = {
        {true, false, 30, 32, true,
         "The GPU: it drew a test frame in 32 ms against the CPU's 30 ms, with the same shader the outputs use."},
        {true, false, 30, 34, false, "The CPU: it drew a test frame in 30 ms against the GPU's 34 ms."},
        {true, true, 30, 32, true,
         "The GPU: it drew a test frame in 32 ms against the CPU's 30 ms, with the same shader the outputs use (it is "
         "a software GPU, which runs on the CPU too)."},
        {true, true, 30, 34, false,
         "The CPU: it drew a test frame in 30 ms against the GPU's 34 ms (the GPU here is a software one)."},
        {true, true, 30, -1, false, "The CPU: the GPU could not be timed."},
        {true, true, -1, 20, true, "The GPU: the CPU could not be timed."},
        {false, false, 30, 10, false, "The CPU: no GPU renderer could be made here (no device)."},
    };
    // The GPU may be somewhat slower and still win: 32 ms against 30 does, 34 does not. Being a
    // software GPU changes the wording but not the verdict. A side that could not be timed loses
    // to one that was, and without a GPU its time is ignored, even 10 ms against 30.
    for (const Case& k : cases) {
        FlattenSettings s;
        s.gpu_made = k.made;
        s.software_gpu = k.software;
        s.cpu_time = k.cpu;
        s.gpu_time = k.gpu;
        s.gpu_error = k.made ? "" : "no device";
        explain_flatten_renderer(s);
        EXPECT_EQ(s.gpu_faster, k.gpu_faster) << k.explanation;
        EXPECT_EQ(s.explanation, k.explanation);
    }
    // With no error text the explanation ends without brackets.
    FlattenSettings s;
    explain_flatten_renderer(s);
    EXPECT_EQ(s.explanation, "The CPU: no GPU renderer could be made here.");
    // The GPU chosen outright is used even while timing, once made.
    s.gpu_made = true;
    s.timing = true;
    s.choice = flatten_renderer_gpu;
    EXPECT_TRUE(flatten_settings_use_gpu(s));
    s.choice = flatten_renderer_auto;
    s.gpu_faster = true;
    // The automatic choice ignores an earlier verdict while timing runs, and follows it once
    // timing has ended.
    EXPECT_FALSE(flatten_settings_use_gpu(s));
    s.timing = false;
    EXPECT_TRUE(flatten_settings_use_gpu(s));
}

TEST(FlattenRenderers, SettingsFile) {
    test::TempDir dir;
    // Starts at a value other than automatic, so a missing file that reset the choice would be
    // noticed.
    uint8_t choice = flatten_renderer_cpu;
    std::string warning;
    // A missing file changes nothing.
    EXPECT_TRUE(read_flatten_choice(dir.path(), choice, warning));
    EXPECT_EQ(choice, flatten_renderer_cpu);
    ASSERT_TRUE(write_flatten_choice(dir.path(), flatten_renderer_gpu, warning)) << warning;
    std::ifstream in(dir.path() / "flatten.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{\n  \"renderer\": \"gpu\"\n}\n");
    EXPECT_TRUE(read_flatten_choice(dir.path(), choice, warning));
    EXPECT_EQ(choice, flatten_renderer_gpu);
    for (const auto& name : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(name.path().filename(), "flatten.json");  // no temporary left behind

    struct Case {
        const char* text;
        uint8_t expected;
        bool warned;
    };
    // Valid JSON without a known renderer name falls back to automatic quietly. A value of the
    // wrong type, broken JSON or a top level that is no object warns and leaves the caller's
    // choice alone.
    const Case cases[] = {
        {R"({"renderer": "cpu"})", flatten_renderer_cpu, false},
        {R"({"renderer": "GPU"})", flatten_renderer_auto, false},  // upper case: automatic, no warning
        {R"({})", flatten_renderer_auto, false},
        // Not text: warned, and the choice stays as it was (the earlier "gpu").
        {R"({"renderer": 1})", flatten_renderer_gpu, true},
        {R"({"renderer": )", flatten_renderer_gpu, true},
        {R"([1, 2])", flatten_renderer_gpu, true},
    };
    for (const Case& k : cases) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // it is read.
        std::ofstream(dir.path() / "flatten.json") << k.text;
        // Set anew for each case to a value that is neither automatic nor the CPU, so unchanged,
        // reset and read can be told apart.
        uint8_t c = flatten_renderer_gpu;
        const bool ok = read_flatten_choice(dir.path(), c, warning);
        EXPECT_EQ(c, k.expected) << k.text;
        EXPECT_EQ(!ok, k.warned) << k.text;
        // The warning keeps its text from earlier cases, so it is looked at only where this case
        // must have set it.
        if (k.warned) {
            // Searching backwards from position 0 tests for a prefix. The detail in the brackets
            // is not compared.
            EXPECT_EQ(warning.rfind("flatten.json could not be read (", 0), 0u) << warning;
            EXPECT_NE(warning.find("); the renderer is automatic."), std::string::npos) << warning;
        }
    }
    // A folder that cannot be written: warned.
    EXPECT_FALSE(write_flatten_choice("/proc/no-such-folder", flatten_renderer_cpu, warning));
    EXPECT_EQ(warning.rfind("The renderer choice could not be saved (", 0), 0u) << warning;
}

TEST(FlattenRenderers, TimingStartsOverWhenACueStarts) {
    // The wait for quiet reads the test's clock, moved by each of its pauses; `cue` says whether
    // a cue runs at a time on it (ms since the start), so the cues come exactly when the test
    // says, however slowly the machine runs the timing.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0{};
    Clock::time_point now = t0;
    // Held in a variable that the pause reads by reference, so giving it a new schedule later
    // changes the timers already built.
    std::function<bool(long)> cue = [](long) { return false; };
    std::atomic<bool> idle{true}, stop{false};
    const auto at_ms = [&] { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - t0).count()); };
    int cpu_runs = 0, gpu_runs = 0, encode_runs = 0;
    // When the CPU timing last ran. It is recorded only by the timer set further down.
    long cpu_at = -1;
    FlattenTimers timers;
    timers.now = [&] { return now; };
    // Stands in for sleeping: moves the clock and then sets idle as the schedule has it at the new
    // time. Between pauses idle keeps its value unless a timer changes it.
    timers.pause = [&](std::chrono::milliseconds step) {
        now += step;
        idle.store(!cue(at_ms()));
    };
    timers.cpu = [&] {
        // Changed inside the timer and not by the schedule, since the clock stands still while a
        // timing runs.
        if (++cpu_runs == 1) idle.store(false);  // a cue starts during the first CPU timing
        return 30.0;
    };
    timers.gpu = [&](const FlattenGpu&) {
        ++gpu_runs;
        return 32.0;
    };
    timers.encode = [&] {
        ++encode_runs;
        return 5.0;
    };
    // It runs for 300 ms.
    cue = [](long ms) { return ms < 300; };
    FlattenTimes times;
    EXPECT_TRUE(time_flatten_renderers(FlattenGpu{}, true, idle, stop, timers, times));
    // The first time is taken at 0 ms and dropped, because idle was lost meanwhile. At 200 ms the
    // cue still runs, at 400 ms it is over, and the second round goes through. The GPU ran once,
    // so the first round ended before reaching it.
    EXPECT_EQ(cpu_runs, 2);  // thrown away once, measured again from the start
    EXPECT_EQ(gpu_runs, 1);
    EXPECT_EQ(encode_runs, 1);
    EXPECT_EQ(at_ms(), 400) << "measured again at the first look after the cue";
    EXPECT_EQ(times.cpu, 30);
    EXPECT_EQ(times.gpu, 32);
    EXPECT_EQ(flatten_timing_line(times, "The GPU: x."),
              "Timed a 1080p frame of 3 layers: CPU 30 ms, GPU 32 ms; encoding 5 ms. The GPU: x.");

    // Stopped while waiting for idle: ends without measuring.
    idle.store(false);
    // idle is false as well, so the wait must check for stopping itself and not only between
    // timings.
    stop.store(true);
    cpu_runs = 0;
    EXPECT_FALSE(time_flatten_renderers(FlattenGpu{}, true, idle, stop, timers, times));
    EXPECT_EQ(cpu_runs, 0);

    // Stopped during the CPU timing (the program closing): nothing after it is timed.
    idle.store(true);
    stop.store(false);
    gpu_runs = encode_runs = 0;
    // Stops from inside the timer, so the CPU time is complete when the stop is seen. The result
    // is still false and the remaining timers are skipped.
    timers.cpu = [&] {
        stop.store(true);
        return 30.0;
    };
    EXPECT_FALSE(time_flatten_renderers(FlattenGpu{}, true, idle, stop, timers, times));
    EXPECT_EQ(gpu_runs, 0);
    EXPECT_EQ(encode_runs, 0);

    // It waits for idle to hold for the settling time, and a cue meanwhile starts the wait over:
    // a cue from 300 ms to 1300 ms, then 1500 ms of quiet before the timing.
    stop.store(false);
    idle.store(true);
    // The clock goes back to the start, since the schedule counts from there.
    now = t0;
    cpu_runs = 0;
    timers.cpu = [&] {
        ++cpu_runs;
        cpu_at = at_ms();
        return 30.0;
    };
    cue = [](long ms) { return ms >= 300 && ms < 1300; };
    EXPECT_TRUE(time_flatten_renderers(FlattenGpu{}, true, idle, stop, timers, times, std::chrono::milliseconds(1500)));
    // The cue came during the wait, before anything was measured, so there is no timing to throw
    // away.
    EXPECT_EQ(cpu_runs, 1);
    // The looks come every 200 ms. The cue is seen last at 1200 ms and is gone at 1400 ms. At 2600
    // ms the quiet has not lasted 1500 ms yet; at 2800 ms it has.
    EXPECT_EQ(cpu_at, 2800) << "1300 + 1500, on the 200 ms looks";
    // Without a cue it waits the settling time alone.
    now = t0;
    // idle is still true from the last pause, so the wait begins with quiet at 0 ms. The look at
    // 1400 ms is too early and the next one is at 1600 ms.
    cue = [](long) { return false; };
    EXPECT_TRUE(time_flatten_renderers(FlattenGpu{}, true, idle, stop, timers, times, std::chrono::milliseconds(1500)));
    EXPECT_EQ(cpu_at, 1600) << "the first look at or past 1500 ms";
}

}  // namespace
}  // namespace vh
