// Keeping the engine in step with the show: what the first frame sends, what an edit sends,
// and that a quiet frame sends nothing.
#include "controller_rig.h"

#include "controller/media_checks.h"
#include "engine/cue_spec.h"
#include "io/dmx_out_service.h"
#include "tracking/service/tracking_service.h"
#include "show/show_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace vh::test {
namespace {

// The rig's record gives each posted command as a number, and these three must equal the numbers
// it uses for those commands. Should the numbering shift, a check that expects a count of 0 would
// look at another command and still pass.
constexpr std::size_t kSetFrameRate = 0;
constexpr std::size_t kSetCues = 9;
constexpr std::size_t kSetStage = 23;

// std::count returns a signed number; the cast lets the result be compared with 1u without mixing
// signs.
std::size_t count_of(const std::vector<std::size_t>& kinds, std::size_t kind) {
    return static_cast<std::size_t>(std::count(kinds.begin(), kinds.end(), kind));
}

TEST(EngineSync, TheFirstUpdateSendsTheShowOnceThenNothingForAHundredFrames) {
    ControllerRig rig;
    rig.add_cue("1");
    rig.c().update();
    // take_posted also empties the record, so the check after the loop sees the hundred quiet
    // frames alone.
    const std::vector<std::size_t> first = rig.take_posted();
    EXPECT_EQ(count_of(first, kSetCues), 1u);
    EXPECT_EQ(count_of(first, kSetStage), 1u);
    EXPECT_EQ(count_of(first, kSetFrameRate), 1u);
    EXPECT_EQ(rig.c().sent_sound_device, "") << "the show's device went to the audio engine";
    // Compared with the show's own value and not with a number, so another default does not break
    // the test.
    EXPECT_EQ(rig.c().sent_sound_buffer, rig.c().history.show().audio_buffer_ms);

    for (int i = 0; i < 100; ++i) rig.c().update();
    EXPECT_TRUE(rig.take_posted().empty());
    // A frame that compiled again and then found the list unchanged would post nothing, so the
    // empty record alone cannot show it; the counter can.
    EXPECT_EQ(rig.c().sync_counts.compiles, 1u);
}

TEST(EngineSync, TheFirstCueListCarriesTheNewShowFlagAndTheEngineTakesIt) {
    ControllerRig rig;
    const std::string id = rig.add_cue("1");
    // The cue must still be running when the status is read two engine frames after GO, so it runs
    // until stopped and does not depend on a length.
    rig.c().history.apply("Hold cue", [](Show& show) { show.ensure_main_list().cues[0].until_stopped = true; });
    rig.c().update();
    const auto* set = rig.last_posted<cmd::SetCues>();
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->new_show);
    ASSERT_EQ(set->cues->size(), 1u);
    EXPECT_EQ((*set->cues)[0].id, id);
    // The engine plays what it was sent: GO stands by nothing more and starts cue 1.
    rig.c().go();
    // The test runs the engine's frames itself, so the list and the GO have to be taken up within
    // these two steps.
    rig.held.step();
    rig.held.step();
    EngineStatus status;
    rig.held.engine.status(status);
    // front() on an empty vector is undefined, so the test ends here when nothing runs.
    ASSERT_FALSE(status.playback.running.empty());
    EXPECT_EQ(status.playback.running.front().cue_id, id);
}

