// What one cue holds: Tavik items aimed at the show's project, removed layers, and the steps
// that put a media file on a sound or video.
#include "controller_rig.h"

#include "controller/media_steps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vh::test {
namespace {

using ::testing::ElementsAre;

// Finds the cue by id in the current show; at() throws if the index is outside the list. Call it
// again after each edit, since the reference leads into the show's own list.
const Cue& layer_cue(const ShowController& c, const std::string& id) {
    const CueList& list = c.history.show().main_list();
    return list.cues.at(static_cast<std::size_t>(list.index_of(id)));
}

// The three rows go down the order of choice: a Tavik if the project has one, else a canvas, else
// no fixture and a longer log line. With both present the Tavik wins.
TEST(LayerCommands, ATavikItemAimsAtTheProjectsFirstDeviceElseItsFirstCanvas) {
    struct Case {
        bool device;
        bool canvas;
        const char* fixture;
        // The levels a new item starts with: channel 73 at 255 when aimed at a canvas, channel 1
        // at 255 for a Tavik or when there is nothing to aim at.
        std::vector<ChannelLevel> levels;
        const char* line;
    };
    const std::vector<Case> cases = {
        {true, true, "tavik:dev1", {{1, 255}}, "Tavik item added to cue 1."},
        {false, true, "canvas:can1", {{73, 255}}, "Tavik item added to cue 1."},
        {false, false, "", {{1, 255}},
         "Tavik item added to cue 1 (no Tavik or canvas in the show's Lucimesh project yet: choose one on its card once "
         "there is)."},
    };
    for (const Case& k : cases) {
        // A new rig for each row, because a device or canvas left from the row before would change
        // what the item is aimed at.
        ControllerRig rig;
        ShowController& c = rig.c();
        const std::string id = rig.add_cue("1");
        c.history.apply("Project", [&](Show& show) {
            if (k.device) show.lucimesh.taviks.emplace_back().id = "dev1";
            if (k.canvas) show.lucimesh.canvases.emplace_back().id = "can1";
        });
        enginetest::LogWatch log;
        c.add_tavik(id);
        EXPECT_EQ(c.history.undo_label(), "Add Tavik item");
        const Cue& cue = layer_cue(c, id);
        ASSERT_EQ(cue.taviks.size(), 1u);
        EXPECT_EQ(cue.taviks[0].fixture, k.fixture);
        EXPECT_EQ(cue.taviks[0].levels, k.levels) << k.fixture;
        // Adding the item also moves the editing playhead to its cue and makes it the whole
        // selection, ready to be keyed.
        EXPECT_EQ(c.playhead_cue, id);
        EXPECT_EQ(c.key_layers, std::set<std::string>{cue.taviks[0].id}) << "selected for keying";
        EXPECT_THAT(log.take("Tavik cues"), ElementsAre(k.line));
    }
    ControllerRig rig;
    const std::uint64_t revision = rig.c().history.revision();
    // An unknown cue makes no history step.
    rig.c().add_tavik("no-such-cue");
    EXPECT_EQ(rig.c().history.revision(), revision);
}

// The removing commands look for the cue first: if it is missing nothing is recorded, but in a cue
// that exists a step is recorded even when the layer is not there.
TEST(LayerCommands, RemovingWhatTheCueDoesNotHoldStillRecordsAnEmptyStep) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string id = rig.add_cue("1");
    c.history.apply("Layers", [&](Show& show) {
        Cue& cue = show.ensure_main_list().cues[0];
        cue.sounds.emplace_back().id = "a";
        cue.sounds.emplace_back().id = "b";
        cue.videos.emplace_back().id = "v";
        // Switched off here so that fit_length_to_sounds has something to switch on.
        cue.length_follows_files = false;
    });
    c.remove_sound(id, "zzz");
    EXPECT_EQ(c.history.undo_label(), "Remove sound");
    EXPECT_EQ(layer_cue(c, id).sounds.size(), 2u);
    c.remove_sound(id, "a");
    ASSERT_EQ(layer_cue(c, id).sounds.size(), 1u);
    EXPECT_EQ(layer_cue(c, id).sounds[0].id, "b");
    c.remove_video(id, "v");
    EXPECT_EQ(c.history.undo_label(), "Remove video");
    EXPECT_TRUE(layer_cue(c, id).videos.empty());
    c.fit_length_to_sounds(id);
    EXPECT_EQ(c.history.undo_label(), "Length follows files");
    EXPECT_TRUE(layer_cue(c, id).length_follows_files);

