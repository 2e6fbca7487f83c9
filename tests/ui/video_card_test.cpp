// The inspector's video card: its facts, the blocky-target rule and the routing line, and,
// headless against the real controller, the toggles, lock, removal and the Shows on choices.
#include "app/cue_texts.h"
#include "app/size_text.h"
#include "machine/cue_costing.h"
#include "controller/show_controller.h"
#include "show/layer_values.h"
#include "show/lengths.h"
#include "show/show.h"
#include "show/show_file.h"
#include "ui/cues/inspector_rows.h"
#include "ui/cues/video_section.h"

#include "headless_gpu.h"
#include "output/ui_renderer.h"
#include "ui_fixture.h"
#include "ui_render_target.h"

// The writer's body comes with the cue editor panel's tests of this program.
#ifndef INCLUDE_STB_IMAGE_WRITE_H
#include <stb/stb_image_write.h>
#endif

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace vh {
namespace video_card_test {

// Checks the video card on three levels: text and rule functions called directly, the card drawn
// headless over a real controller, and one picture rendered for its colours. Clicks and typing in
// a VCard go through VideoSection into the controller's history, and tests read the stored video,
// the undo label and the number of steps back from there. Each frame draws from the current cue,
// so a status or media state that a test writes into the controller shows in the next draw. Most
// tests start from the small clip built here and change the fields they are about.
Video vc_clip() {
    Video v;
    v.id = "v1";
    v.file = "media/clip.mov";
    v.width = 480;
    v.height = 270;
    v.fps = 25;
    v.codec = "HAP Q";
    v.file_length = 5;
    return v;
}

Screen vc_screen(const char* id, const char* name, int across, int down) {
    Screen s;
    s.id = id;
    s.name = name;
    s.pixels_across = across;
    s.pixels_down = down;
    return s;
}

OutputStatus vc_output(int number, unsigned w, unsigned h, const char* mode = "fifo") {
    OutputStatus o;
    o.number = number;
    o.width = w;
    o.height = h;
    o.present_mode = mode;
    return o;
}

TEST(VideoCardTexts, FactsBlockyTargetsAndRoutingLines) {
    Video v = vc_clip();
    EXPECT_EQ(video_facts_text(v), "480x270 \u00B7 HAP Q \u00B7 25 fps \u00B7 0:05");
    // The file name and codec are changed together; a still's line leaves out the frame rate and
    // the length. With the codec unknown, the word "image" stands in its place.
    Video still = v;
    still.file = "media/card.png";
    still.codec = "PNG";
    EXPECT_EQ(video_facts_text(still), "480x270 \u00B7 PNG still image");
    still.codec.clear();
    EXPECT_EQ(video_facts_text(still), "480x270 \u00B7 image still image");
    Video unread;
    unread.file = "x.mov";
    EXPECT_EQ(video_facts_text(unread), "Not read yet");

    Stage stage;
    // The limit is four times the clip's size: 480 x 4 = 1920 and 270 x 4 = 1080. "Near" is one
    // pixel short each way and must not count, while "Big" and "Twin" just reach it.
    stage.screens = {vc_screen("big", "Big", 1920, 1080), vc_screen("near", "Near", 1919, 1079),
                     vc_screen("twin", "Twin", 1920, 1080)};
    v.screens = {"near"};
    // Turned off so that the screens alone are weighed.
    v.on_outputs = false;
    EXPECT_FALSE(blocky_target(v, stage, {}));
    v.screens = {"near", "big", "twin"};
    const auto target = blocky_target(v, stage, {});
    ASSERT_TRUE(target);
    EXPECT_EQ(target->name, "Big") << "the first of the largest";
    EXPECT_FALSE(target->output);
    // Straight on outputs: only those its list admits.
    v.screens.clear();
    v.outputs = {2};
    // Output 1 is the larger, but the video's list names output 2 alone, so output 2 has to be the
    // answer.
    const std::vector<OutputStatus> outs = {vc_output(1, 3840, 2160), vc_output(2, 1920, 1080)};
    const auto out = blocky_target(v, stage, outs);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->name, "Output 2");
    EXPECT_TRUE(out->output);
    // A width of 0 means the file has not been read, and without a size no target can be called
    // blocky.
    v.width = 0;
    EXPECT_FALSE(blocky_target(v, stage, outs));

    // An empty list stands for every output, not for none.
    EXPECT_TRUE(output_list_admits({}, 7));
    EXPECT_TRUE(output_list_admits({1, 7}, 7));
    EXPECT_FALSE(output_list_admits({1, 3}, 7));
    // The arguments are the screen names, whether the video also goes straight to outputs, the
    // list for that, and the outputs the screens reach. In the "no output yet" case the {4} is
    // ignored because straight output is off.
    EXPECT_EQ(shows_on_text({}, true, {}, {}), "Every output");
    EXPECT_EQ(shows_on_text({}, true, {1, 3}, {}), "Outputs 1, 3");
    EXPECT_EQ(shows_on_text({"A", "B"}, true, {}, {1, 2}), "A, B \u2192 outputs 1, 2 + every output");
    EXPECT_EQ(shows_on_text({"A"}, false, {4}, {}), "A \u2192 no output yet");
    EXPECT_EQ(shows_on_text({"A"}, false, {}, {2}), "A \u2192 output 2");
}

struct VCard {
    // Tall enough for the 2500 px card window, so open folds do not scroll out of reach of the
    // mouse.
    test::UiFixture fx{1.0f, ImVec2(1000, 2600)};
    test::MainWindowRig rig;
    // The order of these members matters: they are initialised as declared, c refers into rig, and
    // section is built from c.
    ShowController& c = rig.controller();
    VideoSection section{c};
    ui::ItemPlaces places;
    std::string shown;  // every text the last frame drew
    // Set in each frame and compared in at(), which fails the test when an item lies below the
    // window's edge.
    float window_bottom = 0;
    bool with_copies = false;  // the cue's "Playback copies" choice under the card

    explicit VCard(const Video& video, std::vector<Screen> screens = {}) {
        Show show;
        make_new_show(show);
        show.stage.screens = std::move(screens);
        Cue cue;
        cue.id = "cue1";
        cue.number = "1";
        cue.videos.push_back(video);
        show.ensure_main_list().cues.push_back(cue);
        c.history.reset(show, rig.folder, false);
        c.shift_held = [] { return true; };
        // The shows-on and loop folds start open, since items in a closed fold are not drawn and
        // could not be clicked. Other tests choose their folds with open_only().
        section.folds["shows_on"] = true;
        section.folds["loop"] = true;
    }
    // Only these folds open.
    void open_only(std::initializer_list<const char*> names) {
        for (const char* f : {"media", "shows_on", "timing", "loop", "look", "place", "follow", "sound"})
            section.folds[f] = false;
        for (const char* f : names) section.folds[f] = true;
    }
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(560, 2500));
        ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        window_bottom = ImGui::GetWindowPos().y + ImGui::GetWindowSize().y;
        // Emptied in each frame, so that an item drawn earlier but not now is missing. has() and
        // the checks for absent buttons depend on this.
        places.clear();
        ImGui::LogToBuffer(0);  // 0: tree nodes stay as the operator left them
        {
            ui::PlaceScope scope(places);
            // A copy, because cue() refers into the history's show, and an edit made while the
            // card is being drawn would change that show under it.
            const Cue copy = cue();
            // The video is gone after Remove, and the frames drawn after that must still work.
            if (!copy.videos.empty()) section.draw(copy, copy.videos[0], 0);
            if (with_copies) section.draw_copies(copy);
        }
        shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    }
    void draw() { fx.frame([this] { body(); }); }
    // Draws a frame of its own, so the answer reflects what the test changed just before the call.
    bool has(const std::string& name) {
        draw();
        return places.count(name) != 0;
    }
    // The mouse goes off the card first: a tooltip's window ends the text capture.
    bool shows(const std::string& text) {
        fx.move(ImVec2(990, 2590));
        draw();
        return shown.find(text) != std::string::npos;
    }
    // The centre of a drawn item; a test that aims past the window's edge fails here, not later
    // with a click that reached nothing.
    ImVec2 at(const std::string& name) {
        draw();
        const auto it = places.find(name);
        EXPECT_NE(it, places.end()) << name << " is not drawn";
        if (it == places.end()) return ImVec2(-100, -100);
        EXPECT_LT(it->second.max.y, window_bottom) << name << " lies below the window";
        return it->second.centre();
    }
    void click(const std::string& name) {
        fx.click(at(name), [this] { body(); }, false);
        // One more frame after the click, so that places and shown describe the card after its
        // edit.
        draw();
    }
    // Clicks the switch's k-th of n parts.
    void click_part(const std::string& name, int k, int n) {
        draw();
        // Taken by value: the click below runs body(), which empties places, and a reference into
        // it would not survive.
        const ui::ItemPlace p = places.at(name);
        // Aims at the middle of part k, counted from 0. For k = 3 of n = 4 that is 3.5 / 4, or
        // 87.5 % of the width.
        const float x = p.min.x + (p.max.x - p.min.x) * (static_cast<float>(k) + 0.5f) / static_cast<float>(n);
        fx.click(ImVec2(x, p.centre().y), [this] { body(); }, false);
        draw();
    }
    void type_into(const std::string& name, const char* text, bool ctrl_click = false) {
        const ImVec2 where = at(name);
        // ImGui sliders and drag fields turn into a text field on a Ctrl+click, while real text
        // fields need a plain click. The flag is set for the former.
        fx.io().KeyCtrl = ctrl_click;
        fx.click(where, [this] { body(); }, false);
        fx.io().KeyCtrl = true;
        fx.press(test::key_a, [this] { body(); }, false);
        fx.io().KeyCtrl = false;
        fx.press(test::key_backspace, [this] { body(); }, false);
        fx.type(text, [this] { body(); }, false);
        fx.press(test::key_enter, [this] { body(); }, false);
        draw();
    }
    // Drags from the item's centre by dx, a frame every 5 px.
    void drag_by(const std::string& name, float dx) {
        const ImVec2 from = at(name);
        fx.move(from);
        draw();
        fx.io().MouseDown[0] = true;
        // The button goes down for a frame before the mouse moves, so the item becomes active
        // where it was pressed.
        draw();
        // For dx = -60 this draws eleven steps, 5 to 55 px to the left; the exact end point
        // follows after the loop. Moving gradually shows that many frames of one drag still make
        // one undo step.
        for (float d = 5; d < std::fabs(dx); d += 5) {
            fx.move(ImVec2(from.x + (dx < 0 ? -d : d), from.y));
            draw();
        }
        fx.move(ImVec2(from.x + dx, from.y));
        draw();
        fx.io().MouseDown[0] = false;
        draw();
    }
    // Returns a reference into the history, which an edit may replace, so tests ask again after
    // each edit or take a copy. Both this and video() throw when the item is gone.
    const Cue& cue() { return c.history.show().main_list().cues.at(0); }
    const Video& video() { return cue().videos.at(0); }
    std::string last_label() const { return c.history.undo_label(); }
    // Compared before and after an action to see whether it made one step, several or none.
    std::size_t steps() const { return c.history.undo_steps().size(); }
};

