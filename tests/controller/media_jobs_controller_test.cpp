// The controller's media jobs on real files: copying into the show (repointing in one undo
// step), finding missing files by content and by name, importing a folder and packaging.
#include "controller_rig.h"

#include "app/folders.h"
#include "app/log.h"
#include "media/library/media_index.h"
#include "media/library/media_jobs.h"
#include "tests/app/on_exit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include <unistd.h>

namespace vh::test {
namespace media_jobs_controller_test {

namespace fs = std::filesystem;

// Joins the messages recorded after `mark` into one text, one per line, so a test can search it
// whatever other lines were logged in between. Take the mark from latest_sequence() just before
// the action under test; an older mark could let an earlier job's identical line satisfy the
// check.
std::string jobs_log_after(std::uint64_t mark) {
    std::vector<LogEntry> entries;
    Log::get().snapshot_after(mark, entries);
    std::string out;
    for (const LogEntry& e : entries) out += e.message + "\n";
    return out;
}

// Replaces any file already at `path` and makes its parent folders first, since ofstream creates
// none. The stream is a temporary, closed at the end of its statement, so the whole text can be
// read by a job started on the next line.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so a missing copy fails a comparison with
// its expected text instead of throwing.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Frames until `done` holds (at most a minute).
template <class F>
bool frames_until(ShowController& c, F done) {
    // The steady clock keeps the limit at a minute even if the system time is changed during the
    // run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        // Workers only leave a result behind; the controller takes it up in update(), where it
        // repoints layers and logs the outcome. Waiting without these calls would never see
        // `taken` become true.
        c.update();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look after the deadline, for a condition that came true during the final sleep.
    return done();
}

// Appends to the first cue of the main list, so a cue must exist already: front() on an empty list
// is undefined. Each call is its own undo step, and the order of calls gives the index that
// sound() takes.
void add_sound(ShowController& c, const std::string& id, const std::string& file) {
    c.history.apply("Sound", [&](Show& show) {
        Sound s;
        s.id = id;
        s.file = file;
        show.ensure_main_list().cues.front().sounds.push_back(s);
    });
}

// Looks the layer up in the current show at each call, so a check after a repoint or an undo reads
// the new state. An index out of range throws and fails the test.
const Sound& sound(ShowController& c, std::size_t i) { return c.history.show().main_list().cues.front().sounds.at(i); }

// Five layers with four distinct texts. One text already lies inside the show, which leaves three
// files to copy: two succeed and gone.wav fails. A failure must not hold back the others.
TEST(CopyIntoShow, OneCopyPerTextNumberedNamesAVanishedSourceAndUndo) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    const fs::path folder = rig.save_into("Show");
    write(rig.root / "a" / "hit.wav", "first hit");
    write(rig.root / "b" / "hit.wav", "second hit");
    // Takes the first numbered name. The hit.wav from a gets "hit.wav"; the one from b then finds
    // "hit.wav" and "hit 2.wav" taken and becomes "hit 3.wav".
    write(folder / "media" / "hit 2.wav", "already there");
    add_sound(c, "one", path_to_utf8(rig.root / "a" / "hit.wav"));
    add_sound(c, "two", path_to_utf8(rig.root / "a" / "hit.wav"));  // the same text: one copy
    add_sound(c, "three", path_to_utf8(rig.root / "b" / "hit.wav"));
    add_sound(c, "gone", path_to_utf8(rig.root / "gone.wav"));
    add_sound(c, "inside", "media/hit 2.wav");
    const std::uint64_t mark = Log::get().latest_sequence();
    // Read after the five add_sound() steps, so the difference checked below is the repointing
    // alone.
    const std::uint64_t revision = c.history.revision();
    c.copy_media_into_show();
    // The files are tiny, so the worker may have finished before this line runs; either state is
    // right.
    EXPECT_TRUE(c.copying_into_media() || c.copy_into_job->finished);
    // Waiting for the worker to end is not enough: the layers are repointed only when the
    // controller has taken the result.
    ASSERT_TRUE(frames_until(c, [&] { return !c.copying_into_media() && c.copy_into_job->taken; }));

