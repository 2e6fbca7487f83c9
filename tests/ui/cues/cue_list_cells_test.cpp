// The cue list's pure parts: column layout, cell texts, typed times, the status line and the
// media drag payload.
#include "engine/cue_sequencer.h"
#include "machine/cue_costing.h"
#include "media/library/media_payload.h"
#include "show/cue_edits.h"
#include "show/show.h"
#include "ui/cues/cue_list_cells.h"
#include "ui/kit/theme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vh {
namespace cue_list_cells_test {

// A layout is built from the right edge inwards. The cells end 44 px short of the width, so 540
// gives 496 and 900 gives 856, and each column shown then takes its fixed width off that end. The
// two widths 540 and 541 sit on either side of the step where the pre-wait column appears.
TEST(CueListColumns, ThresholdsSpansAndHitTesting) {
    const CueListColumns narrow = CueListColumns::make(540);
    EXPECT_FALSE(narrow.prewait_shown);
    EXPECT_FALSE(narrow.wide);
    EXPECT_FLOAT_EQ(narrow.end, 496);
    // The length column is 76 px wide and touches the end while the crossfade columns are hidden:
    // 496 - 76 = 420.
    EXPECT_FLOAT_EQ(narrow.length_start, 420);
    // A hidden pre-wait column has no width of its own, so its start falls together with the start
    // of the length column.
    EXPECT_FLOAT_EQ(narrow.prewait_start, narrow.length_start);
    const CueListColumns middle = CueListColumns::make(541);
    EXPECT_TRUE(middle.prewait_shown);
    EXPECT_FALSE(middle.wide);
    const CueListColumns wide = CueListColumns::make(900);
    EXPECT_TRUE(wide.wide);
    // The sums chain from right to left: 856 - 112 for the two crossfades gives 744, less 76 for
    // the length gives 668, less 62 for the pre-wait gives 606. A changed column width moves every
    // start to its left.
    EXPECT_FLOAT_EQ(wide.crossfade_start, 856 - 112);
    EXPECT_FLOAT_EQ(wide.length_start, 744 - 76);
    EXPECT_FLOAT_EQ(wide.prewait_start, 668 - 62);
    EXPECT_FLOAT_EQ(wide.bin_start, 862);
    EXPECT_EQ(wide.cell_span(0), std::make_pair(14.0f, 58.0f));
    // The two crossfade columns share the 112 px unevenly: the second starts at 744 + 64.6 =
    // 808.6, and the first one's cell stops 6 px before it, at 802.6.
    EXPECT_FLOAT_EQ(wide.cell_span(4).second, 744 + 64.6f - 6);
    EXPECT_FLOAT_EQ(wide.cell_span(5).first, 744 + 64.6f);

    // The points sit on both sides of the column edges. A column takes its left edge and not its
    // right one: 744 is already column 4, and 856 is past the last column. The split at 808.6 puts
    // 808 in column 4 and 809 in column 5. Points between cells, such as 60, 100 and 598, give -1.
    // The rows at 600 and 500 show that hidden columns cannot be hit.
    struct Case {
        float width, x;
        int column;
    } cases[] = {
        {900, 10, -1},  {900, 18, 0},   {900, 59, 0},   {900, 60, -1},  {900, 100, -1}, {900, 148, 1},
        {900, 597, 1},  {900, 598, -1}, {900, 606, 2},  {900, 668, 3},  {900, 743, 3},  {900, 744, 4},
        {900, 808, 4},  {900, 809, 5},  {900, 855, 5},  {900, 856, -1}, {600, 450, 2},  {600, 600, -1},
        {500, 300, 1},  {500, 380, 3},  {500, 455, 3},  {500, 456, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CueListColumns::make(c.width).column_at(c.x), c.column) << "width " << c.width << " x " << c.x;

    // Scaled layouts keep the thresholds in unscaled pixels.
    EXPECT_FALSE(CueListColumns::make(1000, 2.0f).prewait_shown);
    // The width is divided by the scale before it is compared: 1100 at scale 2 counts as 550, over
    // the 540 limit, while 1000 counts as 500 and stays under it.
    EXPECT_TRUE(CueListColumns::make(1100, 2.0f).prewait_shown);
}

// Each array is indexed by the column being left and holds the column Tab should reach, with the
// last column shown leading back to 0.
TEST(CueListColumns, TabSkipsHiddenColumns) {
    const int narrow[] = {1, 3, 0, 0, 0, 1};  // from 0..5
    const int middle[] = {1, 2, 3, 0, 0, 1};
    const int wide[] = {1, 2, 3, 4, 5, 0};
    for (int from = 0; from < 6; ++from) {
        // Columns 2, 4 and 5 are not shown at 460, so there is no cell to leave there. Their
        // entries in the array only keep the indexes in step and are not compared.
        if (from != 2 && from != 4 && from != 5) {
            EXPECT_EQ(CueListColumns::make(460).next_column(from), narrow[from]);
        }
        // At 560 the pre-wait column is shown but the crossfades are not, so leaving columns 4 and
        // 5 is not checked.
        if (from < 4) {
            EXPECT_EQ(CueListColumns::make(560).next_column(from), middle[from]);
        }
        EXPECT_EQ(CueListColumns::make(860).next_column(from), wide[from]);
    }
}

// Each of the three cues has one time set and the rest left unset, so every cell is seen both with
// its own value and with the value it falls back on. The last argument of the crossfade cells is
// the show's crossfade, which is where the fallbacks end.
TEST(CueCells, TextsDefaultsAndHints) {
    CueList list;
    list.cues.resize(3);
    list.cues[0].crossfade_in = 2.5;
    list.cues[1].crossfade_out = 4;
    list.cues[2].prewait = 5;
    const CueCellText in0 = crossfade_in_cell(list, 0, 1.0);
    EXPECT_EQ(in0.text, "0:02.5");
    EXPECT_FALSE(in0.is_default);
    const CueCellText in1 = crossfade_in_cell(list, 1, 1.0);
    EXPECT_EQ(in1.text, "0:01");
    EXPECT_TRUE(in1.is_default);
    EXPECT_EQ(in1.hint, "0:01 (show)");
    EXPECT_EQ(crossfade_out_cell(list, 1, 1.0).text, "0:04");
    // An unset crossfade out takes the crossfade in of the cue after it. Cue 1 has none of its own
    // either, so the value comes from the show, and the hint names the next cue as the source.
    const CueCellText out0 = crossfade_out_cell(list, 0, 1.0);
    EXPECT_EQ(out0.text, "0:01") << "the next cue's crossfade in, which is the show's";
    EXPECT_EQ(out0.hint, "0:01 (next's)");
    // The last cue has no next one to borrow from, so its out falls back on its own in. That is
    // unset too, and the 3.0 passed here comes through as 0:03.
    const CueCellText out2 = crossfade_out_cell(list, 2, 3.0);
    EXPECT_EQ(out2.hint, "0:03 (its in)");
    EXPECT_EQ(out2.tooltip, "Its own crossfade in (the last cue). Double-click to type its own out.");
    // An index past the end or below zero gives an empty cell instead of reading outside the list.
    EXPECT_TRUE(crossfade_in_cell(list, 3, 1.0).text.empty());
    EXPECT_TRUE(crossfade_out_cell(list, -1, 1.0).text.empty());
    EXPECT_TRUE(prewait_cell(list.cues[0]).is_default);
    EXPECT_EQ(prewait_cell(list.cues[2]).text, "0:05");
    EXPECT_FALSE(prewait_cell(list.cues[2]).is_default);
}

// One cue is changed step by step, so every expectation rests on the changes made above it.
TEST(CueCells, LengthText) {
    Cue cue;
    bool follows = false;
    EXPECT_EQ(cue_length_text(cue, &follows), "files");
    EXPECT_TRUE(follows);
    Sound s;
    s.id = "s";
    s.file = "a.wav";
    s.file_length = 72;
    cue.sounds.push_back(s);
    // The length of the longest file is added once it is known: 72 s reads as 1:12.
    EXPECT_EQ(cue_length_text(cue, &follows), "files 1:12");
    cue.length_follows_files = false;
    cue.duration = 30;
    EXPECT_EQ(cue_length_text(cue, &follows), "0:30");
    EXPECT_FALSE(follows);
    // The note compares the typed length with what the layers run. 30 s is shorter than 72 s, so
    // the file is named as cut; 120 s is longer, so the note says where the layers end.
    EXPECT_EQ(length_note(cue), "layers run 1:12: cuts a.wav short");
    cue.duration = 120;
    EXPECT_EQ(length_note(cue), "layers end at 1:12");
    cue.sounds[0].loop = true;
    EXPECT_EQ(length_note(cue), "") << "a looping sound fills a longer length";
    // With no sounds and a typed length of zero the cue reads as instant. The until-stopped flag
    // set below takes precedence over that zero.
    cue.duration = 0;
    cue.sounds.clear();
    EXPECT_EQ(cue_length_text(cue, &follows), "Instant");
    cue.until_stopped = true;
    EXPECT_EQ(cue_length_text(cue, &follows), "Until stopped");
}

// A cue whose layers hold to its typed length has no "layers end at" note: a still is up until
// the cue ends. A movie shorter than the typed length still gets one.
TEST(CueCells, AStillHoldsToATypedLength) {
    // The still is given no file length, while the movie is given 1 s, well short of the 3 s typed
    // in the loop below.
    Video still;
    still.id = "p";
    still.file = "slide.png";
    Video movie;
    movie.id = "m";
    movie.file = "clip.mov";
    movie.file_length = 1;
    const struct Row {
        const char* what;
        std::vector<Video> videos;
        const char* note;
    } rows[] = {
        {"a still", {still}, ""},
        {"a still over a 1 s movie", {still, movie}, ""},
        {"a 1 s movie", {movie}, "layers end at 0:01"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Cue cue;
        cue.length_follows_files = false;
        cue.duration = 3;
        cue.videos = r.videos;
        EXPECT_EQ(length_note(cue), r.note);
    }
}

TEST(CueCells, TypedTimesAndDefaultWords) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"", -1.0},      {"none", -1.0}, {"files  ", -1.0}, {"show", -1.0}, {"next", -1.0}, {"next's", -1.0},
        {"Show", std::nullopt}, {"1:30", 90.0}, {"45", 45.0}, {"0:12.5", 12.5}, {"junk", std::nullopt},
    };
    // A value of -1 stands for the default and nullopt for text that is refused, so the caller can
    // tell them apart. Trailing spaces are accepted, but the words are matched by case: "show" is
    // a default word and "Show" is not.
    for (const Case& c : cases) EXPECT_EQ(parse_time_or_default(c.text), c.value) << c.text;
}

