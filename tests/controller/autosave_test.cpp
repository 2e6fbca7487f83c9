// The autosave: written on a worker from a snapshot, at most once a minute while the show has
// unsaved changes and a folder, retried after a failure, and never left behind by a save.
#include "controller_rig.h"
#include "held_writer.h"

#include "app/log.h"

#include "show/show_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace vh::test {
namespace {

// Reads the file in binary mode, so the result can be compared byte for byte with the text the
// show writer produces. A file that can't be opened gives an empty string, not an error.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts only entries equal to the whole text; a line that merely contains it does not count. The
// cast turns the signed result of std::count into the unsigned type the expectations compare with.
std::size_t count_line(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

TEST(Autosave, ANeverSavedShowIsNeverAutosaved) {
    ControllerRig rig;
    enginetest::LogWatch log;
    rig.c().history.apply("Rename show", [](Show& show) { show.name = "Draft"; });
    // Each time lies more than a minute after the one before, so the once-a-minute limit can't be
    // what holds the write back; the only reason left is that the show has no folder.
    for (double t : {61.0, 200.0, 5000.0}) {
        rig.now = t;
        rig.c().update();
    }
    // The log line about an autosave comes from work done on the worker, so every test waits here
    // before it counts lines or looks at the file.
    rig.c().wait_for_autosave();
    EXPECT_EQ(count_line(log.lines("Show"), "Autosaved unsaved changes."), 0u);
    EXPECT_TRUE(rig.c().is_unsaved());
}

TEST(Autosave, TheFileHoldsTheSnapshotWhileTheMainThreadEditsOn) {
    ControllerRig rig;
    const std::filesystem::path folder = rig.save_into("Show");
    // Wraps the real write_autosave but holds the call until let_go(). This keeps a write in
    // flight for as long as the test needs, without depending on disk speed.
    HeldWriter writer;
    rig.c().set_autosave_writer(writer.writer(write_autosave));
    rig.c().history.apply("Rename show", [](Show& show) { show.name = "First"; });
    // Taken before the clock moves and before the later edits, so it is the text for "First". The
    // outputs come from the host, not from the show's history, and so have to be passed in beside
    // the snapshot.
    const std::string expected = show_to_json_text(autosave_show(rig.c().history.snapshot(), rig.host->configs()));
    rig.now = 61;
    rig.c().update();
    // Returns once the worker is inside the writer. Without this the edits below could run before
    // the write had begun and would prove nothing about the snapshot.
    EXPECT_TRUE(writer.wait_entered(1));
    // The interface goes on editing while the worker writes.
    for (int i = 0; i < 20; ++i) {
        rig.c().history.apply("Rename show", [&](Show& show) { show.name = "Later " + std::to_string(i); });
        rig.now += 1;
        rig.c().update();
    }
    EXPECT_EQ(writer.calls(), 1) << "one write in flight at most";
    writer.let_go();
    rig.c().wait_for_autosave();
    // An exact match shows that none of the twenty "Later" names reached the file, although all of
    // them were applied before the writer was let go.
    EXPECT_EQ(read_text(folder / "autosave.json"), expected);
    EXPECT_TRUE(autosave_is_newer(folder));
}

// The clock is set by hand, so the minute is exact. The rename before the table is the change that
// the step at 61 writes; after it, only steps with edit set change the show.
TEST(Autosave, AtMostOnceAMinuteAndOnlyForAChange) {
    ControllerRig rig;
    rig.save_into("Show");
    enginetest::LogWatch log;
    rig.c().history.apply("Rename show", [](Show& show) { show.name = "A"; });
    struct Step {
        // The edit, if there is one, is applied first; then the clock is set to this time and a
        // single update runs.
        double at;
        bool edit;
        std::size_t written;  // autosaves so far
    };
    // With writes at 61 and 121, the edit at 201 would be 80 seconds after the last one and would
    // go out at once if only writes counted. The idle update at 200 restarts the minute, so 201 is
    // one second in and 261 is the first step past it.
    const Step steps[] = {
        {61, false, 1},   // the first change after a quiet time: at once
        {90, true, 1},    // within the minute
        {121, false, 2},  // a minute on, with a change
        {200, false, 2},  // no change since
        {201, true, 2},   // a change, but the clock was renewed at 200
        {261, false, 3},
    };
    for (const Step& s : steps) {
        // Appending makes the name differ at each edit, so the show really changes every time.
        if (s.edit) rig.c().history.apply("Rename show", [&](Show& show) { show.name += "x"; });
        rig.now = s.at;
        rig.c().update();
        rig.c().wait_for_autosave();
        EXPECT_EQ(count_line(log.lines("Show"), "Autosaved unsaved changes."), s.written) << "at " << s.at;
    }
}

// Nothing goes through the history here. The output is added to the host alone, and that must be
// enough to mark the show unsaved, put the bullet in the window title and start an autosave.
TEST(Autosave, AnOutputChangeAloneIsAutosavedWithTheOutputs) {
    ControllerRig rig;
    const std::filesystem::path folder = rig.save_into("Show");
    ASSERT_FALSE(rig.c().is_unsaved());
    rig.host->add_output(0);
    EXPECT_TRUE(rig.c().is_unsaved());
    EXPECT_NE(rig.c().window_title().find(" \u2022"), std::string::npos);
    rig.now = 61;
    rig.c().update();
    rig.c().wait_for_autosave();
    const OpenShowResult read = load_autosave(folder);
    ASSERT_TRUE(read.ok) << read.error;
    // The outputs must come back from the autosave itself; show.json was saved before this one was
    // added.
    ASSERT_EQ(read.show.outputs.size(), 1u);
    EXPECT_EQ(read.show.outputs[0].id, 1);
}

// The program's own test output is no change of the operator's: a saved show opened with one
// stays saved, and quitting neither autosaves it nor asks; an operator's output still counts.
TEST(Autosave, ATestOutputLeavesASavedShowSavedAndUnwritten) {
    ControllerRig rig;
    const std::filesystem::path folder = rig.save_into("Show");
    enginetest::LogWatch log;
    // A false result reports the missing display, not a refusal: the output is still added, as the
    // count of one below shows.
    EXPECT_FALSE(rig.c().add_test_output(1, true, 0, {})) << "the rig has no display";
    EXPECT_EQ(count_line(log.lines("App"), "--test-output: there is no display 1."), 1u);
    ASSERT_EQ(rig.host->configs().size(), 1u) << "the output is there all the same";
    EXPECT_FALSE(rig.c().is_unsaved());
    // Both ways of writing an autosave are tried: the timed one, a minute on, and the rescue at
    // closing. Neither may write, because the show still counts as saved.
    rig.now = 61;
    rig.c().update();
    rig.c().wait_for_autosave();
    rig.c().rescue_unsaved_changes("quitting");
    EXPECT_FALSE(std::filesystem::exists(folder / "autosave.json"));
    EXPECT_EQ(count_line(log.lines("Show"), "Autosaved unsaved changes."), 0u);

    // The test output must not switch off the check for changed outputs; one more output on the
    // same rig has to count.
    rig.host->add_output(0);
    EXPECT_TRUE(rig.c().is_unsaved()) << "an output the operator adds is a change";
    // With outputs already changed, a test output leaves the show unsaved.
    ControllerRig changed;
    changed.save_into("Show");
    changed.host->add_output(0);
    // The opposite order: the operator's output comes first. Taking the current outputs as the
    // saved state when a test output arrives would hide that earlier change.
    changed.c().add_test_output(1, false, 1, {});
    EXPECT_TRUE(changed.c().is_unsaved());
}

TEST(Autosave, AFailureIsToldOnceAndTriedAgainEachMinuteUntilOneSucceeds) {
    ControllerRig rig;
    const std::filesystem::path folder = rig.save_into("Show");
    HeldWriter writer;
    writer.set_fail(true);
    // Let go before any write starts, so this writer never holds a call; it only fails while
    // set_fail(true) is in force.
    writer.let_go();
    rig.c().set_autosave_writer(writer.writer(write_autosave));
    enginetest::LogWatch log;
    rig.c().history.apply("Rename show", [](Show& show) { show.name = "A"; });
    // The try at 62 comes one second after the failure at 61 and is skipped, while 121 and 181 are
    // each a full minute after the previous try. That makes three calls from four updates, and the
    // single edit stays pending throughout.
    for (double t : {61.0, 62.0, 121.0, 181.0}) {
        rig.now = t;
        rig.c().update();
        rig.c().wait_for_autosave();
    }
    EXPECT_EQ(writer.calls(), 3) << "at 61, 121 and 181, without a further edit";
    EXPECT_EQ(count_line(log.lines("Show"), "Autosave failed: The disk is full."), 1u);
    writer.set_fail(false);
    rig.now = 241;
    rig.c().update();
    rig.c().wait_for_autosave();
    EXPECT_EQ(count_line(log.lines("Show"), "Autosaved unsaved changes."), 1u);
    EXPECT_TRUE(std::filesystem::exists(folder / "autosave.json"));
    // A later failure is told again.
    writer.set_fail(true);
    // The success at 241 ends the run of failures, so the next one gets a line of its own. The
    // count runs over the whole test: one line for the first three failures and one for this.
    rig.c().history.apply("Rename show", [](Show& show) { show.name = "B"; });
    rig.now = 301;
    rig.c().update();
    rig.c().wait_for_autosave();
    EXPECT_EQ(count_line(log.lines("Show"), "Autosave failed: The disk is full."), 2u);
}

TEST(Autosave, ASaveDuringASlowWriteLeavesNoAutosave) {
    ControllerRig rig;
    const std::filesystem::path folder = rig.save_into("Show");
    HeldWriter writer;
    rig.c().set_autosave_writer(writer.writer(write_autosave));
    rig.c().history.apply("Rename show", [](Show& show) { show.name = "A"; });
    rig.now = 61;
    rig.c().update();
    EXPECT_TRUE(writer.wait_entered(1));
    // save_to runs on this thread while the write is still held, so the release has to come from
    // another one; a save that waits for the writer would otherwise never return. The checks
    // before join() are EXPECT, since an ASSERT that returned early would destroy a joinable
    // thread and end the program.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writer.let_go();
    });
    EXPECT_TRUE(rig.c().save_to(folder, false));
    later.join();
    EXPECT_FALSE(std::filesystem::exists(folder / "autosave.json"));
    EXPECT_FALSE(rig.c().is_unsaved());
    EXPECT_EQ(load_show_folder(folder).show.name, "A");
}