    EXPECT_EQ(read(folder / "media" / "hit.wav"), "first hit");
    EXPECT_EQ(read(folder / "media" / "hit 3.wav"), "second hit") << "\"hit 2.wav\" exists, so the second is 3";
    EXPECT_EQ(sound(c, 0).file, "media/hit.wav");
    EXPECT_EQ(sound(c, 1).file, "media/hit.wav") << "both layers of one text repointed";
    EXPECT_EQ(sound(c, 2).file, "media/hit 3.wav");
    EXPECT_EQ(sound(c, 3).file, path_to_utf8(rig.root / "gone.wav"));
    EXPECT_EQ(c.history.revision(), revision + 1) << "one undo step";
    const std::string log = jobs_log_after(mark);
    // 3 counts distinct outside texts: a/hit.wav once for its two layers, b/hit.wav and gone.wav.
    // The layer already at "media/hit 2.wav" is not counted.
    EXPECT_NE(log.find("Copy media into show: copying 3 file(s) into " + path_to_utf8(folder) + "."), std::string::npos)
        << log;
    EXPECT_NE(log.find("Copy media into show: 2 file(s) copied into the show's media folder."), std::string::npos);
    EXPECT_NE(log.find("Copy media into show: gone.wav: could not open " + path_to_utf8(rig.root / "gone.wav")),
              std::string::npos);
    ASSERT_FALSE(c.notices.empty());
    EXPECT_EQ(c.notices.back().text, "1 file(s) could not be copied. The Log says why.");
    // Copies are written under a name ending in .part until they are whole, so one left here would
    // be an unfinished copy.
    for (const auto& entry : fs::directory_iterator(folder / "media"))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();

    // A single undo takes back every repointed layer, but the history covers the show only, not
    // the files on disk.
    c.history.undo();
    EXPECT_EQ(sound(c, 0).file, path_to_utf8(rig.root / "a" / "hit.wav"));
    EXPECT_EQ(sound(c, 2).file, path_to_utf8(rig.root / "b" / "hit.wav"));
    EXPECT_TRUE(fs::exists(folder / "media" / "hit.wav")) << "the copies stay";
}

// Follows a single layer's copy through a refusal, a cancel and a full run.
TEST(CopyIntoShow, OneLayerByIdACancelLeavesNoPartAndASecondRequestIsRefused) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string cue = rig.add_cue("1");
    // The cue has no sound "s" yet. The notice is still about saving, because without a show
    // folder there is nowhere to copy to.
    c.copy_sound_into_show(cue, "s");
    ASSERT_FALSE(c.notices.empty());
    EXPECT_EQ(c.notices.back().title, "Save the show first");
    const fs::path folder = rig.save_into("Show");

