// The inspector's Tavik item card, headless against the real controller and edit history: the
// fixture it aims at and what switching does to its values, the channel table's drags and
// named values with their undo steps, the "+ Channel" popup, timing limits, keys, lock and
// remove, random clicks that never unbalance the widget stacks, and a save and reopen.
#include "controller/show_controller.h"
#include "devices/project/fixtures.h"
#include "show/show.h"
#include "show/show_file.h"
#include "ui/cues/inspector_rows.h"
#include "ui/cues/tavik_section.h"
#include "ui/kit/widgets.h"

#include "headless_gpu.h"
#include "output/ui_renderer.h"
#include "card_driver.h"
#include "drawn_text.h"
#include "ui_fixture.h"
#include "ui_render_target.h"

// Another file of this unit may have included it with its implementation.
#ifndef INCLUDE_STB_IMAGE_WRITE_H
#include <stb/stb_image_write.h>
#endif

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <random>

namespace vh {
namespace tavik_card_test {

// Runs the card as a user would and judges it by what the show then holds. Builders make a show
// with one cue and one item, and TCard loads it into a controller's edit history and draws the
// item's card in a window of its own. Tests name a widget by its place, such as "tavik/add". The
// driver turns that into mouse and key input, the section edits through the controller, and the
// next frame draws from the changed history. Places and captured text are refilled with each drawn
// card, so both describe the latest one.
Show tc_show(const TavikItem& item) {
    Show show;
    make_new_show(show);
    lu::Canvas wall;
    wall.id = "cv1";
    wall.name = "Wall";
    wall.control_universe = 3;
    wall.control_address = 10;
    lu::Canvas floor = wall;
    floor.id = "cv2";
    // Printed as a format string this name would misread "%s", and used as an ImGui label it would
    // lose everything from "##" on. The fixture list test looks for it among the cut texts.
    floor.name = "Floor %s ##x";
    floor.control_universe = 4;
    floor.control_address = 1;
    show.lucimesh.canvases = {wall, floor};
    lu::Tavik rig;
    rig.id = "d1";
    rig.name = "Rig A";
    rig.canvas_id = "cv1";
    // Universe and address together make the "2/7" that the target text and the fixture list show;
    // the canvases give 3/10 and 4/1 in the same way.
    rig.control_universe = 2;
    rig.control_address = 7;
    show.lucimesh.taviks = {rig};
    Cue cue;
    cue.id = "cue1";
    cue.number = "1";
    cue.taviks.push_back(item);
    show.ensure_main_list().cues.push_back(cue);
    return show;
}

// The id "t1" is what the tests rely on later: it is in the place names "t1/fade_in" and
// "t1/start", in the edit_tavik calls, and in the timeline reveal.
TavikItem tc_item(const std::string& fixture, std::vector<ChannelLevel> levels = {}) {
    TavikItem item;
    item.id = "t1";
    item.fixture = fixture;
    item.levels = std::move(levels);
    return item;
}

// Member order matters, since members are built from top to bottom: c refers into rig, section
// takes c, and driver takes fx, places and shown. Moving one of them above what it uses would hand
// over something not yet constructed.
struct TCard {
    test::UiFixture fx{1.0f, ImVec2(1000, 1600)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    TavikSection section{c};
    ui::ItemPlaces places;
    std::string shown;
    std::size_t open_sections_after = 0;

    explicit TCard(const TavikItem& item) {
        // The history is reset to the built show before a test counts, which is why tests compare
        // steps() with a count taken at their start and not with a fixed number.
        c.history.reset(tc_show(item), rig.folder, false);
        // Stands in for the keyboard. With Shift held the bin removes without asking; tests of the
        // question replace this with one that answers false.
        c.shift_held = [] { return true; };
        // With these folds open, a test can reach the rows under them without clicking a heading
        // first.
        for (const char* fold : {"sets", "timing", "channels", "keys"}) section.folds[fold] = true;
    }
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(620, 1500));
        ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        // Cleared before drawing, so that a widget no longer drawn has no place left over. The
        // has() checks that expect a missing entry depend on this.
        places.clear();
        ImGui::LogToBuffer(0);
        {
            ui::PlaceScope scope(places);
            // A click handled inside draw() may change or remove the item in the history, so a
            // reference into the live show could dangle halfway through the card.
            const Cue copy = cue();  // the inspector draws from a copy
            // After a removal the frame still runs, with an empty window, so a test can go on
            // drawing and undo.
            if (!copy.taviks.empty()) section.draw(copy, copy.taviks[0], 0);
        }
        // Has to come before LogFinish, which empties ImGui's log buffer.
        shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        open_sections_after = ui::open_section_count();
        ImGui::End();
    }
    // The lambda holds this, and the driver gets the card's own members, so a TCard must stay
    // where it was built while the driver is in use.
    test::CardDriver driver{fx, places, shown, [this] { body(); }, ImVec2(990, 1590)};
    void draw() { driver.draw(); }
    bool has(const std::string& name) { return driver.has(name); }
    bool shows(const std::string& text) { return driver.shows(text); }
    ImVec2 at(const std::string& name) { return driver.at(name); }
    void click(const std::string& name) { driver.click(name); }
    void hover(const std::string& name) { driver.hover(name); }
    void type_into(const std::string& name, const char* text, bool ctrl_click = false) {
        driver.type_into(name, text, ctrl_click);
    }
    void drag_by(const std::string& name, float dx) { driver.drag_by(name, dx); }
    // Looked up anew on each call, because an edit may replace what an earlier reference pointed
    // to. Don't keep the result across a click.
    const Cue& cue() { return c.history.show().main_list().cues.at(0); }
    // Throws when the item has been removed, so tests of removal look at cue().taviks instead.
    const TavikItem& item() { return cue().taviks.at(0); }
    // Gives -1 for a channel the item doesn't set, which keeps it apart from a channel set to 0.
    std::int32_t level(std::int32_t channel) {
        for (const ChannelLevel& l : item().levels)
            if (l.channel == channel) return l.value;
        return -1;
    }
    std::string last_label() const { return c.history.undo_label(); }
    std::size_t steps() const { return c.history.undo_steps().size(); }
};

TEST(TavikCardTexts, ChannelLabelsTargetsPercentsAndSummaries) {
    struct Label {
        bool canvas;
        std::int32_t number;
        const char* text;
    };
    // Canvas layers lie 18 channels apart: layer 1's clip is channel 1 and layer 2's is 1 + 18 =
    // 19. Numbers without a name of their own, such as 85 or 0, fall back to "Channel" and the
    // number.
    const Label labels[] = {
        {false, 1, "Intensity"}, {false, 2, "Mode"},        {false, 3, "Canvas"},
        {false, 4, "Channel 4"}, {true, 73, "Master intensity"}, {true, 1, "Layer 1 clip"},
        {true, 19, "Layer 2 clip"}, {true, 85, "Channel 85"}, {true, 0, "Channel 0"},
    };
    for (const Label& l : labels)
        EXPECT_EQ(tavik_channel_label(l.canvas, tavikfix::channel(l.canvas, l.number), l.number), l.text)
            << l.number;

    const Show show = tc_show(tc_item(""));
    struct Target {
        const char* fixture;
        const char* text;
    };
    const Target targets[] = {
        {"tavik:d1", "Rig A \u00B7 fixture 2/7"},
        {"canvas:cv1", "Wall canvas \u00B7 fixture 3/10"},
        {"canvas:gone", ""},
        {"tavik:cv1", ""},  // a canvas's id under the device prefix names nothing
        {"", ""},
    };
    for (const Target& t : targets) EXPECT_EQ(tavik_target_text(show.lucimesh, tc_item(t.fixture)), t.text) << t.fixture;

    struct Percent {
        double percent;
        std::int32_t value;
    };
    // The value is percent * 255 / 100, rounded to nearest and held to 0..255. So 50 gives 127.5
    // and becomes 128, 0.2 gives 0.51 and becomes 1, and 0.19 gives 0.4845 and becomes 0. NaN has
    // to come out as 0 too.
    const Percent percents[] = {{50, 128}, {100, 255}, {0, 0}, {0.2, 1}, {0.19, 0}, {-5, 0}, {150, 255},
                                {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Percent& p : percents) EXPECT_EQ(tavik_percent_value(p.percent), p.value) << p.percent;

    struct Summary {
        TavikItem item;
        const char* channels;
        const char* keys;
    };
    TavikItem keyed = tc_item("canvas:cv1", {{73, 255}});
    keyed.keys = {TavikKey{1.0, curve_linear, {{73, 0}}}, TavikKey{2.0, curve_linear, {{73, 9}}}};
    // Without a fixture the summary is "none yet" even though a level is stored, because a channel
    // number means nothing until the kind of target is known. The keyed item counts one channel,
    // since its keys touch the same 73 that its levels set.
    const Summary summaries[] = {
        {tc_item("canvas:cv1"), "0 channels", "none"},
        {tc_item("", {{1, 255}}), "none yet", "none"},
        {tc_item("tavik:d1", {{1, 255}}), "1 channel", "none"},
        {keyed, "1 channel", "2 keys"},
    };
    for (const Summary& s : summaries) {
        EXPECT_EQ(tavik_channels_summary(s.item), s.channels);
        EXPECT_EQ(tavik_keys_summary(s.item), s.keys);
    }
}

TEST(TavikCardView, SwitchingBetweenADeviceAndCanvasesResetsOnlyAcrossKinds) {
    TCard card(tc_item(""));
    EXPECT_TRUE(card.shows("Choose a Tavik or canvas first."));
    const std::size_t before = card.steps();

    // Two clicks are needed: the first opens the list, and its entries have places only while it
    // is open. An entry's name ends in "j" and the device's id, or "c" and the canvas's id.
    card.click("tavik/fixture");
    card.click("tavik/fixture/jd1");
    EXPECT_EQ(card.item().fixture, "tavik:d1");
    // Choosing a device on an empty item sets its intensity to full and no other channel.
    EXPECT_EQ(card.item().levels, (std::vector<ChannelLevel>{{1, 255}}));
    EXPECT_EQ(card.last_label(), "Tavik item fixture");

    // A key on the device item goes with its values when it turns to a canvas.
    card.c.edit_tavik("cue1", "t1", "key", [](TavikItem& x) { x.keys = {TavikKey{1.0, curve_linear, {{1, 0}}}}; });
    card.click("tavik/fixture");
    card.click("tavik/fixture/ccv1");
    EXPECT_EQ(card.item().fixture, "canvas:cv1");
    // Crossing from device to canvas swaps the whole set: master intensity, channel 73, starts at
    // 255, and the device's channel 1 and the key are gone. The same number would mean another
    // thing on the other kind.
    EXPECT_EQ(card.level(73), 255);
    EXPECT_EQ(card.level(1), -1);
    EXPECT_TRUE(card.item().keys.empty());

    // Another canvas keeps what it sets.
    card.c.edit_tavik("cue1", "t1", "v", [](TavikItem& x) { x.set_level(74, 17); });
    card.click("tavik/fixture");
    card.click("tavik/fixture/ccv2");
    EXPECT_EQ(card.item().fixture, "canvas:cv2");
    EXPECT_EQ(card.level(73), 255);
    EXPECT_EQ(card.level(74), 17);
    // Five steps: the device chosen, the key added, the first canvas chosen, channel 74 set, and
    // the second canvas chosen. The resets belong to the step of their choice and add none.
    EXPECT_EQ(card.steps(), before + 5);

    // Clicking the current one is no step.
    card.click("tavik/fixture");
    card.click("tavik/fixture/ccv2");
    EXPECT_EQ(card.steps(), before + 5);
}

// A device or canvas whose name is longer than the open list is wide ends in "…" inside the list,
// and the entry shows whole in its tooltip; a short name stays whole with its detail.
TEST(TavikCardView, LongNamesInTheFixtureListEndInAnEllipsisAndShowWholeInTheirTooltip) {
    TCard card(tc_item(""));
    const std::string device =
        "Downstage left truss pixel bar over the orchestra pit, the second one from the wall, behind the house "
        "curtain";
    const std::string canvas =
        "Upstage cyclorama strip lights behind the gauze and the black scrim, stage left half, the lower of two rows";
    // Renamed through the controller once the card exists, so the list has to pick the new names
    // up from the edited show.
    card.c.edit_lucimesh("Rename", [&](lu::Project& p) {
        p.taviks[0].name = device;
        p.canvases[0].name = canvas;
    });
    card.click("tavik/fixture");
    // ImGui names a combo's popup by its depth among open popups, so the first one is
    // "##Combo_00". Tooltips are named in a similar way.
    const ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
    ASSERT_TRUE(list && list->Active);
    // Returns a pointer into the interface's own list of cut texts, so what it points to must be
    // read before more frames are drawn. That is why the checks on cut come ahead of the hover
    // below.
    auto cut_of = [](const std::string& text) -> const ui::CutText* {
        for (const ui::CutText& c : ui::cut_texts())
            if (c.text == text) return &c;
        return nullptr;
    };
    struct Case {
        const std::string& name;
        const char* entry;
        const char* detail;
    };
    // The device's detail stops after "on ", so the check doesn't depend on the canvas name that
    // follows, itself a long one here.
    for (const Case& k : {Case{device, "tavik/fixture/jd1", "  \u00B7 2/7 \u00B7 on "},
                          Case{canvas, "tavik/fixture/ccv1", "  \u00B7 3/10"}}) {
        SCOPED_TRACE(k.name);
        card.draw();
        const ui::CutText* cut = cut_of(k.name);
        ASSERT_NE(cut, nullptr) << "cut with a mark, not by the list's edge";
        EXPECT_TRUE(cut->shown.ends_with("\u2026")) << cut->shown;
        EXPECT_LE(cut->max.x, list->InnerClipRect.Max.x + 0.5f) << "inside the list";
        card.hover(k.entry);
        const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        ASSERT_TRUE(tip && tip->Active);
        const std::string tipped = test::drawn_unspaced("##Tooltip_00");
        // Both sides are compared without spaces, so it doesn't matter where the tooltip breaks a
        // long name into lines.
        EXPECT_NE(tipped.find(test::unspaced(k.name + k.detail)), std::string::npos) << tipped;
    }
    // The short names stay whole: the other canvas, "Floor %s ##x", with its detail.
    card.draw();
    EXPECT_EQ(cut_of("Floor %s ##x"), nullptr);
    EXPECT_EQ(cut_of("  \u00B7 4/1"), nullptr);
}

TEST(TavikCardView, TargetGoneShowsTheOrangeLineAndSetsNothing) {
    // The prefix "canvas:" alone decides which channel table applies, so channel 73 keeps its row
    // although no canvas has the id "gone".
    TCard card(tc_item("canvas:gone", {{73, 255}}));
    EXPECT_TRUE(card.shows("That Tavik or canvas is no longer in the show's Lucimesh project"));
    // Its channels are still listed, from the canvas table.
    EXPECT_TRUE(card.has("tavik/value/73"));
}

TEST(TavikCardView, PercentRawAndNamedValuesStoreWhatTheyShow) {
    TCard card(tc_item("canvas:cv1", {{2, 1000}, {73, 255}}));
    const std::size_t before = card.steps();
    struct Typed {
        const char* text;
        std::int32_t value;
    };
    // Ctrl+click types into the percent drag: one step a visit.
    for (const Typed& t : {Typed{"50", 128}, Typed{"100", 255}, Typed{"0.2", 1}}) {
        // The last argument asks for Ctrl+click, which turns an ImGui drag into a text field.
        card.type_into("tavik/value/73", t.text, true);
        EXPECT_EQ(card.level(73), t.value) << t.text;
        EXPECT_EQ(card.last_label(), "Tavik item level");
    }
    EXPECT_EQ(card.steps(), before + 3);

    // The 16-bit playhead is a raw drag up to 65535.
    card.type_into("tavik/value/2", "70000", true);
    // 70000 is beyond 16 bits and is held to 65535, not wrapped round to 4464.
    EXPECT_EQ(card.level(2), 65535);
    EXPECT_EQ(card.last_label(), "Tavik item value");

    // A device's mode is chosen by name.
    TCard device(tc_item("tavik:d1", {{1, 255}, {2, 0}}));
    // The last part of an entry's place is the value it stores, so "tavik/value/2/40" sets channel
    // 2 to 40.
    device.click("tavik/value/2");
    device.click("tavik/value/2/40");
    EXPECT_EQ(device.level(2), 40);  // Blackout
    EXPECT_EQ(device.last_label(), "Tavik item value");
}

TEST(TavikCardView, OneDragIsOneUndoStepAndTheNextDragAnother) {
    TCard card(tc_item("canvas:cv1", {{73, 255}}));
    const std::size_t before = card.steps();
    card.drag_by("tavik/value/73", -60);
    const std::int32_t after_first = card.level(73);
    EXPECT_LT(after_first, 255);
    // A drag changes the value over several frames, yet they merge into one undo step. The second
    // press must begin a step of its own, or the undo below would take back both drags and return
    // to 255.
    EXPECT_EQ(card.steps(), before + 1);
    for (int k = 0; k < 30; ++k) card.draw();  // the next press is no double click
    card.drag_by("tavik/value/73", -40);
    EXPECT_LT(card.level(73), after_first);
    EXPECT_EQ(card.steps(), before + 2);
    card.c.undo();
    EXPECT_EQ(card.level(73), after_first);
}

TEST(TavikCardView, AddChannelPopupListsWhatIsReadTodayThenMore) {
    TCard card(tc_item("canvas:cv1", {{73, 255}}));
    // Taken before the clicks, so log_since returns just the lines these edits wrote.
    const std::uint64_t mark = test::log_mark();
    card.click("tavik/add");
    EXPECT_TRUE(card.has("tavik/add/74"));
    EXPECT_FALSE(card.has("tavik/add/73")) << "set already";
    card.click("tavik/add/74");
    EXPECT_EQ(card.level(74), 255);  // the channel's default
    EXPECT_EQ(card.last_label(), "Tavik item sets a channel");
    EXPECT_NE(test::log_since(mark).find("Wall canvas (cue 1) sets Pass-through opacity."), std::string::npos);

    // Every channel read today is set: the popup says so, and the rest is under More.
    card.click("tavik/add");
    // Channels 73 and 74 are both set by now, which leaves the first part of the popup with
    // nothing to offer.
    EXPECT_TRUE(card.has("tavik/add/all_set"));
    card.hover("tavik/more");
    EXPECT_TRUE(card.has("tavik/add/77")) << "Strobe, of no layer";
    EXPECT_FALSE(card.has("tavik/add/80")) << "a fine byte";
    card.hover("tavik/more/layer2");
    // Channel 20 is layer 2's second channel, 18 + 2. It starts at 0 where pass-through opacity
    // started at 255, so the default comes from the channel and isn't one value for all.
    EXPECT_TRUE(card.has("tavik/add/20"));  // layer 2's playhead
    card.click("tavik/add/20");
    EXPECT_EQ(card.level(20), 0);
    EXPECT_EQ(card.last_label(), "Tavik item sets a channel");

    // A device's fixture has nothing more.
    TCard device(tc_item("tavik:d1", {{1, 255}}));
    device.click("tavik/add");
    EXPECT_TRUE(device.has("tavik/add/2"));
    device.hover("tavik/more");
    EXPECT_TRUE(device.has("tavik/more/only3"));
}

TEST(TavikCardView, LeavingAChannelDropsItFromItsKeysToo) {
    TavikItem item = tc_item("canvas:cv1", {{73, 255}, {74, 10}});
    // The first key holds channel 73 alone and the second holds 73 and 74. Leaving 73 therefore
    // empties the first, which is dropped, and trims the second to {74, 3}.
    item.keys = {TavikKey{1.0, curve_linear, {{73, 0}}}, TavikKey{2.0, curve_linear, {{73, 9}, {74, 3}}}};
    TCard card(item);
    card.click("tavik/leave/73");
    EXPECT_EQ(card.last_label(), "Tavik item leaves a channel");
    EXPECT_EQ(card.item().levels, (std::vector<ChannelLevel>{{74, 10}}));
    ASSERT_EQ(card.item().keys.size(), 1u) << "the key left with no values goes";
    EXPECT_EQ(card.item().keys[0].levels, (std::vector<ChannelLevel>{{74, 3}}));
    EXPECT_TRUE(card.shows("Pass-through opacity 1 key"));
    card.click("tavik/reveal");
    // Reveal edits nothing in the item; it leaves the item's id in the controller as the request
    // to show it on the timeline.
    EXPECT_EQ(card.c.timeline_reveal, "t1");
}

TEST(TavikCardView, FadeAndReleaseAreCappedAndEmptyReturnsToTheDefault) {
    TCard card(tc_item("canvas:cv1", {{73, 255}}));
    struct Case {
        const char* field;
        const char* text;
        double stored;
        bool typed;
        const char* label;
    };
    // Rows run in order on one card, so each starts from what the row before left. Typing 5000
    // stores the cap, 3600 seconds, and marks the fade as typed; clearing the field then leaves
    // 3600 in place and takes back just the mark.
    const Case cases[] = {
        {"t1/fade_in", "5000", 3600, true, "Tavik item fade"},
        {"t1/fade_in", "", 3600, false, "Tavik item fade"},
        {"t1/fade_in", "2.5", 2.5, true, "Tavik item fade"},
        {"t1/fade_out", "4000", 3600, true, "Tavik item release fade"},
        {"t1/fade_out", "", 3600, false, "Tavik item release fade"},
    };
    for (const Case& k : cases) {
        card.type_into(k.field, k.text);
        const TavikItem& x = card.item();
        const bool in = std::string(k.field) == "t1/fade_in";
        EXPECT_EQ(in ? x.fade : x.fade_out, k.stored) << k.field << " " << k.text;
        EXPECT_EQ(in ? x.fade_keys.in_typed : x.fade_keys.out_typed, k.typed) << k.field << " " << k.text;
        EXPECT_EQ(card.last_label(), k.label);
    }
    card.type_into("t1/start", "1:30");
    // Minutes and seconds: 1 * 60 + 30 = 90.
    EXPECT_EQ(card.item().start, 90);
}

TEST(TavikCardView, LockDisablesAllButLockAndRemoveAndShiftRemovesAtOnce) {
    TCard card(tc_item("canvas:cv1", {{73, 255}}));
    card.click("tavik/lock");
    EXPECT_TRUE(card.item().locked);
    EXPECT_EQ(card.last_label(), "Lock Tavik item");
    // The widget is still drawn and has a place, so the click lands on it but must change nothing.
    card.click("tavik/leave/73");
    EXPECT_EQ(card.level(73), 255) << "disabled while locked";
    card.click("tavik/add");
    EXPECT_FALSE(card.has("tavik/add/74"));
    card.click("tavik/lock");
    EXPECT_FALSE(card.item().locked);
    EXPECT_EQ(card.last_label(), "Unlock Tavik item");

    // Shift is held (the fixture's answer): the bin removes at once, one undoable step.
    card.click("tavik/remove");
    EXPECT_TRUE(card.cue().taviks.empty());
    EXPECT_EQ(card.last_label(), "Remove Tavik item");
    // The item disappears in the middle of drawing its own card, so the way out after a removal
    // must close the sections already opened.
    EXPECT_EQ(card.open_sections_after, 0u);
    card.c.undo();
    EXPECT_EQ(card.cue().taviks.size(), 1u);
}

TEST(TavikCardView, RemoveClickWithoutShiftAsksAndLeavesTheStacksBalanced) {
    TCard card(tc_item("canvas:cv1", {{73, 255}}));
    // Replaces the fixture's answer, so that the bin takes the path that asks first.
    card.c.shift_held = [] { return false; };
    card.click("tavik/remove");
    EXPECT_EQ(card.cue().taviks.size(), 1u) << "it asks first";
    EXPECT_EQ(card.open_sections_after, 0u);
}

// Random clicks, keys and drags over a locked and an unlocked item, the remove path among them:
// the widget library's own checks (which abort with Debian's build) never fire, and the open
// sections are always closed by the end of the card.
TEST(TavikCardView, RandomInputNeverUnbalancesTheCard) {
    for (const bool locked : {false, true}) {
        TavikItem item = tc_item("tavik:d1", {{1, 255}, {2, 40}, {3, 8}});
        item.locked = locked;
        item.keys = {TavikKey{1.0, curve_linear, {{1, 0}}}};
        TCard card(item);
        card.c.shift_held = [] { return false; };
        // Fixed seeds, one for each lock state, make a failing step come back at the same number
        // when the test is run again.
        std::mt19937 rng(locked ? 7 : 3);
        std::uniform_real_distribution<float> x(0, 620), y(0, 900);
        for (int k = 0; k < 150; ++k) {
            const ImVec2 at(x(rng), y(rng));
            switch (rng() % 4) {
                // These calls go to the fixture directly with the card's body, because a random
                // point has no place name for the driver to look up.
                case 0: card.fx.click(at, [&] { card.body(); }, false); break;
                case 1: card.fx.press(test::key_escape, [&] { card.body(); }, false); break;
                case 2: card.fx.drag(at, ImVec2(at.x - 30, at.y), 3, [&] { card.body(); }, false); break;
                default: card.fx.move(at); card.draw(); break;
            }
            ASSERT_EQ(card.open_sections_after, 0u) << "step " << k;
            // Puts a removed item back, so that the remaining steps have a card to hit and item()
            // below doesn't throw.
            if (card.cue().taviks.empty()) card.c.undo();
        }
        EXPECT_EQ(card.item().locked, locked);
    }
}

TEST(TavikCardView, EditedItemSurvivesASaveAndReopen) {
    TCard card(tc_item(""));
    card.click("tavik/fixture");
    card.click("tavik/fixture/ccv1");
    card.type_into("tavik/value/73", "50", true);
    card.type_into("t1/fade_in", "5000");
    // The round trip goes through the JSON text in memory and needs no file on disk.
    const OpenShowResult reopened = show_from_json_text(show_to_json_text(card.c.history.show()));
    ASSERT_TRUE(reopened.ok) << reopened.error;
    const TavikItem& back = reopened.show.main_list().cues.at(0).taviks.at(0);
    EXPECT_EQ(back.fixture, "canvas:cv1");
    // Choosing the canvas set channel 73 to 255 and typing 50 percent replaced that with 128, so
    // one level must come back and no second entry for the same channel.
    EXPECT_EQ(back.levels, (std::vector<ChannelLevel>{{73, 128}}));
    EXPECT_EQ(back.fade, 3600);
    EXPECT_TRUE(back.fade_keys.in_typed);
}

// The card drawn on lavapipe, left as a picture to look at: a percent row, a 16-bit row, a named
// mode, and the "+ Channel" popup with "More…" open; the heading bar in the item's orange.
TEST(TavikCardView, RenderedCardWithItsPopupOnLavapipe) {
    test::HeadlessGpu gpu;
    std::string reason;
    // A machine without a Vulkan device fails here; the test isn't skipped.
    ASSERT_TRUE(gpu.init(reason)) << "no Vulkan device: " << reason;
    TavikItem item = tc_item("canvas:cv1", {{2, 1000}, {13, 200}, {73, 128}});
    item.name = "Wall wash";
    TCard card(item);
    // The popup and its submenus stay open after these calls, so the frames rendered below include
    // them.
    card.click("tavik/add");
    card.hover("tavik/more");
    card.hover("tavik/more/layer1");
    const ImVec2 size = card.fx.io().DisplaySize;
    const auto w = static_cast<std::uint32_t>(size.x), h = static_cast<std::uint32_t>(size.y);
    test::UiRenderTarget target(gpu, w, h);
    UiRenderer renderer;
    ASSERT_TRUE(target.init_renderer(renderer));
    // Several frames, going to slots 0, 1 and 0, so that a slot is also used a second time.
    for (std::uint32_t i = 0; i < 3; ++i) {
        card.draw();
        target.draw(renderer, i % 2);
    }
    const std::filesystem::path folder = std::filesystem::path(VH_BINARY_DIR) / "tests/ui/screenshots";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "tavik-item-card.png").string();
    // Four bytes a pixel, hence w * 4 bytes a row. The writer returns 0 when it can't write the
    // file.
    ASSERT_NE(stbi_write_png(file.c_str(), int(w), int(h), 4, target.pixels.data(), int(w * 4)), 0);
    // Checked first because places.at() below throws for a missing name.
    ASSERT_TRUE(card.places.count("tavik/name"));
    ASSERT_TRUE(card.places.count("tavik/add/1")) << "layer 1's clip in its submenu";
    // The bar left of the name, in #F7B44F.
    const ui::ItemPlace name = card.places.at("tavik/name");
    int orange = 0;
    for (float y = name.min.y - 10; y < name.max.y; y += 1)
        for (float x = name.min.x - 14; x < name.min.x - 10; x += 1) {
            const test::Rgb c = target.at(x, y);
            // #F7B44F is 247, 180, 79, well inside these bounds, which leave room for blended
            // edges. The strip searched is 4 pixels wide and ends 10 pixels left of the name.
            if (c.r > 200 && c.g > 150 && c.g < 200 && c.b < 110) ++orange;
        }
    EXPECT_GT(orange, 20) << "the heading bar, in " << file;
    // The renderer's Vulkan objects may not be destroyed while the GPU still uses them, so the
    // wait comes before shutdown. Validation messages are read last, to catch any that shutdown
    // causes.
    vkDeviceWaitIdle(gpu.device);
    renderer.shutdown();
    EXPECT_TRUE(gpu.messages.empty()) << "validation: " << (gpu.messages.empty() ? "" : gpu.messages.front());
}

}  // namespace tavik_card_test
}  // namespace vh
