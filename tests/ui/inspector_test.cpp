// The inspector: its texts for GOs and layer ends, cue numbers, notes and the devamp and fade
// warnings; and, headless against the real controller and edit history, what each edit stores,
// how many undo steps it makes and that it survives a save and reopen.
#include "app/frame_rate.h"
#include "controller/show_controller.h"
#include "show/layer_ends.h"
#include "show/references.h"
#include "show/show.h"
#include "show/show_file.h"
#include "ui/cues/cue_list_cells.h"
#include "ui/cues/devamp_section.h"
#include "ui/cues/fade_section.h"
#include "ui/cues/inspector_layer_end.h"
#include "ui/cues/inspector_panel.h"
#include "ui/cues/screen_section.h"
#include "stage/screen_mesh.h"
#include "ui/kit/widgets.h"

#include "output/ui_renderer.h"
#include "ui/main_window.h"

#include "headless_gpu.h"
#include "drawn_text.h"
#include "ui_fixture.h"
#include "ui_render_target.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace vh {
namespace inspector_test {

// Cues "1" .. "6"; cue "2" starts with cue "1" (not a GO); cue "4" has no number.
CueList numbered_list() {
    // Ids count from 0 while numbers count from 1, so a digit in an id is the cue's index: c4 is
    // index 4 and carries the number 5. The tables below mix ids, indices and numbers, so keep
    // this offset in mind when adding a case.
    CueList list;
    const char* numbers[] = {"1", "2", "3", "", "5", "6"};
    for (int k = 0; k < 6; ++k) {
        Cue c;
        c.id = "c" + std::to_string(k);
        c.number = numbers[k];
        c.name = "Cue " + std::to_string(k);
        list.cues.push_back(c);
    }
    // The link is stored on both cues: follow on the earlier one and starts on the later one. Both
    // are set here so that the list agrees with itself whichever side a function reads.
    list.cues[0].follow = follow_auto_continue;  // cue "2" goes with cue "1"
    list.cues[1].starts = follow_auto_continue;
    return list;
}

// Sets just the three fields most cases vary. The group and after fields keep their defaults, and
// the cases that need them set them on the result.
LayerEnd end_of(std::uint8_t kind, std::string cue = {}, double at = 0) {
    LayerEnd e;
    e.kind = kind;
    e.cue = std::move(cue);
    e.at = at;
    return e;
}

// Index 6 is one past the last cue and -1 is before the first. Both give the vague "a GO" instead
// of reading outside the list, and a real cue without a number gets its own wording.
TEST(InspectorTexts, GoLabelsAndLaterGos) {
    const CueList list = numbered_list();
    EXPECT_EQ(go_label(list, 0), "GO 1");
    EXPECT_EQ(go_label(list, 3), "an unnumbered GO");
    EXPECT_EQ(go_label(list, 6), "a GO");
    EXPECT_EQ(go_label(list, -1), "a GO");
    // From cue "1" the next GO is cue "3" (index 2); the later ones follow it.
    EXPECT_EQ(later_go_indices(list, 0), (std::vector<int>{3, 4, 5}));
    // From index 4 the next GO is index 5. That one is left out as the next GO, and nothing
    // follows it, so the result is empty just as it is for the last cue.
    EXPECT_EQ(later_go_indices(list, 4), (std::vector<int>{}));
    EXPECT_TRUE(later_go_indices(list, 5).empty());
    EXPECT_EQ(cue_title(list.cues[0]), "1  Cue 0");
    // A cue with neither number nor name still gets a visible title, a single dash.
    Cue bare;
    EXPECT_EQ(cue_title(bare), "\u2014");
}

// Checks the menu index and the words for the same end. Index 0 is the next GO, k from 1 up is
// entry k - 1 of the later GOs, -2 is Stop, and -1 is an end the menu cannot express. For cue
// index 0 the later GOs are {3, 4, 5}, so an end at c4 (index 4) is the second of them and gets 2.
TEST(InspectorTexts, PlaysUntilAndItsWords) {
    const CueList list = numbered_list();
    LayerEnd group = end_of(end_at_cue, "c4");
    group.group = true;
    LayerEnd after = end_of(end_until_stopped);
    after.after = "c2";
    // Kind 7 reads as Stop in words but gets index -1 and not the -2 of a real play until stopped,
    // so the menu does not show it as a choice the user made.
    LayerEnd odd = end_of(7);
    struct Case {
        int cue;
        LayerEnd end;
        int index;
        const char* words;
    };
    // Where a row has index -1, the words still have to describe the end in full, since no menu
    // entry stands for it. An offset alone is enough for that: c4 gives 2, and c4 with 2.5 seconds
    // gives -1.
    const Case cases[] = {
        {0, end_of(end_with_cue), 0, "the next GO (with this cue)"},
        {0, end_of(end_until_stopped), -2, "Stop"},
        {0, after, -1, "the GO after cue 3"},
        {0, group, -1, "the end of its group"},
        {0, end_of(end_at_cue, "c2"), 0, "the next GO (with this cue)"},  // aimed at the next GO itself
        {0, end_of(end_at_cue, "c3"), 1, "an unnumbered GO is taken"},
        {0, end_of(end_at_cue, "c4"), 2, "GO 5 is taken"},
        {0, end_of(end_at_cue, "c4", 2.5), -1, "GO 5 + 0:02.5"},
        {0, end_of(end_at_cue, "c1"), -1, "GO 2 is taken"},  // not a GO cue: set under More ways to end
        {0, end_of(end_at_cue, "gone"), -1, "a GO is taken"},
        {0, odd, -1, "Stop"},
        {5, end_of(end_with_cue), 0, "the next GO (with this cue)"},  // the last cue: no later GO
        {5, end_of(end_at_cue, "c2"), -1, "GO 3 is taken"},           // an end cue before it
    };
    for (const Case& c : cases) {
        // The later GOs depend on the cue that holds the layer, so they are worked out again for
        // each row. The index is a position in this list and means nothing with the list of
        // another cue.
        const std::vector<int> later = later_go_indices(list, c.cue);
        EXPECT_EQ(plays_until_index(list, c.cue, c.end, later), c.index) << c.words;
        EXPECT_EQ(layer_end_when_text(list, c.cue, c.end), c.words);
    }
}

TEST(InspectorTexts, NumbersNotesAndCommonValues) {
    // Three outcomes must stay apart: a text to store, an empty text that clears the number, and
    // nullopt for an entry that is refused. Treating a refusal as empty would wipe the number on a
    // typing slip.
    const std::pair<const char*, std::optional<std::string>> numbers[] = {
        {"2.50", "2.5"}, {"4", "4"}, {" 10.125 ", "10.125"}, {"2.5x", std::nullopt}, {"-1", std::nullopt},
        {"   ", ""},  // blank: stored empty, not as the spaces typed
        {"", ""},
    };
    for (const auto& [typed, stored] : numbers) EXPECT_EQ(cue_number_entry(typed), stored) << '"' << typed << '"';

    EXPECT_EQ(notes_summary(""), "none");
    // Only the first line counts. Sixty characters fit whole, and dropping the second line adds no
    // ellipsis.
    EXPECT_EQ(notes_summary(std::string(60, 'a') + "\nmore"), std::string(60, 'a'));
    // The ellipsis takes three bytes in UTF-8, so 57 letters and the ellipsis make 60 bytes, the
    // same length that the line above shows to fit uncut.
    EXPECT_EQ(notes_summary(std::string(80, 'a')), std::string(57, 'a') + "\u2026");
    // 40 two-byte characters: the cut falls inside the 29th, so 28 stay whole.
    std::string accents;
    for (int k = 0; k < 40; ++k) accents += "\u00E9";
    // The 40 characters are 80 bytes. A cut after 57 bytes would split the 29th character and
    // leave broken UTF-8, so the cut moves back to byte 56, the end of the 28th.
    EXPECT_EQ(notes_summary(accents), accents.substr(0, 56) + "\u2026");

    // Values a hair apart count as the same, and the result is exactly 1.0, one of the inputs and
    // not their mean. Different values and an empty list both give NaN, which has to be tested
    // with isnan because NaN never equals itself.
    EXPECT_EQ(common_value({1.0, 1.0000000005}), 1.0);
    EXPECT_TRUE(std::isnan(common_value({1.0, 1.1})));
    EXPECT_TRUE(std::isnan(common_value({})));
}

// Cue "v" vamps until devamped (a sound); "n" has nothing; "m" has a video with its sound off
// and a sound; "w" is a later vamping cue.
CueList vamp_list() {
    // The order is v, v2, n, m, n2, w, and the tests rely on it. Seen from n there are vamping
    // cues on both sides, and seen from n2 the nearest earlier cue with media is m.
    CueList list;
    // The reference returned points into the vector and dies when a later push_back makes it grow.
    // Use it up before calling add again.
    auto add = [&](const char* id) -> Cue& {
        Cue c;
        c.id = id;
        c.number = id;
        list.cues.push_back(c);
        return list.cues.back();
    };
    Sound vamping;
    vamping.id = "vs";
    vamping.file = "/m/loop.wav";
    vamping.file_length = 10;
    vamping.vamps.push_back(Vamp{2, 4, 0, 0});
    add("v").sounds.push_back(vamping);
    // The sound is copied and given an id of its own, so a layer id in this list names one sound
    // only.
    add("v2").sounds.push_back([&] {
        Sound s = vamping;
        s.id = "vs2";
        return s;
    }());
    add("n");
    // This reference is kept over several lines, which works only because both layers are put on
    // it before the next add.
    Cue& m = add("m");
    Video video;
    video.id = "mv";
    video.file = "/m/clip.mov";
    // With its own sound off, the video alone offers a fade nothing to hear, so any sound reached
    // in cue m has to come from the layer ms.
    video.sound_on = false;
    m.videos.push_back(video);
    Sound plain;
    plain.id = "ms";
    plain.file = "/m/a.wav";
    m.sounds.push_back(plain);
    add("n2");
    add("w").sounds.push_back([&] {
        Sound s = vamping;
        s.id = "ws";
        return s;
    }());
    return list;
}

// The warnings are all asked from cue n, which has no vamp. An empty cue id means the cue that
// holds the action, so the first case aims at n itself, and an empty layer id means the cue as a
// whole.
TEST(InspectorTexts, DevampWarningsAndAims) {
    const CueList list = vamp_list();
    const int n = list.index_of("n");
    auto devamp = [](std::string cue, std::string layer) {
        DevampAction d;
        d.cue = std::move(cue);
        d.layer = std::move(layer);
        return d;
    };
    const std::pair<DevampAction, const char*> cases[] = {
        {devamp("", ""), "That cue has no vamp, so this does nothing."},
        {devamp("v", ""), ""},
        {devamp("v", "vs"), ""},
        {devamp("v", "gone"), "That file no longer vamps, so this does nothing."},
        {devamp("w", ""), "That cue comes later in the list: it only devamps if that cue is already running when this "
                          "one gets here."},
        {devamp("deleted", ""), "The cue it aimed at was deleted, so this does nothing."},
    };
    for (const auto& [d, words] : cases) EXPECT_EQ(devamp_warning(list, n, d), words) << d.cue << "/" << d.layer;
    // A new devamp: the cue itself when it vamps, else the nearest earlier vamping cue, else itself.
    EXPECT_EQ(new_devamp_target(list, list.index_of("v")), "");
    // Both v and v2 vamp and come before n. The answer v2 shows that the search goes backwards
    // from the cue and stops at the first match.
    EXPECT_EQ(new_devamp_target(list, n), "v2");
    EXPECT_EQ(new_devamp_target(list, list.index_of("w")), "");
    // With no vamping cue in the whole list the result is the empty id, the same value that stands
    // for the cue itself.
    EXPECT_EQ(new_devamp_target(numbered_list(), 3), "");
}

// Reach and warning are separate results. A fade aimed at the later cue w still reports that it
// reaches sound, and one aimed at a deleted cue reports both kinds, so neither flag may be read as
// a sign that the fade will work.
TEST(InspectorTexts, FadeReachWarningsAndLevels) {
    const CueList list = vamp_list();
    const int n2 = list.index_of("n2");
    auto fade = [](std::string cue, std::string layer) {
        FadeAction f;
        f.cue = std::move(cue);
        f.layer = std::move(layer);
        return f;
    };
    struct Case {
        FadeAction f;
        bool sound, video;
        const char* warning;
    };
    // With the whole of m as target both kinds are reached: the sound through ms and the picture
    // through mv. Naming one layer narrows it, so mv gives the picture only because its sound is
    // off.
    const Case cases[] = {
        {fade("m", ""), true, true, ""},
        {fade("m", "mv"), false, true, ""},  // the video's own sound is off
        {fade("m", "ms"), true, false, ""},
        {fade("m", "gone"), false, false, "That file was removed, so this does nothing."},
        {fade("", ""), false, false, "That cue has no sound or video, so this does nothing."},
        {fade("w", ""), true, false,
         "That cue comes later in the list: it only fades if that cue is already running when this one gets here."},
        {fade("deleted", ""), true, true, "The cue it aimed at was deleted, so this does nothing."},
    };
    for (const Case& c : cases) {
        const FadeReach r = fade_reach(list, n2, c.f);
        EXPECT_EQ(r.sound, c.sound) << c.f.cue << "/" << c.f.layer;
        EXPECT_EQ(r.video, c.video) << c.f.cue << "/" << c.f.layer;
        EXPECT_EQ(r.warning, c.warning);
    }
    EXPECT_EQ(new_fade_target(list, n2), "m");
    // Cue v has a sound itself, but a new fade looks at earlier cues only. At index 0 there are
    // none, so the target is empty.
    EXPECT_EQ(new_fade_target(list, 0), "");

    // From -60 down the level is said as minus infinity. The value -0.04 rounds to zero and must
    // lose its sign, or the text would read as a negative zero. The minus is the character U+2212,
    // not a hyphen.
    const std::pair<double, const char*> texts[] = {{-120, "\u2212inf dB"}, {-60, "\u2212inf dB"},
                                                    {-59.9, "\u221259.9 dB"}, {-6, "\u22126.0 dB"},
                                                    {-0.04, "0.0 dB"},       {6, "6.0 dB"}};
    for (const auto& [level, text] : texts) EXPECT_EQ(fade_level_text(level), text) << level;
    // A slider value is brought to tenths, and what lands on the -60 end is stored as -120, real
    // silence. So -59.95 goes to the floor, while -59.9 is kept as it is and -6.04 becomes -6.0.
    EXPECT_EQ(fade_level_from_slider(-59.95), -120);
    EXPECT_EQ(fade_level_from_slider(-60), -120);
    EXPECT_DOUBLE_EQ(fade_level_from_slider(-59.9), -59.9);
    EXPECT_DOUBLE_EQ(fade_level_from_slider(-6.04), -6.0);
}

// ----------------------------------------------------------------------------------------------
// The panel, headless, on a generated show in a folder.

// Cues "1" to "6". Cue "2" holds a sound playing until stopped (carried into every later cue);
// cue "3" a sound that vamps until devamped and a video; cue "5" has a fade; cue "6" nothing.
Show generated_show() {
    // Builds the common starting point of the panel tests. Cue ids and numbers both start at 1, so
    // the cue with id cue3 sits at index 2 of the list.
    Show show;
    make_new_show(show);
    show.name = "Generated";
    CueList& list = show.ensure_main_list();
    for (int k = 1; k <= 6; ++k) {
        Cue c;
        c.id = "cue" + std::to_string(k);
        c.number = std::to_string(k);
        c.name = "Cue " + std::to_string(k);
        list.cues.push_back(c);
    }
    Sound bed;
    bed.id = "bed";
    bed.file = "media/bed.wav";
    bed.file_length = 60;
    // Playing until stopped is what carries this sound into the later cues. The tests that press
    // its end button from cue 5 depend on it.
    bed.end.kind = end_until_stopped;
    list.cues[1].sounds.push_back(bed);
    Sound loop;
    loop.id = "loop";
    loop.file = "media/loop.wav";
    loop.file_length = 20;
    loop.vamps.push_back(Vamp{2, 6, 0, 0});
    list.cues[2].sounds.push_back(loop);
    Video clip;
    clip.id = "clip";
    clip.file = "media/clip.mov";
    clip.codec = "Hap1";
    list.cues[2].videos.push_back(clip);
    FadeAction fade;
    fade.id = "fade5";
    // The fade aims at cue 3, which has both a sound and a video, and starts from -6 dB. The
    // slider test measures its first drag against that level.
    fade.cue = "cue3";
    fade.level_db = -6;
    list.cues[4].fades.push_back(fade);
    return show;
}

// Drives the inspector without a real window. The members depend on each other in the order they
// are declared: the controller belongs to the rig and the panel holds on to the controller, so
// moving a line would use something before it exists.
struct Panel {
    test::UiFixture fx{1.0f, ImVec2(1000, 2400)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    InspectorPanel panel{c};
    ImVec2 window{560, 2300};

    Panel() {
        c.history.reset(generated_show(), rig.folder, false);
        // The controller asks this hook whether Shift is down. Answering yes lets remove buttons
        // act at once without a question to confirm. It does not depend on the Shift that fx.hold
        // puts on key presses.
        c.shift_held = [] { return true; };
        // These sections are opened from the start so that their fields are drawn and can be found
        // by name.
        panel.naming_open = true;
        panel.notes_open = true;
    }
    // One frame's body: the panel in a window as tall as its views.
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(window);
        // The window sits at the origin and cannot move. Without NoMove a drag that misses a
        // control would pull the window along, and the positions already read would be wrong.
        ImGui::Begin("inspector", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        panel.draw_contents();
        ImGui::End();
    }
    void draw() {
        fx.frame([this] { body(); });
    }
    void frames(int n) {
        for (int k = 0; k < n; ++k) draw();
    }
    // Draws a frame first, because the recorded places describe the last frame drawn and may be
    // out of date after an edit. A name that is not drawn fails the test but does not stop it, and
    // the point returned lies outside the window, so a click that follows hits nothing.
    ImVec2 at(const std::string& name) {
        draw();
        const auto it = panel.placed.find(name);
        EXPECT_NE(it, panel.placed.end()) << name << " is not drawn";
        return it == panel.placed.end() ? ImVec2(-100, -100) : it->second.centre();
    }
    // A click takes more than one frame, so the fixture is given the body to draw and not a
    // finished frame. The press and type helpers work the same way.
    void click_at(ImVec2 where) { fx.click(where, [this] { body(); }, false); }
    void click(const std::string& name) { click_at(at(name)); }
    void press(int key) { fx.press(key, [this] { body(); }, false); }
    void type(const char* text) { fx.type(text, [this] { body(); }, false); }
    // Selects everything and deletes it. The field must already have the keyboard, so click it
    // first. Ctrl is let go before Backspace so that the deletion is a plain key press.
    void clear_field() {
        fx.io().KeyCtrl = true;
        press(test::key_a);
        fx.io().KeyCtrl = false;
        press(test::key_backspace);
    }
    // Draws two frames after the change so that the panel has laid out the new cue before a test
    // looks for its controls.
    void select(const std::string& id) {
        c.select_cue(id);
        frames(2);
    }
    // Returns a reference into the show as the history holds it now. Read it again after an edit,
    // or copy the cue when the state from before is needed. The id must be in the list, as the
    // index is not checked.
    const Cue& cue(const std::string& id) {
        const CueList& list = c.history.show().main_list();
        return list.cues[static_cast<std::size_t>(list.index_of(id))];
    }
    // Tests compare this with a count taken just before the action, so steps made while setting up
    // do not matter.
    std::size_t steps() const { return c.history.undo_steps().size(); }
    std::string last_label() const { return c.history.undo_label(); }
};

// A selection that points at something real wins in the order screen, stage item, cues, and a
// stale one falls through to the next. Cue ids that no longer exist give the view none and not the
// show settings, because the selection itself is not empty.
TEST(InspectorPanelView, DispatchBySelection) {
    Panel p;
    Screen screen;
    screen.id = "scr";
    Show show = p.c.history.show();
    show.stage.screens.push_back(screen);
    // Resetting the history with the changed copy puts the screen in the starting state and not in
    // an edit step.
    p.c.history.reset(show, p.rig.folder, false);
    struct Case {
        const char* what;
        bool screen;
        const char* screen_id;
        const char* stage_item;
        std::set<std::string> cues;
        InspectorPanel::View view;
    };
    const Case cases[] = {
        {"a screen and a cue", true, "scr", "", {"cue1"}, InspectorPanel::View::screen},
        {"a screen no longer on the stage", true, "gone", "", {}, InspectorPanel::View::show},
        {"an unknown stage id and a cue", false, "", "lu.tavik", {"cue1"}, InspectorPanel::View::cue},
        {"a canvas the project lacks", false, "", "lu.canvas:none", {}, InspectorPanel::View::show},
        {"a stage id of no known kind", false, "", "tindrel.zone:7", {"cue1"}, InspectorPanel::View::cue},
        {"two cues", false, "", "", {"cue1", "cue2"}, InspectorPanel::View::many},
        {"a cue no longer in the list", false, "", "", {"gone"}, InspectorPanel::View::none},
        {"nothing", false, "", "", {}, InspectorPanel::View::show},
    };
    for (const Case& k : cases) {
        // The controller's fields are set directly and not through its select calls, since several
        // of these rows combine selections that are stale or contradict each other.
        p.c.selection = k.cues;
        p.c.screen_selected = k.screen;
        p.c.selected_screen = k.screen_id;
        // Looks at the first character, so an empty text in the table means that no stage item is
        // selected.
        p.c.stage_item_selected = *k.stage_item != 0;
        p.c.selected_stage_item = k.stage_item;
        // The view is chosen while drawing, so shown() answers for this row only after a frame.
        p.draw();
        EXPECT_EQ(p.panel.shown(), k.view) << k.what;
    }
}

// Esc in a field, alone or as the Shift+Esc of a panic, drops what was typed there and leaves
// no step behind: the undo list and the saved state are as they were before the visit.
TEST(InspectorPanelView, EscInAFieldDropsTheTypingWithoutAStep) {
    // Each pass builds its own panel, so nothing typed or undone with plain Esc can carry over
    // into the Shift+Esc pass.
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "Shift+Esc" : "Esc");
        Panel p;
        p.select("cue1");
        p.frames(2);
        const std::string name = p.cue("cue1").name;
        const std::size_t before = p.steps();
        // The revision is compared as well as the step count, because a change followed by its
        // reversal could leave the same number of steps and still make the show look edited.
        const std::uint64_t revision = p.c.history.revision();
        const std::string label = p.c.history.undo_label();
        p.click("name");
        for (const char* key : {"M", "o", "v"}) p.type(key);
        // The name reaches the show with each key, before Enter. The Esc below therefore has to
        // put back a value already stored and not just drop text from a field.
        EXPECT_EQ(p.cue("cue1").name, name + "Mov") << "typed key by key";
        // Shift must be down while Esc is pressed and let go afterwards, so that the frames that
        // follow run without modifiers.
        p.fx.hold(false, shift);
        p.press(test::key_escape);
        p.fx.hold(false, false);
        p.frames(2);
        EXPECT_EQ(p.cue("cue1").name, name);
        EXPECT_EQ(p.steps(), before);
        EXPECT_EQ(p.c.history.revision(), revision);
        EXPECT_EQ(p.c.history.undo_label(), label) << "nothing to undo but what came before";
    }
}