    // Big enough to be cancelled part way (sparse, so cheap to make).
    const fs::path big = rig.root / "big.mov";
    { std::ofstream(big) << ""; }
    // resize_file needs an existing file, which is why an empty one is made first. The added range
    // reads as zeros.
    fs::resize_file(big, 64u * 1024 * 1024);
    c.history.apply("Video", [&](Show& show) {
        Video v;
        v.id = "v";
        v.file = path_to_utf8(big);
        show.ensure_main_list().cues.front().videos.push_back(v);
    });
    // Counted before both requests, so the check below shows that the first added no notice and
    // the second exactly one.
    const std::size_t notices = c.notices.size();
    c.copy_video_into_show(cue, "v");
    // No frame runs between the two requests, so the first job's result cannot have been taken
    // yet. The refusal also holds across kinds: a whole-show copy is turned down while a single
    // layer's copy is under way.
    c.copy_media_into_show();
    ASSERT_EQ(c.notices.size(), notices + 1);
    EXPECT_EQ(c.notices.back().title, "A copy is already running");
    c.cancel_copy_into_media();
    // Marking after the cancel still catches the outcome, since that line is logged by the frames
    // that follow.
    const std::uint64_t mark = Log::get().latest_sequence();
    ASSERT_TRUE(frames_until(c, [&] { return c.copy_into_job->taken; }));
    // The operator asked for it: one line, as information, not an error.
    std::vector<LogEntry> told;
    Log::get().snapshot_after(mark, told);
    // Other parts of the program may log during these frames, so only lines with this command's
    // prefix are kept before counting.
    std::erase_if(told, [](const LogEntry& e) { return !e.message.starts_with("Copy video into show: "); });
    ASSERT_EQ(told.size(), 1u) << jobs_log_after(mark);
    EXPECT_EQ(told[0].message, "Copy video into show: cancelled; 0 file(s) copied before it.");
    EXPECT_EQ(told[0].level, 0);
    EXPECT_EQ(told[0].category, "Media");
    ASSERT_FALSE(c.notices.empty());
    EXPECT_EQ(c.notices.back().title, "Copy cancelled");
    EXPECT_FALSE(fs::exists(folder / "media" / "big.mov.part")) << "a cancelled copy takes its part away";
    EXPECT_FALSE(fs::exists(folder / "media" / "big.mov"));
    // A cancelled copy must leave the layer on its original path; repointing it would name a file
    // that was never completed.
    EXPECT_EQ(c.history.show().main_list().cues.front().videos.front().file, path_to_utf8(big));

    // Again to the end: the layer is found by its id.
    c.copy_video_into_show(cue, "v");
    // The wait relies on the second request starting with `taken` false; the flag left by the
    // cancelled job would end it at once.
    ASSERT_TRUE(frames_until(c, [&] { return c.copy_into_job->taken; }));
    EXPECT_EQ(c.history.show().main_list().cues.front().videos.front().file, "media/big.mov");
    EXPECT_EQ(fs::file_size(folder / "media" / "big.mov"), 64u * 1024 * 1024);
}

// Every numbered name up to 9999 taken: that file is skipped with its own line, nothing is
// replaced, and the other file is still copied and repointed.
TEST(CopyIntoShow, EveryNumberedNameTakenSkipsThatFileAndReplacesNothing) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    const fs::path folder = rig.save_into("Show");
    fs::create_directories(folder / "media");
    { std::ofstream(folder / "media" / "loop.wav") << "mine"; }
    // With "loop.wav" this fills 9999 names. Each stream is a temporary that closes at once, so
    // open files do not pile up.
    for (int n = 2; n <= 9999; ++n) std::ofstream(folder / "media" / ("loop " + std::to_string(n) + ".wav"));
    write(rig.root / "loop.wav", "outside loop");
    write(rig.root / "other.wav", "other");
    add_sound(c, "loop", path_to_utf8(rig.root / "loop.wav"));
    add_sound(c, "other", path_to_utf8(rig.root / "other.wav"));
    const std::uint64_t mark = Log::get().latest_sequence();
    c.copy_media_into_show();
    ASSERT_TRUE(frames_until(c, [&] { return c.copy_into_job->taken; }));
    const std::string log = jobs_log_after(mark);
    EXPECT_NE(log.find("Copy media into show: loop.wav: every name up to \"loop 9999.wav\" is taken in the show's "
                       "media folder"),
              std::string::npos)
        << log;
    EXPECT_EQ(read(folder / "media" / "loop.wav"), "mine");
    // Still the empty file made above; a copy of "outside loop" written over it would have 12
    // bytes.
    EXPECT_EQ(fs::file_size(folder / "media" / "loop 9999.wav"), 0u);
    // The numbering stops at 9999 and does not run on to a free higher number.
    EXPECT_FALSE(fs::exists(folder / "media" / "loop 10000.wav"));
    EXPECT_EQ(sound(c, 0).file, path_to_utf8(rig.root / "loop.wav"));
    EXPECT_EQ(sound(c, 1).file, "media/other.wav");
    // "other" is 5 bytes. Had the 12 bytes of "outside loop" been counted as well, the total would
    // be 17 and progress could never reach its end.
    EXPECT_EQ(c.copy_into_job->bytes_total, 5u) << "the skipped file adds nothing to the total";
    ASSERT_FALSE(c.notices.empty());
    EXPECT_EQ(c.notices.back().text, "1 file(s) could not be copied. The Log says why.");
}