TEST(VideoCardView, LockLeavesOnlyUnlockAndTheNameMuteAndRemoveAreSteps) {
    Video v = vc_clip();
    v.locked = true;
    VCard card(v);
    card.click("video/mute");
    EXPECT_FALSE(card.video().mute) << "disabled while locked";
    // A locked video ignores Remove as well as Mute. The same two buttons are clicked again after
    // unlocking, which shows that the lock stopped them.
    card.click("video/remove");
    EXPECT_EQ(card.cue().videos.size(), 1u);
    card.click("video/lock");
    EXPECT_FALSE(card.video().locked);
    EXPECT_EQ(card.last_label(), "Unlock video");
    card.click("video/mute");
    EXPECT_TRUE(card.video().mute);
    EXPECT_EQ(card.last_label(), "Mute video");
    card.click("video/solo");
    EXPECT_TRUE(card.video().solo);
    card.click("video/remove");
    EXPECT_TRUE(card.cue().videos.empty());
    EXPECT_EQ(card.last_label(), "Remove video");
}

TEST(VideoCardView, ShowsOnScreensOutputsAndFit) {
    Video v = vc_clip();
    // ImGui leaves ## and what follows out of a label, so a screen with this name needs its own
    // treatment to be shown in full.
    VCard card(v, {vc_screen("sA", "A##b", 1920, 1080)});  // shown as named, id unchanged
    card.c.status.outputs = {vc_output(1, 1920, 1080), vc_output(2, 32, 32, "canvas")};
    // Ticking the first screen of a video on every output makes it screens only.
    card.click("video/shows_on");
    card.click("video/screen/sA");
    EXPECT_EQ(card.video().screens, (std::vector<std::string>{"sA"}));
    EXPECT_FALSE(card.video().on_outputs);
    EXPECT_EQ(card.last_label(), "Video screens");
    // The drop-down stays open: output 2 while screens only is exactly output 2 straight.
    ASSERT_TRUE(card.has("video/output/2")) << "the drop-down stays open";
    card.click("video/output/2");
    // The list holds output 2 alone: with straight output off, the earlier empty list did not mean
    // that every output was ticked.
    EXPECT_EQ(card.video().outputs, (std::vector<std::int32_t>{2}));
    EXPECT_TRUE(card.video().on_outputs);
    EXPECT_EQ(card.last_label(), "Video outputs");
    // Unticking the last screen turns straight output back on.
    card.click("video/screen/sA");
    EXPECT_TRUE(card.video().screens.empty());
    EXPECT_TRUE(card.video().on_outputs);
    card.click("video/every");
    // Choosing every output empties the list instead of filling in the numbers known now.
    EXPECT_TRUE(card.video().outputs.empty());
    // Away from the drop-down it closes; the fit switch.
    card.fx.click(ImVec2(900, 1550), [&] { card.body(); }, false);
    // The switch is one item: its right end is "Stretch", its middle "Fill".
    ASSERT_TRUE(card.has("video/fit"));
    // Copied out of places, because drawing the click empties that map, and the position is used
    // on the line after.
    const ui::ItemPlace fit = card.places.at("video/fit");
    card.fx.click(ImVec2(fit.max.x - 6, fit.centre().y), [&] { card.body(); }, false);
    EXPECT_EQ(card.video().fit, fit_stretch);
    card.click("video/fit");
    EXPECT_EQ(card.video().fit, fit_fill);
    EXPECT_EQ(card.last_label(), "Video fit");
}