// Typing updates the cue key by key, but a whole visit to the field counts as one undo step. The
// steps are counted after each Enter.
TEST(InspectorPanelView, NameTypedKeyByKeyIsOneStepAndCrossfadesAreCapped) {
    Panel p;
    p.select("cue1");
    const std::size_t before = p.steps();
    p.click("name");
    p.clear_field();
    for (const char* key : {"H", "e", "y"}) p.type(key);
    p.press(test::key_enter);
    EXPECT_EQ(p.cue("cue1").name, "Hey");
    EXPECT_EQ(p.steps(), before + 1);
    EXPECT_EQ(p.last_label(), "Cue name");

    // A second visit is a step of its own (half a second later: not a double click).
    p.frames(30);
    p.click("name");
    // Typed without clearing the field, so it lands after the stored text and gives "Hey!".
    p.type("!");
    p.press(test::key_enter);
    EXPECT_EQ(p.cue("cue1").name, "Hey!");
    EXPECT_EQ(p.steps(), before + 2);

    // The typed 900 is over the limit and is stored as 600, not refused.
    p.click("cue_xin");
    p.clear_field();
    p.type("900");
    p.press(test::key_enter);
    EXPECT_EQ(p.cue("cue1").crossfade_in, 600);
    EXPECT_EQ(p.last_label(), "Crossfade in");

    // Numbers: normalised, refused, and blanks stored empty.
    p.click("number");
    p.clear_field();
    p.type("2.50");
    p.press(test::key_enter);
    EXPECT_EQ(p.cue("cue1").number, "2.5");
    p.click("number");
    // The field still holds 2.5, so this makes the entry 2.5x. It is refused and the old number
    // stays.
    p.type("x");
    p.press(test::key_enter);
    EXPECT_EQ(p.cue("cue1").number, "2.5");
    p.click("number");
    p.clear_field();
    p.type("   ");
    p.press(test::key_enter);
    EXPECT_EQ(p.cue("cue1").number, "");
}