// A payload holds the paths joined by newlines and closed by one NUL. The expected strings are
// built with an explicit length, because a plain literal would stop at the NUL and hide a missing
// one.
TEST(CueCells, MediaPayloadBothWays) {
    const std::string two = make_media_payload({"/a/b.wav", "/c d/e.mov"});
    EXPECT_EQ(two, std::string("/a/b.wav\n/c d/e.mov\0", 20));
    // The paths take 8 and 10 bytes; the other two are the newline between them and the closing
    // NUL.
    EXPECT_EQ(two.size(), 8u + 10u + 2u);
    EXPECT_EQ(decode_media_payload(two.data(), int(two.size())), (std::vector<std::string>{"/a/b.wav", "/c d/e.mov"}));
    EXPECT_EQ(make_media_payload({"/x.wav"}), std::string("/x.wav\0", 7));
    // The 19 bytes are the 18 written out plus the literal's own terminator. The blank line and
    // the run of NULs must not turn into empty paths.
    const std::string messy("/a.wav\n\n/b.wav\n\0\0\0", 19);
    EXPECT_EQ(decode_media_payload(messy.data(), int(messy.size())), (std::vector<std::string>{"/a.wav", "/b.wav"}));
    // The 8 bytes stop before the terminator, so this payload has no NUL at all and the path is
    // still read.
    EXPECT_EQ(decode_media_payload("/c.wav\r\n", 8), (std::vector<std::string>{"/c.wav\r"})) << "a CR is kept";
    EXPECT_TRUE(decode_media_payload("/a.wav", 0).empty());
    // The size is not zero here, so it is the null pointer itself that must be caught.
    EXPECT_TRUE(decode_media_payload(nullptr, 5).empty());
}