TEST(VideoCardView, OutsideTheFolderAndTheLivePill) {
    Video v = vc_clip();
    // A path that leads out of the show folder is what makes the card offer to copy the file in.
    v.file = "../elsewhere/clip.mov";
    VCard card(v);
    EXPECT_TRUE(card.has("video/copy"));
    EXPECT_FALSE(card.has("video/pill"));
    VideoLayerStatus st;
    st.cue_id = "cue1";
    st.layer_id = "v1";
    st.state = 2;
    // The entry carries the cue's id and the layer's id. Without it the pill is not drawn; the
    // next frame picks it up.
    card.c.status.video_layers = {st};
    EXPECT_TRUE(card.has("video/pill"));
}

TEST(VideoCardView, LoopAndVampsOfAMovie) {
    Video v = vc_clip();
    v.at_end = at_end_loop;
    VCard card(v);
    card.click("vamp/v1/add");
    ASSERT_EQ(card.video().vamps.size(), 1u);
    EXPECT_EQ(card.video().vamps[0], (Vamp{0, 2.5, 2, 0})) << "half the room of a 5 s clip";
    EXPECT_EQ(card.last_label(), "Add vamp");

    // Typing 90 s stores the longest crossfade; on a 5 s loop that plays as half the loop.
    card.type_into("video/loop_xf", "90");
    EXPECT_EQ(card.video().loop_crossfade, 60.0);
    EXPECT_EQ(card.last_label(), "Video loop crossfade");
    // The loop is the 5 s span and the vamp's extra pass; half of that is what plays.
    const double in_force = loop_crossfade(card.video());
    // With the 5 s span and one extra pass of the 2.5 s vamp the loop is 7.5 s, and half of that
    // is 3.75 s. The stored 60 s stays, and the card tells the operator what is used instead.
    EXPECT_LT(in_force, 60.0);
    EXPECT_TRUE(card.shows("Longer than half the loop: it plays as " + time_text(in_force) + "."));

    VideoLayerStatus st;
    st.cue_id = "cue1";
    st.layer_id = "v1";
    st.state = 2;
    st.vamp_count = 1;
    // Devamp is offered while the layer is vamping, and it goes away once a devamp is pending, so
    // it cannot be asked for twice.
    st.vamping = 1;
    card.c.status.video_layers = {st};
    EXPECT_TRUE(card.has("video/devamp"));
    card.c.status.video_layers[0].devamp_pending = 1;
    EXPECT_FALSE(card.has("video/devamp"));

    // Ping-pong: the vamps stay, no table; a still has no fold at all.
    card.c.edit_video("cue1", "v1", "pp", [](Video& x) { x.at_end = at_end_ping_pong; });
    EXPECT_FALSE(card.has("vamp/v1/add"));
    // Ping-pong hides the vamp table but keeps the stored vamp, so that going back to a loop does
    // not lose it.
    EXPECT_EQ(card.video().vamps.size(), 1u);
    card.c.edit_video("cue1", "v1", "still", [](Video& x) {
        x.at_end = at_end_loop;
        x.file = "media/card.png";
    });
    EXPECT_FALSE(card.has("vamp/v1/add"));
}

TEST(VideoCardTexts, TimingWordsOwnLengthAndTheHoldTest) {
    EXPECT_STREQ(video_end_word(at_end_stop), "stops");
    EXPECT_STREQ(video_end_word(at_end_ping_pong), "ping-pongs");
    EXPECT_STREQ(video_end_word(9), "holds") << "above 3 holds";
    EXPECT_STREQ(video_end_description(9), "The last frame stays up, unfaded, until the cue stops.");

    Video v = vc_clip();
    EXPECT_DOUBLE_EQ(video_own_length(v), 5.0);
    v.speed = 2;
    // At speed 2 the 5 s file takes 2.5 s. A typed Plays for is already time on the cue's clock,
    // so the 3 below is not divided by the speed.
    EXPECT_DOUBLE_EQ(video_own_length(v), 2.5) << "on the cue's clock";
    v.length = 3;
    EXPECT_DOUBLE_EQ(video_own_length(v), 3.0) << "its Plays for time wins";
    v.length = 0;
    // A length of -1 means open-ended: a looping, ping-ponging or held movie has no end of its
    // own.
    for (std::uint8_t end : {at_end_loop, at_end_ping_pong, at_end_hold}) {
        v.at_end = end;
        EXPECT_EQ(video_own_length(v), -1.0) << int(end);
    }
    v.at_end = at_end_stop;
    // The third value, 0 times, makes the vamp repeat until it is devamped, so no length can be
    // given.
    v.vamps = {Vamp{1, 2, 0, 0}};
    EXPECT_EQ(video_own_length(v), -1.0) << "a vamp until devamp leaves it open";
    v.vamps = {Vamp{4, 9, 2, 0}};
    EXPECT_DOUBLE_EQ(video_own_length(v), 2.5) << "a vamp past its span does not play";
    Video unread;
    unread.file = "x.mov";
    // A movie that has not been read also gives -1, because its length is not known.
    EXPECT_EQ(video_own_length(unread), -1.0);

    // A held 5 s movie starting at 1 s in a cue of a typed length.
    Video held = vc_clip();
    held.at_end = at_end_hold;
    held.start = 1;
    Cue cue;
    cue.length_follows_files = false;
    struct Row {
        double length;
        bool cut;
    };
    // The movie starts at 1 s and lasts 5 s, so its last frame is reached at 6 s. A typed length
    // counts as cutting the hold up to 1 ms later: 6.0005 does, 6.002 does not.
    for (const Row& r : {Row{6.0, true}, Row{6.0005, true}, Row{6.002, false}, Row{10, false}}) {
        cue.duration = r.length;
        EXPECT_EQ(hold_cut_by_typed_length(cue, held), r.cut) << r.length;
    }
    cue.duration = 6;
    // A cue that runs until stopped has no typed end that could cut the hold, and neither has a
    // layer with its own end, as below.
    cue.until_stopped = true;
    EXPECT_FALSE(hold_cut_by_typed_length(cue, held));
    cue.until_stopped = false;
    held.end.kind = end_until_stopped;
    EXPECT_FALSE(hold_cut_by_typed_length(cue, held));
}