// Cue 3 lies between the two selected cues and must keep colour 0. That shows the edit goes to the
// selected cues and not to the range from first to last.
TEST(InspectorPanelView, ColourOfTwoCuesIsOneStep) {
    Panel p;
    p.c.selection = {"cue2", "cue4"};
    p.frames(2);
    const std::size_t before = p.steps();
    p.click("colour/3");
    EXPECT_EQ(p.cue("cue2").colour, 3);
    EXPECT_EQ(p.cue("cue4").colour, 3);
    EXPECT_EQ(p.cue("cue3").colour, 0);
    EXPECT_EQ(p.steps(), before + 1);
    EXPECT_EQ(p.last_label(), "Cue colour");
}

TEST(InspectorPanelView, EndItHereEditsTheSourceCueAndLogsOnce) {
    Panel p;
    p.select("cue5");
    // A copy, not a reference: it has to keep the state from before the click for the comparison
    // below.
    const Cue cue5 = p.cue("cue5");
    const std::size_t before = p.steps();
    const uint64_t mark = test::log_mark();
    // The button is drawn on cue 5, where the sound is only carried, while the end it changes is
    // stored on cue 2.
    p.click("endhere/bed");
    const CueList& list = p.c.history.show().main_list();
    // The arguments are indices: 1 is cue 2, where the sound lives, and 4 is cue 5, where it
    // should stop. The button must store the same end that this function works out.
    const LayerEnd expected = end_here(list, 1, 4);
    EXPECT_EQ(p.cue("cue2").sounds[0].end.kind, expected.kind);
    EXPECT_EQ(p.cue("cue2").sounds[0].end.after, expected.after);
    EXPECT_EQ(p.cue("cue5"), cue5);
    EXPECT_EQ(p.steps(), before + 1);
    EXPECT_EQ(p.last_label(), "End it here");
    const std::string log = test::log_since(mark);
    std::size_t lines = 0;
    // The first search needs the full sentence, and the later ones take any message of this kind.
    // A missing sentence leaves the count at 0, and a second message about any layer makes it 2,
    // so 1 means logged once and worded correctly.
    for (std::size_t at = log.find("End it here: bed.wav (from cue 2) ends with cue 5"); at != std::string::npos;
         at = log.find("End it here:", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    // Ending at cue 5 it is no longer carried into cue 6.
    p.select("cue6");
    EXPECT_EQ(p.panel.placed.count("endhere/bed"), 0u);
}

TEST(InspectorPanelView, FadeLevelDragIsOneStepAndTheFloorIsSilence) {
    Panel p;
    p.select("cue5");
    const ImVec2 slider = p.at("fadelevel/fade5");
    const std::size_t before = p.steps();
    // Each drag starts at the centre found above and moves left 25 pixels at a time, with a frame
    // drawn at every stop so that the slider sees many changes. All of them must fold into one
    // step when the button is released.
    auto drag_to = [&](float x) {
        p.fx.move(slider);
        p.draw();
        p.fx.io().MouseDown[0] = true;
        p.draw();
        for (float step = slider.x; step > x; step -= 25) {
            p.fx.move(ImVec2(step, slider.y));
            p.draw();
        }
        // The loop stops short of the target unless the distance divides evenly, so the last move
        // goes to the exact position.
        p.fx.move(ImVec2(x, slider.y));
        p.draw();
        p.fx.io().MouseDown[0] = false;
        p.draw();
    };
    drag_to(slider.x - 40);
    const double first = p.cue("cue5").fades[0].level_db;
    EXPECT_LT(first, -6);
    EXPECT_GT(first, -60);
    EXPECT_EQ(p.steps(), before + 1);
    EXPECT_EQ(p.last_label(), "Fade level");
    // Position 0 is at the window's left edge, left of the slider itself. The value stops at the
    // lower end and is stored as -120, not as the -60 of the scale.
    drag_to(0);
    EXPECT_EQ(p.cue("cue5").fades[0].level_db, -120);
    EXPECT_EQ(p.steps(), before + 2);
    EXPECT_EQ(fade_level_text(p.cue("cue5").fades[0].level_db), "\u2212inf dB");
}

TEST(InspectorPanelView, NewDevampsAndFadesAimByTheirRules) {
    Panel p;
    p.select("cue6");
    p.click("+devamp");
    p.click("+fade");
    ASSERT_EQ(p.cue("cue6").devamps.size(), 1u);
    // Cues 4 and 5 are nearer to cue 6, but neither has a vamp or any media. Cue 5 has only a
    // fade, so both searches pass over them.
    EXPECT_EQ(p.cue("cue6").devamps[0].cue, "cue3");  // the nearest earlier vamping cue
    ASSERT_EQ(p.cue("cue6").fades.size(), 1u);
    EXPECT_EQ(p.cue("cue6").fades[0].cue, "cue3");  // the nearest earlier cue with sound or video
    EXPECT_EQ(p.cue("cue6").fades[0].level_db, -120);
    // A new fade starts as a full fade out: down to silence, then stopping its target.
    EXPECT_TRUE(p.cue("cue6").fades[0].stop);
    p.select("cue3");
    p.click("+devamp");
    EXPECT_EQ(p.cue("cue3").devamps.at(0).cue, "");  // it vamps itself

    // Shift held: the remove buttons take effect at once, one step each.
    p.select("cue6");
    const std::size_t before = p.steps();
    // The id was made when the devamp was added, so the button's name has to be built from what
    // the show holds.
    p.click("devamp_remove/" + p.cue("cue6").devamps[0].id);
    p.frames(1);
    EXPECT_TRUE(p.cue("cue6").devamps.empty());
    EXPECT_EQ(p.last_label(), "Remove devamp");
    EXPECT_EQ(p.steps(), before + 1);
}

TEST(InspectorPanelView, ShowSettingsDefaultsAndHalfTypedValues) {
    Panel p;
    Show show = p.c.history.show();
    // Starts from 5 so that the 3 expected below can only come from clearing the field, where a
    // blank entry brings back the default.
    show.fade_out_all = 5;
    p.c.history.reset(show, p.rig.folder, false);
    p.c.clear_selection();
    p.click("show_fade");
    p.clear_field();
    p.press(test::key_enter);
    EXPECT_EQ(p.c.history.show().fade_out_all, 3);

    // A pre-wait half typed: saving meanwhile stores the value from before; selecting another
    // cue drops the text.
    ASSERT_TRUE(p.c.save_to(p.rig.folder, false));
    p.select("cue2");
    // Counted before the half-typed entry, to show that neither the save nor the change of cue
    // turns the 7 into a step.
    const std::size_t before = p.steps();
    p.click("prewait");
    p.clear_field();
    p.type("7");
    // Saves while the field is still being edited. Unlike the name, which is stored key by key, a
    // time is stored only when the entry is finished, so the 7 must not be in the file.
    p.c.save();
    // Reads the file back from disk, because the show in memory would not prove what was written.
    std::ifstream file(p.rig.folder / "show.json");
    std::stringstream text;
    text << file.rdbuf();
    const OpenShowResult saved = show_from_json_text(text.str());
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.show.main_list().cues[1].prewait, 0);
    // Leaves the field by choosing another cue, without Enter. The text must reach neither the cue
    // it was typed for nor the one now shown in the same field.
    p.select("cue3");
    p.frames(3);
    EXPECT_EQ(p.cue("cue2").prewait, 0);
    EXPECT_EQ(p.cue("cue3").prewait, 0);
    EXPECT_EQ(p.steps(), before);

    // Typed and left, it is one step; an unreadable time changes nothing.
    p.click("prewait");
    p.clear_field();
    // Minutes and seconds: 1 x 60 + 30 gives the 90 expected below.
    p.type("1:30");
    p.press(test::key_enter);
    EXPECT_EQ(p.cue("cue3").prewait, 90);
    EXPECT_EQ(p.last_label(), "Pre-wait");
    p.click("prewait");
    p.clear_field();
    p.type("soon");
    p.press(test::key_enter);
    EXPECT_EQ(p.cue("cue3").prewait, 90);
}

// Makes edits of several kinds through the panel, then writes the show to text and reads it back,
// so a value that the file format drops shows up here even if the edit itself worked.
TEST(InspectorPanelView, EditedValuesSurviveSaveAndReopen) {
    Panel p;
    p.select("cue1");
    p.click("name");
    p.clear_field();
    p.type("Opening");
    p.press(test::key_enter);
    p.click("cue_xout");
    p.clear_field();
    p.type("2");
    p.press(test::key_enter);
    p.click("colour/5");
    p.select("cue5");
    p.click("endhere/bed");
    p.click("+devamp");
    p.c.clear_selection();
    p.click("show_xf");
    p.clear_field();
    p.type("4");
    p.press(test::key_enter);

    const OpenShowResult reopened = show_from_json_text(show_to_json_text(p.c.history.show()));
    ASSERT_TRUE(reopened.ok) << reopened.error;
    const CueList& list = reopened.show.main_list();
    EXPECT_EQ(list.cues[0].name, "Opening");
    EXPECT_EQ(list.cues[0].crossfade_out, 2);
    EXPECT_EQ(list.cues[0].colour, 5);
    EXPECT_EQ(list.cues[1].sounds[0].end, p.cue("cue2").sounds[0].end);
    // Without this check the comparison above would also hold if the button had done nothing, as
    // both sides would still play until stopped.
    EXPECT_NE(list.cues[1].sounds[0].end.kind, end_until_stopped);
    ASSERT_EQ(list.cues[4].devamps.size(), 1u);
    EXPECT_EQ(list.cues[4].devamps[0].cue, "cue3");
    EXPECT_EQ(reopened.show.crossfade, 4);
}

// Two selected layers of different kinds, a video and a sound, share one set of fields, and an
// edit there goes to both.
TEST(InspectorPanelView, TwoLayersShareOneCombinedEditorAndTheCrumbsReturn) {
    Panel p;
    p.c.edit_cue("cue3", "setup", [](Cue& c) {
        c.videos[0].start = 1.0;
        c.sounds[0].start = 1.1;
    });
    p.select("cue3");
    p.c.select_layer("cue3", "clip", false);
    // The last argument adds this layer to the selection. The call before it passes false and
    // starts a new one.
    p.c.select_layer("cue3", "loop", true);
    p.frames(2);
    EXPECT_EQ(p.panel.shown(), InspectorPanel::View::layers);
    // Counted after the setup edit, which makes a step of its own.
    const std::size_t before = p.steps();
    // The starts differ ("—"); one drag sets both, as one step.
    const ImVec2 field = p.at("multi/start");
    p.fx.move(field);
    p.draw();
    p.fx.io().MouseDown[0] = true;
    p.draw();
    // Moves right 5 pixels a frame, 50 in all, with the button held down. Ten changes to two
    // layers must end up as a single step.
    for (int k = 1; k <= 10; ++k) {
        p.fx.move(ImVec2(field.x + 5.0f * k, field.y));
        p.draw();
    }
    p.fx.io().MouseDown[0] = false;
    p.draw();
    const Cue& cue = p.cue("cue3");
    // The starts were 1.0 and 1.1, so equal values show that the drag gave both the same start and
    // did not shift each by the same amount.
    EXPECT_EQ(cue.videos[0].start, cue.sounds[0].start);
    EXPECT_GT(cue.videos[0].start, 0);
    EXPECT_EQ(p.steps(), before + 1);
    EXPECT_EQ(p.last_label(), "Layers start");

    // The layers section is closed on purpose, so that the click has to open it as well as clear
    // the layer selection.
    p.panel.layers_open = false;
    p.click("crumb/layers");
    EXPECT_TRUE(p.c.key_layers.empty());
    EXPECT_TRUE(p.panel.layers_open);
    p.draw();
    EXPECT_EQ(p.panel.shown(), InspectorPanel::View::cue);
}

// Changing a carried layer has two stages. The drag alters only the tracked values used for the
// picture, and the set button then stores them as a key in the selected cue, which makes the undo
// step.
TEST(InspectorPanelView, CarriedLayerKeysArePendingUntilSet) {
    Panel p;
    p.c.edit_cue("cue2", "setup", [](Cue& c) {
        Video wall;
        wall.id = "wall";
        wall.file = "media/wall.mov";
        wall.end.kind = end_until_stopped;
        c.videos.push_back(wall);
    });
    p.select("cue5");
    p.c.select_layer("cue5", "wall", false);
    p.frames(2);
    // One selected layer keeps the cue view. The combined editor needs two.
    EXPECT_EQ(p.panel.shown(), InspectorPanel::View::cue);
    const std::size_t before = p.steps();
    const ImVec2 slider = p.at("key_opacity/wall");
    p.fx.move(slider);
    p.draw();
    p.fx.io().MouseDown[0] = true;
    p.draw();
    p.fx.move(ImVec2(slider.x - 100, slider.y));
    p.draw();
    p.fx.io().MouseDown[0] = false;
    p.draw();
    EXPECT_LT(p.c.tracked_video_values("cue5", "wall").opacity, 1.0) << "the picture changes at once";
    EXPECT_EQ(p.steps(), before) << "no step until it is keyed";
    p.click("key_set/wall");
    EXPECT_EQ(p.steps(), before + 1);
    // The key is stored on cue 5, where the change was made, although the video itself belongs to
    // cue 2.
    EXPECT_FALSE(p.cue("cue5").layer_keys.empty());
}

TEST(InspectorPanelView, NotesTooLongForTheFieldAreShownNotEdited) {
    Panel p;
    // These 20000 characters do not fit the field. Offering it anyway could cut the notes short at
    // the next key, so no editable field may be placed for them.
    const std::string notes(20000, 'n');
    p.c.edit_cue("cue1", "setup", [&](Cue& c) { c.notes = notes; });
    p.select("cue1");
    p.draw();
    EXPECT_EQ(p.panel.placed.count("notes"), 0u);
    p.c.edit_cue("cue1", "setup", [](Cue& c) { c.notes = "short"; });
    p.draw();
    EXPECT_EQ(p.panel.placed.count("notes"), 1u);
    // Once the notes are short the field comes back, and drawing it must not write anything left
    // from the long text into the cue.
    EXPECT_EQ(p.cue("cue1").notes, "short");
}

// A picker that answers at once with the file it was given, and keeps the request it saw.
struct ScriptedPicker : FileDialog {
    // Empty unless a test fills it, and an empty answer means that the picker was cancelled.
    std::vector<std::string> answer;
    bool ready() override { return true; }
    std::vector<std::string> result() override { return answer; }
    void kill() override {}
};

// Follows a file from the button to the cue: the click opens a picker, and the controller's next
// update collects the answer and adds the sound.
TEST(InspectorPanelView, AddSoundOpensTheMediaPickerAndPutsTheFileOnTheCue) {
    Panel p;
    const std::filesystem::path wav = p.rig.folder / "tone.wav";
    // Makes a real two-second tone, so ffmpeg must be on the path. The test stops here if that
    // fails, since the picker would then name a file that does not exist.
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i sine=f=440:d=2 -ac 2 "
                           "-c:a pcm_s16le '" + wav.string() + "'").c_str()),
              0);
    // The requests are collected by the lambda, so they outlive the pickers, which are handed over
    // to the controller.
    std::vector<PickerRequest> asked;
    p.c.dialogs->open = [&](const PickerRequest& request) -> std::unique_ptr<FileDialog> {
        asked.push_back(request);
        auto picker = std::make_unique<ScriptedPicker>();
        picker->answer = {wav.string()};
        return picker;
    };
    p.select("cue6");
    p.click("+sound");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Choose a sound file");
    EXPECT_EQ(asked[0].kind, PickerRequest::Kind::OpenFile);
    EXPECT_EQ(asked[0].filters, (std::vector<PickerFilter>{{"Sound files", "*.wav *.wave *.aif *.aiff *.flac *.mp3 *.mov"},
                                                           {"All files", "*"}}));
    // The click only asked for a file. The picker reports that it is ready at once, so a single
    // update is enough to take its answer.
    p.c.update();
    ASSERT_EQ(p.cue("cue6").sounds.size(), 1u);
    // Only the file name is compared, so the test does not depend on the folder that the stored
    // path names.
    EXPECT_EQ(std::filesystem::path(p.cue("cue6").sounds[0].file).filename(), "tone.wav");

    // The video picker asks for a video, and nothing opens for a cue that is gone.
    p.click("+video");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].title, "Choose a video file");
    // Lets the second picker finish first, so that the count below can change only through the
    // call for the cue that does not exist.
    p.c.update();
    p.c.choose_sound_to_add("no-such-cue");
    EXPECT_EQ(asked.size(), 2u);
}