// ----------------------------------------------------------------------------------------------
// Status line

Cue status_cue(const char* id, const char* number, std::uint8_t starts = follow_none) {
    Cue c;
    c.id = id;
    c.number = number;
    c.starts = starts;
    return c;
}

Sound status_sound(const char* id, const char* file, double length) {
    Sound s;
    s.id = id;
    s.file = file;
    s.file_length = length;
    return s;
}

// A length of 0 is used below for runs with no known end, such as a vamping cue.
RunningCue running(const char* id, double elapsed, double length) {
    RunningCue r;
    r.cue_id = id;
    r.state = run_running;
    r.elapsed = elapsed;
    r.end_time = length;
    return r;
}

// Each row describes a list, what runs in it and which files are at fault, and expects the one
// line shown for the cue at `index`. Where several states hold at once, the rows also fix their
// order in the text and which of them picks the colour.
TEST(CueStatusLine, Examples) {
    const uint32_t orange = ui::pal::accent, green = ui::pal::green, muted = ui::pal::muted,
                   pink = ui::rgba(0xF078C8), blue = ui::rgba(0x6FC8FF);
    struct Case {
        const char* what;
        std::vector<Cue> cues;
        std::vector<RunningCue> runs;
        // This is an index into `cues`, with -1 when no cue stands by.
        int standing_by;
        int index;
        std::set<std::string> missing;
        std::string text;
        uint32_t colour;
        std::optional<float> waiting;
        // The default lets the rows with no such layer end before this field.
        std::set<std::string> unplayable = {};  // video layers whose file cannot play
    };
    Cue vamping = status_cue("v", "3");
    {
        Sound s = status_sound("vs", "bed.wav", 10);
        s.vamps.push_back(Vamp{2, 4, 0, 0});
        vamping.sounds.push_back(s);
    }
    Cue with_media = status_cue("m", "2");
    with_media.sounds.push_back(status_sound("ms", "a.wav", 60));
    Cue both = status_cue("b", "2");
    both.sounds.push_back(status_sound("bs", "a.wav", 60));
    Video clip;
    clip.id = "bv";
    clip.file = "/show/clip.mov";
    both.videos.push_back(clip);
    Cue tavik_only = status_cue("t", "2");
    tavik_only.taviks.push_back(TavikItem{});
    // Both actions aim at an id that is not in the list, and the text must mention the deleted cue
    // once.
    Cue devamps_deleted = status_cue("d", "2");
    devamps_deleted.devamps = {DevampAction{"d1", 0, "gone", "", ""}, DevampAction{"d2", 1, "gone", "", ""}};
    // The targets are cue a, an empty id and cue a again. The empty one reads as "this cue", and
    // the repeated one is named once.
    Cue devamps_two = status_cue("e", "3");
    devamps_two.devamps = {DevampAction{"e1", 0, "a", "", ""}, DevampAction{"e2", 1, "", "", ""},
                           DevampAction{"e3", 2, "a", "", ""}};
    // This run is past its 60 s end and stopping. Two of its layers still sound or fade and one is
    // done, so two are counted as playing on.
    RunningCue done2 = running("m", 70, 60);
    done2.stopping = true;
    done2.layers = {RunningLayer{"x", LayerState::Playing}, RunningLayer{"y", LayerState::FadingOut},
                    RunningLayer{"z", LayerState::Done}};
    // Dropping the last two layers leaves the one that is playing, which checks the singular
    // wording.
    RunningCue done1 = done2;
    done1.layers.pop_back();
    done1.layers.pop_back();
    RunningCue devamped = running("v", 30, 0);
    devamped.devamped = true;
    RunningCue open_ended = running("a", 5, 0);
    open_ended.until_stopped = true;

    // In the row of the cue that follows a running one, cue 4 is 10 s into 30 s and cue 5 waits 5
    // s more: 20 + 5 gives 0:25, and the part already waited is 10 of 35. An open-ended cue has no
    // end to count towards, so there is neither a time nor a waiting part. "1" and "1.0" count as
    // the same number.
    const std::vector<Case> cases = {
        {"standing by with a duplicate number", {status_cue("a", "1"), status_cue("b", "1.0")}, {}, 0, 0, {},
         "Same number as another cue", orange, {}},
        {"standing by", {status_cue("a", "1"), status_cue("b", "2")}, {}, 1, 1, {}, "NEXT · standing by · Space", orange, {}},
        {"past", {status_cue("a", "1"), status_cue("b", "2")}, {}, 1, 0, {}, "Done", muted, {}},
        {"running, missing file, next waits",
         {with_media, status_cue("n", "3")}, {running("m", 30, 60)}, -1, 0, {"ms"},
         "Running · 0:30 left · then waits for GO · media file missing", green, {}},
        {"missing file, not running", {with_media}, {}, -1, 0, {"ms"}, "Media file missing", orange, {}},
        {"After a running cue",
         {status_cue("a", "4"), [] { Cue c = status_cue("b", "5", follow_auto_follow); c.prewait = 5; return c; }()},
         {running("a", 10, 30)}, -1, 1, {}, "Goes in 0:25 · when 4 ends", pink, 10.0f / 35.0f},
        {"After an open-ended cue", {status_cue("a", "4"), status_cue("b", "5", follow_auto_follow)}, {open_ended}, -1, 1,
         {}, "Goes when 4 ends", pink, {}},
        {"With, waiting", {status_cue("a", "4"), [] { Cue c = status_cue("b", "5", follow_auto_continue); c.prewait = 2; return c; }()},
         {}, -1, 1, {}, "starts with 4 · +0:02", blue, {}},
        {"vamping", {vamping}, {running("v", 12, 0)}, -1, 0, {}, "Vamping · 0:12", green, {}},
        {"devamped", {vamping}, {devamped}, -1, 0, {}, "Devamped · playing out", green, {}},
        {"done, two layers on", {with_media}, {done2}, -1, 0, {}, "Done · 2 layers play on", green, {}},
        {"done, one layer on", {with_media}, {done1}, -1, 0, {}, "Done · 1 layer plays on", green, {}},
        {"summary of a video and a sound", {both}, {}, -1, 0, {}, "Video · clip.mov + sound", muted, {}},
        {"a video that cannot play", {both}, {}, -1, 0, {}, "Media file can't play", orange, {}, {"bv"}},
        {"running, a video that cannot play", {both, status_cue("n", "3")}, {running("b", 30, 60)}, -1, 0, {},
         "Running · 0:30 left · then waits for GO · media file can't play", green, {}, {"bv"}},
        {"a missing sound and a video that cannot play", {both}, {}, -1, 0, {"bs"},
         "Media file missing · media file can't play", orange, {}, {"bv"}},
        {"only Tavik items", {tavik_only}, {}, -1, 0, {}, "", muted, {}},
        {"devamps at one deleted cue", {devamps_deleted}, {}, -1, 0, {}, "Devamps a deleted cue", muted, {}},
        {"devamps at two cues", {status_cue("a", "1"), devamps_two}, {}, -1, 1, {}, "Devamps cue 1, this cue", muted, {}},
    };
    for (const Case& c : cases) {
        CueList list;
        list.cues = c.cues;
        PlaybackStatus playback;
        playback.running = c.runs;
        const std::set<std::string> duplicates = duplicate_numbers(list);
        // The inputs hold pointers to the list, the playback and the duplicates, so these are
        // locals that outlive the call below.
        CueStatusInputs in;
        in.list = &list;
        in.playback = &playback;
        in.standing_by = c.standing_by;
        in.duplicates = &duplicates;
        in.file_missing = [&](const std::string& id) { return c.missing.count(id) > 0; };
        in.file_unplayable = [&](const std::string& id) { return c.unplayable.count(id) > 0; };
        const CueStatusLine line = cue_status_line(in, c.index);
        EXPECT_EQ(line.text, c.text) << c.what;
        EXPECT_EQ(line.colour, c.colour) << c.what;
        // This must be an ASSERT, because the lines below read both optionals and rely on their
        // agreeing.
        ASSERT_EQ(line.waiting.has_value(), c.waiting.has_value()) << c.what;
        if (c.waiting) {
            EXPECT_NEAR(*line.waiting, *c.waiting, 1e-4) << c.what;
        }
    }
}

