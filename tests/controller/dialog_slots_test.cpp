// The finished file dialogs: taken without waiting, emptied before their result is used, and
// closed at shutdown.
#include "controller_rig.h"

#include "controller/interface_picker.h"

#include "../media/library/library_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace vh::test {
namespace {

// Stands in for a file dialog whose state the test sets directly. It starts unfinished, and an
// empty answer means cancelled. The counter belongs to the test and must outlive the dialog;
// without one, kill() does nothing.
struct ScriptedDialog : FileDialog {
    bool done = false;
    std::vector<std::string> answer;
    int* kills = nullptr;
    bool ready() override { return done; }
    std::vector<std::string> result() override { return answer; }
    void kill() override {
        if (kills) ++*kills;
    }
};

// The slot owns the dialog, and the returned pointer is only for looking at it or changing its
// state. It is dangling once update() has taken a finished dialog or the slot is emptied or filled
// again.
ScriptedDialog* put(ShowController& c, std::size_t slot, bool done, std::vector<std::string> answer) {
    auto dialog = std::make_unique<ScriptedDialog>();
    dialog->done = done;
    dialog->answer = std::move(answer);
    ScriptedDialog* raw = dialog.get();
    c.dialogs->slots[slot] = std::move(dialog);
    return raw;
}

// The quit and its waiting Save as are set up by hand. An unfinished dialog must change nothing; a
// finished one with an empty answer must clear the action and the flag together, or the next Save
// as would carry out a quit that was called off.
TEST(DialogSlots, ACancelledSaveAsDropsTheWaitingQuit) {
    ControllerRig rig;
    ShowController& c = rig.c();
    c.pending_action = ShowController::PendingAction::Quit;
    c.run_after_save_as = true;
    put(c, 1, false, {});
    c.update();
    EXPECT_TRUE(c.dialogs->slots[1]) << "an open dialog is left alone";
    EXPECT_EQ(c.pending_action, ShowController::PendingAction::Quit);
    // The cast is right because put() filled this slot with a ScriptedDialog a few lines above.
    static_cast<ScriptedDialog*>(c.dialogs->slots[1].get())->done = true;
    c.update();
    EXPECT_FALSE(c.dialogs->slots[1]);
    EXPECT_EQ(c.pending_action, ShowController::PendingAction::None);
    EXPECT_FALSE(c.run_after_save_as);
    EXPECT_FALSE(c.may_quit());
}

TEST(DialogSlots, TheMeshTargetGoesWhetherAFileWasChosenOrNot) {
    ControllerRig rig;
    ShowController& c = rig.c();
    // One round is cancelled and one has a file. The target is cleared in both, since an id left
    // behind would send the next chosen file to the wrong screen.
    for (const std::vector<std::string>& answer : {std::vector<std::string>{}, {"/tmp/screen.obj"}}) {
        c.mesh_screen_id = "s1";
        put(c, 6, true, answer);
        c.update();
        EXPECT_FALSE(c.dialogs->slots[6]);
        EXPECT_TRUE(c.mesh_screen_id.empty());
    }
}

TEST(DialogSlots, TheOpenFolderPickerOpensTheChosenShow) {
    ControllerRig rig;
    rig.add_cue("1");
    const std::filesystem::path picked = rig.save_into("Picked");
    rig.add_cue("2");
    const std::filesystem::path other = rig.save_into("Other");
    ASSERT_EQ(rig.c().show_folder(), other);
    // The answer is the show file, but the show opened is the folder around it. "Picked" was saved
    // with one cue and "Other" with two, so the count of 1 shows that the contents changed as well
    // as the folder.
    put(rig.c(), 0, true, {(picked / "show.json").string()});
    rig.c().update();
    EXPECT_FALSE(rig.c().dialogs->slots[0]);
    EXPECT_EQ(rig.c().show_folder(), picked);
    EXPECT_EQ(rig.c().history.show().main_list().cues.size(), 1u);
}

TEST(DialogSlots, ShutdownClosesEveryOpenDialogOnce) {
    ControllerRig rig;
    int kills = 0;
    // All three dialogs share one counter. After two shutdowns it stands at 3 and not 6, because
    // the first call also empties the slots.
    for (std::size_t slot : {0u, 5u, 13u}) put(rig.c(), slot, false, {})->kills = &kills;
    rig.c().shutdown();
    rig.c().shutdown();
    EXPECT_EQ(kills, 3);
    EXPECT_FALSE(rig.c().dialogs->any_open());
}

// What each slot's answer is handed to: the media slot to the sound or the video operation by
// the target, the FFmpeg slot to the converter, the library and import slots to theirs.
TEST(DialogSlots, EachSlotHandsItsAnswerOn) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string cue = rig.add_cue("1");
    using Counts = std::pair<std::size_t, std::size_t>;  // sounds, videos
    // The cue is looked up again on each call, since an edit may move the data. Should the id be
    // gone, the index of -1 turns into a huge number and at() throws instead of reading outside
    // the list.
    auto layers = [&] {
        const CueList& list = c.history.show().main_list();
        const Cue& found = list.cues.at(static_cast<std::size_t>(list.index_of(cue)));
        return std::make_pair(found.sounds.size(), found.videos.size());
    };
    // The target is normally left behind by the command that opens the picker; here it is set by
    // hand. The flag decides which operation gets the file, and the pair of counts shows that the
    // other kind of layer stayed untouched.
    c.media_cue_id = cue;
    c.media_is_video = false;
    put(c, 2, true, {(rig.root / "tone.wav").string()});
    c.update();
    EXPECT_EQ(layers(), Counts(1, 0)) << "the sound operation";
    c.media_is_video = true;
    put(c, 2, true, {(rig.root / "clip.mov").string()});
    c.update();
    EXPECT_EQ(layers(), Counts(1, 1)) << "the video operation";
    // The target is still set, so only the empty answer can be what keeps a layer from being
    // added.
    put(c, 2, true, {});
    c.update();
    EXPECT_EQ(layers(), Counts(1, 1)) << "cancelled: nothing";

