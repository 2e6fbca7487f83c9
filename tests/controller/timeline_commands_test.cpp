// The timeline edits through the controller: undo steps, log lines, selection, file drops of
// files made by ffmpeg, a split saved and read back, and learn mode over the real engine.
#include "controller_rig.h"

#include "controller/timeline.h"
#include "show/cue_times.h"
#include "show/show_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include <unistd.h>

namespace vh::test {
namespace timeline_commands_test {

namespace fs = std::filesystem;

bool logged(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Main list: cue 1 (10 s, fixed) and cue 2 (5 s) after a planned wait of 2 s.
void two_sections(ControllerRig& rig) {
    rig.add_cue("1");
    rig.add_cue("2");
    rig.c().history.apply("Lengths", [](Show& show) {
        for (Cue& c : show.ensure_main_list().cues) {
            c.length_follows_files = false;
            c.duration = c.number == "1" ? 10 : 5;
        }
        Cue& second = show.ensure_main_list().cues[1];
        second.has_planned_wait = true;
        second.planned_wait = 2;
    });
}

// Refused edits say why and leave no step; the show stays saved.
TEST(TimelineCommands, RefusedEditsRecordNoStep) {
    ControllerRig rig;
    two_sections(rig);
    rig.c().history.apply("Follow on", [](Show& show) {
        CueList& list = show.ensure_main_list();
        list.cues[0].until_stopped = true;
        list.cues[0].follow = follow_auto_follow;
        list.cues[1].starts = follow_auto_follow;
    });
    rig.save_into("refusals");
    ASSERT_FALSE(rig.c().has_unsaved_changes());
    const std::size_t steps = rig.c().history.undo_steps().size();
    const Show before = rig.c().history.show();
    enginetest::LogWatch log;
    EXPECT_EQ(rig.c().timeline_add_cue_here(0, 1.0), "");
    EXPECT_EQ(rig.c().timeline_add_go_cue(1), "");
    EXPECT_EQ(rig.c().timeline_split(0, 0.0), "");
    EXPECT_EQ(rig.c().timeline_split(5, 1.0), "");
    rig.c().set_section_wait(1, std::numeric_limits<double>::quiet_NaN(), "");
    rig.c().set_section_wait(1, std::numeric_limits<double>::infinity(), "wait-drag-1");
    // Times that are not numbers (from a view's arithmetic) change nothing either.
    rig.c().drop_files_at({"x.wav"}, std::numeric_limits<double>::quiet_NaN());
    rig.c().move_layer_to(before.main_list().cues[0].id, "any", std::numeric_limits<double>::infinity());
    EXPECT_EQ(log.lines("Timeline"),
              (std::vector<std::string>{
                  "No cue added: this section's last cue already follows on.",
                  "No GO cue here: this wait follows a cue that runs until stopped or devamped.",
                  "Nothing to split there: put the editing playhead inside the running time of a section's last cue.",
                  "Nothing to split there: put the editing playhead inside the running time of a section's last cue.",
              }));
    EXPECT_EQ(rig.c().history.undo_steps().size(), steps);
    EXPECT_FALSE(rig.c().has_unsaved_changes());
    EXPECT_EQ(rig.c().history.show(), before);

    // A move that changes nothing keeps its step, as does a wait of -2 on section 1.
    rig.c().move_layer_to(before.main_list().cues[0].id, "no-such-layer", 1.0);
    rig.c().set_section_wait(1, -2, "");
    ASSERT_EQ(rig.c().history.undo_steps().size(), steps + 2);
    EXPECT_EQ(rig.c().history.undo_steps().back().label, "Planned wait");
    EXPECT_DOUBLE_EQ(rig.c().history.show().main_list().cues[1].planned_wait, -2);
}

TEST(TimelineCommands, AddedCuesAreLoggedAndSelected) {
    ControllerRig rig;
    two_sections(rig);
    rig.c().history.apply("A sound to track", [](Show& show) {
        Sound s;
        s.id = "long";
        s.file = "long.wav";
        s.length = 30;
        s.end.kind = end_until_stopped;
        show.ensure_main_list().cues[0].sounds.push_back(s);
    });
    enginetest::LogWatch log;
    const std::string go = rig.c().timeline_add_go_cue(1);
    ASSERT_FALSE(go.empty());
    const CueList& list = rig.c().history.show().main_list();
    EXPECT_EQ(list.index_of(go), 1);
    EXPECT_EQ(rig.c().history.undo_steps().back().label, "Add cue");
    EXPECT_EQ(rig.c().selection, std::set<std::string>{go});
    const std::string here = rig.c().timeline_add_cue_here(0, 4.0);
    ASSERT_FALSE(here.empty());
    const CueList& after = rig.c().history.show().main_list();
    EXPECT_EQ(after.cues[1].id, here);
    EXPECT_DOUBLE_EQ(after.cues[1].prewait, 4.0);
    EXPECT_EQ(log.lines("Timeline"),
              (std::vector<std::string>{
                  "Added " + cue_label_by_id(after, go) + "; it tracks through 1 layer.",
                  "Added " + cue_label_by_id(after, here) + ", auto-continued, starting at that time.",
              }));
}

TEST(TimelineCommands, LayerEndsAndMovesAreLogged) {
    ControllerRig rig;
    two_sections(rig);
    rig.c().history.apply("Layers", [](Show& show) {
        Sound s;
        s.id = "s";
        s.file = "s.wav";
        s.length = 3;
        show.ensure_main_list().cues[0].sounds.push_back(s);
        TavikItem item;
        item.id = "t";
        show.ensure_main_list().cues[0].taviks.push_back(item);
    });
    const CueList& list = rig.c().history.show().main_list();
    const std::string one = list.cues[0].id, two = list.cues[1].id;
    enginetest::LogWatch log;
    rig.c().set_layer_end(one, "s", LayerEnd{end_at_cue, two, 1.5, -1, false, {}}, 12.5);
    EXPECT_EQ(rig.c().history.undo_steps().back().label, "Track to a later cue");
    rig.c().set_layer_end(one, "t", LayerEnd{end_at_cue, two, 0, -1, false, {}}, 12.5);
    rig.c().move_layer_to(one, "s", 13.0);
    EXPECT_EQ(rig.c().history.undo_steps().back().label, "Move layer");
    const CueList& now = rig.c().history.show().main_list();
    ASSERT_EQ(now.cues[1].sounds.size(), 1u);
    EXPECT_DOUBLE_EQ(now.cues[1].sounds[0].out, 12.5);
    EXPECT_DOUBLE_EQ(now.cues[1].sounds[0].start, 1.0);
    // Its end aimed at cue 2, its new cue: back to ending with its cue, with a note.
    EXPECT_EQ(now.cues[1].sounds[0].end, LayerEnd{});
    EXPECT_FALSE(now.cues[1].sounds[0].end_note.empty());
    EXPECT_EQ(log.lines("Timeline"), (std::vector<std::string>{"Tracks to cue 2 (0:01.5 in).", "Tracks to cue 2.",
                                                                "Moved a layer from cue 1 to cue 2."}));
}

bool run_ffmpeg(const std::string& args) {
    return std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y " + args).c_str()) == 0;
}

TEST(TimelineCommands, DroppedFilesLandOnTheCueAtTheTime) {
    const fs::path folder = fs::temp_directory_path() / ("vh_timeline_drop_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto q = [](const fs::path& p) { return "'" + p.string() + "'"; };
    ASSERT_TRUE(run_ffmpeg("-f lavfi -i sine=f=440:d=2 -ac 2 -c:a pcm_s16le " + q(folder / "CLIP.WAV")));
    ASSERT_TRUE(run_ffmpeg("-f lavfi -i testsrc=s=32x16:r=25:d=2 -c:v hap " + q(folder / "clip.mov")));
    ASSERT_TRUE(run_ffmpeg("-f lavfi -i color=c=red:s=16x8 -frames:v 1 " + q(folder / "still.png")));
    fs::copy_file(folder / "still.png", folder / "picture");  // a picture whose name has no extension

    ControllerRig rig;
    two_sections(rig);
    enginetest::LogWatch log;
    const std::vector<std::string> files = {(folder / "CLIP.WAV").string(), (folder / "clip.mov").string(),
                                            (folder / "still.png").string(), (folder / "picture").string()};
    rig.c().drop_files_at(files, 3.0);
    const CueList& list = rig.c().history.show().main_list();
    ASSERT_EQ(list.cues.size(), 2u);
    const Cue& one = list.cues[0];
    ASSERT_EQ(one.sounds.size(), 1u);
    EXPECT_DOUBLE_EQ(one.sounds[0].start, 3.0);
    EXPECT_NEAR(one.sounds[0].file_length, 2.0, 0.01);
    ASSERT_EQ(one.videos.size(), 3u);
    for (const Video& v : one.videos) EXPECT_DOUBLE_EQ(v.start, 3.0) << v.file;
    EXPECT_EQ(rig.c().selection, std::set<std::string>{one.id});
    const std::vector<std::string> lines = log.lines("Timeline");
    EXPECT_TRUE(logged(lines, "CLIP.WAV added to cue 1 at 0:03.")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(logged(lines, "picture added to cue 1 at 0:03."));

    // On the wait between the sections: a new GO cue before cue 2, the file on it at 0.
    rig.c().drop_files_at({(folder / "still.png").string()}, 11.0);
    const CueList& now = rig.c().history.show().main_list();
    ASSERT_EQ(now.cues.size(), 3u);
    const Cue& made = now.cues[1];
    ASSERT_EQ(made.videos.size(), 1u);
    EXPECT_DOUBLE_EQ(made.videos[0].start, 0.0);
    EXPECT_TRUE(logged(log.lines("Timeline"), "Dropped on a wait: added " + cue_label(now, 1) + "."));
    EXPECT_EQ(rig.c().media_start, -1.0);

    // An .m4a counts as a sound, which the sound reader cannot open: a sound layer all the same,
    // with the notice that it may not play.
    ASSERT_TRUE(run_ffmpeg("-f lavfi -i sine=d=1 -c:a aac " + q(folder / "voice.m4a")));
    rig.c().notices.clear();
    rig.c().drop_files_at({(folder / "voice.m4a").string()}, 1.0);
    const Cue& first = rig.c().history.show().main_list().cues[0];
    ASSERT_EQ(first.sounds.size(), 2u);
    EXPECT_EQ(first.sounds[1].file_length, 0.0);
    ASSERT_FALSE(rig.c().notices.empty());
    EXPECT_EQ(rig.c().notices.front().title, "This file may not play");
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// Split, save, read back: what is saved and what stays in memory only; one undo restores it.
TEST(TimelineCommands, SplitSurvivesSaveAndOneUndoBringsItBack) {
    ControllerRig rig;
    rig.add_cue("1");
    rig.c().history.apply("Layers", [](Show& show) {
        Cue& c = show.ensure_main_list().cues[0];
        Sound a;
        a.id = "a";
        a.file = "a.wav";
        a.length = 8;
        Sound b = a;
        b.id = "b";
        b.file = "b.wav";
        b.start = 6;
        b.length = 2;
        c.sounds = {a, b};
    });
    const Show before = rig.c().history.show();
    const std::size_t steps = rig.c().history.undo_steps().size();
    enginetest::LogWatch log;
    const std::string id = rig.c().timeline_split(0, 4.0);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(rig.c().history.undo_steps().size(), steps + 1);
    EXPECT_EQ(rig.c().history.undo_steps().back().label, "Split cue");
    EXPECT_EQ(log.lines("Timeline"), (std::vector<std::string>{
                                         "cue 1: a.wav crosses the split and tracks into cue 2.",
                                         "Split cue 1 at 4.00 s: 1 moved to cue 2, 1 tracking into it.",
                                     }));
    EXPECT_EQ(rig.c().selection, std::set<std::string>{id});
    EXPECT_EQ(rig.c().history.show().main_list().cues[0].sounds[0].end_note, "Split: it tracks into cue 2.");
    const Show split = rig.c().history.show();
    ASSERT_TRUE(rig.c().history.undo());
    EXPECT_EQ(rig.c().history.show(), before);
    ASSERT_TRUE(rig.c().history.redo());
    EXPECT_EQ(rig.c().history.show(), split);

    const fs::path folder = rig.save_into("split");
    const OpenShowResult read = load_show_folder(folder);
    ASSERT_TRUE(read.ok) << read.error;
    const CueList& list = read.show.main_list();
    ASSERT_EQ(list.cues.size(), 2u);
    EXPECT_DOUBLE_EQ(list.cues[0].duration, 4.0);
    EXPECT_FALSE(list.cues[0].length_follows_files);
    ASSERT_EQ(list.cues[0].sounds.size(), 1u);
    EXPECT_EQ(list.cues[0].sounds[0].end.kind, end_at_cue);
    EXPECT_EQ(list.cues[0].sounds[0].end.cue, id);
    EXPECT_DOUBLE_EQ(list.cues[0].sounds[0].end.at, 4.0);
    EXPECT_EQ(list.cues[0].sounds[0].end_note, "");  // never saved
    ASSERT_EQ(list.cues[1].sounds.size(), 1u);
    EXPECT_DOUBLE_EQ(list.cues[1].sounds[0].start, 2.0);
    EXPECT_EQ(list.cues[1].id, id);
}

// Learn mode over the real engine thread, each frame's status read by the controller's update,
// on a clock the test sets.
struct LearnRun {
    ControllerRig rig;
    std::int64_t now = 0;

    explicit LearnRun(int cues) {
        for (int i = 1; i <= cues; ++i) rig.add_cue(std::to_string(i));
        rig.c().history.apply("Hold", [](Show& show) {
            for (Cue& c : show.ensure_main_list().cues) c.until_stopped = true;
        });
        rig.c().learn_clock = [this] { return now; };
        frame();
    }
    void frame() {
        rig.c().update();
        rig.held.step();
        rig.c().update();
    }
    void go_at(double seconds) {
        now = static_cast<std::int64_t>(std::llround(seconds * 1e9));
        rig.c().go();
        frame();
    }
    void go_cue_at(const std::string& number, double seconds) {
        now = static_cast<std::int64_t>(std::llround(seconds * 1e9));
        const CueList& list = rig.c().history.show().main_list();
        for (const Cue& c : list.cues)
            if (c.number == number) rig.c().go_cue(c.id);
        frame();
    }
};

TEST(LearnedWaits, AWaitOfThreeAndAHalfSecondsBecomesAPlannedWait) {
    LearnRun run(2);
    enginetest::LogWatch log;
    run.rig.c().set_learn_waits(true);
    run.go_at(10.0);
    run.go_at(13.46);
    ASSERT_EQ(run.rig.c().learned_waits.size(), 1u);
    EXPECT_NEAR(run.rig.c().learned_waits[0].wait, 3.46, 1e-9);
    const std::size_t steps = run.rig.c().history.undo_steps().size();
    run.rig.c().use_learned_waits();
    const CueList& list = run.rig.c().history.show().main_list();
    EXPECT_TRUE(list.cues[1].has_planned_wait);
    EXPECT_DOUBLE_EQ(list.cues[1].planned_wait, 3.5);
    EXPECT_EQ(run.rig.c().history.undo_steps().size(), steps + 1);
    EXPECT_EQ(run.rig.c().history.undo_steps().back().label, "Use learned waits");
    EXPECT_TRUE(run.rig.c().learned_waits.empty());
    EXPECT_TRUE(run.rig.c().learning);
    EXPECT_EQ(log.lines("Timeline"),
              (std::vector<std::string>{
                  "Learn waits: on. The real waits between GOs of this run are recorded and offered as planned waits.",
                  "Learned the wait before cue 2: 0:03.5.",
                  "Planned waits: 1 set from the learned run.",
              }));
    ASSERT_TRUE(run.rig.c().history.undo());
    EXPECT_FALSE(run.rig.c().history.show().main_list().cues[1].has_planned_wait);
}

TEST(LearnedWaits, EarlyGoJumpsAndRunsAlreadyGoing) {
    LearnRun run(7);
    run.rig.c().history.apply("Cue 3 lasts 5 s", [](Show& show) {
        Cue& c = show.ensure_main_list().cues[2];
        c.until_stopped = false;
        c.length_follows_files = false;
        c.duration = 5;
    });
    run.frame();
    run.go_at(1.0);  // cue 1 runs before learning starts: never measured, never the reference
    enginetest::LogWatch log;
    run.rig.c().set_learn_waits(true);
    run.frame();
    run.go_at(4.0);    // cue 2: the reference (cue 1 was not seen as a GO)
    run.go_at(6.0);    // cue 3: 2 s after cue 2, which has no length
    run.go_at(8.0);    // cue 4: 2 s after cue 3 began, 3 s before its 5 s had run
    run.go_cue_at("6", 9.0);  // a jump: learns nothing, becomes the reference
    run.go_at(9.5);           // cue 7, after the jumped-to cue 6
    ShowController& c = run.rig.c();
    c.set_learn_waits(false);
    ASSERT_EQ(c.learned_waits.size(), 3u);
    EXPECT_NEAR(c.learned_waits[1].wait, -3.0, 1e-9);
    // Cue 4 goes before the waits are used: the other two are set and counted.
    c.history.apply("Delete cue 4", [](Show& show) {
        auto& cues = show.ensure_main_list().cues;
        cues.erase(cues.begin() + 3);
    });
    c.use_learned_waits();
    const CueList& list = c.history.show().main_list();
    EXPECT_DOUBLE_EQ(list.cues[2].planned_wait, 2.0);
    EXPECT_DOUBLE_EQ(list.cues[5].planned_wait, 0.5);
    EXPECT_FALSE(list.cues[1].has_planned_wait);
    EXPECT_EQ(log.lines("Timeline"),
              (std::vector<std::string>{
                  "Learn waits: on. The real waits between GOs of this run are recorded and offered as planned waits.",
                  "Learned the wait before cue 3: 0:02.",
                  "Learned the wait before cue 4: -0:03.",
                  "Learned the wait before cue 7: 0:00.5.",
                  "Learn waits: off; 3 waits learned.",
                  "Planned waits: 2 set from the learned run.",
              }));
    // Switching on again starts afresh.
    c.set_learn_waits(true);
    run.go_cue_at("1", 20.0);
    run.go_cue_at("2", 21.0);
    ASSERT_EQ(c.learned_waits.size(), 1u);
    c.set_learn_waits(false);
    c.set_learn_waits(true);
    EXPECT_TRUE(c.learned_waits.empty());
}

}  // namespace timeline_commands_test
}  // namespace vh::test