TEST(EngineSync, AnEditRecompilesOnceAndReconfiguresTheOutputOnlyWhenItsSettingsChange) {
    ControllerRig rig;
    const std::string id = rig.add_cue("1");
    rig.c().update();
    rig.take_posted();
    // A copy: the counters go on rising in the controller while this stays at their values after
    // the first frame, which the checks below add to.
    const auto before = rig.c().sync_counts;

    rig.c().edit_cue(id, "Rename cue", [](Cue& cue) { cue.name = "Opening"; });
    rig.c().update();
    // A second, quiet frame. If the edit were handled twice, two cue lists would be posted and the
    // compile count would be up by 2.
    rig.c().update();
    const auto* set = rig.last_posted<cmd::SetCues>();
    ASSERT_NE(set, nullptr);
    // The flag tells an edit of the show already loaded from a show that was just opened.
    EXPECT_FALSE(set->new_show);
    EXPECT_EQ((*set->cues)[0].name, "Opening");
    // The whole record is compared, not one count: a rename may not send the stage or the frame
    // rate along. The list is examined first because this call empties the record it was found in.
    EXPECT_EQ(rig.take_posted(), std::vector<std::size_t>{kSetCues});
    EXPECT_EQ(rig.c().sync_counts.compiles, before.compiles + 1);
    EXPECT_EQ(rig.c().sync_counts.inputs_configured, before.inputs_configured + 1);
    EXPECT_EQ(rig.c().sync_counts.dmx_out_configured, before.dmx_out_configured)
        << "renaming a cue does not reopen the sACN output";

    DmxOutService& out = *rig.c().dmx_out_service();
    {
        // The hold lasts as long as this object, to the end of the block. Without it the loop's
        // thread could apply the priority before it is read below, and the check for the old value
        // would fail now and then.
        const auto held = out.hold_passes();
        rig.c().edit_dmx_out("Set sACN priority", [](DmxOutConfig& config) { config.priority = 120; });
        rig.c().update();
        // The controller counts the change in the same frame, even while the loop is held and has
        // applied nothing.
        EXPECT_EQ(rig.c().sync_counts.dmx_out_configured, before.dmx_out_configured + 1);
        EXPECT_EQ(out.status().priority, 150) << "applied by the loop, not at once";
    }
    // The hold went with the block above. The loop applies the priority on its own time, so the
    // test waits for it and does not read the status just once.
    EXPECT_TRUE(enginetest::wait_until_true([&] { return out.status().priority == 120; }))
        << "the sACN loop never took the new priority";
}

TEST(EngineSync, AnEditOfACueThatIsNotThereRecordsAndCompilesNothing) {
    ControllerRig rig;
    const std::string id = rig.add_cue("1");
    rig.c().update();
    rig.take_posted();
    // The id is kept in the test, but from here it names no cue in the show.
    rig.c().history.apply("Delete cue", [&](Show& show) { show.ensure_main_list().cues.clear(); });
    rig.c().update();
    // The deletion compiles a list of its own; taking it out now leaves only what the later edit
    // causes.
    rig.take_posted();
    // Both are noted because an edit that finds no cue could still be recorded: it would raise the
    // revision and leave an undo step that undoes nothing.
    const std::uint64_t revision = rig.c().history.revision();
    const std::size_t steps = rig.c().history.undo_steps().size();

    rig.c().edit_cue(id, "Rename cue", [](Cue& cue) { cue.name = "Ghost"; });
    rig.c().update();
    EXPECT_EQ(rig.c().history.revision(), revision);
    EXPECT_EQ(rig.c().history.undo_steps().size(), steps);
    EXPECT_TRUE(rig.take_posted().empty());
}

TEST(EngineSync, FrameRatesAreComparedAsNumbers) {
    // The cases run in order on one show, and each is compared with the rate left by the case
    // before it. 120/2 equals the starting 60/1 because 120 * 1 = 60 * 2; 120000/2002 equals
    // 60000/1001 because both cross products are 120120000. The last 60/1 posts since it follows a
    // rate close to 1. Moving a case changes what its neighbour should expect.
    struct Case {
        FrameRate rate;
        bool posts;
    };
    // With this value the cross products need about 126 bits. The two rates built from it differ
    // by exactly 1 in those products, and as doubles both come out as 1.0, so a comparison by
    // floating point would take them for equal and post nothing.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {{120, 2}, false},           // 60/1 again
        {{60000, 1001}, true},       // 59.94
        {{120000, 2002}, false},     // the same
        {{big, big - 1}, true},      // products beyond 64 bits must not wrap
        {{big - 1, big - 2}, true},  // near it, and not equal
        {{60, 1}, true},
    };
    ControllerRig rig;
    rig.c().update();
    rig.take_posted();
    for (const Case& c : cases) {
        // Each case is a recorded edit, even when the number stays the same, so a post must follow
        // from the value and not from the new revision.
        rig.c().history.apply("Set frame rate", [&](Show& show) { show.frame_rate = c.rate; });
        rig.c().update();
        const std::vector<std::size_t> kinds = rig.take_posted();
        EXPECT_EQ(count_of(kinds, kSetFrameRate), c.posts ? 1u : 0u) << c.rate.num << "/" << c.rate.den;
    }
}