    put(c, 3, true, {"/opt/ffmpeg-7/bin/ffmpeg"});
    c.update();
    // The converter's worker checks the chosen program; it may have done so already.
    EXPECT_TRUE(wait_until([&] {
        // The check runs on another thread, so the status is polled. Nothing is asked about
        // whether the program works, since the path need not exist where the test runs: what
        // counts is that a look took place at the chosen path.
        const media::FfmpegStatus ff = c.converter->ffmpeg_status();
        return ff.looked && ff.chosen && ff.path == std::filesystem::path("/opt/ffmpeg-7/bin/ffmpeg");
    })) << "the chosen program is checked again";
    // The choice is also written to the settings folder, as the first line of a text file.
    std::ifstream chosen(rig.settings / "ffmpeg-path.txt");
    std::string line;
    std::getline(chosen, line);
    EXPECT_EQ(line, "/opt/ffmpeg-7/bin/ffmpeg");

    put(c, 13, true, {(rig.root / "Library").string()});
    c.update();
    EXPECT_EQ(c.history.show().library_folders, std::vector<std::string>{(rig.root / "Library").string()});

    // The show has no folder yet: the import says what it needs instead of copying.
    c.notices.clear();
    // The folder is the same one the library slot took a moment ago, so the refusal comes from the
    // show having no folder and not from the answer.
    put(c, 12, true, {(rig.root / "Library").string()});
    c.update();
    ASSERT_EQ(c.notices.size(), 1u);
    EXPECT_EQ(c.notices.front().title, "Import a folder");
    EXPECT_FALSE(c.dialogs->any_open());
}