TEST(Autosave, ClosingWithoutTheQuitActionKeepsChangesWhereThereIsAFolder) {
    ControllerRig rig;
    enginetest::LogWatch log;
    rig.c().history.apply("Rename show", [](Show& show) { show.name = "Draft"; });
    rig.c().rescue_unsaved_changes("the --frames limit was reached");
    EXPECT_EQ(log.take("Show").size(), 1u) << "a never-saved show says its changes are lost";

    const std::filesystem::path folder = rig.save_into("Show");
    rig.c().history.apply("Rename show", [](Show& show) { show.name = "Kept"; });
    // The clock is not moved and nothing is waited for, yet the autosave is read on the next line:
    // a rescue has to be on disk by the time it returns.
    rig.c().rescue_unsaved_changes("the GPU failed");
    const OpenShowResult read = load_autosave(folder);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.show.name, "Kept");

    // Quitting asks first; "Don't save" lets the program close and drops the autosave.
    rig.c().history.apply("Rename show", [](Show& show) { show.name = "Quit"; });
    // The autosave from the rescue above is still in the folder, so the check at the end shows
    // that "Don't save" removes a file that was really there.
    rig.c().request_quit();
    EXPECT_FALSE(rig.c().may_quit());
    EXPECT_TRUE(rig.c().ask_save_open);
    rig.c().answer_save_question(ShowController::SaveAnswer::DontSave);
    EXPECT_TRUE(rig.c().may_quit());
    EXPECT_FALSE(std::filesystem::exists(folder / "autosave.json"));
}