// Random clicks, drags and keys over every view of the panel on a generated show: nothing may
// trip the widget library's checks (it aborts on an unbalanced stack), the section stack ends
// empty every frame, and the show always saves.
TEST(InspectorPanelView, RandomInputKeepsEveryStackBalanced) {
    Panel p;
    // The seed is fixed and the values are used with a plain remainder, so every run repeats the
    // same sequence, and the round named in a failure can be reached again.
    std::mt19937 random(29);
    const std::vector<std::string> ids = {"cue1", "cue2", "cue3", "cue4", "cue5", "cue6"};
    const int keys[] = {test::key_enter, test::key_escape, test::key_tab, test::key_backspace, test::key_down,
                        test::key_up, test::key_z};
    for (int round = 0; round < 400; ++round) {
        const int what = static_cast<int>(random() % 10);
        if (what == 0) {
            p.c.select_cue(ids[random() % ids.size()]);
        } else if (what == 1) {
            // Both draws may give the same id. The set then holds one cue, so this covers the
            // one-cue view as well as the view for many.
            p.c.selection = {ids[random() % ids.size()], ids[random() % ids.size()]};
        } else if (what == 2) {
            p.c.clear_selection();
        } else if (what == 3 && !p.panel.placed.empty()) {
            // A named item: buttons, fields, rows, remove marks.
            auto it = p.panel.placed.begin();
            std::advance(it, static_cast<long>(random() % p.panel.placed.size()));
            // Clicks the place recorded in the last frame without drawing first as at() does, so
            // the item may just be about to change.
            p.click_at(it->second.centre());
        } else if (what <= 6) {
            // Handles 4 to 6, and also 3 when nothing has been placed yet. The width matches the
            // panel's 560 pixels, so clicks land on empty space as well as on controls.
            p.click_at(ImVec2(static_cast<float>(random() % 560), static_cast<float>(random() % 2000)));
        } else if (what == 7) {
            // A digit is accepted by number and time fields, and x is refused there, so both
            // outcomes get mixed in with the other input.
            p.type(random() % 2 ? "5" : "x");
        } else if (what == 8) {
            p.press(keys[random() % std::size(keys)]);
        } else {
            // Undo can come at any point, also in the middle of typing or with a menu open, when
            // the panel may be showing something that the step removes.
            p.c.undo();
        }
        p.draw();
        // Stops at the first bad round, because the rounds after it would only report the results
        // of the same fault.
        ASSERT_EQ(ui::open_section_count(), 0u) << "round " << round;
    }
    const OpenShowResult reopened = show_from_json_text(show_to_json_text(p.c.history.show()));
    EXPECT_TRUE(reopened.ok) << reopened.error;
}