TEST(CueStatusLine, CostComesFirstAndTurnsTheLineOrange) {
    CueList list;
    list.cues.push_back(status_cue("a", "1"));
    list.cues[0].sounds.push_back(status_sound("s", "a.wav", 10));
    CueCost cost;
    // The first value of a problem is the budget passed to budget_name and the second is its time.
    // The line gives the time of the first problem, 0:12, and the budgets of both.
    cost.problems = {CueCost::Problem{1, 12, 1.4, ""}, CueCost::Problem{3, 20, 1.2, ""}};
    PlaybackStatus playback;
    CueStatusInputs in;
    in.list = &list;
    in.playback = &playback;
    in.cost = [&](const Cue&) { return &cost; };
    const CueStatusLine line = cue_status_line(in, 0);
    EXPECT_EQ(line.text, std::string("May ask too much at 0:12 (") + budget_name(1) + ", " + budget_name(3) +
                             ") · Sound · a.wav");
    EXPECT_EQ(line.colour, ui::pal::accent);
    in.cost = [](const Cue&) { return nullptr; };
    EXPECT_EQ(cue_status_line(in, 0).text, "Sound · a.wav") << "a cue not costed says nothing of it";
}

// The same run is changed between the checks, so each text shows which state takes precedence over
// those already set.
TEST(CueStatusLine, NowPlayingTimes) {
    Cue cue = status_cue("a", "1");
    RunningCue r = running("a", 10, 40);
    EXPECT_EQ(now_playing_time_text(cue, r), "0:30 left");
    r.paused = true;
    EXPECT_EQ(now_playing_time_text(cue, r), "paused · 0:30 left");
    r.paused = false;
    r.state = run_waiting;
    r.wait_left = 3;
    EXPECT_EQ(now_playing_time_text(cue, r), "starts in 0:03");
    r.state = run_running;
    cue.until_stopped = true;
    EXPECT_EQ(now_playing_time_text(cue, r), "0:10 · until stopped");
    // Stopping outranks the until-stopped flag, which is still set from above: the layers left are
    // counted instead of the time.
    r.stopping = true;
    r.layers = {RunningLayer{"x", LayerState::Playing}};
    EXPECT_EQ(now_playing_time_text(cue, r), "1 layer on");
}

