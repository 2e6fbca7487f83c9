// The inspector's video card: its facts, the blocky-target rule and the routing line, and,
// headless against the real controller, the toggles, lock, removal and the Shows on choices.
#include "controller/show_controller.h"
#include "show/show.h"
#include "ui/cues/inspector_rows.h"
#include "ui/cues/video_section.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace vh {
namespace video_card_test {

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
    stage.screens = {vc_screen("big", "Big", 1920, 1080), vc_screen("near", "Near", 1919, 1079),
                     vc_screen("twin", "Twin", 1920, 1080)};
    v.screens = {"near"};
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
    const std::vector<OutputStatus> outs = {vc_output(1, 3840, 2160), vc_output(2, 1920, 1080)};
    const auto out = blocky_target(v, stage, outs);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->name, "Output 2");
    EXPECT_TRUE(out->output);
    v.width = 0;
    EXPECT_FALSE(blocky_target(v, stage, outs));

    EXPECT_TRUE(output_list_admits({}, 7));
    EXPECT_TRUE(output_list_admits({1, 7}, 7));
    EXPECT_FALSE(output_list_admits({1, 3}, 7));
    EXPECT_EQ(shows_on_text({}, true, {}, {}), "Every output");
    EXPECT_EQ(shows_on_text({}, true, {1, 3}, {}), "Outputs 1, 3");
    EXPECT_EQ(shows_on_text({"A", "B"}, true, {}, {1, 2}), "A, B \u2192 outputs 1, 2 + every output");
    EXPECT_EQ(shows_on_text({"A"}, false, {4}, {}), "A \u2192 no output yet");
    EXPECT_EQ(shows_on_text({"A"}, false, {}, {2}), "A \u2192 output 2");
}

struct VCard {
    test::UiFixture fx{1.0f, ImVec2(1000, 1600)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    VideoSection section{c};
    ui::ItemPlaces places;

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
        section.folds["shows_on"] = true;
        section.folds["loop"] = true;
    }
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(560, 1500));
        ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        places.clear();
        {
            ui::PlaceScope scope(places);
            const Cue copy = cue();
            if (!copy.videos.empty()) section.draw(copy, copy.videos[0], 0);
        }
        ImGui::End();
    }
    void draw() { fx.frame([this] { body(); }); }
    bool has(const std::string& name) {
        draw();
        return places.count(name) != 0;
    }
    void click(const std::string& name) {
        draw();
        const auto it = places.find(name);
        ASSERT_NE(it, places.end()) << name;
        fx.click(it->second.centre(), [this] { body(); }, false);
        draw();
    }
    const Cue& cue() { return c.history.show().main_list().cues.at(0); }
    const Video& video() { return cue().videos.at(0); }
    std::string last_label() const { return c.history.undo_label(); }
};

TEST(VideoCardView, LockLeavesOnlyUnlockAndTheNameMuteAndRemoveAreSteps) {
    Video v = vc_clip();
    v.locked = true;
    VCard card(v);
    card.click("video/mute");
    EXPECT_FALSE(card.video().mute) << "disabled while locked";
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
    EXPECT_EQ(card.video().outputs, (std::vector<std::int32_t>{2}));
    EXPECT_TRUE(card.video().on_outputs);
    EXPECT_EQ(card.last_label(), "Video outputs");
    // Unticking the last screen turns straight output back on.
    card.click("video/screen/sA");
    EXPECT_TRUE(card.video().screens.empty());
    EXPECT_TRUE(card.video().on_outputs);
    card.click("video/every");
    EXPECT_TRUE(card.video().outputs.empty());
    // Away from the drop-down it closes; the fit switch.
    card.fx.click(ImVec2(900, 1550), [&] { card.body(); }, false);
    // The switch is one item: its right end is "Stretch", its middle "Fill".
    ASSERT_TRUE(card.has("video/fit"));
    const ui::ItemPlace fit = card.places.at("video/fit");
    card.fx.click(ImVec2(fit.max.x - 6, fit.centre().y), [&] { card.body(); }, false);
    EXPECT_EQ(card.video().fit, fit_stretch);
    card.click("video/fit");
    EXPECT_EQ(card.video().fit, fit_fill);
    EXPECT_EQ(card.last_label(), "Video fit");
}

TEST(VideoCardView, OutsideTheFolderAndTheLivePill) {
    Video v = vc_clip();
    v.file = "../elsewhere/clip.mov";
    VCard card(v);
    EXPECT_TRUE(card.has("video/copy"));
    EXPECT_FALSE(card.has("video/pill"));
    VideoLayerStatus st;
    st.cue_id = "cue1";
    st.layer_id = "v1";
    st.state = 2;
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

    EXPECT_TRUE(card.has("video/loop_xf")) << "a looping movie offers its loop crossfade";

    VideoLayerStatus st;
    st.cue_id = "cue1";
    st.layer_id = "v1";
    st.state = 2;
    st.vamp_count = 1;
    st.vamping = 1;
    card.c.status.video_layers = {st};
    EXPECT_TRUE(card.has("video/devamp"));
    card.c.status.video_layers[0].devamp_pending = 1;
    EXPECT_FALSE(card.has("video/devamp"));

    // Ping-pong: the vamps stay, no table; a still has no fold at all.
    card.c.edit_video("cue1", "v1", "pp", [](Video& x) { x.at_end = at_end_ping_pong; });
    EXPECT_FALSE(card.has("vamp/v1/add"));
    EXPECT_EQ(card.video().vamps.size(), 1u);
    card.c.edit_video("cue1", "v1", "still", [](Video& x) {
        x.at_end = at_end_loop;
        x.file = "media/card.png";
    });
    EXPECT_FALSE(card.has("vamp/v1/add"));
}

}  // namespace video_card_test
}  // namespace vh