// Both rounds share one rig and one folder. The first recovers and saves, so the second starts
// with "Recovered" in show.json and leaves a fresh autosave named "Dropped" to be turned down.
TEST(Autosave, ANewerAutosaveIsOfferedAndOpenLastSavedKeepsItAmongTheBackups) {
    ControllerRig rig;
    const std::filesystem::path folder = rig.save_into("Show");
    for (const bool recover : {true, false}) {
        SCOPED_TRACE(recover ? "recover" : "open last saved");
        const std::string edited = recover ? "Recovered" : "Dropped";
        const std::string saved = recover ? "Show" : "Recovered";  // the first round saves its recovery
        rig.c().history.apply("Rename show", [&](Show& show) { show.name = edited; });
        rig.c().rescue_unsaved_changes("test");
        ASSERT_TRUE(autosave_is_newer(folder));
        // Brings the open show back to its saved state, so that open_folder goes straight to the
        // recovery offer and does not first ask about unsaved changes. The autosave on disk is not
        // touched by the undo.
        rig.c().undo();
        rig.c().open_folder(folder);
        EXPECT_TRUE(rig.c().recover_open);
        EXPECT_EQ(rig.c().recover_folder, folder);
        EXPECT_TRUE(std::filesystem::exists(folder / "autosave.json")) << "nothing is thrown away";
        // Marks the end of the log so far, so lines from the rescue and from the earlier round are
        // not counted below.
        const std::uint64_t mark = Log::get().latest_sequence();
        rig.c().answer_recovery(recover);
        // Several updates, so that a message repeated on later frames would push the count above
        // one.
        for (int i = 0; i < 5; ++i) rig.c().update();
        {
            std::vector<LogEntry> entries;
            Log::get().snapshot_after(mark, entries);
            int told = 0;
            for (const LogEntry& e : entries)
                told += e.message.rfind(recover ? "Recovered autosave of " : "Opened ", 0) == 0 ? 1 : 0;
            EXPECT_EQ(told, 1) << "one recovery, one line";
        }
        EXPECT_FALSE(rig.c().recover_open);
        EXPECT_EQ(rig.c().history.show().name, recover ? edited : saved);
        EXPECT_EQ(rig.c().is_unsaved(), recover) << "a recovery reads as unsaved";
        if (recover) {
            rig.c().save_to(folder, false);
            continue;
        }
        EXPECT_FALSE(std::filesystem::exists(folder / "autosave.json"));
        // Only names starting with "autosave-" count; other files in the folder are passed over.
        // The total covers both rounds, so it also shows that the recovered autosave of the first
        // round was not put there.
        int kept = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "backups"))
            if (entry.path().filename().string().rfind("autosave-", 0) == 0) {
                ++kept;
                EXPECT_EQ(load_show_path(entry.path()).show.name, "Dropped");
            }
        EXPECT_EQ(kept, 1) << "the autosave is moved into backups, not deleted";
    }
}

