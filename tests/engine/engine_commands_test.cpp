// The engine's small command handlers, each frame held until the test lets it run: outputs,
// patterns, identify, the frame rate, the preview, the stage and stage view, test holds, and
// values from outside that are not numbers or are out of every range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cue_script.h"
#include "engine_harness.h"

namespace vh {
// Named for this file: the folder's tests compile as one unit.
namespace command_tests {

using namespace enginetest;
using namespace std::chrono_literals;

// Keeps the order in which the engine published the outputs, so comparing with a list checks the
// order as well as which outputs exist.
std::vector<std::int32_t> numbers(const EngineStatus& s) {
    std::vector<std::int32_t> out;
    for (const OutputStatus& o : s.outputs) out.push_back(o.number);
    return out;
}

// The cue has no files, so its length must come from the set duration, which counts only with
// length_follows_files off. At 600 s it cannot end by itself during a test.
CueSpecList one_long_cue() {
    CueList list;
    Cue c = cuetest::cue("c1", "1");
    c.length_follows_files = false;
    c.duration = 600;
    list.cues.push_back(std::move(c));
    return cuetest::compile(list);
}

// Covers the small lookups that need no engine. Pattern kinds and command indices without a name
// give "?" instead of reading past a table.
TEST(EngineCommands, PatternNamesAndFindingRunningCues) {
    const std::vector<std::pair<int, const char*>> names = {{0, "Grid"}, {1, "Bars"}, {2, "ID"}, {3, "Solid"},
                                                            {4, "Black"}, {5, "?"},   {255, "?"}};
    for (const auto& [kind, name] : names) EXPECT_STREQ(test_pattern_name(static_cast<std::uint8_t>(kind)), name);

    PlaybackStatus p;
    p.running.resize(3);
    p.running[0].cue_id = "a";
    p.running[1].cue_id = "b";
    p.running[1].run_serial = 7;
    p.running[2].cue_id = "b";
    // Two entries have the id "b"; the first in the list is returned, checked by address because
    // the ids alone would not tell them apart.
    EXPECT_EQ(find_running_cue(p, "b"), &p.running[1]);
    EXPECT_EQ(find_running_cue(p, "x"), nullptr);
    // An empty id has no special meaning: it finds nothing while every entry has an id, and finds
    // the entry once one has an empty id.
    EXPECT_EQ(find_running_cue(p, ""), nullptr);
    p.running[2].cue_id = "";
    EXPECT_EQ(find_running_cue(p, ""), &p.running[2]);

    // The name is looked up by the command's place in the variant, so the names must stay in the
    // same order as its types. These two checks catch a shift between them.
    EXPECT_EQ(engine_command_name(EngineCommand(cmd::SetCues{}).index()), "SetCues");
    EXPECT_EQ(engine_command_name(EngineCommand(cmd::SetTestHolds{}).index()), "SetTestHolds");
    EXPECT_EQ(engine_command_name(27), "?");
}

// One row: what is posted before a frame, the "Engine" lines that frame logs, and a check of
// the status it publishes.
struct Row {
    const char* what;
    // Posted in this order and all handled before the one frame the row runs.
    std::vector<EngineCommand> post;
    // Must match exactly, so an empty list asserts that the row's commands log nothing.
    std::vector<std::string> lines;
    std::function<void(const EngineStatus&)> check;
};

// The rows share one engine, and each starts from what the earlier ones left: outputs 1 to 3 come
// from the first row, and the 59.94 Hz named in the refusals from the row before them. Moving,
// removing or inserting a row can change what later rows expect.
TEST(EngineCommands, OutputsPatternsAndTheFrameRate) {
    const std::vector<Row> rows = {
        {"outputs are kept in number order",
         {cmd::AddOutput{3}, cmd::AddOutput{1}, cmd::AddOutput{2}},
         {},
         [](const EngineStatus& s) {
             // Added as 3, 1, 2 and published as 1, 2, 3. The checks after this one fix the
             // settings a new output starts with.
             EXPECT_EQ(numbers(s), (std::vector<std::int32_t>{1, 2, 3}));
             const OutputStatus& o = s.outputs[0];
             EXPECT_EQ(o.pattern, test_pattern_grid);
             EXPECT_EQ(o.grid_divisions, 10);
             EXPECT_TRUE(o.shows_show);
             EXPECT_FALSE(o.blackout || o.identify || o.showing);
             EXPECT_EQ(o.solid[0], 0.5f);
         }},
        {"adding an output that exists changes nothing",
         {cmd::SetTestPattern{2, test_pattern_solid}, cmd::AddOutput{2}},
         {},
         [](const EngineStatus& s) {
             EXPECT_EQ(numbers(s), (std::vector<std::int32_t>{1, 2, 3}));
             // If adding an existing output made it anew, its pattern would be back at the grid.
             EXPECT_EQ(output_of(s, 2)->pattern, test_pattern_solid);
         }},
        {"grid squares are kept within 2..64; pattern and colour are stored as they come",
         {cmd::SetGridSquares{1, 1}, cmd::SetGridSquares{2, 100}, cmd::SetGridSquares{3, 33},
          cmd::SetTestPattern{3, 9}, cmd::SetTestColour{3, 1.5f, -1.0f, 0.25f}},
         {},
         [](const EngineStatus& s) {
             // 1 is raised to 2, 100 is lowered to 64 and 33 is kept.
             EXPECT_EQ(output_of(s, 1)->grid_divisions, 2);
             EXPECT_EQ(output_of(s, 2)->grid_divisions, 64);
             EXPECT_EQ(output_of(s, 3)->grid_divisions, 33);
             // 9 is not a pattern with a name, and the colour values lie outside 0 to 1; they are
             // stored unchanged, so whatever draws them has to cope with such values.
             EXPECT_EQ(output_of(s, 3)->pattern, 9);
             EXPECT_EQ(output_of(s, 3)->solid[0], 1.5f);
             EXPECT_EQ(output_of(s, 3)->solid[1], -1.0f);
         }},
        {"a blackout logs only when it changes",
         {cmd::BlackoutOutput{1, true}, cmd::BlackoutOutput{1, true}, cmd::BlackoutOutput{2, false}},
         {"Output 1 blackout."},
         [](const EngineStatus& s) {
             // Three commands but one log line: the second repeats the state output 1 already has,
             // and output 2 was not blacked out to begin with.
             EXPECT_TRUE(output_of(s, 1)->blackout);
             EXPECT_FALSE(output_of(s, 2)->blackout);
         }},
        {"releasing it",
         {cmd::BlackoutOutput{1, false}},
         {"Output 1 blackout released."},
         [](const EngineStatus& s) { EXPECT_FALSE(output_of(s, 1)->blackout); }},
        {"show mode and test pattern",
         {cmd::SetShowMode{2, false}, cmd::SetShowMode{2, false}, cmd::SetShowMode{3, true}, cmd::SetShowMode{2, true}},
         {"Output 2: test pattern.", "Output 2: Show mode."},
         [](const EngineStatus& s) { EXPECT_TRUE(output_of(s, 2)->shows_show); }},
        {"commands for an output that does not exist do nothing",
         {cmd::SetTestPattern{8, 1}, cmd::BlackoutOutput{8, true}, cmd::SetShowMode{8, false},
          cmd::IdentifyOutput{8, 60}, cmd::RemoveOutput{8}},
         {},
         [](const EngineStatus& s) { EXPECT_EQ(numbers(s), (std::vector<std::int32_t>{1, 2, 3})); }},
        {"an output added after its identify is not identified",
         {cmd::AddOutput{8}},
         {},
         [](const EngineStatus& s) { EXPECT_FALSE(output_of(s, 8)->identify); }},
        {"removing keeps the order of the rest",
         {cmd::RemoveOutput{2}},
         {},
         [](const EngineStatus& s) { EXPECT_EQ(numbers(s), (std::vector<std::int32_t>{1, 3, 8})); }},
        {"the same rate written otherwise changes nothing",
         {cmd::SetFrameRate{{120, 2}}},
         {},
         [](const EngineStatus& s) { EXPECT_EQ(s.frame_rate, (FrameRate{60, 1})); }},
        {"a new rate",
         {cmd::SetFrameRate{{60000, 1001}}},
         {"Frame clock set to 59.94 Hz."},
         [](const EngineStatus& s) { EXPECT_EQ(s.frame_rate, (FrameRate{60000, 1001})); }},
        {"rates of 0 or less, or past what the loop can run at, are refused and the clock keeps its rate",
         {cmd::SetFrameRate{{0, 1}}, cmd::SetFrameRate{{25, 0}}, cmd::SetFrameRate{{-30, 1}},
          cmd::SetFrameRate{{1001, 1}}, cmd::SetFrameRate{{1, 3601}}, cmd::SetFrameRate{{1000, 1}},
          cmd::SetFrameRate{{60000, 1001}}},
         {"Frame clock: 0/1 is not a frame rate; the clock stays at 59.94 Hz.",
          "Frame clock: 25/0 is not a frame rate; the clock stays at 59.94 Hz.",
          "Frame clock: -30/1 is not a frame rate; the clock stays at 59.94 Hz.",
          "Frame clock: 1001/1 is not a frame rate; the clock stays at 59.94 Hz.",
          "Frame clock: 1/3601 is not a frame rate; the clock stays at 59.94 Hz.",
          "Frame clock set to 1000 Hz.", "Frame clock set to 59.94 Hz."},
         [](const EngineStatus& s) { EXPECT_EQ(s.frame_rate, (FrameRate{60000, 1001})); }},
    };

    // One engine for the whole table, with each frame run by step, so a row's commands and its
    // status belong to the same frame.
    HeldEngine held;
    LogWatch log;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const EngineStatus s = held.step(row.post);
        // Taking the lines also clears them, so each row sees only what its own frame logged.
        EXPECT_EQ(log.take("Engine"), row.lines);
        row.check(s);
    }
    // The frames that follow run at the new rate.
    const auto frames = held.sink.frames();
    // The status could show a rate that the loop does not use, so this looks at the frame itself.
    // The last row went to 1000 Hz, the highest rate accepted, and back to 60000/1001, which is
    // 59.94 Hz.
    EXPECT_EQ(frames.back().rate, (FrameRate{60000, 1001}));
}

// Runs the engine freely instead of holding each frame, because the end of an identify depends on
// time passing from frame to frame.
TEST(EngineCommands, AnIdentifyEndsByItselfAfterItsTime) {
    TestSink sink;
    Engine engine(sink);
    // Both outputs are posted before the start, so that the frames read below already have them;
    // outputs[0] and outputs[1] are used there without a size check.
    engine.post(cmd::AddOutput{1});
    engine.post(cmd::AddOutput{2});
    engine.start(FrameRate{60, 1});
    // Lets a few frames pass before the identify is posted, so the record also holds frames from
    // before it.
    sink.wait_frames(3);
    engine.post(cmd::IdentifyOutput{1, 0.25});
    const std::size_t seen = sink.frame_count();
    // Long enough in frames, whatever the machine's load, to pass the end.
    sink.wait_frames(seen + 5);
    // Waiting for a number of frames alone is not enough on a slow machine. This waits until some
    // frame showed the identify and the newest one, past 0.3 s, no longer does.
    ASSERT_TRUE(wait_until_true([&] {
        const auto f = sink.frames();
        return !f.empty() && !f.back().outputs.empty() && !f.back().outputs[0].identify && f.back().time > 0.3 &&
               std::any_of(f.begin(), f.end(), [](const auto& x) { return x.outputs[0].identify; });
    }));
    engine.stop();

    const auto frames = sink.frames();
    std::size_t first = 0;
    while (first < frames.size() && !frames[first].outputs[0].identify) ++first;
    ASSERT_LT(first, frames.size());
    // The time counts from the first frame that shows the identify, not from the post, which
    // happened at an unknown moment between two frames. If that frame is at 0.05 s, the end is at
    // 0.30 s.
    const double until = frames[first].time + 0.25;
    int on = 0, off = 0;
    for (std::size_t i = first; i < frames.size(); ++i) {
        // The comparison is strict: a frame exactly at the end time is already off.
        EXPECT_EQ(frames[i].outputs[0].identify, until > frames[i].time) << "frame at " << frames[i].time;
        EXPECT_FALSE(frames[i].outputs[1].identify);
        (frames[i].outputs[0].identify ? on : off) += 1;
    }
    // Without these two counts the loop could pass with the identify on, or off, in every frame it
    // looked at. At 60 Hz, 0.25 s is about 15 frames on.
    EXPECT_GT(on, 0);
    EXPECT_GT(off, 0);
}

// A preview marked only_when_idle is dropped if a cue runs when it arrives, and one already
// showing is ended by a cue that starts. Both matter because a preview must not cover the show on
// the outputs.
TEST(EngineCommands, APreviewShowsOnlyWhileNothingRuns) {
    HeldEngine held;
    LogWatch log;
    cmd::Preview preview;
    preview.only_when_idle = true;
    preview.cue = "c1";
    preview.time = 2.5;
    preview.carried.push_back({"c0", 1.0, {"v1", "v2"}});
    preview.values.push_back({"v1", LayerValues{}});

    // The list goes first in the same step, since Go needs a cue to start.
    EngineStatus s = held.step({cmd::SetCues{one_long_cue(), true}, cmd::Go{}});
    ASSERT_EQ(s.playback.running.size(), 1u);
    s = held.step({preview});
    EXPECT_FALSE(s.preview_active);  // dropped: a cue runs

    // Order matters: StopAll is handled before the preview in the same frame, so nothing is
    // running by the time the preview is looked at.
    s = held.step({cmd::StopAll{}, preview});
    EXPECT_TRUE(s.preview_active);
    // Active means that the engine accepted the preview; drawn is a separate state and stays false
    // here.
    EXPECT_FALSE(s.preview_drawn);
    // The name in the line comes from the cue's number, "1", not from its id "c1". It is the only
    // line since the start, so the dropped preview said nothing.
    EXPECT_EQ(log.take("Video"), (std::vector<std::string>{"Preview on outputs: Cue 1, at the editing playhead."}));

    // A cue that starts ends it.
    s = held.step({cmd::GoCue{"c1"}});
    EXPECT_FALSE(s.preview_active);
    EXPECT_EQ(log.take("Video"), (std::vector<std::string>{"Preview on outputs: off, because a cue started."}));

    // Clearing goes through while a cue runs.
    s = held.step({cmd::StopAll{}, preview});
    EXPECT_TRUE(s.preview_active);
    s = held.step({cmd::Go{}});
    s = held.step({cmd::StopAll{}, preview});
    EXPECT_TRUE(s.preview_active);
    // A default preview names no cue, and that is how one is switched off.
    cmd::Preview off;
    s = held.step({cmd::GoCue{"c1"}, off});
    EXPECT_FALSE(s.preview_active);
}

// Commands for the stage and its view are not acted on by the engine's status; what matters is the
// data that arrives with the frames, so the checks read the sink.
TEST(EngineCommands, StageStageViewAndHoldsReachTheSinkAndTheParts) {
    HeldEngine held;
    cmd::SetStage stage;
    stage.screens.resize(2);
    stage.screens[0].id = "s1";
    stage.screens[0].vertices.resize(300);
    stage.feeds.push_back(RenderFeed{1, "s1", 0, 0, 100, 100, 0, 0, 1920, 1080});
    cmd::SetStageView view;
    view.active = true;
    view.width = 800;
    view.height = 450;
    view.options.glow = 0.7f;
    cmd::SetTestHolds holds;
    holds.holds.push_back(lu::TestHold{1, 17, true, {{1, 255}, {73, 0}}, "Canvas A", "Output 2"});

    held.step({stage, view, holds});
    // Runs one more frame without commands, so what is checked has stayed in place beyond the
    // frame that took it in.
    held.step();
    const auto frames = held.sink.frames();
    // Refers into the copied frame list above, which therefore has to stay in scope for the
    // checks.
    const auto& last = frames.back();
    ASSERT_NE(last.screens, nullptr);
    EXPECT_EQ(last.screen_count, 2u);
    EXPECT_EQ((*last.screens)[0].vertices.size(), 300u);
    ASSERT_EQ(last.feeds->size(), 1u);
    EXPECT_EQ((*last.feeds)[0].place_width, 1920);
    EXPECT_TRUE(last.stage_view_active);
    EXPECT_EQ(last.stage_view->width, 800);
    EXPECT_EQ(last.stage_view->options.glow, 0.7f);

    // The inactive block the view sends when it closes: every list empty, the flags set.
    held.step({cmd::SetStageView{}});
    // Copied by value, because frames() returns a temporary list that is gone after this line.
    const auto after = held.sink.frames().back();
    EXPECT_FALSE(after.stage_view->active);
    EXPECT_TRUE(after.stage_view->options.floor_grid && after.stage_view->options.screens &&
                after.stage_view->options.screen_outlines);
    // Back to the default of 0.4 from the 0.7 set earlier: a new view block replaces the old one
    // whole and is not merged with it.
    EXPECT_EQ(after.stage_view->options.glow, 0.4f);
}

// Sends extreme values through nearly every kind of command and then asks for one ordinary thing,
// a new output. The point is that the engine keeps running and handling commands; only a few of
// the resulting values are checked.
TEST(EngineCommands, ValuesThatAreNotNumbersOrOutOfEveryRangeNeverStopTheEngine) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
    constexpr float finf = std::numeric_limits<float>::infinity();
    constexpr std::int32_t imax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t imin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t lmax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t lmin = std::numeric_limits<std::int64_t>::min();