// A devamped cue held by nothing else plays out by itself; other holds keep their reasons.
TEST(CueStatusLine, NowPlayingHeaderOfADevampedCue) {
    // The sound with the vamp is in every row. The video that holds at its end and the looping
    // sound are added by the flags, as further things that keep the cue open.
    Sound bed = status_sound("vs", "bed.wav", 10);
    bed.vamps.push_back(Vamp{2, 4, 0, 0});
    Video held;
    held.id = "hv";
    held.file = "/show/clip.mov";
    held.at_end = at_end_hold;
    Sound looped = status_sound("ls", "loop.wav", 0);
    looped.loop = true;
    struct Case {
        const char* what;
        bool until_stopped, video, loop, devamped;
        const char* header;
    } cases[] = {
        {"held by the vamp alone", false, false, false, true, "0:17 · playing out"},
        {"runs until stopped", true, false, false, true, "0:17 · until stopped"},
        {"held by a video too", false, true, false, true, "0:17 · until GO"},
        {"a loop the run holds open", false, false, true, true, "0:17 · until stopped"},
        {"not yet devamped", false, false, false, false, "vamping · 0:17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cue cue = status_cue("v", "1");
        cue.sounds.push_back(bed);
        cue.until_stopped = c.until_stopped;
        if (c.video) cue.videos.push_back(held);
        if (c.loop) cue.sounds.push_back(looped);
        // The run has no end time, so the header counts the 17 s elapsed.
        RunningCue r = running("v", 17, 0);
        r.devamped = c.devamped;
        r.until_stopped = c.loop;  // the engine's open-ended flag
        EXPECT_EQ(now_playing_time_text(cue, r), c.header);
    }
}

}  // namespace cue_list_cells_test
}  // namespace vh