    // A library folder that is not in the list leaves a step too, like the unknown sound above.
    c.remove_library_folder("/not/there");
    EXPECT_EQ(c.history.undo_label(), "Remove library folder");
    const std::uint64_t revision = c.history.revision();
    c.remove_sound("no-such-cue", "b");
    EXPECT_EQ(c.history.revision(), revision);
}

// These steps work on a plain Show, without controller or history. An empty id asks for a new
// layer, whose id is returned; a known id replaces the file in place and returns an empty string.
TEST(MediaSteps, ANewFileLimitsInAndOutAndAFailedProbeLeavesChannelsUnknown) {
    Show show;
    make_new_show(show);
    CueList& list = show.ensure_main_list();
    list.cues.emplace_back().id = "c";

    // Dropped at 12.5 s; none pending keeps the default start.
    const std::string s = put_sound_file(show, "c", "", "a.wav", {true, 2, 20}, 12.5);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(list.cues[0].sounds.back().start, 12.5);
    EXPECT_EQ(list.cues[0].sounds.back().file_channels, 2);
    // The probe is marked as failed, so its 20 s are not believed and a length of 0 is stored. The
    // negative start means that no drop time is pending.
    EXPECT_EQ(put_sound_file(show, "c", "", "b.wav", {false, 2, 20}, -1).empty(), false);
    EXPECT_EQ(list.cues[0].sounds.back().start, 0.0);
    EXPECT_EQ(list.cues[0].sounds.back().file_length, 0.0) << "a failed probe stores 0";

    struct Case {
        double length;
        double in, out;  // after
    };
    // In and out are set to 9 and 10 before each replacement. In a file of 8 s both lie past the
    // end and go back to 0; in one of 30 s they fit and are kept.
    for (const Case& k : std::vector<Case>{{8, 0, 0}, {30, 9, 10}}) {
        Sound& sound = list.cues[0].sounds.front();
        sound.in = 9;
        sound.out = 10;
        EXPECT_TRUE(put_sound_file(show, "c", s, "c.wav", {true, 2, k.length}, -1).empty()) << "no new sound";
        EXPECT_EQ(list.cues[0].sounds.front().in, k.in) << k.length;
        EXPECT_EQ(list.cues[0].sounds.front().out, k.out) << k.length;
    }
    // An id that is not found does not fall back to adding: the cue still has two sounds after
    // both calls.
    EXPECT_TRUE(put_sound_file(show, "c", "no-such-sound", "d.wav", {true, 2, 1}, -1).empty());
    EXPECT_TRUE(put_sound_file(show, "no-such-cue", "", "d.wav", {true, 2, 1}, -1).empty());
    EXPECT_EQ(list.cues[0].sounds.size(), 2u);

    const std::string v = put_video_file(show, "c", "", "a.mov", {true, 1920, 1080, 25, 60, "hap", true, 2}, -1);
    // This reference outlives the later calls because they replace the file in place; adding
    // another video could move the vector's contents.
    Video& video = list.cues[0].videos.back();
    EXPECT_EQ(video.audio_channels, 2);
    // Filled in by hand so that the next replacement can be seen to clear what described the old
    // file.
    video.fingerprint = "f";
    video.source = "orig.mp4";
    video.source_codec = "h264";
    put_video_file(show, "c", v, "b.mov", {}, -1);
    EXPECT_EQ(video.fingerprint, "");
    EXPECT_EQ(video.source, "");
    EXPECT_EQ(video.source_codec, "");
    EXPECT_EQ(video.width, 0);
    EXPECT_EQ(video.height, 0);
    EXPECT_EQ(video.fps, 0.0);
    EXPECT_EQ(video.file_length, 0.0);
    EXPECT_EQ(video.codec, "");
    EXPECT_EQ(video.audio_channels, -1) << "unknown, so it is asked again";
    put_video_file(show, "c", v, "c.mov", {true, 640, 480, 30, 5, "hap", false, 0}, -1);
    // 0 is a known answer, no audio, and is kept apart from the -1 that stands for unknown.
    EXPECT_EQ(video.audio_channels, 0);
}

}  // namespace
}  // namespace vh::test