    // A hand-made list with times no show file would give: not numbers, infinite, negative.
    auto cues = std::make_shared<std::vector<CueSpec>>(3);
    for (int k = 0; k < 3; ++k) {
        CueSpec& c = (*cues)[static_cast<std::size_t>(k)];
        c.id = "c" + std::to_string(k + 1);
        c.number = std::to_string(k + 1);
        // Keeps the cues running, so the odd fades and devamps are met while they are active.
        c.until_stopped = true;
        // One kind of bad value for each cue: not a number for c1, infinity for c2, minus infinity
        // for c3. The lines below spread others in the same way.
        c.fade_out_all = k == 0 ? nan : k == 1 ? inf : -inf;
        c.prewait = k == 2 ? nan : 0;
        FadeSpec fade;
        fade.id = "f";
        fade.at = k == 0 ? nan : 0;
        fade.duration = k == 1 ? nan : inf;
        // c3's fade names a layer that does not exist, so looking it up has to cope with finding
        // nothing.
        fade.layer = k == 2 ? "missing" : "";
        c.fades.push_back(fade);
        DevampSpec devamp;
        devamp.id = "d";
        devamp.at = -inf;
        c.devamps.push_back(devamp);
        SoundSpec sound;
        sound.key = "s";
        sound.play_length = nan;
        sound.fade_out_all = inf;
        c.sounds.push_back(sound);
    }
    // With c1 and c2 both continuing automatically, one Go can lead on to c3, whose prewait is not
    // a number.
    cues->at(0).follow = follow_auto_continue;
    cues->at(1).follow = follow_auto_continue;
    // Moved into the list type the commands take. The list is posted twice below and shared, so it
    // must not be changed from here on, and cues is empty after this.
    const CueSpecList list = std::move(cues);