// Save As into a new folder has to bring along both the outside media and the playback copies of
// the old show folder, then leave the new show saved with its new paths.
TEST(CopyIntoShow, SaveAsBringsFilesAndPlaybackCopiesAndSavesAgainOnlyWhenOneWasCopied) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    const fs::path old_folder = rig.save_into("Old");
    write(rig.root / "far.wav", "far");
    write(old_folder / "playback" / "abc" / "clip-hapq.mov", "copy");
    write(old_folder / "playback" / "abc" / "hapq-1.entry.json", "{}");
    // A leftover of an unfinished copy: Save As must skip it while taking the two finished files
    // beside it.
    write(old_folder / "playback" / "abc" / "half.mov.part", "part");
    add_sound(c, "far", path_to_utf8(rig.root / "far.wav"));
    const fs::path fresh = rig.root / "New";
    fs::create_directories(fresh);
    // The show is written before save_to() returns; the files follow on a worker, so the checks
    // wait for that job to be taken.
    ASSERT_TRUE(c.save_to(fresh, true));
    ASSERT_TRUE(frames_until(c, [&] { return c.copy_into_job->taken; }));
    EXPECT_EQ(read(fresh / "media" / "far.wav"), "far");
    EXPECT_EQ(read(fresh / "playback" / "abc" / "clip-hapq.mov"), "copy");
    EXPECT_TRUE(fs::exists(fresh / "playback" / "abc" / "hapq-1.entry.json"));
    EXPECT_FALSE(fs::exists(fresh / "playback" / "abc" / "half.mov.part"));
    EXPECT_EQ(sound(c, 0).file, "media/far.wav");
    // Repointing is an edit made after the first save, so without a second save the show would
    // count as unsaved and show.json would still hold the old path.
    EXPECT_FALSE(c.is_unsaved()) << "saved again once repointed";
    EXPECT_NE(read(fresh / "show.json").find("media/far.wav"), std::string::npos);
}