TEST(ShowFolders, BadFoldersAndUnreadableShowsLeaveTheOpenShow) {
    ControllerRig rig;
    const std::string kept = rig.add_cue("1");
    rig.save_into("Current");
    const std::filesystem::path broken = rig.root / "Broken";
    std::filesystem::create_directories(broken);
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the folder is opened.
    std::ofstream(broken / "show.json") << "{ not json";
    const std::filesystem::path empty = rig.root / "Empty";
    std::filesystem::create_directories(empty);

    rig.c().open_folder(empty);
    rig.c().open_folder(broken);
    ASSERT_EQ(rig.c().notices.size(), 2u);
    EXPECT_EQ(rig.c().notices[0].title, "Not a show folder");
    EXPECT_EQ(rig.c().notices[0].text,
              "There is no show.json in " + empty.string() + ".\nPick the folder that holds the show.");
    EXPECT_EQ(rig.c().notices[1].title, "Could not open the show");
    EXPECT_EQ(rig.c().history.show().main_list().cues.at(0).id, kept);
    // Starts after both folders were tried, so the two lines expected below are those that
    // draw_dialogs writes as it empties the notices.
    enginetest::LogWatch log;
    rig.c().draw_dialogs();
    EXPECT_TRUE(rig.c().notices.empty());
    EXPECT_EQ(log.lines("Show").size(), 2u) << "without an interface each notice is logged once";
}

TEST(ShowFolders, ReaderWarningsAreLoggedAndNoticedOnce) {
    ControllerRig rig;
    const std::filesystem::path folder = rig.save_into("Odd");
    std::string text = read_text(folder / "show.json");
    // Must match the text the show writer produces, spacing included. If that format changes, the
    // assertion stops the test and prints the start of the file, instead of letting it go on with
    // an unedited show.
    const std::string key = "\"fade_out_all\": 3.0";
    ASSERT_NE(text.find(key), std::string::npos) << text.substr(0, 400);
    text.replace(text.find(key), key.size(), "\"fade_out_all\": \"long\"");
    std::ofstream(folder / "show.json", std::ios::binary | std::ios::trunc) << text;
    enginetest::LogWatch log;
    rig.c().open_folder(folder);
    ASSERT_EQ(rig.c().notices.size(), 1u);
    EXPECT_EQ(rig.c().notices[0].title, "Opened with warnings");
    EXPECT_EQ(rig.c().notices[0].text.rfind("1 thing(s) in this show", 0), 0u);
    // draw_dialogs is not called here, so the notice itself adds no third line.
    EXPECT_EQ(log.lines("Show").size(), 2u) << "the warning, then the opened line";
}