    // Each inner list is posted before one frame, in order, on the same engine. Later lists build
    // on earlier ones: the second addresses the outputs that the first added.
    std::vector<std::vector<EngineCommand>> frames = {
        {cmd::AddOutput{imax}, cmd::AddOutput{imin}, cmd::AddOutput{0}},
        {cmd::IdentifyOutput{imax, nan}, cmd::IdentifyOutput{imin, inf}, cmd::IdentifyOutput{0, -inf},
         cmd::SetTestColour{0, fnan, finf, -finf}, cmd::SetGridSquares{imax, imax}, cmd::SetGridSquares{imin, imin},
         cmd::SetTestPattern{0, 255}},
        {cmd::SetMaster{fnan, "OSC /master"}, cmd::SetMaster{finf, {}}, cmd::SetMaster{-finf, "x"},
         cmd::SetMaster{1e30f, {}}, cmd::SetMaster{-1e30f, std::string(5000, 'm')}},
        {cmd::SetFrameRate{{lmax, 1}}, cmd::SetFrameRate{{1, lmax}}, cmd::SetFrameRate{{lmin, lmin}},
         cmd::SetFrameRate{{lmax, lmax - 1}}, cmd::SetFrameRate{{120, 2}}},
        {cmd::SetCues{nullptr, true}, cmd::Go{}, cmd::GoCue{""}, cmd::StandBy{std::string(10000, 'q')},
         cmd::StopCue{std::string("a\0b", 3)}, cmd::Back{true}, cmd::Back{false}, cmd::FadeOutAll{}},
        {cmd::SetCues{list, false}, cmd::Go{}, cmd::Devamp{"", "", ""}, cmd::Devamp{"c1", "", "s"},
         cmd::Devamp{std::string(4000, 'd'), std::string(4000, 's'), std::string(4000, 'l')}},
        {cmd::FadeOutAll{}, cmd::FadeOutAll{}, cmd::PauseAll{}, cmd::Resume{}},
        {cmd::Preview{true, "c1", nan, {{"c0", inf, {"v"}}}, {{"v", LayerValues{nan, inf, -inf, nan, nan, nan}}}},
         cmd::Preview{false, "", -inf, {}, {}}},
        {cmd::Back{true}, cmd::Back{true}, cmd::Back{false}, cmd::Panic{}, cmd::BlackoutAll{false}},
        {cmd::SetCues{list, true}, cmd::GoCue{"c3"}, cmd::FadeOutAll{}, cmd::StopAll{}},
    };
    cmd::SetStage stage;
    stage.screens.resize(1);
    stage.screens[0].pixels_across = imin;
    stage.screens[0].vertices.push_back(ScreenVertex{static_cast<float>(nan), finf, -finf, fnan, fnan});
    // The screen has a single vertex, so only index 0 is valid; 7 and 99999 point past the end.
    stage.screens[0].indices = {0, 7, 99999};
    stage.feeds.push_back(RenderFeed{imax, "", imin, imin, imax, imax, imin, imax, imin, imax});
    cmd::SetStageView view;
    view.active = true;
    view.width = imin;
    view.height = imax;
    view.view_projection.fill(fnan);
    view.options.glow = finf;
    cmd::SetTestHolds holds;
    holds.holds.push_back(lu::TestHold{imin, imax, false, {{imin, imax}, {0, -1}}, "", std::string(3000, 'h')});
    std::vector<EngineCommand> last;
    // Filled by moving because a braced list would copy its elements, and the stage and holds
    // carry vectors of their own.
    last.push_back(std::move(stage));
    last.push_back(view);
    last.push_back(std::move(holds));
    frames.push_back(std::move(last));