TEST(VideoCardTexts, LookAndPlacementValuesAndSummaries) {
    // What the folds hand the controller, through the real edit path and its clamp.
    struct Row {
        // Each row makes a change to the values as a fold would, then reads the result from the
        // stored video. The helpers round and the controller limits: 37.6 % becomes 0.38, and
        // -33.36 / 100 becomes -0.334, while 250 / 100 stops at 2.0 and a scale of 0.004 is raised
        // to 0.01.
        const char* what;
        std::function<void(LayerValues&)> change;
        std::function<double(const Video&)> stored;
        double expected;
    };
    const Row rows[] = {
        {"opacity typed 150", [](LayerValues& x) { x.opacity = opacity_from_percent(150); },
         [](const Video& v) { return v.opacity; }, 1.0},
        {"opacity dragged to 37.6", [](LayerValues& x) { x.opacity = opacity_from_percent(37.6); },
         [](const Video& v) { return v.opacity; }, 0.38},
        {"speed typed 5", [](LayerValues& x) { x.speed = speed_from_slider(5); },
         [](const Video& v) { return v.speed; }, 4.0},
        {"speed typed 0.01", [](LayerValues& x) { x.speed = speed_from_slider(0.01); },
         [](const Video& v) { return v.speed; }, 0.1},
        {"speed 1.234", [](LayerValues& x) { x.speed = speed_from_slider(1.234); },
         [](const Video& v) { return v.speed; }, 1.23},
        {"position x typed 250", [](LayerValues& x) { x.x = placement_from_shown(250, 100); },
         [](const Video& v) { return v.x; }, 2.0},
        {"position y -33.36", [](LayerValues& x) { x.y = placement_from_shown(-33.36, 100); },
         [](const Video& v) { return v.y; }, -0.334},
        {"rotation 400", [](LayerValues& x) { x.rotation = placement_from_shown(400, 1); },
         [](const Video& v) { return v.rotation; }, 360.0},
        {"scale 0.4 %", [](LayerValues& x) { x.scale = placement_from_shown(0.4, 100); },
         [](const Video& v) { return v.scale; }, 0.01},
    };
    VCard card(vc_clip());
    for (const Row& r : rows) {
        // The rows share one card, so values of earlier rows stay set; each row reads back just
        // the field it changed.
        card.c.edit_video_values("cue1", "v1", "Video value", r.change);
        EXPECT_NEAR(r.stored(card.video()), r.expected, 1e-9) << r.what;
    }

    LayerValues v;
    v.scale = 0.5;
    Video cropped = vc_clip();
    cropped.crop_left = 0.1;
    // The summary takes position, scale and rotation from the values, but the crop from the video
    // itself.
    EXPECT_EQ(placement_summary(v, cropped), "centred \u00B7 50% \u00B7 cropped");
    v.x = 0.2;
    v.rotation = -5;
    EXPECT_EQ(placement_summary(v, vc_clip()), "moved \u00B7 50% \u00B7 turned");
    v.opacity = 0.38;
    v.speed = 1.5;
    EXPECT_EQ(look_summary(v, blend_screen, false), "38% \u00B7 Screen \u00B7 1.5\u00D7");
    // An unknown blend number reads as Screen here, as an unknown end number reads as "holds" in
    // the timing words.
    EXPECT_EQ(look_summary(v, 9, true), "38% \u00B7 Screen") << "no speed for a still; above 3 is Screen";

    std::vector<VideoKey> keys(3);
    // Opacity is set in two keys, position, scale and speed in one each. The texts list the names
    // in a fixed order, whatever the order of the keys or of the bits.
    keys[0].mask = value_opacity | value_scale;
    keys[1].mask = value_opacity;
    keys[2].mask = value_speed | value_position;
    EXPECT_EQ(keyed_values_text(keys), "Opacity 2 \u00B7 Position 1 \u00B7 Scale 1 \u00B7 Speed 1");
    EXPECT_EQ(key_values_names(value_speed | value_opacity | value_rotation), "Opacity, Rotation, Speed");
    // A single channel goes to two outputs, so it has a sentence of its own instead of the
    // "onwards" form.
    EXPECT_EQ(its_sound_channels_text(1), "1 channel, to outputs 1 and 2. The picture follows the sound.");
    EXPECT_EQ(its_sound_channels_text(12), "12 channels, to outputs 1 onwards in order. The picture follows the sound.");
}

TEST(VideoCardView, TimingRowsOfAMovieEachWithItsLabel) {
    VCard card(vc_clip());
    card.open_only({"timing"});
    card.type_into("v1/start", "1");
    EXPECT_EQ(card.video().start, 1.0);
    EXPECT_EQ(card.last_label(), "Video start");
    card.type_into("v1/fade_in", "1.5");
    EXPECT_EQ(card.video().fade_in, 1.5);
    // The stored time alone does not tell whether it was typed, so a flag goes with it. Clearing
    // the field drops the flag and keeps the 1.5.
    EXPECT_TRUE(card.video().fade_keys.in_typed);
    EXPECT_EQ(card.last_label(), "Video fade in");
    // Back to the default: the typed time stays stored, only marked as not typed; moved keys go back.
    card.c.edit_video("cue1", "v1", "moved", [](Video& x) {
        x.fade_keys.in_moved = true;
        x.fade_keys.in_at = 0.7;
    });
    card.type_into("v1/fade_in", "");
    EXPECT_EQ(card.video().fade_in, 1.5);
    EXPECT_FALSE(card.video().fade_keys.in_typed);
    EXPECT_FALSE(card.video().fade_keys.in_moved);
    EXPECT_EQ(card.video().fade_keys.in_at, 0.0);
    // Part 1 of 2 is the right half of the switch.
    card.click_part("v1/curve", 1, 2);
    EXPECT_EQ(card.video().fade_in_curve, curve_ease);
    EXPECT_EQ(card.video().fade_out_curve, curve_ease) << "one choice sets both curves";
    EXPECT_EQ(card.last_label(), "Video fade curve");
    card.type_into("v1/fade_out", "2");
    EXPECT_EQ(card.video().fade_out, 2.0);
    EXPECT_TRUE(card.video().fade_keys.out_typed);
    EXPECT_EQ(card.last_label(), "Video fade out");

    card.type_into("video/in", "2");
    EXPECT_EQ(card.video().in, 2.0);
    EXPECT_EQ(card.last_label(), "Video in point");
    // An in point of 2 s with no out point typed is no conflict, so the warning must stay away.
    EXPECT_FALSE(card.shows("The out point is not after the in point, so nothing of it plays: no frame is shown"));
    card.type_into("video/out", "1");
    EXPECT_EQ(card.video().out, 1.0);
    EXPECT_EQ(card.last_label(), "Video out point");
    EXPECT_TRUE(card.shows("The out point is not after the in point, so nothing of it plays: no frame is shown"));
    card.type_into("video/out", "2");
    EXPECT_TRUE(card.shows("The out point is not after the in point")) << "equal points play nothing too";
    // Just above the in point of 2 s. The three values 1, 2 and 2.1 test the rule below, at and
    // above its limit.
    card.type_into("video/out", "2.1");
    EXPECT_FALSE(card.shows("The out point is not after the in point"));

    // Left by clicking straight into the next field of the same state: the entry still counts.
    {
        // Looked up before the typing, so that the click which leaves the in point follows the
        // last key directly.
        const ImVec2 out_field = card.at("video/out");
        card.fx.click(card.at("video/in"), [&] { card.body(); }, false);
        card.fx.io().KeyCtrl = true;
        card.fx.press(test::key_a, [&] { card.body(); }, false);
        card.fx.io().KeyCtrl = false;
        card.fx.type("0:01.5", [&] { card.body(); }, false);
        card.fx.click(out_field, [&] { card.body(); }, false);
        card.fx.press(test::key_escape, [&] { card.body(); }, false);
        card.draw();
        EXPECT_EQ(card.video().in, 1.5);
        EXPECT_EQ(card.video().out, 2.1) << "the out point only visited";
    }
    // The switch has four parts and the last is hold; the save test takes part 1 for the loop.
    card.click_part("video/at_end", 3, 4);
    EXPECT_EQ(card.video().at_end, at_end_hold);
    EXPECT_EQ(card.last_label(), "Video at the end");
    EXPECT_TRUE(card.shows("The last frame stays up, unfaded, until the cue stops."));

    card.type_into("video/length", "3");
    EXPECT_EQ(card.video().length, 3.0);
    EXPECT_EQ(card.last_label(), "Video plays for");
    // Emptying the field stores 0, which means the video's own length, and it counts as one undo
    // step like any other edit.
    const std::size_t steps = card.steps();
    card.type_into("video/length", "");
    EXPECT_EQ(card.video().length, 0.0) << "cleared: its own length again";
    EXPECT_EQ(card.steps(), steps + 1);
    EXPECT_TRUE(card.shows("Until its end")) << "a held movie's fall-back";

    card.click("v1/plays_until");
    card.click("v1/plays_until/1");  // the only cue: the next GO, then Stop
    EXPECT_EQ(card.video().end.kind, end_until_stopped);
    EXPECT_EQ(card.last_label(), "Plays until Stop");

    card.type_into("video/fade_all", "4");
    EXPECT_EQ(card.video().fade_out_all, 4.0);
    EXPECT_EQ(card.last_label(), "Video fade out time");
    // The fade-out time uses -1 for "take the cue's", because 0 is itself a usable time.
    card.type_into("video/fade_all", "");
    EXPECT_EQ(card.video().fade_out_all, -1.0) << "the cue's again";
}

