// Media files put on cues: new layers and replacements, several files onto one cue, a new cue
// made from files. The files are real, made by ffmpeg at test time.
#include "controller_rig.h"

#include "app/cue_texts.h"
#include "app/folders.h"
#include "controller/media_steps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <thread>

#include <unistd.h>

namespace vh::test {
namespace media_commands_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

// The arguments pass through the shell, so paths in them must be quoted. -nostdin and -y keep
// ffmpeg from waiting for an answer; only exit status 0 counts as success.
bool run_ffmpeg(const std::string& args) {
    return std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y " + args).c_str()) == 0;
}

// Single quotes make the shell take a path with spaces as one word. The path itself must hold no
// single quote, which would end the quoting early.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// Made once per program run, in a folder of its own that goes with the program.
struct Corpus {
    // The process id keeps two runs at the same time out of each other's files. This member must
    // stay first: the paths below are initialised from it, in declaration order.
    fs::path folder = fs::temp_directory_path() / ("vh_media_commands_" + std::to_string(::getpid()));
    fs::path mono = folder / "mono.wav";    // 2 s, 1 channel
    fs::path five = folder / "five.wav";    // 5 s, 2 channels
    fs::path hap = folder / "clip.mov";     // HAP, 32x16, 25 fps, 2 s, a 2-channel PCM sound track
    fs::path h264 = folder / "talk.mov";    // H.264, 32x16, 25 fps, 2 s
    fs::path still = folder / "logo.png";   // PNG 16x8
    fs::path notes = folder / "notes.wav";  // a text file named like a sound
    // Stays false until the whole chain in the constructor has succeeded. Tests assert it before
    // they touch a file.
    bool ok = false;