TEST(EngineSync, AMovedScreenIsPostedOnceEachWayAndAnUnchangedStageNever) {
    ControllerRig rig;
    rig.c().history.apply("Add screen", [](Show& show) {
        // The id is set by hand so that the posted record can be checked against a known one.
        Screen s(ScreenShape::plane, "Main");
        s.id = "s1";
        show.stage.screens.push_back(s);
    });
    rig.c().update();
    const auto* stage = rig.last_posted<cmd::SetStage>();
    ASSERT_NE(stage, nullptr);
    ASSERT_EQ(stage->screens.size(), 1u);
    EXPECT_EQ(stage->screens[0].id, "s1");
    EXPECT_EQ(stage->screens[0].vertices.size(), 4u) << "a plane is one column whatever the count asked";
    // Two triangles of three indices each, sharing two of the four corners.
    EXPECT_EQ(stage->screens[0].indices.size(), 6u);
    rig.take_posted();

    // Copied before the loop, since the edits overwrite the value in the show.
    const double x = rig.c().history.show().stage.screens[0].x;
    // Out by half a unit, then back. The way back must be posted too: the stage is compared with
    // the one sent last, not with the first.
    for (double to : {x + 0.5, x}) {
        rig.c().history.apply("Move screen", [&](Show& show) { show.stage.screens[0].x = to; });
        rig.c().update();
        // The second update finds nothing new, so the count stays 1 for each move.
        rig.c().update();
        EXPECT_EQ(count_of(rig.take_posted(), kSetStage), 1u) << to;
    }
    // The rename is an edit like the moves and changes the revision, so a stage that followed
    // every edit would be posted here.
    rig.c().history.apply("Rename screen", [](Show& show) { show.stage.screens[0].name = "Left"; });
    rig.c().update();
    EXPECT_EQ(count_of(rig.take_posted(), kSetStage), 0u) << "a name is not drawn";
}

TEST(EngineSync, AnOutputFeedReachesTheStageRecord) {
    ControllerRig rig;
    rig.c().update();
    rig.take_posted();
    // Added after the first frame, so the stage that carries the feed has to be a new one.
    const std::int32_t n = rig.host->add_output(0);
    OutputFeed feed;
    feed.screen = "s1";
    // Region and place hold different numbers: a width of 960 can only come from the region and an
    // x of 10 only from the place, so mixing them up shows below.
    feed.region = {0, 0, 960, 1080};
    feed.place = {10, 0, 1920, 1080};
    rig.host->set_feeds(n, {feed});
    rig.c().update();
    const auto* stage = rig.last_posted<cmd::SetStage>();
    ASSERT_NE(stage, nullptr);
    ASSERT_EQ(stage->feeds.size(), 1u);
    EXPECT_EQ(stage->feeds[0].output, n);
    EXPECT_EQ(stage->feeds[0].region_width, 960);
    EXPECT_EQ(stage->feeds[0].place_x, 10);
    EXPECT_TRUE(rig.c().is_unsaved()) << "outputs are part of the show";
}

TEST(EngineSync, ADeletedCueLeavesTheSelectionAndTheFocusOnTheNextFrame) {
    ControllerRig rig;
    const std::string a = rig.add_cue("1");
    const std::string b = rig.add_cue("2");
    rig.c().select_cue(a);
    // Adds the second cue to the selection and moves the focus to it, so the deletion below hits
    // both.
    rig.c().toggle_selected(b);
    rig.c().update();
    rig.c().history.apply("Delete cue", [&](Show& show) {
        auto& cues = show.ensure_main_list().cues;
        // Index 1 is the cue added second; the first stays and must remain selected.
        cues.erase(cues.begin() + 1);
    });
    // The edit above touches the show alone. The frame that follows drops ids the show no longer
    // has.
    rig.c().update();
    EXPECT_EQ(rig.c().selection, std::set<std::string>{a});
    // The focus becomes empty; it does not move on to the cue that is left.
    EXPECT_TRUE(rig.c().focus_cue.empty());
}

TEST(EngineSync, TrackingTextsReachTheServiceOnlyWhenTheyChange) {
    // Made before the rig, so it still lives when the controller lets go of it, an early return too.
    TrackingService tracking;
    ControllerRig rig;
    // The service has the output as soon as it is attached, before any update.
    rig.c().attach_tracking(&tracking);
    EXPECT_EQ(tracking.dmx_out(), rig.c().dmx_out_service());
    rig.c().history.apply("Tracking", [](Show& show) {
        show.tindrel = R"({"anchors":[{"eui":"A1","name":"Stage left"}]})";
        show.dmx_out.iface = "10.0.0.5";
    });
    rig.c().update();
    // Ends the test when the text was not taken up, because the next line reads the first anchor.
    ASSERT_EQ(tracking.snapshot().anchors.size(), 1u);
    EXPECT_EQ(tracking.snapshot().anchors[0].name, "Stage left");
    EXPECT_EQ(rig.c().sent_interface, "10.0.0.5");
    EXPECT_EQ(rig.c().tindrel_setup_applied, R"({"anchors":[{"eui":"A1","name":"Stage left"}]})");
    rig.c().attach_tracking(nullptr);
    EXPECT_EQ(tracking.dmx_out(), nullptr) << "a detached service lets go of the sACN output";
}