// Every copy into a show (Copy into show, Save As with its playback copies, an import, a package)
// keeps its source's last-write time, as cp -p does; a file system that refuses the time still
// gets the copy, which is made and repointed as any other.
TEST(CopyIntoShow, CopiesKeepTheirSourcesTimesAndOneWhoseTimeIsRefusedIsStillMade) {
    // The seams are cleared once the rig's copy workers have stopped, however the test ends.
    const OnExit clear_seams{[] { media_job_seams() = {}; }};
    // Declared after the guard, so destroyed before it: locals go in reverse order of declaration.
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    const fs::path folder = rig.save_into("Show");
    // Midnight UTC on 1 January 2020: far enough from now that a copy stamped with the current
    // time cannot match, and a whole second, so a file system with coarse times still compares
    // equal. from_sys converts because the file clock may have another epoch.
    const fs::file_time_type new_year_2020 = fs::file_time_type::clock::from_sys(std::chrono::sys_time<std::chrono::nanoseconds>(
        std::chrono::sys_days{std::chrono::year{2020} / std::chrono::January / 1}));
    // The time is set after the text is written, since writing would move it to now.
    auto dated = [&](const fs::path& path, const std::string& text) {
        write(path, text);
        fs::last_write_time(path, new_year_2020);
    };
    dated(rig.root / "far" / "hit.wav", "hit");
    dated(folder / "playback" / "abc" / "clip-hapq.mov", "copy");
    dated(rig.root / "Drive" / "bed.wav", "bed");
    add_sound(c, "hit", path_to_utf8(rig.root / "far" / "hit.wav"));
    c.copy_media_into_show();
    ASSERT_TRUE(frames_until(c, [&] { return !c.copying_into_media() && c.copy_into_job->taken; }));
    ASSERT_EQ(sound(c, 0).file, "media/hit.wav");
    EXPECT_EQ(fs::last_write_time(folder / "media" / "hit.wav"), new_year_2020);

    const fs::path moved = rig.root / "Moved";
    fs::create_directories(moved);
    add_sound(c, "far", path_to_utf8(rig.root / "far" / "hit.wav"));
    ASSERT_TRUE(c.save_to(moved, true));
    ASSERT_TRUE(frames_until(c, [&] { return c.copy_into_job->taken; }));
    EXPECT_EQ(fs::last_write_time(moved / "playback" / "abc" / "clip-hapq.mov"), new_year_2020);
    // Two files named hit.wav are in play here, the one in the old media folder and the one under
    // "far". Both carry the 2020 time, so the check holds whichever takes this name.
    EXPECT_EQ(fs::last_write_time(moved / "media" / "hit.wav"), new_year_2020);

    c.import_folder_from(rig.root / "Drive");
    ASSERT_TRUE(frames_until(c, [&] { return c.import_status().finished && c.import_job->taken; }));
    // An import keeps the folder's own name, so Drive/bed.wav lands in media/Drive.
    EXPECT_EQ(fs::last_write_time(moved / "media" / "Drive" / "bed.wav"), new_year_2020);

    const fs::path package = rig.root / "Package";
    c.package_show_to(package);
    ASSERT_TRUE(frames_until(c, [&] { return c.package_status().finished; }));
    ASSERT_TRUE(c.package_status().result.ok) << c.package_status().result.message;
    EXPECT_EQ(fs::last_write_time(package / "media" / "hit.wav"), new_year_2020);

    // A file system that refuses to set the time: the copy is made, whole, with a time of its own.
    // Called on the copy's worker, which may still run after an early return: it owns its count.
    const auto refused = std::make_shared<int>(0);
    // Returning false stands for a refused time. It is installed only once the earlier jobs have
    // finished, so the copies checked above set their times normally.
    media_job_seams().set_times = [refused](int, const std::timespec*) {
        ++*refused;
        return false;
    };
    dated(rig.root / "far" / "late.wav", "late");
    add_sound(c, "late", path_to_utf8(rig.root / "far" / "late.wav"));
    c.copy_media_into_show();
    ASSERT_TRUE(frames_until(c, [&] { return !c.copying_into_media() && c.copy_into_job->taken; }));
    // Cleared after the wait, so the worker is no longer calling the seam when it is replaced.
    media_job_seams().set_times = nullptr;
    // One call for one file: the other layers already point into the show's media folder, so only
    // late.wav is copied.
    EXPECT_EQ(*refused, 1);
    EXPECT_EQ(sound(c, 2).file, "media/late.wav");
    EXPECT_EQ(read(moved / "media" / "late.wav"), "late");
    // The source was dated 2020 too, so a different time here shows that the refusal really took
    // effect.
    EXPECT_NE(fs::last_write_time(moved / "media" / "late.wav"), new_year_2020);
    // A lost time is not a failed copy, so the operator gets no notice about it.
    EXPECT_TRUE(c.notices.empty() || c.notices.back().title != "Some files were not copied");
}