    // The text file needs no ffmpeg and is written first. The && chain then checks that ffmpeg
    // runs at all and stops at the first file it cannot make, so one missing encoder leaves ok
    // false.
    Corpus() {
        fs::create_directories(folder);
        std::ofstream(notes) << "not a sound\n";
        ok = std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0 &&
             run_ffmpeg("-f lavfi -i sine=f=440:d=2 -ac 1 -c:a pcm_s16le " + q(mono)) &&
             run_ffmpeg("-f lavfi -i sine=f=440:d=5 -ac 2 -c:a pcm_s16le " + q(five)) &&
             run_ffmpeg("-f lavfi -i testsrc=s=32x16:r=25:d=2 -f lavfi -i sine=d=2 -ac 2 -c:v hap -c:a pcm_s16le "
                        "-shortest " +
                        q(hap)) &&
             run_ffmpeg("-f lavfi -i testsrc=s=32x16:r=25:d=2 -c:v libx264 -pix_fmt yuv420p " + q(h264)) &&
             run_ffmpeg("-f lavfi -i color=c=red:s=16x8 -frames:v 1 " + q(still));
    }
    // The error_code overload reports a failed removal through ec instead of throwing, which in a
    // destructor would end the program.
    ~Corpus() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

// The static local is built on the first call and shared by the tests after it, so ffmpeg runs
// once. Its destructor removes the folder at program exit.
const Corpus& corpus() {
    static const Corpus made;
    return made;
}

// Looks the cue up in the show as it is now, so tests call it again after an edit rather than keep
// an old reference. A negative index turns into a huge size_t, which at() rejects by throwing.
const Cue& cue_of(const ShowController& c, const std::string& id) {
    const CueList& list = c.history.show().main_list();
    return list.cues.at(static_cast<std::size_t>(list.index_of(id)));
}

// The labels of the steps recorded since `from` steps were there, oldest first.
std::vector<std::string> labels_since(const ShowController& c, std::size_t from) {
    // `from` is the step count taken before the action under test. With 2 steps before and 5 now,
    // the labels at 2, 3 and 4 come back; with nothing new the result is empty.
    std::vector<std::string> out;
    const auto& steps = c.history.undo_steps();
    for (std::size_t i = from; i < steps.size(); ++i) out.push_back(steps[i].label);
    return out;
}

class MediaCommands : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a machine without a working
    // ffmpeg gets this one message instead of a string of odd mismatches.
    void SetUp() override {
        ASSERT_TRUE(corpus().ok) << "ffmpeg could not make the test files";
    }
    ControllerRig rig;
    // Refers into rig, so it must be declared after it.
    ShowController& c = rig.c();
};

TEST_F(MediaCommands, FilesOnACueStartAtTheTimeAndSayWhatTheyAre) {
    const Corpus& m = corpus();
    const std::string one = rig.add_cue("1");
    const std::string two = rig.add_cue("2");
    // The other cue is selected first, so the selection check below shows that adding files moves
    // the selection to the target cue.
    c.select_cue(two);
    const std::size_t before = c.history.undo_steps().size();
    enginetest::LogWatch log;
    // One call with a sound, a movie and a still: each file becomes its own undo step, in the
    // order given, and each new layer starts at 2.5 s.
    c.add_media_to_cue({path_to_utf8(m.mono), path_to_utf8(m.hap), path_to_utf8(m.still)}, one, 2.5);

    EXPECT_THAT(labels_since(c, before), ElementsAre("Add sound", "Add video", "Add video"));
    EXPECT_EQ(c.selection, std::set<std::string>{one});
    EXPECT_DOUBLE_EQ(c.media_start, -1.0) << "the start holds for one call only";
    const Cue& cue = cue_of(c, one);
    // One sound only: the movie's own sound track does not become a sound layer. It is counted in
    // the video's audio_channels instead.
    ASSERT_EQ(cue.sounds.size(), 1u);
    ASSERT_EQ(cue.videos.size(), 2u);
    const Sound& sound = cue.sounds[0];
    EXPECT_EQ(sound.file, path_to_utf8(m.mono)) << "outside the show folder: stored whole";
    EXPECT_DOUBLE_EQ(sound.start, 2.5);
    EXPECT_NEAR(sound.file_length, 2.0, 0.01);
    EXPECT_EQ(sound.file_channels, 1);
    const Video& movie = cue.videos[0];
    EXPECT_DOUBLE_EQ(movie.start, 2.5);
    EXPECT_EQ(movie.codec, "HAP");
    EXPECT_EQ(movie.width, 32);
    EXPECT_EQ(movie.height, 16);
    EXPECT_DOUBLE_EQ(movie.fps, 25.0);
    EXPECT_NEAR(movie.file_length, 2.0, 0.05);
    EXPECT_EQ(movie.audio_channels, 2);
    const Video& still = cue.videos[1];
    EXPECT_EQ(still.codec, "PNG");
    EXPECT_EQ(still.width, 16);
    EXPECT_EQ(still.height, 8);
    EXPECT_EQ(still.file_length, 0.0) << "a still has no duration";
    EXPECT_EQ(still.audio_channels, 0);
    EXPECT_NE(sound.id, movie.id);
    EXPECT_NE(movie.id, still.id);

    // For each file the note about its folder comes before the line that says it was added, so the
    // order of the elements matters here.
    EXPECT_THAT(log.lines("Audio"), ElementsAre("mono.wav is outside the show folder; the Inspector can copy it in.",
                                                "Added sound mono.wav (0:02, 1 channel)."));
    EXPECT_THAT(log.lines("Video"), ElementsAre("clip.mov is outside the show folder; the Inspector can copy it in.",
                                                "Added video clip.mov (HAP, 32x16, 25 fps, 0:02).",
                                                "logo.png is outside the show folder; the Inspector can copy it in.",
                                                "Added video logo.png (PNG still image, 16x8)."));
    EXPECT_THAT(log.lines("Show"), ElementsAre("mono.wav added to cue 1 at 0:02.5.", "clip.mov added to cue 1 at 0:02.5.",
                                               "logo.png added to cue 1 at 0:02.5."));
    EXPECT_TRUE(c.notices.empty());
}

TEST_F(MediaCommands, ATimeThatIsNotAfterTheStartPutsLayersAtZero) {
    const std::string one = rig.add_cue("1");
    // NaN fails every comparison, but infinity is greater than zero, so a plain "time > 0" would
    // let it through. Both must end up at 0, like zero and negative times.
    for (const double time : {0.0, -3.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        // A new watch for each pass, so each sees just the lines of its own call.
        enginetest::LogWatch log;
        c.add_media_to_cue({path_to_utf8(corpus().five)}, one, time);
        // The passes share one cue and its layers pile up, so back() is the one just added.
        EXPECT_DOUBLE_EQ(cue_of(c, one).sounds.back().start, 0.0) << time;
        EXPECT_THAT(log.lines("Show"), ElementsAre("five.wav added to cue 1.")) << time;
    }
}

TEST_F(MediaCommands, FilesInsideTheShowFolderAreStoredRelativeAndNotCalledOutside) {
    const std::string one = rig.add_cue("1");
    // The show must have a folder before the file is added, as the stored path is worked out from
    // it.
    const fs::path folder = rig.save_into("show");
    fs::create_directories(folder / "media");
    fs::copy_file(corpus().five, folder / "media" / "five.wav");
    enginetest::LogWatch log;
    c.add_media_to_cue({path_to_utf8(folder / "media" / "five.wav")}, one, 0);
    EXPECT_EQ(cue_of(c, one).sounds.at(0).file, "media/five.wav");
    EXPECT_THAT(log.lines("Audio"), ElementsAre("Added sound five.wav (0:05, 2 channels)."));
}

// A plain TEST without the fixture, as each case needs its own controller. SetUp does not run
// here, so the corpus is checked by hand.
TEST(MediaCommandTables, ReplacingAFileLimitsInAndOutToItsLength) {
    ASSERT_TRUE(corpus().ok) << "ffmpeg could not make the test files";
    struct Case {
        double in, out;
        const fs::path* file;
        double want_in, want_out;
    };
    const Corpus& m = corpus();
    // The new file's length is the limit. For the 5 s file, out 8 lies past the end and goes back
    // to 0, while in 5 would leave nothing to play and also goes to 0. The unreadable file reports
    // length 0, which must not be taken as a limit, or 5 and 8 would both be lost.
    const std::vector<Case> cases = {
        {0, 8, &m.five, 0, 0},    // out beyond the 5 s file
        {0, 4, &m.five, 0, 4},    // out inside it stays
        {5, 0, &m.five, 0, 0},    // in at the length
        {4, 0, &m.five, 4, 0},    // in before it stays
        {5, 8, &m.notes, 5, 8},   // length unknown: both stay
    };
    for (const Case& k : cases) {
        ControllerRig local;
        ShowController& lc = local.c();
        const std::string one = local.add_cue("1");
        std::string sound_id;
        // The old file is given a length of 10 s, so that in and out are valid for it in each case
        // and only the new file can make them wrong.
        lc.edit_cue(one, "Fixture", [&](Cue& cue) {
            Sound& s = cue.sounds.emplace_back();
            s.id = sound_id = "s1";
            s.file = "old.wav";
            s.file_length = 10;
            s.in = k.in;
            s.out = k.out;
            s.start = 1.5;
            s.level_db = -6;
        });
        // The two ids stand for what the picker was opened on. With a layer id the call replaces
        // that layer's file; with a cue id alone it adds a layer, as the next test does.
        lc.media_cue_id = one;
        lc.media_layer_id = sound_id;
        lc.use_sound_file(*k.file);
        EXPECT_EQ(lc.history.undo_label(), "Replace sound file");
        const Sound& s = cue_of(lc, one).sounds.at(0);
        EXPECT_EQ(s.id, "s1");
        EXPECT_EQ(s.file, path_to_utf8(*k.file));
        EXPECT_DOUBLE_EQ(s.in, k.want_in) << k.in << " " << k.out;
        EXPECT_DOUBLE_EQ(s.out, k.want_out) << k.in << " " << k.out;
        EXPECT_DOUBLE_EQ(s.start, 1.5) << "settings stay";
        EXPECT_DOUBLE_EQ(s.level_db, -6);
    }
}

TEST_F(MediaCommands, ASoundThatCannotBeReadIsAddedAnywayWithAWarningAndANotice) {
    const std::string one = rig.add_cue("1");
    c.media_cue_id = one;
    enginetest::LogWatch log;
    c.use_sound_file(corpus().notes);
    EXPECT_EQ(c.history.undo_label(), "Add sound");
    const Sound& s = cue_of(c, one).sounds.at(0);
    // Zero length and zero channels stand for "not known" here, and the "Added sound" line then
    // leaves out its bracketed details.
    EXPECT_EQ(s.file_length, 0.0);
    EXPECT_EQ(s.file_channels, 0);
    const std::vector<std::string> lines = log.lines("Audio");
    ASSERT_EQ(lines.size(), 2u);
    // The reason's wording comes from the probe, so the test asks only that some text follows the
    // file name. The notice below must repeat that same line.
    EXPECT_THAT(lines[0], ::testing::StartsWith("notes.wav: "));
    EXPECT_GT(lines[0].size(), std::string("notes.wav: ").size()) << "the probe's reason is given";
    EXPECT_EQ(lines[1], "Added sound notes.wav.");
    ASSERT_EQ(c.notices.size(), 1u);
    EXPECT_EQ(c.notices[0].title, "This file may not play");
    EXPECT_EQ(c.notices[0].text, lines[0] + "\nIt has been added anyway; choose another file from the Inspector.");
}

TEST_F(MediaCommands, AVideoReplacementKeepsTheLayerAndForgetsItsCopy) {
    const std::string one = rig.add_cue("1");
    // source, source_codec and fingerprint belong to the old file's copy. Kept after a
    // replacement, they would tie the new file to a copy of the old one, so they must be cleared
    // while opacity and start stay.
    c.edit_cue(one, "Fixture", [&](Cue& cue) {
        Video& v = cue.videos.emplace_back();
        v.id = "v1";
        v.file = "old.mov";
        v.source = "old source";
        v.source_codec = "H.264";
        v.fingerprint = "abc";
        v.opacity = 0.5;
        v.start = 3;
        v.out = 9;
    });
    c.media_cue_id = one;
    c.media_layer_id = "v1";
    enginetest::LogWatch log;
    c.use_video_file(corpus().hap);
    EXPECT_EQ(c.history.undo_label(), "Replace video file");
    const Video& v = cue_of(c, one).videos.at(0);
    EXPECT_EQ(v.id, "v1");
    EXPECT_EQ(v.codec, "HAP");
    EXPECT_TRUE(v.source.empty());
    EXPECT_TRUE(v.source_codec.empty());
    EXPECT_TRUE(v.fingerprint.empty());
    EXPECT_DOUBLE_EQ(v.opacity, 0.5);
    EXPECT_DOUBLE_EQ(v.start, 3);
    EXPECT_DOUBLE_EQ(v.out, 0) << "beyond the new 2 s file";
    EXPECT_THAT(log.lines("Video"), ElementsAre("clip.mov is outside the show folder; the Inspector can copy it in.",
                                                "Video file now clip.mov (HAP, 32x16, 25 fps, 0:02)."));

    // A layer gone since the picker opened: the step is still recorded, changing nothing.
    c.media_layer_id = "gone";
    const std::uint64_t revision = c.history.revision();
    // Held by value, so later edits cannot change what is compared against.
    const Show before = c.history.show();
    // A different file from the one on the layer: had the call fallen back to the existing layer,
    // its file would no longer be the HAP clip.
    c.use_video_file(corpus().still);
    EXPECT_EQ(c.history.undo_label(), "Replace video file");
    EXPECT_NE(c.history.revision(), revision);
    EXPECT_EQ(cue_of(c, one).videos.size(), before.main_list().cues.at(0).videos.size());
    EXPECT_EQ(cue_of(c, one).videos.at(0).file, path_to_utf8(corpus().hap));
}

TEST_F(MediaCommands, MoviesThatNeedConvertingAreAddedAndWaitForTheirCopies) {
    const Corpus& m = corpus();
    const std::string one = rig.add_cue("1");
    enginetest::LogWatch log;
    // The same file twice must give two separate layers, not one.
    c.add_media_to_cue({path_to_utf8(m.h264), path_to_utf8(m.h264)}, one, 0);
    const Cue& cue = cue_of(c, one);
    ASSERT_EQ(cue.videos.size(), 2u) << "a .mov onto a cue is a video, though the sound picker takes .mov";
    EXPECT_EQ(cue.videos[0].codec, "H.264");
    EXPECT_EQ(cue.videos[0].width, 32);
    EXPECT_TRUE(c.notices.empty()) << "FFmpeg has not been looked for: nothing said";
    // Not called outside: it does not play as it is, so a copy will be made anyway.
    EXPECT_NEAR(cue.videos[0].file_length, 2.0, 0.1);
    // The encoder may not land on exactly 2 s, so the expected time is formatted from the length
    // that was probed.
    const std::string added = "Added video talk.mov (H.264, 32x16, 25 fps, " + time_text(cue.videos[0].file_length) + ").";
    EXPECT_THAT(log.lines("Video"), ElementsAre(added, added));
    for (const std::string& line : log.lines("Show")) EXPECT_EQ(line.find("Not done"), std::string::npos) << line;
    // The media refresh that follows each file has its worker look at it: neither plays before
    // its copy, meanwhile or after.
    const std::vector<Video> videos = cue.videos;
    for (const Video& v : videos) EXPECT_TRUE(c.playable_path(v).empty());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // media_state gives null until the worker has looked at a file, so this waits for both.
    auto seen = [&] { return c.media_state(videos[0]) && c.media_state(videos[1]); };
    // No main loop runs in a test, so the loop calls update() itself. At the deadline it just
    // ends, and the null check below fails the test instead of letting it hang.
    while (!seen() && std::chrono::steady_clock::now() < end) {
        c.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const Video& v : videos) {
        ASSERT_NE(c.media_state(v), nullptr);
        EXPECT_NE(c.media_state(v)->status, MediaStatus::ready);
        EXPECT_TRUE(c.playable_path(v).empty());
    }
}

TEST_F(MediaCommands, AVideoThatCannotBeReadIsAddedWithNothingKnownAndNoLine) {
    const std::string one = rig.add_cue("1");
    const fs::path bad = rig.root / "broken.mov";
    std::ofstream(bad) << "not a movie";
    c.media_cue_id = one;
    enginetest::LogWatch log;
    c.use_video_file(bad);
    EXPECT_EQ(c.history.undo_label(), "Add video");
    const Video& v = cue_of(c, one).videos.at(0);
    EXPECT_EQ(v.width, 0);
    EXPECT_TRUE(v.codec.empty());
    // -1 means not known yet, unlike the 0 of a still, which is known to have no sound.
    EXPECT_EQ(v.audio_channels, -1) << "asked again once the file reads";
    // Unlike an unreadable sound, which gets a warning, an "Added" line and a notice, an
    // unreadable video is added silently.
    EXPECT_THAT(log.lines("Video"), IsEmpty());
    EXPECT_TRUE(c.notices.empty());
}

TEST_F(MediaCommands, ATargetCueThatIsGoneChangesNothing) {
    const std::string one = rig.add_cue("1");
    c.select_cue(one);
    const std::uint64_t revision = c.history.revision();
    enginetest::LogWatch log;
    // The use_ calls take their target from media_cue_id, while add_media_to_cue is given its own,
    // so both ways of naming a missing cue are tried.
    c.media_cue_id = "gone";
    c.use_sound_file(corpus().mono);
    c.use_video_file(corpus().hap);
    c.add_media_to_cue({path_to_utf8(corpus().mono)}, "gone", 1);
    // No step at all, in contrast to a missing layer on an existing cue, where a step that changes
    // nothing is still recorded.
    EXPECT_EQ(c.history.revision(), revision);
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_EQ(c.selection, std::set<std::string>{one});
}

TEST_F(MediaCommands, ANewCueFromFilesIsNamedAfterTheFirstAndNumberedInTheGap) {
    const Corpus& m = corpus();
    const std::string one = rig.add_cue("1");
    const std::string two = rig.add_cue("2");
    const std::size_t before = c.history.undo_steps().size();
    // The 0 is the index of the cue to insert after: the new cue lands at index 1, between cues 1
    // and 2, and is numbered 1.5.
    const std::string id =
        c.add_cue_with_media({path_to_utf8(m.five), path_to_utf8(m.hap), path_to_utf8(m.still)}, 0);
    ASSERT_FALSE(id.empty());
    EXPECT_THAT(labels_since(c, before), ElementsAre("Add cue", "Add sound", "Add video", "Add video"));
    const CueList& list = c.history.show().main_list();
    ASSERT_EQ(list.cues.size(), 3u);
    EXPECT_EQ(list.cues[0].id, one);
    EXPECT_EQ(list.cues[1].id, id);
    EXPECT_EQ(list.cues[2].id, two);
    EXPECT_EQ(list.cues[1].name, "five");
    EXPECT_EQ(list.cues[1].number, "1.5");
    EXPECT_EQ(list.cues[1].sounds.size(), 1u);
    EXPECT_EQ(list.cues[1].videos.size(), 2u);
    EXPECT_DOUBLE_EQ(list.cues[1].sounds[0].start, 0.0);
    EXPECT_EQ(c.selection, std::set<std::string>{id});

    // Four steps undo to the list before.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(c.history.undo());
    EXPECT_EQ(c.history.show().main_list().cues.size(), 2u);

    const std::uint64_t revision = c.history.revision();
    // With no files there is no name to take, so no cue is made: the id comes back empty and
    // nothing is recorded.
    EXPECT_EQ(c.add_cue_with_media({}, 0), "");
    EXPECT_EQ(c.history.revision(), revision);
}

TEST(MediaCommandTables, TheNewCuesNameIsTheFirstFilesStem) {
    // Only the last extension is cut, and a leading dot does not start one. None of these files
    // needs to exist, since a cue is made and named even when its file cannot be read.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/media/clip.final.mov", "clip.final"},
        {"/media/.hidden", ".hidden"},
        {"/media/noext", "noext"},
        {"/media/Überblick.wav", "Überblick"},
    };
    for (const auto& [file, name] : cases) {
        ControllerRig local;
        const std::string id = local.c().add_cue_with_media({file}, -1);
        const CueList& list = local.c().history.show().main_list();
        ASSERT_EQ(list.index_of(id), 0) << file << ": -1 puts it first";
        EXPECT_EQ(list.cues[0].name, name) << file;
    }
}

TEST(MediaCommandTexts, AMovieThatCannotBeConvertedSaysWhyAndWhatToDo) {
    // The flag says whether the file could be probed. If so, the texts name its codec; if not, as
    // in the second call, the warning gives the probe's reason and the notice says only that it is
    // not a HAP file.
    const ConvertWarning probed = needs_converting_texts("talk.mov", true, "H.264", "", "FFmpeg was not found.");
    EXPECT_EQ(probed.warning, "talk.mov: H.264 needs converting to HAP. FFmpeg was not found.");
    EXPECT_EQ(probed.notice,
              "talk.mov is H.264. Shows play HAP; Cuevane converts other files with your own copy of FFmpeg, which "
              "it could not find.\nFFmpeg was not found.\nThe Inspector has Choose FFmpeg.");
    const ConvertWarning failed =
        needs_converting_texts("odd.mxf", false, "", "The file is not a movie.", "FFmpeg was not found.");
    EXPECT_EQ(failed.warning, "odd.mxf: The file is not a movie. FFmpeg was not found.");
    EXPECT_THAT(failed.notice, ::testing::StartsWith("odd.mxf is not a HAP file. Shows play HAP;"));
}

}  // namespace media_commands_test
}  // namespace vh::test