// Every picker waits while another dialog is open, whichever it is; none replaces it.
TEST(DialogSlots, PickersWaitWhileAnotherDialogIsOpen) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string cue = rig.add_cue("1");
    int asked = 0;
    // The opener counts its calls and returns an unfinished dialog, so whatever gets opened stays
    // in its slot until the test empties it.
    c.dialogs->open = [&](const PickerRequest&) -> std::unique_ptr<FileDialog> {
        ++asked;
        return std::make_unique<ScriptedDialog>();
    };
    const std::vector<std::pair<const char*, std::function<void()>>> pickers = {
        {"sound", [&] { c.choose_sound_to_add(cue); }},
        {"video", [&] { c.choose_video_to_add(cue); }},
        {"sound replacement", [&] { c.choose_sound_replacement(cue, "s"); }},
        {"video replacement", [&] { c.choose_video_replacement(cue, "v"); }},
        {"ffmpeg", [&] { c.choose_ffmpeg(); }},
        {"mesh", [&] { c.choose_mesh_file({}); }},
        {"library folder", [&] { c.pick_library_folder(); }},
        {"import folder", [&] { c.pick_import_folder(); }},
    };
    // Slots 2 and 6 are also the ones that media and mesh answers are taken from, so the pickers
    // are tried with their own slot busy as well as with another's.
    for (std::size_t open_slot : {0u, 2u, 6u}) {
        ScriptedDialog* open = put(c, open_slot, false, {});
        for (const auto& [name, pick] : pickers) {
            pick();
            EXPECT_EQ(asked, 0) << name << " opened beside slot " << open_slot;
            // Comparing the pointer shows that the dialog is still the same one; a check for a
            // filled slot would miss one that was replaced.
            EXPECT_EQ(c.dialogs->slots[open_slot].get(), open) << name;
        }
        c.dialogs->slots[open_slot].reset();
    }
    // With nothing open, each opens.
    for (const auto& [name, pick] : pickers) {
        pick();
        EXPECT_TRUE(c.dialogs->any_open()) << name;
        // All slots are emptied after each round, or the next picker would wait and the final
        // count of 8 would not be reached.
        for (auto& slot : c.dialogs->slots) slot.reset();
    }
    EXPECT_EQ(asked, static_cast<int>(pickers.size()));
}

// The video and FFmpeg pickers each offer two filter choices, and each choice picks the files it
// names out of a real folder, whatever the case of their names.
TEST(DialogSlots, TheVideoAndFfmpegPickersFilterChoices) {
    ControllerRig rig;
    ShowController& c = rig.c();
    const std::string cue = rig.add_cue("1");
    std::vector<PickerRequest> asked;
    // The request is copied, because the reference need not be good after the call and the filters
    // are used further down.
    c.dialogs->open = [&](const PickerRequest& request) -> std::unique_ptr<FileDialog> {
        asked.push_back(request);
        return std::make_unique<ScriptedDialog>();
    };
    c.choose_video_to_add(cue);
    // The first dialog is still open and would make the FFmpeg picker wait, which would leave only
    // one request.
    for (auto& slot : c.dialogs->slots) slot.reset();
    c.choose_ffmpeg();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].filters,
              (std::vector<PickerFilter>{{"Video files", "*.mov *.mp4 *.mxf *.m4v *.avi *.mkv *.png *.jpg *.jpeg *.bmp *.tga"},
                                         {"All files", "*"}}));
    EXPECT_EQ(asked[1].filters, (std::vector<PickerFilter>{{"FFmpeg (ffmpeg)", "ffmpeg"}, {"Programs", "*"}}));

    const std::filesystem::path folder = rig.root / "picks";
    std::filesystem::create_directories(folder / "clips");
    // Written in the order of the listing, by character code: 'C' comes before the lower-case
    // letters. That allows the list to be used directly as the expected result.
    const std::vector<std::string> files = {"Clip.MOV", "ffmpeg", "ffprobe", "notes.txt", "still.png", "take.mkv"};
    for (const std::string& f : files) std::ofstream(folder / f) << "x";
    auto listed = [&](const PickerFilter& filter) {
        std::vector<PickerEntry> entries;
        EXPECT_TRUE(list_picker_folder(folder, PickerRequest::Kind::OpenFile, filter.patterns, entries));
        std::vector<std::string> names;
        for (const PickerEntry& e : entries) names.push_back(e.name + (e.folder ? "/" : ""));
        return names;
    };
    std::vector<std::string> everything = {"clips/"};
    everything.insert(everything.end(), files.begin(), files.end());
    // "Clip.MOV" passes "*.mov" because case does not count, and notes.txt and the two programs
    // fall out.
    EXPECT_EQ(listed(asked[0].filters[0]), (std::vector<std::string>{"clips/", "Clip.MOV", "still.png", "take.mkv"}));
    EXPECT_EQ(listed(asked[0].filters[1]), everything);
    // A pattern without a star has to be the whole name, so "ffprobe" is left out; the folder
    // stays, as filters do not touch folders.
    EXPECT_EQ(listed(asked[1].filters[0]), (std::vector<std::string>{"clips/", "ffmpeg"}));
    EXPECT_EQ(listed(asked[1].filters[1]), everything);
}

}  // namespace
}  // namespace vh::test