// The shared end rows drawn for one sound, its edits applied as the sound card will apply them.
struct EndRows {
    // Borrows the panel's fixture and controller but draws its own window, so the end rows are
    // tested without the rest of the inspector. The rows only describe a change, and the edit
    // function in body() applies it to the sound.
    Panel p;
    std::string cue_id = "cue2";
    std::string layer = "bed";
    ui::InheritTimeState state;
    ui::ItemPlaces places;
    double length = 60;
    std::function<void()> loop, hold;
    static constexpr const char* curves[] = {"Equal power", "Linear", "Ease"};

    // The first sound of the cue, read anew from the show on each call. A cue without sounds
    // throws here and fails the test.
    const Sound& sound() { return p.cue(cue_id).sounds.at(0); }
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(520, 1400));
        ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        // While this object lives, items drawn are recorded in this struct's own places and not in
        // the panel's.
        const ui::PlaceScope scope(places);
        // A copy, because an edit can change the show while the rows are being drawn. The view
        // below holds pointers into this cue, and they have to stay valid until drawing ends.
        const Cue cue = p.cue(cue_id);
        const Sound& s = cue.sounds.at(0);
        LayerEndView view;
        view.end = &s.end;
        view.replace = s.replace;
        view.can_replace = true;
        view.end_note = &s.end_note;
        view.own_fade_out = s.fade_out;
        // Given separately from the sound so that a test can try any length: 10 runs out early,
        // 200 is long enough and -1 stands for a loop.
        view.length = length;
        view.start = s.start;
        view.fade_keys = &s.fade_keys;
        view.curve_names = curves;
        view.curve_count = 3;
        view.out_curve = s.fade_out_shape;
        view.kind_word = "sound";
        const std::string cue_for_edit = cue_id, sound_id = s.id;
        ShowController& c = p.c;
        // A change receives the end, the replace setting and the note together, so one choice can
        // set a new end and clear the note within a single undo step.
        const EndEdit edit = [&c, cue_for_edit, sound_id](const std::string& label, const EndChange& change) {
            c.edit_sound(cue_for_edit, sound_id, label, [&](Sound& x) { change(x.end, x.replace, x.end_note); });
        };
        draw_layer_end(p.c, cue, view, s.id, 480, state, edit, loop, hold, LayerInEdit{});
        ImGui::End();
    }
    void frame() { p.fx.frame([this] { body(); }); }
    // Draws a frame before looking, so the answer fits the state after the last edit or click.
    bool has(const std::string& name) {
        frame();
        return places.count(name) > 0;
    }
    // A missing name ends this function but not the test that called it. The extra frame after the
    // click lets an opened menu draw its entries, so that the next call can find them.
    void click(const std::string& name) {
        frame();
        ASSERT_TRUE(places.count(name)) << name;
        p.fx.click(places[name].centre(), [this] { body(); }, false);
        p.fx.frame([this] { body(); });
    }
};