    HeldEngine held;
    LogWatch log;
    for (auto& commands : frames) {
        // Moves the commands out, so each list in frames is used up after its turn.
        held.step(std::move(commands));
        std::this_thread::sleep_for(5ms);  // let the timed stops of infinite fades come due
        // A step without commands, so that whatever came due during the sleep is handled before
        // the next list is posted.
        held.step();
    }
    // A new output can only appear in the status if the loop still takes commands and publishes
    // after everything above.
    const EngineStatus s = held.step({cmd::AddOutput{42}});
    EXPECT_TRUE(s.running);
    EXPECT_NE(output_of(s, 42), nullptr);
    EXPECT_EQ(standard_frame_rate_index(s.frame_rate), 0);  // 120/2, after a rate of about 1 Hz
    // The finite levels are limited to 0 and 1, and -1e30 was the last of them, so the master ends
    // at 0.
    EXPECT_FLOAT_EQ(s.master, 0.0f);  // 1e30 is full, -1e30 nothing; the rest were ignored
    // The limits of 2 and 64 also hold for the largest and smallest integers, and an output's
    // number may itself be either of them.
    EXPECT_EQ(output_of(s, imax)->grid_divisions, 64);
    EXPECT_EQ(output_of(s, imin)->grid_divisions, 2);
    // Only the first non-number from each source is said; the clock kept its rate but for the
    // three it took.
    int ignored = 0;
    for (const std::string& line : log.lines("Engine"))
        if (line.rfind("Master: a level that is not a number was ignored", 0) == 0) ++ignored;
    // One line for each source: "OSC /master" sent a value that is not a number, the unnamed
    // source infinity and "x" minus infinity. Infinities therefore count as not numbers too.
    EXPECT_EQ(ignored, 3);
    // The frames wait on the test, so they are let go first; the engine's loop has to be able to
    // finish its frame for the stop to complete.
    held.sink.release();
    held.engine.stop();
    EXPECT_FALSE(held.engine.status().running);
}

}  // namespace command_tests
}  // namespace vh