// A show whose video layer lost its file: its fingerprint is known, the file got a new name.
TEST(FindMissing, ARenamedVideoIsFirstStillBeingReadThenFoundByContent) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string cue = rig.add_cue("1");
    const fs::path folder = rig.save_into("Show");
    const std::string content = "not really a movie, but a fingerprint all the same";
    // The hash of the very bytes written below, stored on the layer as hex. It is the only link
    // between them: "clip.mp4" and "renamed clip.mp4" do not match by name.
    const ContentHash hash = content_hash(content.data(), content.size());
    const fs::path search = rig.root / "Moved";
    write(search / "deep" / "renamed clip.mp4", content);
    c.history.apply("Video", [&](Show& show) {
        Video v;
        v.id = "v";
        v.file = path_to_utf8(rig.root / "clip.mp4");
        v.codec = "h264";
        v.fingerprint = hash.hex();
        show.ensure_main_list().cues.front().videos.push_back(v);
    });
    // The layer's path was never written. The search starts only once the controller's own scan
    // has marked the layer missing.
    ASSERT_TRUE(frames_until(c, [&] {
        const auto s = c.media_states.find("v");
        return s != c.media_states.end() && s->second.status == MediaStatus::missing;
    }));
    std::uint64_t mark = Log::get().latest_sequence();
    // The candidate's hash is not in the index yet, so it can be neither matched nor ruled out.
    // The log says so, instead of leaving a plain zero that reads as "not there".
    EXPECT_EQ(c.find_missing_in(search), 0);
    EXPECT_NE(jobs_log_after(mark).find("Found 0 missing files in " + path_to_utf8(search) +
                                        " (0 by content). Some files there are still being read; search again in a "
                                        "moment to check them too."),
              std::string::npos)
        << jobs_log_after(mark);
    ContentHash stored;
    // The first search set the file to be read; stored() answers true once its hash has been
    // recorded, and only then can a second search match it.
    ASSERT_TRUE(frames_until(c, [&] { return c.media_index->stored(search / "deep" / "renamed clip.mp4", stored); }));
    mark = Log::get().latest_sequence();
    EXPECT_EQ(c.find_missing_in(search), 1);
    EXPECT_NE(jobs_log_after(mark).find("Found 1 missing file in " + path_to_utf8(search) + " (1 by content)."),
              std::string::npos)
        << jobs_log_after(mark);
    // The search folder lies outside the show folder, so the full path is stored.
    EXPECT_EQ(c.history.show().main_list().cues.front().videos.front().file,
              path_to_utf8(search / "deep" / "renamed clip.mp4"));
    EXPECT_EQ(c.history.undo_label(), "Find missing media");
    (void)cue;
    (void)folder;
}

// These layers carry no fingerprint, so only the file name can match. Each of the four tests one
// rule: depth within the limit, depth beyond it, letter case and a name found twice.
TEST(FindMissing, SoundsByExactNameFourLevelsDownAndNeverAnAmbiguousOne) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    const fs::path folder = rig.save_into("Show");
    const fs::path search = folder / "found";
    write(search / "1/2/3/4/hit.wav", "four");
    write(search / "1/2/3/4/5/deep.wav", "five");
    write(search / "hit2.WAV", "case");
    write(search / "x/twice.wav", "1");
    write(search / "y/twice.wav", "2");
    add_sound(c, "hit", "/old/hit.wav");
    add_sound(c, "deep", "/old/deep.wav");
    add_sound(c, "case", "/old/hit2.wav");
    add_sound(c, "twice", "/old/twice.wav");
    // Scans at once instead of waiting for frames, so the list of four is ready for the search.
    c.scan_missing_media_now();
    ASSERT_EQ(c.missing_media.size(), 4u);
    const std::uint64_t mark = Log::get().latest_sequence();
    // The return value counts matches by content only: 0 here, although the log line reports the
    // one file found by name.
    EXPECT_EQ(c.find_missing_in(search), 0);
    EXPECT_NE(jobs_log_after(mark).find("Found 1 missing file in " + path_to_utf8(search) + " (0 by content)."),
              std::string::npos)
        << jobs_log_after(mark);
    EXPECT_EQ(sound(c, 0).file, "found/1/2/3/4/hit.wav") << "inside the show folder: stored relative";
    EXPECT_EQ(sound(c, 1).file, "/old/deep.wav") << "five levels down is too deep";
    EXPECT_EQ(sound(c, 2).file, "/old/hit2.wav") << "letter case counts";
    EXPECT_EQ(sound(c, 3).file, "/old/twice.wav") << "a name found twice matches nothing";
    // Four were missing and one was found. No scan is asked for here, so the search must have
    // refreshed the list itself.
    EXPECT_EQ(c.missing_media.size(), 3u) << "rescanned at once";

    // Nothing found: no undo step, the line all the same.
    const std::uint64_t revision = c.history.revision();
    // A folder that does not exist ends like a search that finds nothing.
    c.find_missing_in(rig.root / "nowhere");
    EXPECT_EQ(c.history.revision(), revision);
}