TEST(VideoCardView, RunningOutBeforeItsEndCueOffersLoopAndHold) {
    Video v = vc_clip();
    VCard card(v);
    card.open_only({"timing"});
    Cue later;
    later.id = "cue2";
    later.number = "2";
    // The second cue goes in through the history like any edit, so that the end set below has a
    // cue to refer to.
    card.c.history.apply("add", [&](Show& s) { s.ensure_main_list().cues.push_back(later); });
    card.c.edit_video("cue1", "v1", "end", [](Video& x) {
        x.end.kind = end_at_cue;
        x.end.cue = "cue2";
        x.end.at = 30;
    });
    ASSERT_TRUE(card.shows("May run out before")) << "a 5 s clip, 30 s into the next cue";
    card.click("v1/run_out_hold");
    EXPECT_EQ(card.video().at_end, at_end_hold);
    EXPECT_EQ(card.last_label(), "Video holds last frame");
    EXPECT_TRUE(card.shows("Its last frame is held until its end cue."));
    EXPECT_FALSE(card.shows("May run out before")) << "a held movie is open-ended";
    // Undo brings back the movie that stops, and with it the warning and its two buttons, so Loop
    // is tried from the same state as Hold.
    card.c.history.undo();
    card.click("v1/run_out_loop");
    EXPECT_EQ(card.video().at_end, at_end_loop);
    EXPECT_EQ(card.last_label(), "Video loops");
}

TEST(VideoCardView, HoldLoopAndStillNotes) {
    Video v = vc_clip();
    v.at_end = at_end_hold;
    VCard card(v);
    card.open_only({"timing"});
    // Edits go through the controller under a label, like the operator's own, and the next shows()
    // draws the result.
    auto cue_edit = [&](std::function<void(Cue&)> change) { card.c.edit_cue("cue1", "cue", std::move(change)); };
    EXPECT_TRUE(card.shows("Holding keeps its cue running until stopped."));
    EXPECT_FALSE(card.shows("So the cue never auto-follows"));
    cue_edit([](Cue& c) { c.follow = follow_auto_follow; });
    EXPECT_TRUE(card.shows("So the cue never auto-follows. Track it to a later cue, or type a cue length, to move on."));
    // A typed cue length that ends within 1 ms of the movie's end holds nothing.
    cue_edit([](Cue& c) {
        c.length_follows_files = false;
        c.duration = 5.0005;
    });
    EXPECT_TRUE(card.shows("so nothing is held"));
    cue_edit([](Cue& c) { c.duration = 5.002; });
    EXPECT_FALSE(card.shows("so nothing is held"));
    // With a length typed for the cue, the hold no longer keeps the cue running, so that note goes
    // as well.
    EXPECT_FALSE(card.shows("Holding keeps"));
    card.c.edit_video("cue1", "v1", "end", [](Video& x) { x.end.kind = end_until_stopped; });
    EXPECT_TRUE(card.shows("Its last frame is held until stopped."));

    card.c.edit_video("cue1", "v1", "loop", [](Video& x) {
        x.at_end = at_end_ping_pong;
        x.end.kind = end_with_cue;
    });
    EXPECT_TRUE(card.shows("It repeats until the cue's length ends."));
    // A cue that runs until stopped has no length to end the repeating, so the sentence about it
    // has to disappear.
    cue_edit([](Cue& c) { c.until_stopped = true; });
    EXPECT_FALSE(card.shows("It repeats until the cue's length ends."));

    // A still: no in and out points, no At the end, no Loop and vamps; its own notes.
    cue_edit([](Cue& c) {
        c.until_stopped = false;
        c.length_follows_files = true;
    });
    card.c.edit_video("cue1", "v1", "still", [](Video& x) { x.file = "media/card.png"; });
    // Opened on purpose: the add button must be missing because the file is a still, not because
    // its fold is closed.
    card.section.folds["loop"] = true;
    EXPECT_TRUE(card.shows("A still image: it stays up until its cue ends."));
    EXPECT_FALSE(card.has("video/in"));
    EXPECT_FALSE(card.has("video/at_end"));
    EXPECT_FALSE(card.has("vamp/v1/add"));
    EXPECT_TRUE(card.shows("So its cue runs until stopped; the next GO fades it out."));
    EXPECT_TRUE(card.shows("Give the still a Plays for time, or type a cue length."));
    card.type_into("video/length", "2");
    EXPECT_EQ(card.video().length, 2.0);
    // The same field names its undo step differently for a still than for a movie.
    EXPECT_EQ(card.last_label(), "Still plays for");
    card.section.folds["look"] = true;
    EXPECT_TRUE(card.has("video/opacity"));
    EXPECT_FALSE(card.has("video/speed")) << "a still has no speed";
    EXPECT_TRUE(card.shows("it shows for its Plays for time, then fades out over its fade out."));
    // A typed Plays for gives the still an end, so the warning about a cue that runs until stopped
    // goes away.
    EXPECT_FALSE(card.shows("So its cue runs until stopped"));
}