TEST(EngineSync, OpeningAShowSendsItWithTheNewShowFlagAndItsFolder) {
    ControllerRig rig;
    rig.add_cue("1");
    rig.add_cue("2");
    const std::filesystem::path folder = rig.save_into("Gala");
    rig.c().update();
    rig.take_posted();
    // Starts before the folder is opened, so the line logged by the opening is among those it
    // collects.
    enginetest::LogWatch log;
    // The show in memory now has no cues while the saved one has two. That makes it unsaved, and a
    // count of 2 later proves that the file was read.
    rig.c().history.apply("Add cue", [](Show& show) { show.ensure_main_list().cues.clear(); });
    rig.c().open_folder(folder / "show.json");
    ASSERT_TRUE(rig.c().ask_save_open) << "unsaved changes are asked about first";
    // The opening waits for this answer; DontSave drops the emptied list and goes on with it.
    rig.c().answer_save_question(ShowController::SaveAnswer::DontSave);
    ASSERT_EQ(rig.c().show_folder(), folder);
    EXPECT_EQ(rig.c().history.show().main_list().cues.size(), 2u);
    EXPECT_FALSE(rig.c().history.has_unsaved_changes());
    rig.c().update();
    const auto* set = rig.last_posted<cmd::SetCues>();
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->new_show);
    EXPECT_EQ(set->cues->size(), 2u);
    const std::vector<std::string> lines = log.lines("Show");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Opened " + folder.string() + " (2 cues)."), lines.end());
}

}  // namespace
}  // namespace vh::test