// Four imports in turn: refused for an unsaved show, complete, repeated over the same files, and
// from a folder that is not there.
TEST(ImportFolder, FromTheControllerRecordsFingerprintsAndSaysTheDriveIsSafeToEject) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    c.import_folder_from(rig.root / "Drive");
    ASSERT_FALSE(c.notices.empty());
    EXPECT_EQ(c.notices.back().text, "Save the show first: the files are copied into its media folder.");
    const fs::path folder = rig.save_into("Show");
    write(rig.root / "Drive" / "a.wav", "aaaa");
    write(rig.root / "Drive" / "sub" / "b.png", "bbbb");
    std::uint64_t mark = Log::get().latest_sequence();
    // The path ends in "..", yet must resolve to Drive: the target is named after the source
    // folder and has to be media/Drive.
    c.import_folder_from(rig.root / "Drive" / "sub" / "..");
    ASSERT_TRUE(frames_until(c, [&] { return c.import_status().finished && c.import_job->taken; }));
    const std::string log = jobs_log_after(mark);
    // Two files of 4 bytes each make 8 bytes, shown as 0 KB.
    EXPECT_NE(log.find("Imported 2 files (0 KB) into " + path_to_utf8(folder / "media" / "Drive") +
                       ", each checked against the original. Safe to eject the drive (eject or unmount it in the file "
                       "manager before unplugging it)."),
              std::string::npos)
        << log;
    ContentHash hash;
    // No wait is needed: the import records each copy's hash under its new path, so the index does
    // not have to read the file again.
    EXPECT_TRUE(c.media_index->stored(folder / "media" / "Drive" / "a.wav", hash));
    EXPECT_EQ(hash, content_hash("aaaa", 4));

    // Both files are found in place with the same content, so nothing is copied; they are counted
    // apart from the imported ones.
    mark = Log::get().latest_sequence();
    c.import_folder_from(rig.root / "Drive");
    ASSERT_TRUE(frames_until(c, [&] { return c.import_job->taken; }));
    EXPECT_NE(jobs_log_after(mark).find("Imported 0 files (0 KB) into " + path_to_utf8(folder / "media" / "Drive") +
                                        ", each checked against the original; 2 were there already. Safe to eject"),
              std::string::npos)
        << jobs_log_after(mark);

    mark = Log::get().latest_sequence();
    // A missing folder is reported through the job's result, so it too has to be taken by a frame
    // before the line appears.
    c.import_folder_from(rig.root / "nowhere");
    ASSERT_TRUE(frames_until(c, [&] { return c.import_job->taken; }));
    EXPECT_NE(jobs_log_after(mark).find("Import did not start: no folder to import."), std::string::npos);
}