// The fade and the note are set first, so the test can tell what a new choice keeps from what it
// clears.
TEST(LayerEndRows, PlaysUntilEntriesKeepTheEndFadeAndClearTheNote) {
    EndRows r;
    r.p.c.edit_sound("cue2", "bed", "setup", [](Sound& s) {
        s.end.fade = 1.5;
        s.end_note = "Its end cue was deleted.";
    });
    const uint64_t mark = test::log_mark();
    r.click("bed/plays_until");
    // From cue 2 of six GO cues: the next GO, GO 4, GO 5, GO 6, Stop.
    EXPECT_TRUE(r.has("bed/plays_until/4"));
    EXPECT_FALSE(r.has("bed/plays_until/5"));
    // The entries count from 0: the next GO, GO 4, GO 5, GO 6, Stop. Entry 2 is therefore GO 5,
    // with the id cue5.
    r.click("bed/plays_until/2");
    EXPECT_EQ(r.sound().end.kind, end_at_cue);
    EXPECT_EQ(r.sound().end.cue, "cue5");
    EXPECT_EQ(r.sound().end.fade, 1.5);
    EXPECT_EQ(r.sound().end_note, "");
    EXPECT_EQ(r.p.last_label(), "Plays until a later GO");
    EXPECT_NE(test::log_since(mark).find("info  [Cues] Plays until GO 5 is taken (a sound of cue 2): "), std::string::npos)
        << test::log_since(mark);

    // Its own end fade opens "More ways to end"; an end time makes it "GO 5 + 0:02.5".
    ASSERT_TRUE(r.has("bed/at"));
    r.click("bed/at");
    // The panel's own helpers would draw the inspector, so the keys are sent here with the body of
    // the rows. Typing after Ctrl+A replaces the selected text, so no Backspace is needed.
    const auto body = [&] { r.body(); };
    r.p.fx.io().KeyCtrl = true;
    r.p.fx.press(test::key_a, body, false);
    r.p.fx.io().KeyCtrl = false;
    r.p.fx.type("2.5", body, false);
    r.p.fx.press(test::key_enter, body, false);
    EXPECT_EQ(r.sound().end.at, 2.5);
    EXPECT_EQ(r.p.last_label(), "End time");
    const CueList& list = r.p.c.history.show().main_list();
    EXPECT_EQ(layer_end_when_text(list, 1, r.sound().end), "GO 5 + 0:02.5");

    r.click("bed/kind");
    r.click("bed/kind/2");
    EXPECT_EQ(r.sound().end.kind, end_until_stopped);
    EXPECT_EQ(r.p.last_label(), "Play until stopped");
    EXPECT_FALSE(r.has("bed/kind/3")) << "a cue outside a group has no \"For the group\"";
}

// From the last GO there are no later ones to list, so Stop moves up to entry 1. Its place in the
// menu depends on the cue and is one more than the number of later GOs.
TEST(LayerEndRows, TheLastGoOffersTheNextGoAndStopOnly) {
    EndRows r;
    r.p.c.edit_cue("cue6", "setup", [](Cue& c) {
        Sound s;
        s.id = "last";
        s.file = "media/last.wav";
        c.sounds.push_back(s);
    });
    // From here on body() draws the first sound of cue 6, and the names of the rows start with
    // that sound's id.
    r.cue_id = "cue6";
    r.click("last/plays_until");
    EXPECT_TRUE(r.has("last/plays_until/1"));
    EXPECT_FALSE(r.has("last/plays_until/2"));
    r.click("last/plays_until/1");
    EXPECT_EQ(r.sound().end.kind, end_until_stopped);
    EXPECT_EQ(r.p.last_label(), "Plays until Stop");
}


TEST(LayerEndRows, AGroupOffersForTheGroupAndAShortLayerAsksLoopOrHold) {
    EndRows r;
    // Cues 2 to 4 in a group; each of cues 2 to 4 typed 30 s long, so cue 5 starts 90 s after
    // cue 2 and a 10 s sound ending there runs out first.
    r.p.c.history.apply("setup", [](Show& show) {
        CueList& list = show.ensure_main_list();
        list.groups.push_back(CueGroup{"g1", "Act"});
        for (int k = 1; k <= 3; ++k) {
            list.cues[static_cast<std::size_t>(k)].group = "g1";
            // The typed duration counts only when the cue's length no longer follows its files, so
            // both fields have to be set.
            list.cues[static_cast<std::size_t>(k)].length_follows_files = false;
            list.cues[static_cast<std::size_t>(k)].duration = 30;
        }
        list.cues[1].sounds[0].end = end_of(end_at_cue, "cue5");
    });
    r.length = 10;
    int loops = 0, holds = 0;
    r.loop = [&] { ++loops; };
    r.hold = [&] { ++holds; };
    // The run-out question and its two remedies, in "More ways to end".
    if (!r.has("bed/run_out_loop")) r.click("bed/more");
    ASSERT_TRUE(r.has("bed/run_out_loop"));
    ASSERT_TRUE(r.has("bed/run_out_hold"));
    // The two functions only count and change nothing in the sound, so the question is still there
    // for the second button.
    r.click("bed/run_out_loop");
    r.click("bed/run_out_hold");
    EXPECT_EQ(loops, 1);
    EXPECT_EQ(holds, 1);
    // Long enough, or looping (length -1): no question.
    r.length = 200;
    // The sound needs 90 seconds to reach GO 5, so one of 200 does not run out.
    EXPECT_FALSE(r.has("bed/run_out_loop"));
    r.length = -1;
    EXPECT_FALSE(r.has("bed/run_out_loop"));

    // The entry for the group was absent in the test with an ungrouped cue. It exists here because
    // cue 2 now belongs to g1.
    r.click("bed/kind");
    ASSERT_TRUE(r.has("bed/kind/3")) << "a cue in a group offers \"For the group\"";
    r.click("bed/kind/3");
    EXPECT_TRUE(r.sound().end.group);
    EXPECT_EQ(r.p.last_label(), "Keep for the group");
}

TEST(InspectorPanelView, GroupRenameUngroupAndFollowFiles) {
    Panel p;
    p.c.history.apply("setup", [](Show& show) {
        CueList& list = show.ensure_main_list();
        list.groups.push_back(CueGroup{"g1", "Act one"});
        // Cues 2 and 3 share the group, and only cue 3 gets a typed length. That gives one cue
        // without the "Follow files" button and one with it.
        list.cues[1].group = "g1";
        list.cues[2].group = "g1";
        list.cues[2].length_follows_files = false;
        list.cues[2].duration = 10;
    });
    p.select("cue2");
    const std::size_t before = p.steps();
    p.click("group/g1");
    p.clear_field();
    p.type("Act two");
    p.press(test::key_enter);
    EXPECT_EQ(p.c.history.show().main_list().groups.at(0).name, "Act two");
    EXPECT_EQ(p.steps(), before + 1);

    // A typed length over files offers "Follow files"; one that follows them does not.
    EXPECT_EQ(p.panel.placed.count("follow_files"), 0u);
    p.select("cue3");
    p.click("follow_files");
    EXPECT_TRUE(p.cue("cue3").length_follows_files);
    // The places still describe the frame before the edit took hold, so another one is drawn
    // before checking that the button is gone.
    p.draw();
    EXPECT_EQ(p.panel.placed.count("follow_files"), 0u);

    p.click("ungroup");
    EXPECT_EQ(p.cue("cue3").group, "");
    EXPECT_EQ(p.last_label(), "Ungroup");
    p.draw();
    EXPECT_EQ(p.panel.placed.count("ungroup"), 0u) << "no group row without a group";
}