TEST(VideoCardView, LookAndPlacementDragsTypedValuesAndReset) {
    VCard card(vc_clip());
    card.open_only({"look", "place"});
    // One drag is one undo step; the next drag starts another.
    std::size_t steps = card.steps();
    card.drag_by("video/opacity", -60);
    EXPECT_LT(card.video().opacity, 1.0);
    EXPECT_EQ(card.steps(), steps + 1);
    EXPECT_EQ(card.last_label(), "Video opacity");
    // A drag stores opacity in whole percent; the small tolerance allows for the binary fraction.
    EXPECT_NEAR(card.video().opacity * 100, std::round(card.video().opacity * 100), 1e-9) << "whole percent";
    card.drag_by("video/opacity", -30);
    EXPECT_EQ(card.steps(), steps + 2);
    card.type_into("video/opacity", "150", true);
    EXPECT_EQ(card.video().opacity, 1.0) << "the controller keeps it within 0..1";

    card.type_into("video/speed", "5", true);
    EXPECT_EQ(card.video().speed, 4.0);
    EXPECT_EQ(card.last_label(), "Video speed");
    card.click("video/speed_1x");
    EXPECT_EQ(card.video().speed, 1.0);
    // The 1x button is there while the speed differs from 1, so it removes itself by being used.
    EXPECT_FALSE(card.has("video/speed_1x"));

    EXPECT_FALSE(card.has("video/reset_place")) << "at its defaults";
    card.type_into("video/posx", "250", true);
    // 250 % is 2.5 and is cut to the controller's limit of 2.0, which is far enough out for the
    // card to warn that the picture may not be seen.
    EXPECT_EQ(card.video().x, 2.0);
    EXPECT_EQ(card.last_label(), "Video Position X");
    EXPECT_TRUE(card.shows("The picture may be off the output: check its position."));
    steps = card.steps();
    card.drag_by("video/rot", 40);
    EXPECT_GT(card.video().rotation, 0.0);
    EXPECT_EQ(card.steps(), steps + 1);
    EXPECT_EQ(card.last_label(), "Video Rotation");
    card.type_into("video/cropl", "60", true);
    // 60 % from the left and 45 % from the right make 105 %, so nothing of the picture is left and
    // the card says so. Each side is stored as typed.
    card.type_into("video/cropr", "45", true);
    EXPECT_DOUBLE_EQ(card.video().crop_left, 0.6);
    EXPECT_EQ(card.last_label(), "Video Crop right");
    EXPECT_TRUE(card.shows("The crop cuts away the whole picture, so nothing is seen."));
    // One click puts position, rotation and crop back, and with everything at its default the
    // button is no longer drawn.
    card.click("video/reset_place");
    EXPECT_EQ(card.last_label(), "Video placement reset");
    EXPECT_EQ(card.video().x, 0.0);
    EXPECT_EQ(card.video().rotation, 0.0);
    EXPECT_EQ(card.video().crop_left, 0.0);
    EXPECT_FALSE(card.has("video/reset_place"));

    card.click_part("video/blend", 3, 4);
    EXPECT_EQ(card.video().blend, blend_screen);
    EXPECT_EQ(card.last_label(), "Video blend");
    EXPECT_TRUE(card.shows("Lightens what is under it, never past white."));
}

TEST(VideoCardView, KeyedValuesArePendingBetweenKeysAndEditedAtAKey) {
    Video v = vc_clip();
    v.keys.resize(2);
    // Opacity is keyed at 0 s and 2 s and scale at 2 s alone, which gives the counts in "Opacity
    // 2" and "Scale 1" below.
    v.keys[0].t = 0;
    v.keys[0].mask = value_opacity;
    v.keys[1].t = 2;
    v.keys[1].mask = value_opacity | value_scale;
    v.keys[1].curve = curve_ease;
    v.keys[1].values.opacity = 0.5;
    VCard card(v);
    card.open_only({"look"});
    // At 1 s the playhead stands between the keys. Changing a keyed value there has no key to go
    // into, so the controller holds it as pending under the video's id.
    card.c.set_edit_playhead("cue1", 1);
    EXPECT_TRUE(card.shows("Keyed: Opacity 2 \u00B7 Scale 1. Shown at the playhead (0:01)."));
    const std::size_t steps = card.steps();
    card.drag_by("video/opacity", -40);
    EXPECT_EQ(card.steps(), steps) << "between keys: held at the playhead, no undo step";
    ASSERT_EQ(card.c.pending.videos.count("v1"), 1u);
    EXPECT_TRUE(card.shows("Changed at 0:01, not keyed yet"));
    EXPECT_FALSE(card.shows("Keyed:")) << "only the pending line";

    card.c.set_edit_playhead("cue1", 2);
    EXPECT_TRUE(card.shows("At a key (0:02): Opacity, Scale, Ease to the next."));
    // Now the playhead is on the key at 2 s, so the same drag edits that key's opacity, down from
    // 0.5, as an undo step with its own label.
    card.drag_by("video/opacity", -40);
    EXPECT_EQ(card.last_label(), "Video opacity (key)");
    EXPECT_LT(card.video().keys[1].values.opacity, 0.5);
    EXPECT_EQ(card.video().opacity, 1.0) << "the base value stays";
}

TEST(VideoCardView, ItsSoundAndTheFollowFold) {
    Video v = vc_clip();
    // A count of -1 means the channels have not been read, and the switch is shown meanwhile
    // without the sentence about them. A count of 0 hides the switch.
    v.audio_channels = -1;
    VCard card(v);
    card.open_only({"sound", "follow"});
    EXPECT_TRUE(card.has("video/sound_on")) << "shown while its channels are not read";
    EXPECT_FALSE(card.shows("The picture follows the sound."));
    EXPECT_TRUE(card.shows("Offsets its position by where a performer is: a Tindrel tracker, or a PSN tracker "
                           "from Inputs."))
        << "the follow section of a layer that follows nothing";
    card.c.edit_video("cue1", "v1", "silent", [](Video& x) { x.audio_channels = 0; });
    EXPECT_FALSE(card.has("video/sound_on"));
    card.c.edit_video("cue1", "v1", "stereo", [](Video& x) { x.audio_channels = 2; });
    EXPECT_TRUE(card.shows("2 channels, to outputs 1 onwards in order. The picture follows the sound."));

    card.click("video/sound_on");
    EXPECT_FALSE(card.video().sound_on);
    EXPECT_EQ(card.last_label(), "Video sound off");
    // Repeated with the sound on further down, where the same drag does lower the level.
    card.drag_by("video/sound_db", -40);
    EXPECT_EQ(card.video().sound_db, 0.0) << "the level is disabled while its sound is off";
    card.click("video/sound_on");
    EXPECT_EQ(card.last_label(), "Video sound on");
    const std::size_t steps = card.steps();
    card.drag_by("video/sound_db", -40);
    EXPECT_LT(card.video().sound_db, 0.0);
    EXPECT_EQ(card.steps(), steps + 1);
    EXPECT_EQ(card.last_label(), "Video sound level");
    EXPECT_NEAR(card.video().sound_db * 10, std::round(card.video().sound_db * 10), 1e-9) << "tenths";

    card.c.edit_video("cue1", "v1", "fast", [](Video& x) { x.speed = 1.5; });
    EXPECT_TRUE(card.shows("Its sound is not played at speeds other than 1x."));
    card.c.edit_video("cue1", "v1", "pp", [](Video& x) {
        // The speed goes back to 1 first, so that the note about speed cannot stand in for the one
        // about ping-pong.
        x.speed = 1;
        x.at_end = at_end_ping_pong;
    });
    EXPECT_TRUE(card.shows("Its sound plays once, forwards."));
    VideoLayerStatus st;
    st.cue_id = "cue1";
    st.layer_id = "v1";
    st.state = 2;
    st.follows_sound = 1;
    // The offset is shown in whole milliseconds, so -12.4 reads as -12.
    st.sound_offset_ms = -12.4;
    card.c.status.video_layers = {st};
    EXPECT_TRUE(card.shows("Following its sound (-12 ms from the cue's clock)."));
}