// An import stopped part way counts every file it handled, those found there already included,
// as the Media panel does.
TEST(ImportFolder, AStoppedImportCountsTheFilesFoundThereAlready) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    const fs::path folder = rig.save_into("Show");
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) write(rig.root / "Drive" / name, name);
    c.import_folder_from(rig.root / "Drive");
    ASSERT_TRUE(frames_until(c, [&] { return c.import_job->taken; }));

    // The same folder again, cancelled once two of its files were found there: the worker's own
    // result, handed to the controller as its thread would.
    std::atomic<bool> cancel{false};
    int named = 0;
    // Runs the worker on this thread, so the cancel falls at a known file and the counter needs no
    // lock.
    ImportResult stopped = import_folder_worker(
        rig.root / "Drive", folder / "media", &cancel,
        [&](std::uint64_t, std::uint64_t, const std::string& name) {
            // Some progress calls carry no name and must not be counted. Cancelling at the second
            // named file still lets that file complete, hence two results out of three files.
            if (!name.empty() && ++named == 2) cancel = true;
        },
        nullptr);
    ASSERT_TRUE(stopped.cancelled);
    ASSERT_EQ(stopped.files.size(), 2u);
    EXPECT_TRUE(stopped.files[0].already_there && stopped.files[1].already_there);
    {
        // The result is handed over under the job's mutex, as the controller may read these fields
        // too. `taken` must go back to false: still true from the first import, it would end the
        // wait below before this result was handled.
        std::lock_guard lock(c.import_job->mutex);
        c.import_job->result = stopped;
        c.import_job->finished = true;
        c.import_job->taken = false;
    }
    // Marked before any frame runs, because the line is logged when the controller takes the
    // result.
    const std::uint64_t mark = Log::get().latest_sequence();
    ASSERT_TRUE(frames_until(c, [&] { return c.import_job->taken; }));
    EXPECT_NE(jobs_log_after(mark).find("Import stopped: 2 files were copied and checked before it stopped."),
              std::string::npos)
        << jobs_log_after(mark);
}

// Covers the question put for an unsaved show, a full package with a second request during it, and
// a target that is refused.
TEST(Packaging, ASavedShowIsPackagedAndTheOutcomeLoggedAndShown) {
    ControllerRig rig;
    ShowController& c = rig.c();
    rig.add_cue("1");
    const fs::path target = rig.root / "Package";
    c.package_show_to(target);
    EXPECT_EQ(c.pending_action, ShowController::PendingAction::PackageTo) << "an unsaved show is saved first";
    // Drops the waiting package, so the save below is not followed by one the test did not ask
    // for.
    c.answer_save_question(ShowController::SaveAnswer::Cancel);

    const fs::path folder = rig.save_into("Show");
    write(folder / "a.wav", "RIFF");
    add_sound(c, "s", "a.wav");
    std::uint64_t mark = Log::get().latest_sequence();
    c.package_show_to(target);
    c.package_show_to(rig.root / "Other");  // ignored while one runs
    ASSERT_TRUE(frames_until(c, [&] { return c.package_status().finished; }));
    const ShowController::PackageStatus s = c.package_status();
    ASSERT_TRUE(s.result.ok) << s.result.message;
    EXPECT_EQ(read(target / "media" / "a.wav"), "RIFF");
    // The quotes belong to the search text, so the whole value must be "media/a.wav" and not
    // merely contain it.
    EXPECT_NE(read(target / "show.json").find("\"media/a.wav\""), std::string::npos);
    EXPECT_FALSE(fs::exists(rig.root / "Other"));
    EXPECT_NE(jobs_log_after(mark).find("Show packaged: 1 file, 0 KB in " + path_to_utf8(target) + "."),
              std::string::npos)
        << jobs_log_after(mark);
    // Packaging moves a.wav under media and rewrites its path in the package's show.json alone.
    EXPECT_EQ(sound(c, 0).file, "a.wav") << "the live show is not changed";

    mark = Log::get().latest_sequence();
    // The refusal of a relative target comes back as the package's outcome, so the log is read
    // only after the frames have run.
    c.package_show_to("typed/relative");
    ASSERT_TRUE(frames_until(c, [&] { return c.package_status().finished && !c.package_status().running; }));
    EXPECT_NE(jobs_log_after(mark).find("Package Show stopped: typed/relative is not a full path"), std::string::npos)
        << jobs_log_after(mark);
}

}  // namespace media_jobs_controller_test
}  // namespace vh::test