// A show whose every one of 800 cues has a negative duration logs 800 warnings and the opened
// line in one burst, far more than the log's ring holds: standard output still gets them all.
TEST(ShowFolders, EveryReaderWarningOfALargeShowReachesTheOutput) {
    ControllerRig rig;
    // All 800 cues go in through one apply, with their duration left at the default that the
    // search below looks for.
    rig.c().history.apply("Cues", [](Show& show) {
        for (int i = 1; i <= 800; ++i) {
            Cue cue;
            cue.id = "c" + std::to_string(i);
            cue.number = std::to_string(i);
            show.ensure_main_list().cues.push_back(cue);
        }
    });
    const std::filesystem::path folder = rig.save_into("Long");
    std::string text = read_text(folder / "show.json");
    const std::string key = "\"duration\": 0.0", negative = "\"duration\": -2.0";
    int replaced = 0;
    // Each search resumes where the last replacement was made. The new text does not contain the
    // key, so no place is found twice, and the total of 800 shows that nothing but the cues'
    // durations matched.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at), ++replaced)
        text.replace(at, key.size(), negative);
    ASSERT_EQ(replaced, 800) << text.substr(0, 600);
    std::ofstream(folder / "show.json", std::ios::binary | std::ios::trunc) << text;
    ::testing::internal::CaptureStdout();
    // Prints what is still waiting from the setup into a capture that is thrown away, so the
    // second capture starts clean.
    flush_log();
    ::testing::internal::GetCapturedStdout();
    // Runs between the two captures on purpose: its 801 lines have to be kept until flush_log
    // prints them, which is where a full ring could lose some.
    rig.c().open_folder(folder);
    ::testing::internal::CaptureStdout();
    flush_log();
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::size_t warnings = 0;
    for (std::size_t at = out.find("must be zero or more seconds; using 0."); at != std::string::npos;
         at = out.find("must be zero or more seconds; using 0.", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 800u);
    EXPECT_NE(out.find("WARN  [Show] Cue 1: 'duration' must be zero or more seconds; using 0.\n"), std::string::npos);
    EXPECT_NE(out.find("WARN  [Show] Cue 800: 'duration' must be zero or more seconds; using 0.\n"), std::string::npos);
    // The line is searched for with its cue count and line end, and its position is kept, because
    // it must come after the last warning.
    const std::size_t opened = out.find("[Show] Opened " + folder.string() + " (800 cues).\n");
    ASSERT_NE(opened, std::string::npos) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    EXPECT_GT(opened, out.rfind("must be zero or more seconds")) << "after its warnings";
    ASSERT_FALSE(rig.c().notices.empty());
    EXPECT_EQ(rig.c().notices.back().text.rfind("800 thing(s) in this show", 0), 0u);
}

}  // namespace
}  // namespace vh::test

namespace vh::test {
namespace {

// "Don't save" waits for the autosave being written before it removes autosave.json: a write
// that landed afterwards would bring back what the operator just threw away (and, reopening the
// same folder, offer it as a recovery).
TEST(Autosave, DontSaveWaitsForTheAutosaveInFlight) {
    // The two ways to reach the save question that can drop changes: quitting, and opening a
    // folder over the unsaved show.
    enum class Then { Quit, ReopenSameFolder };
    for (const Then then : {Then::Quit, Then::ReopenSameFolder}) {
        SCOPED_TRACE(then == Then::Quit ? "quit" : "reopen");
        ControllerRig rig;
        ShowController& c = rig.c();
        const std::filesystem::path folder = rig.save_into("Show");
        HeldWriter writer;
        c.set_autosave_writer(writer.writer(write_autosave));
        c.history.apply("Rename show", [](Show& show) { show.name = "Thrown away"; });
        rig.now = 61;
        c.update();
        EXPECT_TRUE(writer.wait_entered(1));
        if (then == Then::Quit)
            c.request_quit();
        else
            c.open_folder(folder);
        // Checked before the thread is started, since a failed ASSERT leaves the test at once and
        // must not leave a running thread behind.
        ASSERT_TRUE(c.ask_save_open);
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            writer.let_go();
        });
        // Called while the writer is still held for about 300 ms. An answer that did not wait
        // would delete autosave.json first, and the held write would then put it back.
        c.answer_save_question(ShowController::SaveAnswer::DontSave);
        later.join();
        c.update();
        EXPECT_FALSE(std::filesystem::exists(folder / "autosave.json"));
        if (then == Then::Quit) {
            EXPECT_TRUE(c.may_quit());
        } else {
            // A late write would be newer than show.json, so reopening would offer it. The name
            // "Show" confirms that the saved version was loaded and not the edit.
            EXPECT_FALSE(c.recover_open) << "nothing newer than show.json is left to recover";
            EXPECT_EQ(c.history.show().name, "Show");
            EXPECT_FALSE(c.is_unsaved());
        }
    }
}

}  // namespace
}  // namespace vh::test