TEST(VideoCardView, EditedValuesSurviveASaveAndReopen) {
    Video v = vc_clip();
    v.audio_channels = 2;
    VCard card(v);
    card.open_only({"timing", "loop", "look", "place", "sound"});
    // Makes edits in each open fold through the card itself, so the file is written from values as
    // the operator's input stores them.
    card.type_into("video/in", "0:01");
    card.type_into("video/out", "4.5");
    card.click_part("video/at_end", 1, 4);
    card.type_into("v1/fade_in", "0:00.5");
    card.type_into("video/fade_all", "2");
    card.click("vamp/v1/add");
    card.type_into("video/loop_xf", "0.4");
    card.drag_by("video/opacity", -30);
    card.type_into("video/posy", "-12.5", true);
    card.type_into("video/cropb", "10", true);
    card.click_part("video/blend", 1, 4);
    card.drag_by("video/sound_db", -30);
    // A copy to compare with after reopening.
    const Video stored = card.video();
    // These checks make sure that the edits arrived. Had they missed, the comparison at the end
    // could pass on defaults without testing much.
    ASSERT_EQ(stored.at_end, at_end_loop);
    ASSERT_EQ(stored.vamps.size(), 1u);
    ASSERT_EQ(stored.loop_crossfade, 0.4);
    ASSERT_EQ(stored.y, -0.125);
    ASSERT_EQ(stored.blend, blend_add);
    ASSERT_LT(stored.sound_db, 0.0);
    // The show goes through its JSON text in memory, so no file is needed. Comparing the whole
    // video also covers fields not named above.
    const OpenShowResult reopened = show_from_json_text(show_to_json_text(card.c.history.show()));
    ASSERT_TRUE(reopened.ok) << reopened.error;
    EXPECT_EQ(reopened.show.main_list().cues.at(0).videos.at(0), stored);
}

// The folds drawn on lavapipe, left as a picture to look at: the orange out-point line and the
// teal, dashed fall-back of a cleared Plays for.
TEST(VideoCardView, RenderedFoldsOnLavapipe) {
    test::HeadlessGpu gpu;
    std::string reason;
    ASSERT_TRUE(gpu.init(reason)) << "no Vulkan device: " << reason;
    Video v = vc_clip();
    v.audio_channels = 2;
    // The out point lies before the in point to bring up the orange warning. No Plays for is set,
    // so that field shows its fall-back.
    v.in = 3;
    v.out = 2;
    v.at_end = at_end_hold;
    v.crop_left = 0.1;
    v.opacity = 0.8;
    v.keys.resize(2);
    v.keys[0].mask = value_opacity;
    v.keys[1].t = 2;
    v.keys[1].mask = value_scale;
    VCard card(v);
    card.open_only({"timing", "look", "place", "follow", "sound"});
    const ImVec2 size = card.fx.io().DisplaySize;
    // The picture has the display's size, so the places recorded for items can be used directly as
    // pixel coordinates.
    const auto w = static_cast<std::uint32_t>(size.x), h = static_cast<std::uint32_t>(size.y);
    test::UiRenderTarget target(gpu, w, h);
    UiRenderer renderer;
    ASSERT_TRUE(target.init_renderer(renderer));
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Off the card, so that neither a tooltip nor a hover colour gets into the picture.
        card.fx.move(ImVec2(990, 2590));
        card.draw();
        target.draw(renderer, i % 2);
    }
    const std::filesystem::path folder = std::filesystem::path(VH_BINARY_DIR) / "tests/ui/screenshots";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "video-card-folds.png").string();
    ASSERT_NE(stbi_write_png(file.c_str(), int(w), int(h), 4, target.pixels.data(), int(w * 4)), 0);

    // Counts the pixels inside an item's rectangle that match a colour test. The bounds are loose
    // and 40 pixels are enough, because the edges of letters are blended with the background.
    auto count = [&](const ui::ItemPlace& p, const std::function<bool(const test::Rgb&)>& is) {
        int n = 0;
        for (float y = p.min.y; y < p.max.y; y += 1)
            for (float x = p.min.x; x < p.max.x; x += 1)
                if (is(target.at(x, y))) ++n;
        return n;
    };
    // Checked before the lookup, so that a missing warning fails with a clear message.
    ASSERT_TRUE(card.places.count("video/out_warning"));
    EXPECT_GT(count(card.places.at("video/out_warning"),
                    [](const test::Rgb& c) { return c.r > 180 && c.g > 110 && c.g < 200 && c.b < 100; }),
              40)
        << "the out-point line in orange, in " << file;
    EXPECT_GT(count(card.places.at("video/length"),
                    [](const test::Rgb& c) { return c.g > 120 && c.b > 120 && c.r < 110; }),
              40)
        << "Plays for's fall-back in teal, in " << file;
    // Waits until the device has finished its work before the renderer's resources go, and before
    // the validation messages are counted.
    vkDeviceWaitIdle(gpu.device);
    renderer.shutdown();
    EXPECT_TRUE(gpu.messages.empty()) << "validation: " << (gpu.messages.empty() ? "" : gpu.messages.front());
}

Video vc_h264() {
    Video v = vc_clip();
    v.file = "media/clip.mp4";
    v.codec = "H.264";
    v.width = 1920;
    v.height = 1080;
    v.fps = 25;
    // A minute at 25 frames per second gives the 1500 frames used in the size estimates.
    v.file_length = 60;
    v.audio_channels = 2;
    return v;
}

TEST(PlaybackCopyTexts, EstimatesAndTheRecommendation) {
    Cue cue;
    cue.videos.push_back(vc_h264());
    const CopyEstimate e = playback_copy_estimate(cue, nullptr);
    ASSERT_TRUE(e.needed);
    // The picture takes 0.8 x 1920 x 1080 x 1500 = 2488320000 bytes; the other 17280000 belong to
    // the two sound channels. HAP halves the picture part but not the sound, which gives
    // 1261440000, shown as 1.3 GB.
    EXPECT_DOUBLE_EQ(e.hap_q, 2505600000.0);
    EXPECT_EQ(size_text(e.hap_q), "2.5 GB");
    EXPECT_EQ(size_text(e.hap), "1.3 GB");
    // A rate not read yet counts as 30; a size the media state knows wins.
    cue.videos[0].fps = 0;
    // Without channels the estimate is the picture alone, so the expected values below need no
    // term for sound.
    cue.videos[0].audio_channels = 0;
    MediaState known;
    known.width = 960;
    known.height = 540;
    // The lookup returns the size the media state knows, 960 x 540, which replaces the cue's 1920
    // x 1080. For HAP Q that makes 746496000 bytes at 30 frames per second.
    const CopyEstimate e30 = playback_copy_estimate(cue, [&](const Video&) { return &known; });
    EXPECT_DOUBLE_EQ(e30.hap_q, 0.8 * 960 * 540 * 60 * 30);
    EXPECT_DOUBLE_EQ(e30.hap, 0.4 * 960 * 540 * 60 * 30);
    // HAP movies and stills need none.
    Cue plain;
    plain.videos.push_back(vc_clip());
    Video still = vc_clip();
    still.file = "media/card.png";
    still.codec = "PNG";
    plain.videos.push_back(still);
    EXPECT_FALSE(playback_copy_estimate(plain, nullptr).needed);

    CueCost cost;
    CueCost::Problem drive;
    drive.budget = budget_drive;
    drive.text = "reads 900 MB/s, the drive gives 400 MB/s";
    CueCost::Problem gpu;
    gpu.budget = budget_drawing;
    gpu.text = "draws too much";
    // The drive problem stands second on purpose: it has to be found by its budget, not by its
    // position. Alone, the drawing problem must not lead to a recommendation of HAP.
    cost.problems = {gpu, drive};
    EXPECT_EQ(hap_recommended_for(cue, &cost), drive.text);
    EXPECT_FALSE(hap_recommended_for(cue, nullptr)) << "not costed: HAP Q stays recommended";
    // This flag is the cue's choice of the smaller HAP copies, so there is nothing left to
    // recommend.
    cue.copies = true;
    EXPECT_FALSE(hap_recommended_for(cue, &cost)) << "a cue on HAP copies never has HAP recommended";
    cue.copies = false;
    cost.problems = {gpu};
    EXPECT_FALSE(hap_recommended_for(cue, &cost));
}