namespace vh::test {
namespace {

// A small HAP movie with a sound track of that many channels (none for 0).
bool make_movie(const std::filesystem::path& path, int channels) {
    // The tests pass 0, 1 or 2. For 0 the layout goes unused, since no sound input is added to the
    // command.
    const std::string layout = channels == 1 ? "mono" : "stereo";
    const std::string sound = channels == 0 ? std::string()
                                            : " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -af "
                                              "aformat=channel_layouts=" + layout + " -c:a pcm_s16le -shortest";
    // The -y lets ffmpeg overwrite the file without asking; the replacement test makes its movie
    // three times under one name.
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64:rate=10:duration=1" + sound +
                                " -c:v hap '" + path.string() + "' >/dev/null 2>&1";
    // A missing ffmpeg also ends here as false, because the shell then returns a status other than
    // 0.
    return std::system(command.c_str()) == 0;
}

// Whether the compiled cue list last sent plays the video's sound beside it; -1 when the video
// is not in it.
int plays_its_sound(const ControllerRig& rig, const std::string& video_id) {
    const auto* set = rig.last_posted<cmd::SetCues>();
    if (!set || !set->cues) return -1;
    for (const CueSpec& cue : *set->cues)
        for (const VideoSpec& video : cue.videos)
            if (video.key == video_id) return video.sound_key.empty() ? 0 : 1;
    return -1;
}

// A HAP movie whose sound channel count the show does not know plays at once; its sound is read
// on the media checks' worker, never on the frame: none until the worker has answered, then the
// movie's own. A movie replaced under the same name is read again.
TEST(EngineSync, AMoviesUnknownSoundIsReadOffTheFrameAndReadAgainWhenReplaced) {
    ControllerRig rig;
    ShowController& c = rig.c();
    // The controller reads this time through the clock below. It moves only when the test moves
    // it, so a check that is due later comes without a real wait.
    double now = 100;
    c.media_clock = [&] { return now; };
    const std::filesystem::path movie = rig.root / "clip.mov";
    ASSERT_TRUE(make_movie(movie, 2)) << "ffmpeg could not make the test movie";
    // The checks' worker may take a job after this body has ended: the hold owns its flag.
    const auto held = std::make_shared<std::atomic<bool>>(true);
    // Runs on each way out, also when an ASSERT returns early. It is declared after the rig and so
    // destroyed before it: a worker still in the hold is let go before the controller ends.
    struct Release {
        std::atomic<bool>& held;
        ~Release() { held = false; }
    } release{*held};
    c.media_checks->hold = [held] {
        while (*held) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    rig.add_cue("1");
    c.history.apply("Movie", [&](Show& show) {
        Video video;
        video.id = "movie";
        video.file = movie.string();
        video.codec = "HAP Q";
        show.ensure_main_list().cues.front().videos.push_back(video);
    });
    // Below zero means the count is not known. With a known count there would be nothing to read
    // and the test would prove nothing.
    ASSERT_LT(c.history.show().main_list().cues.front().videos.front().audio_channels, 0);
    // Each round moves the test clock by 0.1 s and sleeps 5 ms, because the worker runs in real
    // time: at most 200 s on the clock and some 10 s of waiting. The last call of done also counts
    // a success that came in the final round.
    auto frames_until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            now += 0.1;
            c.sync_engine();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    for (int i = 0; i < 20; ++i) c.sync_engine();
    EXPECT_EQ(plays_its_sound(rig, "movie"), 0) << "it plays, without a sound the frame may not read";
    // Not known yet reads as 0 here, as a silent movie and a missing file do further down.
    EXPECT_EQ(c.movie_channels(movie.string()), 0);

    *held = false;
    ASSERT_TRUE(frames_until([&] { return plays_its_sound(rig, "movie") == 1; }));
    EXPECT_EQ(c.movie_channels(movie.string()), 2);
    EXPECT_EQ(c.media_state(c.history.show().main_list().cues.front().videos.front())->audio_channels, 2);

    // The same name, another movie: mono, then silent.
    ASSERT_TRUE(make_movie(movie, 1));
    // Waits for the channel count, because the cue list cannot show this change: stereo and mono
    // both count as playing their sound.
    ASSERT_TRUE(frames_until([&] { return c.movie_channels(movie.string()) == 1; }));
    EXPECT_EQ(plays_its_sound(rig, "movie"), 1);
    ASSERT_TRUE(make_movie(movie, 0));
    ASSERT_TRUE(frames_until([&] { return plays_its_sound(rig, "movie") == 0; }));
    EXPECT_EQ(c.movie_channels(movie.string()), 0);
    EXPECT_EQ(c.movie_channels((rig.root / "missing.mov").string()), 0);
}

TEST(EngineSync, AMovieThatIsNotHapWaitsForItsCopyAndAHapMoviePlaysAsItIs) {
    ControllerRig rig;
    const std::filesystem::path hap = rig.root / "hap.mov";
    ASSERT_TRUE(make_movie(hap, 2));
    const std::filesystem::path other = rig.root / "h264.mov";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64:rate=10:duration=1 -c:v mjpeg '" +
                           other.string() + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    // Before any media refresh has seen a layer, its recorded codec decides; nothing is read.
    Video video;
    video.file = hap.string();
    // The file is HAP, but with no codec recorded the path stays empty.
    EXPECT_TRUE(rig.c().playable_path(video).empty()) << "no codec recorded";
    video.file = other.string();
    video.codec = "Motion JPEG";
    EXPECT_TRUE(rig.c().playable_path(video).empty());
    video.codec = "HAP Q";
    video.file = hap.string();
    EXPECT_EQ(rig.c().playable_path(video), hap) << "the stored codec is enough";
    // The image is never made on disk. Its path comes back all the same, with no codec recorded,
    // so a still is told by its name.
    video.codec.clear();
    video.file = (rig.root / "card.png").string();
    EXPECT_EQ(rig.c().playable_path(video), rig.root / "card.png") << "a still plays as it is";
}

// The tracking service outlives the controller: it must not keep the sACN output's address.
TEST(ControllerLifetime, ATrackingServiceLetsGoOfTheOutputBeforeTheControllerGoes) {
    TrackingService tracking;
    {
        ControllerRig rig;
        rig.c().attach_tracking(&tracking);
        // Without an output held here, the null at the end would prove nothing.
        ASSERT_NE(tracking.dmx_out(), nullptr);
        rig.c().shutdown();
        rig.c().shutdown();  // twice, as the program's end does
    }
    EXPECT_EQ(tracking.dmx_out(), nullptr);
}

}  // namespace
}  // namespace vh::test
