// The inspector's sound card, headless against the real controller and edit history: what each
// field and button stores, how many undo steps it makes, the route lists a device and a file
// give, and that the values survive a save and reopen.
#include "controller/show_controller.h"
#include "media/sound_routes.h"
#include "show/lengths.h"
#include "show/show.h"
#include "show/show_file.h"
#include "ui/cues/fade_section.h"
#include "ui/cues/inspector_rows.h"
#include "ui/cues/sound_section.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

namespace vh {
namespace sound_card_test {

// A four-second sound with the fixed id "s1", which the tests rely on in names such as "s1/in" and
// "vamp/s1/add". Routes, vamps and times keep their defaults, so a test sets only what it is
// about.
Sound sc_sound(int channels) {
    Sound s;
    s.id = "s1";
    s.file = "media/tones.wav";
    s.file_length = 4;
    s.file_channels = channels;
    return s;
}

// The sound sits in the single cue "cue1" of the main list. Card reads it back with at(0) and the
// tests edit it by these two ids, so both must stay as they are.
Show sc_show(const Sound& sound) {
    Show show;
    make_new_show(show);
    CueList& list = show.ensure_main_list();
    Cue c;
    c.id = "cue1";
    c.number = "1";
    c.sounds.push_back(sound);
    list.cues.push_back(c);
    return show;
}

// Member order matters: c is bound to the rig's controller and section is built from c, so rig
// must be declared before both.
struct Card {
    test::UiFixture fx{1.0f, ImVec2(1000, 2400)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    SoundSection section{c};
    ui::ItemPlaces places;
    bool drawn = false;

    explicit Card(const Sound& sound) {
        c.history.reset(sc_show(sound), rig.folder, false);
        // Stands in for the keyboard, so Shift counts as held for every Card. The remove clicks
        // further down depend on it.
        c.shift_held = [] { return true; };
        for (const char* fold : {"media", "level", "timing", "loop", "outputs"}) section.folds[fold] = true;
    }
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(560, 2300));
        ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        // Cleared each frame so that places holds only what this frame drew. Otherwise has() would
        // still find a button that has gone.
        places.clear();
        {
            ui::PlaceScope scope(places);
            const Cue copy = cue();  // the inspector draws from a copy
            // After "sound/remove" the cue has no sounds, and copy.sounds[0] would be out of
            // range. The frame then draws an empty window.
            drawn = !copy.sounds.empty();
            if (drawn) section.draw(copy, copy.sounds[0], 0);
        }
        ImGui::End();
    }
    void draw() { fx.frame([this] { body(); }); }
    bool has(const std::string& name) {
        draw();
        return places.count(name) != 0;
    }
    // Draws first so the position is current. A missing item fails the test but does not end it,
    // and the point returned lies outside the window, so a following click lands on nothing.
    ImVec2 at(const std::string& name) {
        draw();
        const auto it = places.find(name);
        EXPECT_NE(it, places.end()) << name << " is not drawn";
        return it == places.end() ? ImVec2(-100, -100) : it->second.centre();
    }
    void click(const std::string& name) {
        fx.click(at(name), [this] { body(); }, false);
        // One more frame after the click, so the places and the card reflect the stored edit.
        draw();
    }
    void type_into(const std::string& name, const char* text) {
        fx.click(at(name), [this] { body(); }, false);
        // Ctrl is down only for the A that selects the old text. Left down, it would change what
        // Backspace does and keep the typed characters out of the field. With the field emptied
        // first, an empty text really commits as empty.
        fx.io().KeyCtrl = true;
        fx.press(test::key_a, [this] { body(); }, false);
        fx.io().KeyCtrl = false;
        fx.press(test::key_backspace, [this] { body(); }, false);
        fx.type(text, [this] { body(); }, false);
        fx.press(test::key_enter, [this] { body(); }, false);
        draw();
    }
    // Drags from the item's centre to x, a frame every 25 px.
    void drag_to(const std::string& name, float x) {
        const ImVec2 from = at(name);
        // The pointer rests on the item for a frame before the button goes down, so the item is
        // hovered when the press arrives.
        fx.move(from);
        draw();
        fx.io().MouseDown[0] = true;
        draw();
        // Steps leftwards only: from 300 to 0 it visits 300, 275 and so on to 25, and the move
        // after the loop lands on 0. For a target to the right the loop is skipped and the pointer
        // jumps there in one move.
        for (float step = from.x; step > x; step -= 25) {
            fx.move(ImVec2(step, from.y));
            draw();
        }
        fx.move(ImVec2(x, from.y));
        draw();
        fx.io().MouseDown[0] = false;
        draw();
    }
    // A reference into the history's show, so copy it if it must outlive an edit. With no sound
    // left at(0) throws, so tests that remove the sound look at cue().sounds instead.
    const Sound& sound() { return cue().sounds.at(0); }
    const Cue& cue() { return c.history.show().main_list().cues.at(0); }
    std::size_t steps() const { return c.history.undo_steps().size(); }
    std::string last_label() const { return c.history.undo_label(); }
};

TEST(SoundCardTexts, FactsChannelsAndOutputLists) {
    Sound s = sc_sound(1);
    EXPECT_EQ(sound_facts_text(s), "0:04 \u00B7 1 channel");
    s.file_channels = 12;
    EXPECT_EQ(sound_facts_text(s), "0:04 \u00B7 12 channels");
    // The facts line reports all 12 channels, but at most 8 can be routed. An unknown count, 0, is
    // routed as two.
    EXPECT_EQ(route_channels(s), 8);
    s.file_channels = 0;
    EXPECT_EQ(route_channels(s), 2);
    s.file_length = 0;
    EXPECT_EQ(sound_facts_text(s), "Length not known");

    // A 2-output device and a route to Out 5: five entries, the last three not on the device.
    EXPECT_EQ(route_output_entries(2, 4), 5);
    // Outputs are counted from 0 in the data and from 1 in the text, so index 1 reads "Out 2".
    EXPECT_EQ(route_output_text(1, 2), "Out 2");
    EXPECT_EQ(route_output_text(2, 2), "Out 3 (not on this device)");
    EXPECT_EQ(route_output_entries(0, 0), 2);  // not reported: two offered
    EXPECT_EQ(route_output_text(1, 0), "Out 2");
    // The list reaches the larger of the device's outputs and the route in use: index 63 needs 64
    // entries although the device has 16. It never passes 64, even for a device with 128.
    EXPECT_EQ(route_output_entries(16, 63), 64);
    EXPECT_EQ(route_output_entries(128, 0), 64);

    // A route is channel, output, level in dB. One channel goes to both of the first two outputs;
    // with more, each channel gets the output of its own number.
    const std::vector<SoundRoute> mono = {{0, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(default_routes(1), mono);
    EXPECT_EQ(default_routes(0), mono);
    EXPECT_EQ(default_routes(12).size(), 8u);
    EXPECT_EQ(default_routes(12).back(), (SoundRoute{7, 7, 0}));
}

TEST(SoundCardView, SetOutputsFollowsTheFilesChannels) {
    struct Case {
        int channels;
        std::vector<SoundRoute> routes;
    };
    // A count of 0 gives the two-channel routes here, although default_routes(0) gives the mono
    // pair: the button goes by two channels when the file's count is unknown.
    const Case cases[] = {
        {1, {{0, 0, 0}, {0, 1, 0}}},
        {0, {{0, 0, 0}, {1, 1, 0}}},
        {12, default_routes(8)},
    };
    for (const Case& k : cases) {
        Card card(sc_sound(k.channels));
        card.click("route/set");
        EXPECT_EQ(card.sound().routes, k.routes) << k.channels;
        EXPECT_EQ(card.last_label(), "Sound outputs");
    }
}

TEST(SoundCardView, RoutesAddStopAtOutput64AndRemoveBackToDefault) {
    Sound s = sc_sound(2);
    // Index 63 is Out 64, the last one, so the added route has no next output to take and stays on
    // 63. Its level starts at 0, not at the -3 of the route before it.
    s.routes = {{1, 63, -3}};
    Card card(s);
    card.click("route/add");
    ASSERT_EQ(card.sound().routes.size(), 2u);
    EXPECT_EQ(card.sound().routes[1], (SoundRoute{1, 63, 0}));

    // The level of one route: one drag is one step, the far left is silence.
    const std::size_t before = card.steps();
    // x 0 is left of the slider, so the drag runs past its low end. The stored floor is -120,
    // which the text shows as minus infinity.
    card.drag_to("route/0/db", 0);
    EXPECT_EQ(card.sound().routes[0].db, -120);
    EXPECT_EQ(card.steps(), before + 1);
    EXPECT_EQ(card.last_label(), "Output level");
    EXPECT_EQ(fade_level_text(card.sound().routes[0].db), "\u2212inf dB");

    // Shift held: the remove buttons take effect at once.
    card.click("route/1/remove");
    card.draw();
    card.click("route/0/remove");
    card.draw();
    EXPECT_TRUE(card.sound().routes.empty());
    EXPECT_TRUE(card.has("route/set")) << "the default text and Set outputs come back";

    card.click("route/set");
    // Going back to the default empties the list; the default routes themselves are not stored.
    card.click("route/default");
    EXPECT_TRUE(card.sound().routes.empty());
}

TEST(SoundCardView, LevelDragIsOneStepPerDragAndTheFloorIsSilence) {
    Card card(sc_sound(2));
    const std::size_t before = card.steps();
    const ImVec2 slider = card.at("sound/level");
    // Forty pixels take several moves with the button down, yet they must make one undo step
    // together.
    card.drag_to("sound/level", slider.x - 40);
    const double first = card.sound().level_db;
    EXPECT_LT(first, 0);
    EXPECT_GT(first, -60);
    EXPECT_DOUBLE_EQ(first * 10, std::round(first * 10)) << "rounded to a tenth";
    EXPECT_EQ(card.steps(), before + 1);
    EXPECT_EQ(card.last_label(), "Sound level");
    // This drag starts from the slider's centre again, wherever the first one left the level.
    card.drag_to("sound/level", 0);
    EXPECT_EQ(card.sound().level_db, -120);
    EXPECT_EQ(card.steps(), before + 2);
}

TEST(SoundCardView, TimeFieldsReadTheirFallbacksAndLimits) {
    Sound s = sc_sound(2);
    // A non-zero out point, so that typing END changes something and makes a step. An out of 0
    // stands for the end of the file.
    s.out = 3;
    s.loop = true;
    Card card(s);
    card.type_into("sound/out", "END");
    EXPECT_EQ(card.sound().out, 0);
    EXPECT_EQ(card.last_label(), "Out point");
    const std::size_t before = card.steps();
    card.type_into("sound/in", "0:00");
    EXPECT_EQ(card.steps(), before) << "already 0: no edit";
    // Text that is no time leaves the value alone and marks the field as failed, under the sound's
    // id and the field's name. The next good entry clears the mark.
    card.type_into("sound/in", "soon");
    EXPECT_EQ(card.sound().in, 0);
    EXPECT_EQ(card.section.own_times.failed, "s1/in");
    card.type_into("sound/in", "1.5");
    EXPECT_EQ(card.sound().in, 1.5);
    EXPECT_TRUE(card.section.own_times.failed.empty());
    // A crossfade above the limit is stored as 60 rather than refused, and an emptied field stores
    // 0.
    card.type_into("sound/loop_xf", "90");
    EXPECT_EQ(card.sound().loop_crossfade, 60);
    card.type_into("sound/loop_xf", "");
    EXPECT_EQ(card.sound().loop_crossfade, 0);
    card.type_into("sound/length", "-3");
    EXPECT_EQ(card.sound().length, 0) << "not a time";
}

// Esc in a time field takes the typing back: no step.
TEST(SoundCardView, EscInATimeFieldKeepsTheTime) {
    Card card(sc_sound(2));
    const std::size_t before = card.steps();
    // Done by hand because type_into ends with Enter, which would commit the 4.
    card.click("sound/in");
    card.fx.type("4", [&] { card.body(); }, false);
    card.fx.press(test::key_escape, [&] { card.body(); }, false);
    card.draw();
    EXPECT_EQ(card.sound().in, 0);
    EXPECT_EQ(card.steps(), before);
}

// The engine plays nothing of a sound whose out point is not after its in point: the card says
// so under the two fields exactly then, and its own length is none.
TEST(SoundCardView, OutNotAfterInSaysNothingPlays) {
    struct Case {
        double in, out;
        bool said;
    };
    // Equal points count as nothing to play. In 3 with out 0 is fine, since 0 means the file's end
    // and the last second of the four still plays.
    const Case cases[] = {{2, 1, true}, {1.5, 1.5, true}, {1, 3, false}, {3, 0, false}, {0, 0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "in " << k.in << ", out " << k.out);
        Sound s = sc_sound(2);
        s.in = k.in;
        s.out = k.out;
        Card card(s);
        EXPECT_EQ(card.has("sound/out_before_in"), k.said);
        if (k.said) {
            EXPECT_EQ(play_length(card.sound()), 0.0);
        }
    }
}

TEST(SoundCardView, TypedCueLengthWarningAndFollowTheFiles) {
    Sound s = sc_sound(2);
    // Starting at 2, the four-second file ends at 6, past the typed cue length of 5. That is what
    // brings up the follow button.
    s.start = 2;
    Show show = sc_show(s);
    Cue& cue = show.ensure_main_list().cues[0];
    cue.length_follows_files = false;
    cue.duration = 5;
    Card card(s);
    // The constructor loaded a plain cue built from s alone, so the show with the typed length has
    // to replace it before the first draw.
    card.c.history.reset(show, card.rig.folder, false);
    ASSERT_TRUE(card.has("sound/follow"));
    card.click("sound/follow");
    EXPECT_TRUE(card.cue().length_follows_files);
    EXPECT_FALSE(card.has("sound/follow"));
    // Looping, it shows nothing.
    card.c.edit_sound("cue1", "s1", "loop", [](Sound& x) { x.loop = true; });
    // Puts the cue back to a typed length. Without this it would still follow the files, which
    // hides the button by itself, and the loop would not be tested.
    card.c.edit_cue("cue1", "typed", [](Cue& c) { c.length_follows_files = false; });
    EXPECT_FALSE(card.has("sound/follow"));
}

TEST(SoundCardView, OutsideTheFolderRemoveAndTheLiveVampPill) {
    Sound s = sc_sound(2);
    s.file = "../../elsewhere/tones.wav";  // climbs out: not in the show folder
    s.vamps = {Vamp{1, 2, 0, 0}};
    Card card(s);
    EXPECT_TRUE(card.has("sound/copy"));
    card.c.edit_sound("cue1", "s1", "inside", [](Sound& x) { x.file = "media/tones.wav"; });
    EXPECT_FALSE(card.has("sound/copy"));

    VoiceStatus v;
    // Both ids must match the card's cue and sound for this status to be shown on it. The status
    // is set by hand, so no sound is playing.
    v.cue_id = "cue1";
    v.layer_id = "s1";
    v.state = 3;
    v.vamp.has_vamps = true;
    v.vamp.vamp_count = 1;
    v.vamp.passes = 2;
    card.c.status.sound_layers = {v};
    EXPECT_TRUE(card.has("sound/devamp"));
    card.c.status.sound_layers[0].vamp.devamp_pending = true;
    EXPECT_FALSE(card.has("sound/devamp")) << "devamped: the green pill, no button";

    // Taken after the "inside" edit, so the count covers the removal alone.
    const std::size_t before = card.steps();
    card.click("sound/remove");
    card.draw();
    EXPECT_TRUE(card.cue().sounds.empty());
    EXPECT_EQ(card.steps(), before + 1);
    EXPECT_EQ(card.last_label(), "Remove sound");
}

TEST(SoundCardView, EditedValuesSurviveASaveAndReopen) {
    Card card(sc_sound(1));
    card.click("route/set");
    card.click("vamp/s1/add");
    card.c.edit_sound("cue1", "s1", "fades", [](Sound& x) {
        x.fade_keys.in_typed = true;
        x.fade_in = 0.5;
    });
    // A copy, kept to compare with the reopened show.
    const Sound stored = card.sound();
    // Had the vamp click done nothing, two empty lists would compare equal below and the test
    // would prove nothing.
    ASSERT_EQ(stored.vamps.size(), 1u);
    const OpenShowResult reopened = show_from_json_text(show_to_json_text(card.c.history.show()));
    // Stops here on failure, since the at(0) calls below need a show that was read. The round trip
    // goes through JSON text in memory, not a file on disk.
    ASSERT_TRUE(reopened.ok) << reopened.error;
    const Sound& back = reopened.show.main_list().cues.at(0).sounds.at(0);
    EXPECT_EQ(back.routes, stored.routes);
    EXPECT_EQ(back.vamps, stored.vamps);
    EXPECT_EQ(back.fade_keys, stored.fade_keys);
    EXPECT_EQ(back.fade_in, stored.fade_in);
}

}  // namespace sound_card_test
}  // namespace vh