// Each state of a movie's copy as the Media fold shows it, with its buttons, on the real
// controller.
TEST(PlaybackCopyView, EachStateWithItsTextAndButtons) {
    VCard card(vc_h264());
    card.open_only({"media"});
    // Without an entry for the video the card says that it is still looking at the file.
    card.c.media_states.clear();
    EXPECT_TRUE(card.shows("Looking at the file"));

    card.c.media_states["v1"] = MediaState{};
    // A reference to the controller's own entry: each change below is what the next frame draws.
    MediaState& s = card.c.media_states["v1"];
    s.status = MediaStatus::reading;
    s.progress = 0.42;
    EXPECT_TRUE(card.shows("Reading the file \u00B7 42%"));
    EXPECT_TRUE(card.shows("Reading it once to know it by its content; then its copy is made or found."));

    s.status = MediaStatus::ready;
    s.from_copy = true;
    s.codec = "HAP Q";
    // Sizes are shown in decimal units, so 350000000 bytes read as 350 MB.
    s.bytes = 350000000;
    s.play_path = card.rig.folder / "playback" / "0123456789abcdef0123456789abcdef" / "clip-hapq.mov";
    EXPECT_TRUE(card.shows("Plays from this computer's HAP Q copy (350 MB)."));
    EXPECT_TRUE(card.has("video/remake"));
    EXPECT_FALSE(card.has("video/cancel_copy"));

    s.status = MediaStatus::copy_queued;
    s.progress = 0;
    EXPECT_TRUE(card.shows("Copy queued"));
    EXPECT_TRUE(card.shows("H.264 does not play directly; it plays once this computer's copy is made. The cue runs "
                           "meanwhile, without this video."));
    EXPECT_TRUE(card.has("video/cancel_copy"));
    // While a copy is queued the card offers to cancel it, and not to remake it. A finished copy
    // has it the other way round.
    EXPECT_FALSE(card.has("video/remake"));

    s.status = MediaStatus::needs_ffmpeg;
    EXPECT_TRUE(card.shows("H.264 does not play directly: this computer makes a HAP copy of it, with your own copy of "
                           "FFmpeg (https://ffmpeg.org), run as a separate program."));
    EXPECT_TRUE(card.has("video/ffmpeg"));

    s.status = MediaStatus::copy_failed;
    s.message = "Making its copy was cancelled.";
    s.copy_key = "0123456789abcdef0123456789abcdef:hapq";
    // The key must equal the entry's copy_key, since Try again is expected to take just this
    // cancellation out of the set.
    card.c.cancelled_copies.insert(s.copy_key);
    EXPECT_TRUE(card.shows("No copy: Making its copy was cancelled."));
    card.click("video/retry_copy");
    EXPECT_TRUE(card.c.cancelled_copies.empty()) << "Try again forgets the cancellation";

    // A ProRes movie shows the trademark note whatever its state.
    card.c.history.apply_to_all([](Show& show) {
        for (Cue& cue : show.ensure_main_list().cues)
            for (Video& v : cue.videos) v.codec = "ProRes 422";
    });
    // Starts from a fresh entry, so the failure message from above is gone and the note is checked
    // on a copy that is ready.
    card.c.media_states["v1"] = MediaState{};
    card.c.media_states["v1"].status = MediaStatus::ready;
    card.c.media_states["v1"].codec = "HAP Q";
    EXPECT_TRUE(card.shows("Plays from this computer's HAP Q copy"));
    EXPECT_TRUE(card.shows("Apple and ProRes are trademarks of Apple Inc."));
}

// The file gone and this computer's copy playing meanwhile: the fold says so in orange and
// offers Find it…, tells how the copy plays, and offers no copy of a file that is not there.
TEST(PlaybackCopyView, ACopyStandingInForAMissingFile) {
    Video v = vc_h264();
    // An absolute path outside the show folder would normally bring the offer to copy the file in;
    // the missing file has to suppress that offer.
    v.file = "/drive/gone/clip.mp4";
    VCard card(v);
    card.open_only({"media"});
    card.c.missing_media = {"v1"};
    MediaState& s = card.c.media_states["v1"];
    s.status = MediaStatus::ready;
    s.from_copy = true;
    // Tells the card that the copy stands in for a file that is gone. Ready and from_copy alone
    // would read as an ordinary copy.
    s.source_missing = true;
    s.codec = "HAP Q";
    s.bytes = 350000000;
    const std::string line =
        "File not found: this computer's copy plays meanwhile. Find the file again (Media panel) before the show "
        "moves to another computer.";
    EXPECT_TRUE(card.shows(line));
    EXPECT_TRUE(card.shows("Plays from this computer's HAP Q copy (350 MB)."));
    EXPECT_FALSE(card.shows("File not found. The cue still runs")) << "it runs with this video";
    EXPECT_FALSE(card.shows("Outside the show folder"));
    EXPECT_FALSE(card.has("video/copy")) << "a file that is gone cannot be copied in";
    std::vector<std::string> asked;
    // Stands in for the system's file dialog: it notes the title asked for and returns null, so no
    // dialog opens.
    card.c.dialogs->open = [&](const PickerRequest& request) -> std::unique_ptr<FileDialog> {
        asked.push_back(request.title);
        return nullptr;
    };
    card.click("video/find");
    EXPECT_EQ(asked, std::vector<std::string>{"Find missing media in this folder"});

    // Found again: the line goes, and an outside file may be copied in.
    s.source_missing = false;
    card.c.missing_media.clear();
    EXPECT_FALSE(card.shows(line));
    EXPECT_FALSE(card.has("video/find"));
    EXPECT_TRUE(card.has("video/copy"));
}

TEST(PlaybackCopyView, TheCuesChoiceOfCopiesWithEstimatesIsOneStep) {
    VCard card(vc_h264());
    // All folds are closed, as the choice of copies is drawn below the card and not inside a fold.
    card.open_only({});
    card.with_copies = true;
    EXPECT_TRUE(card.shows("HAP Q  \u00B7  up to about 2.5 GB  \u00B7  recommended"));
    EXPECT_TRUE(card.shows("HAP (half the size)  \u00B7  up to about 1.3 GB"));
    EXPECT_TRUE(card.shows("For this cue's files that are not HAP; HAP files play as they are."));
    const std::size_t steps = card.steps();
    card.click("copies/hapq");
    EXPECT_EQ(card.steps(), steps) << "the choice already on adds no step";
    card.click("copies/hap");
    // True stands for the smaller HAP copies and false for HAP Q, which is what a cue starts with.
    EXPECT_TRUE(card.cue().copies);
    EXPECT_EQ(card.last_label(), "Smaller playback copies");
    card.click("copies/hapq");
    EXPECT_FALSE(card.cue().copies);
    EXPECT_EQ(card.last_label(), "HAP Q playback copies");

    // A second card whose cue has a HAP movie alone: there is no copy to make, so the choice is
    // not drawn at all.
    VCard hap(vc_clip());
    hap.open_only({});
    hap.with_copies = true;
    EXPECT_FALSE(hap.shows("Playback copies")) << "a cue of HAP movies has no choice";
    EXPECT_FALSE(hap.has("copies/hapq"));
}

}  // namespace video_card_test
}  // namespace vh