// A cue that its files hold up until GO has its length said as the cue list's LENGTH says it,
// in the length field and in the Timing summary; a typed length is said as typed.
TEST(InspectorPanelView, TheLengthOfACueHeldUntilGoIsSaidAsTheListSaysIt) {
    struct Case {
        const char* what;
        std::function<void(Cue&)> make;
        const char* field;    // as the field shows it, spaces left out
        const char* summary;  // the length in the Timing summary, spaces left out
    };
    const Case cases[] = {
        {"a still with no length of its own",
         [](Cue& cue) {
             Video still;
             still.id = "still";
             still.file = "media/title.png";
             cue.videos.push_back(still);
         },
         "UntilGO", "\u00B7untilGO\u00B7"},
        {"a sound that loops",
         [](Cue& cue) {
             Sound bed;
             bed.id = "bed";
             bed.file = "media/bed.wav";
             bed.file_length = 30;
             bed.loop = true;
             cue.sounds.push_back(bed);
         },
         "LoopsuntilGO", "\u00B7loopsuntilGO\u00B7"},
        {"a still with a typed length",
         [](Cue& cue) {
             Video still;
             still.id = "still";
             still.file = "media/title.png";
             cue.videos.push_back(still);
             cue.length_follows_files = false;
             cue.duration = 5;
         },
         "0:05", "\u00B70:05\u00B7"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Panel p;
        // Index 5 is cue 6, which has no layers of its own, so the length shown comes from what
        // the case adds.
        p.c.history.apply("setup", [&](Show& show) { k.make(show.ensure_main_list().cues[5]); });
        p.select("cue6");
        p.draw();
        const ui::ItemPlace field = p.panel.placed.at("length");
        // Reads back the text drawn inside the field's rectangle. The reader leaves out spaces,
        // which is why the expected texts have none.
        const std::string shown = test::drawn_text("inspector", field.min, field.max).text;
        EXPECT_EQ(shown, k.field);
        bool follows = false;
        std::string listed = cue_length_text(p.cue("cue6"), &follows);
        // The list's text has its spaces removed so that it can be compared with the drawn text.
        // This keeps the panel and the cue list in step even if the wording is changed in one of
        // them.
        listed.erase(std::remove(listed.begin(), listed.end(), ' '), listed.end());
        EXPECT_EQ(shown, listed) << "the list's LENGTH";
        const std::string all = test::drawn_text("inspector", ImVec2(0, 0), p.window).text;
        // The summary is searched for in the text of the whole window. The dots on both sides make
        // sure that the length stands there as a part of its own.
        EXPECT_NE(all.find(std::string("Timing0:00") + k.summary), std::string::npos) << all;
    }
}

TEST(InspectorPanelView, TavikItemOnlyWithAProjectAndThePlaybackRules) {
    Panel p;
    p.select("cue1");
    EXPECT_EQ(p.panel.placed.count("+tavik"), 0u) << "an empty project offers no Tavik item";
    p.c.history.apply("setup", [](Show& show) {
        lu::Canvas canvas;
        canvas.id = "cv1";
        canvas.name = "Wall";
        show.lucimesh.canvases.push_back(canvas);
    });
    p.click("+tavik");
    ASSERT_EQ(p.cue("cue1").taviks.size(), 1u);
    EXPECT_EQ(p.cue("cue1").taviks[0].fixture, "canvas:cv1");

    // Nothing selected: the show's playback rules, each switch one step of its own.
    p.c.clear_selection();
    p.frames(2);
    // Clicked only when the rules are not shown, since clicking the heading of an open section
    // would close it.
    if (!p.panel.placed.count("goends")) p.click("rules");
    // A copy of the whole show, because the comparisons at the end need the values from before the
    // switches.
    const Show start = p.c.history.show();
    struct Switch {
        const char* name;
        bool right;  // the segment on the right
        const char* label;
    };
    // The label expected depends on the value at the start. An empty one means that the switch
    // already stands on that side, so the click would change nothing and the row is skipped. The
    // checks at the end still require all three rules to have changed.
    const Switch switches[] = {
        {"goends", true, start.go_ends_previous ? "GO leaves the previous cue running" : ""},
        {"jumps", false, start.jump_tracking ? "Jumps start only their cue" : "Jumps bring the tracked state"},
        {"pausefades", true, start.pause_keeps_fading ? "" : "Fades keep going while paused"},
    };
    for (const Switch& sw : switches) {
        if (!*sw.label) continue;
        const std::size_t before = p.steps();
        p.draw();
        ASSERT_TRUE(p.panel.placed.count(sw.name)) << sw.name;
        const ui::ItemPlace place = p.panel.placed[sw.name];
        // The place recorded covers the whole control and not its segments, so the click goes just
        // inside the right or the left end.
        p.click_at(sw.right ? ImVec2(place.max.x - 6, place.centre().y) : ImVec2(place.min.x + 10, place.centre().y));
        EXPECT_EQ(p.steps(), before + 1) << sw.name;
        EXPECT_EQ(p.last_label(), sw.label);
    }
    const Show& now = p.c.history.show();
    EXPECT_NE(now.go_ends_previous, start.go_ends_previous);
    EXPECT_NE(now.jump_tracking, start.jump_tracking);
    EXPECT_NE(now.pause_keeps_fading, start.pause_keeps_fading);
}

// A rate stored unreduced is marked as the standard rate it equals.
TEST(InspectorTexts, UnreducedFrameRateMarksItsStandardRate) {
    const int32_t standard = standard_frame_rate_index(FrameRate{60000, 1001});
    // A rate that is not found could give the same negative index on both sides, and the
    // comparison below would then pass without proving anything.
    ASSERT_GE(standard, 0);
    EXPECT_EQ(standard_frame_rate_index(FrameRate{120000, 2002}), standard);
    EXPECT_EQ(standard_frame_rate_index(FrameRate{50, 1}), standard_frame_rate_index(FrameRate{100, 2}));
}


// The one-cue view as the operator sees it, drawn by the interface renderer on lavapipe in the
// main window: cue 2 selected in a show whose cue 1 holds a sound playing until cue 3. The
// picture is left in tests/ui/screenshots/inspector-cue.png.
TEST(InspectorPanelView, RenderedOneCueViewShowsBadgeTimingAndTheCarriedSound) {
    // Declared first so that it is destroyed last, after everything that was created on its
    // device.
    test::HeadlessGpu gpu;
    std::string reason;
    ASSERT_TRUE(gpu.init(reason)) << "no Vulkan device: " << reason;
    // Tall enough for Timing and Layers to show together in the inspector column.
    constexpr uint32_t w = 1600, h = 1700;
    // The interface has the same size as the render target at scale 1, so a position in the layout
    // is also a pixel in the picture.
    test::UiFixture fx(1.0f, ImVec2(w, h));
    test::MainWindowRig rig;
    auto window = rig.make_window();
    Show show;
    make_new_show(show);
    show.name = "Rendered";
    CueList& list = show.ensure_main_list();
    for (int k = 1; k <= 3; ++k) {
        Cue c;
        c.id = "cue" + std::to_string(k);
        c.number = std::to_string(k);
        c.name = k == 2 ? "Words" : "Cue";
        list.cues.push_back(c);
    }
    Sound bed;
    bed.id = "bed";
    bed.file = "media/bed.wav";
    // Ends at cue 3, which is the next GO as seen from cue 2. The sound is therefore carried into
    // cue 2 but needs no button to end it there.
    bed.end = end_of(end_at_cue, "cue3");
    list.cues[0].sounds.push_back(bed);
    rig.controller().history.reset(show, rig.folder, false);
    rig.controller().select_cue("cue2");

    test::UiRenderTarget target(gpu, w, h);
    UiRenderer renderer;
    ASSERT_TRUE(target.init_renderer(renderer));
    // Draws several frames before anything is read, so that the layout has settled and the picture
    // shows the finished view.
    for (uint32_t i = 0; i < 6; ++i) {
        fx.frame([&] { rig.draw(*window); });
        target.draw(renderer, i % 2);
    }
    InspectorPanel& inspector = *window->inspector;
    EXPECT_EQ(inspector.shown(), InspectorPanel::View::cue);
    ASSERT_TRUE(inspector.placed.count("prewait")) << "Timing is open";
    // Carried in, it ends at the next GO anyway: nothing to end here.
    EXPECT_EQ(up_layers(rig.controller().history.show().main_list(), 1).size(), 1u);
    EXPECT_FALSE(inspector.placed.count("endhere/bed"));

    const std::filesystem::path folder = std::filesystem::path(VH_BINARY_DIR) / "tests/ui/screenshots";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "inspector-cue.png").string();
    // Four bytes a pixel, so a row is w * 4 bytes. The function returns 0 when it fails.
    ASSERT_NE(stbi_write_png(file.c_str(), int(w), int(h), 4, target.pixels.data(), int(w * 4)), 0);

    // The badge: amber over the card, just inside its outline above the colour swatches.
    const ImVec2 swatch = inspector.placed["colour/0"].min;
    int amber = 0;
    // Scans a strip 60 pixels wide and 200 high above the first swatch, leaving out points beyond
    // the edge of the picture.
    for (float y = swatch.y - 200; y < swatch.y; y += 1)
        for (float x = swatch.x; x < swatch.x + 60; x += 1) {
            if (x < 0 || y < 0) continue;
            const test::Rgb px = target.at(x, y);
            // Amber is taken as strong red, middling green and little blue. The ranges are wide
            // and only some 20 pixels are needed, so soft glyph edges do not decide the result.
            if (px.r > 180 && px.g > 110 && px.g < 200 && px.b < 100) ++amber;
        }
    EXPECT_GT(amber, 20) << "the badge's number in amber, in " << file;

    // The renderer's resources may be freed only when the device has finished with them. The
    // messages are checked after the shutdown, so errors made while cleaning up count too.
    vkDeviceWaitIdle(gpu.device);
    renderer.shutdown();
    EXPECT_TRUE(gpu.messages.empty()) << "validation: " << (gpu.messages.empty() ? "" : gpu.messages.front());
}

}  // namespace inspector_test
}  // namespace vh

namespace vh {
namespace inspector_test {

// The screen card, shown by the inspector for a selected screen.
TEST(ScreenCard, EditsAreLabelledStepsWithTheirLimits) {
    Panel p;
    // The new screen is selected as it is added, so its card is shown without a further call.
    const std::string id = p.c.add_screen(ScreenShape::plane);
    // Returns a copy of the screen as it is now. It must not be called once the screen is removed,
    // because the lookup then gives null, as the last part of this test checks.
    const auto screen = [&] { return *p.c.history.show().stage.find_screen(id); };
    const std::size_t steps = p.c.history.undo_steps().size();

    // A typed name is one undo step.
    p.click("screen/name");
    p.clear_field();
    p.type("Cyc");
    p.press(test::key_enter);
    EXPECT_EQ(screen().name, "Cyc");
    EXPECT_EQ(p.c.history.undo_label(), "Rename screen");
    EXPECT_EQ(p.c.history.undo_steps().size(), steps + 1) << "the whole word is one step";

    // Pixels: 0 is ignored; 8 becomes 16 after the controller's limit.
    struct PixelCase {
        const char* typed;
        std::int32_t want;
    };
    // The rows build on each other: 0 leaves the starting 1920 alone, 8 is raised to 16, and the
    // last row puts 1920 back for the shape check that follows.
    for (const PixelCase& k : {PixelCase{"0", 1920}, PixelCase{"8", 16}, PixelCase{"1920", 1920}}) {
        p.click("screen/pw");
        p.clear_field();
        p.type(k.typed);
        p.press(test::key_enter);
        EXPECT_EQ(screen().pixels_across, k.want) << "typed " << k.typed;
    }

    // 1920 x 1200 on 4 x 2.25 m offers 1920 x 1080.
    p.c.edit_screen(id, "test", [](Screen& s) { s.pixels_down = 1200; });
    // The height offered follows the screen's shape: 1920 x 2.25 / 4 = 1080.
    p.click("screen/makeit");
    EXPECT_EQ(screen().pixels_down, 1080);
    EXPECT_EQ(p.c.history.undo_label(), "Screen pixels");
    p.draw();
    EXPECT_EQ(p.panel.placed.count("screen/makeit"), 0u) << "no warning once the shapes agree";

    // Tilted by 90 degrees and stood on the floor: its lowest sampled point touches z = 0.
    p.c.edit_screen(id, "test", [](Screen& s) {
        s.tilt = 90;
        s.z = 5;
    });
    p.click("screen/floor");
    // The bounds come from the tilted shape, not from the screen's z value, so this checks where
    // the lowest part really ends up.
    std::array<double, 3> low{}, high{};
    ASSERT_TRUE(screen_bounds(screen(), low, high));
    EXPECT_NEAR(low[2], 0, 1e-9);
    EXPECT_EQ(p.c.history.undo_label(), "Screen on the floor");

    // Removal asks first (Shift held runs it at once in this rig).
    const std::uint64_t mark = test::log_mark();
    p.click("screen/remove");
    EXPECT_EQ(p.c.history.show().stage.find_screen(id), nullptr);
    EXPECT_NE(test::log_since(mark).find("Removed Cyc."), std::string::npos) << test::log_since(mark);
}

TEST(ScreenCard, ShapeTextsAndMatchingHeights) {
    struct HeightCase {
        const char* what;
        std::int32_t across;
        double width, height;
        std::int32_t want;
    };
    // The height is the width in pixels times height over width. The very wide screen gives 1920 x
    // 0.01 / 200, about 0.1, which is raised to 16.
    const HeightCase heights[] = {
        {"16:9", 1920, 4, 2.25, 1080},
        {"very wide: never below 16", 1920, 200, 0.01, 16},
        {"square", 1000, 2, 2, 1000},
    };
    for (const HeightCase& k : heights)
        EXPECT_EQ(matching_pixels_down(k.across, k.width, k.height), k.want) << k.what;
    Screen s;
    EXPECT_FALSE(picture_shape_differs(s)) << "1.7778 against 1.7778";
    // 1920 by 1200 is 1.6, clearly apart from the 1.7778 of the screen itself.
    s.pixels_down = 1200;
    EXPECT_TRUE(picture_shape_differs(s));
    EXPECT_EQ(mesh_units_text(0.001), "Millimetres");
    EXPECT_EQ(mesh_units_text(1), "Metres");
    // A scale without a name of its own is given as a number, so an unusual unit is not shown as a
    // common one.
    EXPECT_EQ(mesh_units_text(0.0005), "0.0005 m a unit");
}

// The shape control: Curved bends a flat screen through 60 degrees; Mesh without a file asks for
// one in the picker and changes nothing until a file is chosen.
TEST(ScreenCard, ShapeControlCurvesAndAsksForAMesh) {
    Panel p;
    std::vector<PickerRequest> asked;
    p.c.dialogs->open = [&](const PickerRequest& request) -> std::unique_ptr<FileDialog> {
        asked.push_back(request);
        return std::make_unique<ScriptedPicker>();  // answers nothing: cancelled
    };
    const std::string id = p.c.add_screen(ScreenShape::plane);
    const auto screen = [&] { return *p.c.history.show().stage.find_screen(id); };
    p.draw();
    ASSERT_TRUE(p.panel.placed.count("screen/shape"));
    // The control keeps its place while the shape changes, so this one reading serves all three
    // clicks.
    const ui::ItemPlace shape = p.panel.placed["screen/shape"];
    const float middle_y = shape.centre().y;

    // Plane | Curved | Mesh: the middle of the control is Curved, its right end Mesh.
    p.click_at(ImVec2(shape.centre().x, middle_y));
    EXPECT_EQ(screen().shape, ScreenShape::curved);
    EXPECT_EQ(screen().curve, 60);
    EXPECT_EQ(p.c.history.undo_label(), "Screen shape");

    p.click_at(ImVec2(shape.max.x - 4, middle_y));
    ASSERT_EQ(asked.size(), 1u) << "Mesh without a file opens the picker";
    EXPECT_EQ(asked[0].title, "Choose a mesh file for " + screen().name);
    EXPECT_EQ(asked[0].filters, (std::vector<PickerFilter>{{"Mesh files (glTF, GLB, OBJ, STL)", "*.gltf *.glb *.obj *.stl"},
                                                           {"All files", "*"}}));
    // Hands the controller the empty answer. The curved shape must stay, with no half-made mesh
    // screen left behind.
    p.c.update();
    EXPECT_EQ(screen().shape, ScreenShape::curved) << "nothing chosen, nothing changed";

    // Back to Plane keeps the curve for a later Curved.
    p.click_at(ImVec2(shape.min.x + 6, middle_y));
    EXPECT_EQ(screen().shape, ScreenShape::plane);
    // The angle stays stored although a flat screen does not use it.
    EXPECT_EQ(screen().curve, 60);
}

// "Match an output" offers the outputs whose size differs from the screen's picture; a canvas
// output and one of the same size are not offered.
TEST(ScreenCard, MatchAnOutputTakesItsSize) {
    Panel p;
    const std::string id = p.c.add_screen(ScreenShape::plane);
    struct OutputCase {
        const char* what;
        std::int32_t number;
        std::uint32_t width, height;
        const char* mode;
        bool offered;
    };
    // The canvas output differs in size from the screen, so only its mode keeps it off the list.
    // The last row has a size of zero, and taking that over would leave the screen without pixels.
    const OutputCase cases[] = {
        {"another size", 1, 1280, 720, "fifo", true},
        {"the screen's own size", 2, 1920, 1080, "fifo", false},
        {"a canvas output", 3, 800, 600, "canvas", false},
        {"not open yet (no size)", 4, 0, 0, "", false},
    };
    for (const OutputCase& k : cases) {
        OutputStatus out;
        out.number = k.number;
        out.width = k.width;
        out.height = k.height;
        out.present_mode = k.mode;
        // The outputs are written straight into the controller's status, so the test needs no real
        // ones.
        p.c.status.outputs.push_back(out);
    }
    p.frames(2);
    for (const OutputCase& k : cases)
        EXPECT_EQ(p.panel.placed.count("screen/output" + std::to_string(k.number)), k.offered ? 1u : 0u) << k.what;
    p.click("screen/output1");
    // Looked up again after the click, because the edit may have replaced the show that an earlier
    // pointer led into.
    const Screen* screen = p.c.history.show().stage.find_screen(id);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->pixels_across, 1280);
    EXPECT_EQ(screen->pixels_down, 720);
    EXPECT_EQ(p.c.history.undo_label(), "Screen pixels (match output)");
    p.frames(2);
    EXPECT_EQ(p.panel.placed.count("screen/output1"), 0u) << "the size it has now is not offered again";
}

}  // namespace inspector_test
}  // namespace vh
