// The follow section of a video layer headless over the real controller and edit history, with
// trackers published into the process's tracker directory and the engine's status copies set
// by the test: the picker's edits, How and Screen, the four drag fields, Y from, and every
// live line, as one script of the edge cases.
#include "app/texts.h"
#include "controller/show_controller.h"
#include "show/show.h"
#include "show/show_file.h"
#include "stage/screen_mesh.h"
#include "tracking/service/follow_section.h"
#include "tracking/service/tracker_picker_section.h"
#include "tracking/service/tracker_directory.h"
#include "ui/kit/theme.h"

#include "controller_rig.h"
#include "headless_gpu.h"
#include "output/ui_renderer.h"
#include "ui_render_target.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// The picture writer's body, once in this program; the switch is taken back, as the files
// compiled after this one in the same unit include the header again.
#ifndef INCLUDE_STB_IMAGE_WRITE_H
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#undef STB_IMAGE_WRITE_IMPLEMENTATION
#endif
#include <imgui_internal.h>

#include <chrono>
#include <fstream>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

namespace vh::test {
namespace {

std::int64_t fs_steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TrackerRef fs_lead_ref() {
    TrackerRef r;
    r.kind = TrackerKind::psn;
    r.id = 4;
    r.source = "127.0.0.1";
    return r;
}

Screen fs_screen(const char* id, const char* name, ScreenShape shape = ScreenShape::plane) {
    Screen s(shape, name);
    s.id = id;
    return s;
}

struct FollowRig {
    UiFixture fx{1.0f, ImVec2(900, 1100)};
    MainWindowRig rig;
    ShowController& c = rig.controller();
    FollowSection section{c};
    std::string lead_name = "Lead";
    std::array<double, 3> lead_at{0, 0, 0};

    explicit FollowRig(std::vector<Screen> screens, std::vector<std::string> on = {}) {
        fx.window_size = ImVec2(600, 1000);
        Show show;
        make_new_show(show);
        show.stage.screens = std::move(screens);
        Cue cue;
        cue.id = "cue1";
        cue.number = "1";
        Video v;
        v.id = "v1";
        v.file = "media/clip.mov";
        v.screens = std::move(on);
        cue.videos.push_back(v);
        show.ensure_main_list().cues.push_back(cue);
        c.history.reset(show, rig.folder, false);
        set_tracker_picker_clock([this] { return now_ns; });
        publish();
    }
    ~FollowRig() {
        set_tracker_picker_clock({});
        TrackerDirectory::instance().replace(true, {});
    }

    // The clock by which the section judges "heard": the test moves it, so however slowly the
    // machine draws, a fix is exactly as old as the test says.
    std::int64_t now_ns = fs_steady_now();

    // The PSN tracker "Lead", heard now (else never), at lead_at; published again before every
    // frame with the same fix, as a live input does, since the controller's own input service
    // publishes its empty list once when it starts.
    bool heard_ = true;
    std::int64_t fix_ns_ = 0;
    void publish(bool heard = true) {
        fix_ns_ = heard ? now_ns : 0;
        republish(heard);
    }
    void republish(bool heard) {
        heard_ = heard;
        KnownTracker t;
        t.ref = fs_lead_ref();
        t.name = lead_name;
        t.position = lead_at;
        t.last_heard_ns = fix_ns_;
        t.live = heard;
        TrackerDirectory::instance().replace(true, {t});
    }
    void body() {
        republish(heard_);
        const Cue copy = cue();
        section.draw(copy, copy.videos.at(0), 500, 245, 10);
    }
    std::function<void()> draw_fn = [this] { body(); };
    void frame() {
        fx.frame_in_window(draw_fn);
        fx.frame_in_window(draw_fn);  // the picker's copy of the directory is taken once a frame
    }
    FollowSection::Place at(const std::string& name) {
        frame();
        const auto it = section.places.find(name);
        if (it == section.places.end()) {
            ADD_FAILURE() << name << " is not drawn";
            return {ImVec2(-100, -100), ImVec2(-100, -100)};
        }
        return it->second;
    }
    bool drawn(const std::string& name) {
        frame();
        return section.places.count(name) != 0;
    }
    // Opens the combo and clicks its k-th row.
    void pick(const std::string& combo, int k) {
        const FollowSection::Place p = at(combo);
        fx.click(ImVec2(p.min.x + 40, p.centre().y), draw_fn);
        // A new popup is sized on its first frame and shown from the next.
        fx.frame_in_window(draw_fn);
        fx.frame_in_window(draw_fn);
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        ASSERT_NE(popup, nullptr) << "the list is open";
        const ImGuiStyle& st = ImGui::GetStyle();
        const float line = ImGui::GetFontSize() + st.ItemSpacing.y;
        fx.click(ImVec2(popup->Pos.x + st.WindowPadding.x + 10,
                        popup->Pos.y + st.WindowPadding.y + line * static_cast<float>(k) + ImGui::GetFontSize() * 0.5f),
                 draw_fn);
        frame();
    }
    void click_segment(const std::string& name, bool last) {
        const FollowSection::Place p = at(name);
        fx.click(ImVec2(last ? p.max.x - 8 : p.min.x + 8, p.centre().y), draw_fn);
        frame();
    }
    void type_into(const std::string& name, const char* text) {
        const ImVec2 where = at(name).centre();
        fx.hold(true, false);
        fx.click(where, draw_fn);
        fx.press(key_a, draw_fn);
        fx.hold(false, false);
        fx.press(key_backspace, draw_fn);
        fx.type(text, draw_fn);
        fx.press(key_enter, draw_fn);
        frame();
    }
    void drag_by(const std::string& name, float dx) {
        const ImVec2 from = at(name).centre();
        fx.move(from);
        fx.frame_in_window(draw_fn);
        fx.io().MouseDown[0] = true;
        fx.frame_in_window(draw_fn);
        for (float d = 5; d <= dx; d += 5) {
            fx.move(ImVec2(from.x + d, from.y));
            fx.frame_in_window(draw_fn);
        }
        fx.io().MouseDown[0] = false;
        fx.frame_in_window(draw_fn);
        frame();
    }
    // The live line: the last line drawn.
    FollowSection::Shown last_line() {
        frame();
        return section.shown.empty() ? FollowSection::Shown{"(nothing)", 0} : section.shown.back();
    }
    bool shows(const std::string& text) {
        frame();
        for (const auto& s : section.shown)
            if (s.text == text) return true;
        return false;
    }
    void set_status(std::uint8_t phase, std::function<void(VideoLayerStatus&)> more = {}) {
        VideoLayerStatus s;
        s.cue_id = "cue1";
        s.layer_id = "v1";
        s.state = 2;
        s.follow_state = phase;
        if (more) more(s);
        c.status.video_layers = {s};
    }
    void edit(const std::function<void(Video&)>& change) { c.edit_video("cue1", "v1", "Test", change); }
    const Cue& cue() { return c.history.show().main_list().cues.at(0); }
    const LayerFollow& follow() { return cue().videos.at(0).follow; }
    std::size_t steps() const { return c.history.undo_steps().size(); }
    std::string last_label() const { return c.history.undo_label(); }
};

int fs_count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(FollowSection, PickerEditsHowScreensAndDragsAsOneScript) {
    FollowRig r({fs_screen("A", "Cyc"), fs_screen("B", "Gauze")});
    // Follows nothing: the picker and the help line only; None again is no edit.
    EXPECT_EQ(r.last_line().text,
              "Offsets its position by where a performer is: a Tindrel tracker, or a PSN tracker from Inputs.");
    EXPECT_FALSE(r.drawn("how"));
    std::uint64_t mark = log_mark();
    r.pick("picker", 0);
    EXPECT_EQ(r.steps(), 0u);
    EXPECT_EQ(log_since(mark), "");

    // Picking the tracker keeps the other fields; the log names it by its label.
    r.edit([](Video& v) { v.follow.scale_x = 0.5; });
    const std::size_t before = r.steps();
    r.pick("picker", 1);
    EXPECT_EQ(r.follow().tracker, fs_lead_ref());
    EXPECT_EQ(r.follow().scale_x, 0.5);
    EXPECT_EQ(r.steps(), before + 1);
    EXPECT_EQ(r.last_label(), "Follow tracker");
    EXPECT_EQ(log_since(mark), "info  [Video] A video in cue 1 now follows 127.0.0.1 \xE2\x80\xBA 4 Lead.\n");

    // None after a tracker: every field back to its default in one step.
    r.edit([](Video& v) {
        v.follow.how = follow_how_through_screen;
        v.follow.offset_y = 0.3;
        v.follow.y_from = follow_y_from_height;
        v.follow.screen = "B";
        v.name = "Rain";
    });
    mark = log_mark();
    const std::size_t with_fields = r.steps();
    r.pick("picker", 0);
    EXPECT_EQ(r.follow(), LayerFollow{});
    EXPECT_EQ(r.steps(), with_fields + 1);
    EXPECT_EQ(r.last_label(), "Stop following");
    EXPECT_EQ(log_since(mark), "info  [Video] \"Rain\" in cue 1 no longer follows a tracker.\n");
    r.pick("picker", 1);
    EXPECT_EQ(r.follow().scale_x, 0.1) << "a tracker picked afterwards keeps the defaults";

    // On no stage screen: only Scale and offset; the second segment is not there to click.
    EXPECT_TRUE(r.shows("The tracker's metres, scaled, plus an offset, added to the layer's own position. Put the "
                        "layer on a screen to follow through it."));
    const std::size_t no_screen = r.steps();
    r.click_segment("how", true);
    EXPECT_EQ(r.steps(), no_screen);
    EXPECT_EQ(r.follow().how, follow_how_scale_offset);

    // On one screen: both segments, through it with no Screen combo.
    r.edit([](Video& v) { v.screens = {"A"}; });
    EXPECT_TRUE(r.shows("The tracker's metres, scaled, plus an offset, added to the layer's own position."));
    mark = log_mark();
    r.click_segment("how", true);
    EXPECT_EQ(r.follow().how, follow_how_through_screen);
    EXPECT_EQ(r.last_label(), "Follow how");
    EXPECT_EQ(log_since(mark), "info  [Video] Follow: Through a screen for a video in cue 1.\n");
    EXPECT_FALSE(r.drawn("screen"));
    EXPECT_TRUE(r.shows("The layer's centre goes where the tracker is nearest on the screen's picture; off its edge "
                        "the layer slides off."));

    // Two screens, a saved id that is neither: the first is followed and shown; the second chosen.
    r.edit([](Video& v) {
        v.screens = {"A", "gone", "B"};
        v.follow.screen = "gone";
    });
    ASSERT_TRUE(r.drawn("screen"));
    r.lead_at = {0, 3, 1.125};  // the middle of a screen where a new one stands
    r.publish();
    EXPECT_EQ(r.last_line().text, "Lead is at 50 %, 50 % of the Cyc.") << "the tracker at the screen's centre";
    mark = log_mark();
    r.pick("screen", 1);
    EXPECT_EQ(r.follow().screen, "B");
    EXPECT_EQ(r.last_label(), "Follow screen");
    EXPECT_EQ(log_since(mark), "info  [Video] Follow: through the screen \"Gauze\" for a video in cue 1.\n");
    const std::size_t chosen = r.steps();
    r.pick("screen", 1);
    EXPECT_EQ(r.steps(), chosen) << "the followed screen again is no edit";

    // A lost screen: both segments stay, with the orange line.
    r.edit([](Video& v) { v.screens = {"gone"}; });
    const FollowSection::Shown lost = r.last_line();
    EXPECT_EQ(lost.text, "The layer is on no screen now, so it cannot follow through one: it holds. Put it on a "
                         "screen, or use Scale and offset.");
    EXPECT_EQ(lost.colour, ui::pal::accent);
    r.click_segment("how", false);
    EXPECT_EQ(r.follow().how, follow_how_scale_offset);

    // A drag of Scale X from 10 % to 25 %: one step, one log line on release.
    r.edit([](Video& v) { v.follow.scale_x = 0.1; });
    const std::size_t before_drag = r.steps();
    mark = log_mark();
    r.drag_by("sx", 150);
    EXPECT_DOUBLE_EQ(r.follow().scale_x, 0.25);
    EXPECT_EQ(r.steps(), before_drag + 1);
    EXPECT_EQ(r.last_label(), "Follow Scale X");
    EXPECT_EQ(fs_count(log_since(mark), "Follow Scale X set for a video in cue 1."), 1);
    r.drag_by("sx", 20);
    EXPECT_EQ(r.steps(), before_drag + 2) << "the next drag is a step of its own";

    // Typed past the ends: held to the range.
    r.type_into("sx", "5000");
    EXPECT_DOUBLE_EQ(r.follow().scale_x, 10.0);
    r.type_into("oy", "-3000");
    EXPECT_DOUBLE_EQ(r.follow().offset_y, -4.0);
    EXPECT_EQ(r.last_label(), "Follow Offset Y");
    r.type_into("ox", "12.34");
    EXPECT_DOUBLE_EQ(r.follow().offset_x, 0.123);

    // Y from, and its help line.
    mark = log_mark();
    r.click_segment("yfrom", true);
    EXPECT_EQ(r.follow().y_from, follow_y_from_height);
    EXPECT_EQ(r.last_label(), "Follow Y from");
    EXPECT_EQ(log_since(mark), "info  [Video] Follow: Y from Height for a video in cue 1.\n");
    EXPECT_TRUE(r.shows("Up the picture as the performer rises (stage Z)."));

    // A flattened cue keeps this layer live.
    EXPECT_FALSE(r.shows("This cue is locked and flattened, which cannot follow a tracker: this layer is kept live "
                         "(not flattened) so it follows."));
    r.c.edit_cue("cue1", "Flatten", [](Cue& q) { q.flatten = true; });
    EXPECT_EQ(r.last_line().text, "This cue is locked and flattened, which cannot follow a tracker: this layer is kept "
                                  "live (not flattened) so it follows.");
}

// The layer's "follow" object in a saved show.json, found by the layer's id wherever it lies.
const nlohmann::json* fs_saved_follow(const nlohmann::json& j, const std::string& layer_id) {
    if (j.is_object()) {
        const auto id = j.find("id");
        if (id != j.end() && *id == layer_id && j.contains("follow")) return &j["follow"];
    }
    if (j.is_structured())
        for (const nlohmann::json& e : j)
            if (const nlohmann::json* f = fs_saved_follow(e, layer_id)) return f;
    return nullptr;
}

TEST(FollowSection, APickedTrackerIsNamedInTheSavedShow) {
    FollowRig r({fs_screen("A", "Cyc")}, {"A"});
    r.pick("picker", 1);
    ASSERT_EQ(r.follow().tracker, fs_lead_ref());
    r.c.save();
    std::ifstream in(r.rig.folder / "show.json");
    ASSERT_TRUE(in) << "the show was saved into its folder";
    const nlohmann::json saved = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(saved.is_discarded());
    const nlohmann::json* follow = fs_saved_follow(saved, "v1");
    ASSERT_NE(follow, nullptr) << "the layer has a follow object";
    EXPECT_EQ(follow->at("tracker"), nlohmann::json::parse(R"({"psn": {"id": 4, "source": "127.0.0.1"}})"));

    // Stop following and save again: the saved layer no longer names it.
    r.pick("picker", 0);
    r.c.save();
    std::ifstream again(r.rig.folder / "show.json");
    const nlohmann::json resaved = nlohmann::json::parse(again, nullptr, false);
    ASSERT_FALSE(resaved.is_discarded());
    EXPECT_EQ(fs_saved_follow(resaved, "v1"), nullptr);
}

TEST(FollowSection, LiveLinesFromTheStatusAndFromTheTrackerNow) {
    Screen cyc = fs_screen("A", "Cyc");
    FollowRig r({cyc, fs_screen("C", "Round", ScreenShape::curved), fs_screen("M", "Set", ScreenShape::mesh)}, {"A"});
    r.edit([](Video& v) {
        v.follow.tracker = fs_lead_ref();
        v.follow.how = follow_how_through_screen;
    });
    // The tracker 3 m behind and 1.5 m in front of the screen, from where it is now.
    const StagePoint3 centre = screen_point(cyc, 0.5, 0.5), facing = screen_facing(cyc, 0.5, 0.5);
    const auto place = [&](double metres) {
        r.lead_at = {centre[0] + facing[0] * metres, centre[1] + facing[1] * metres, centre[2] + facing[2] * metres};
        r.publish();
    };
    place(-3);
    EXPECT_EQ(r.last_line().text, "Lead is 3.00 m behind the Cyc.");
    EXPECT_EQ(r.last_line().colour, ui::pal::accent);
    place(1.5);
    EXPECT_EQ(r.last_line().text, "Lead is at 50 %, 50 % of the Cyc.");
    EXPECT_EQ(r.last_line().colour, ui::pal::green);
    // No new fix: heard while the last one is under 2 s old, no longer at 2 s.
    r.now_ns += 1'999'000'000;
    EXPECT_EQ(r.last_line().text, "Lead is at 50 %, 50 % of the Cyc.");
    r.now_ns += 1'000'000;
    EXPECT_EQ(r.last_line().text, "Lead is not heard now. Playing, the layer holds until it is.");
    r.publish();
    EXPECT_EQ(r.last_line().text, "Lead is at 50 %, 50 % of the Cyc.");
    r.publish(false);
    EXPECT_EQ(r.last_line().text, "Lead is not heard now. Playing, the layer holds until it is.");

    // A curved screen, 48 columns: the tracker in front of its middle is at its middle.
    Screen round = fs_screen("C", "Round", ScreenShape::curved);
    const StagePoint3 mid = screen_point(round, 0.5, 0.5), out = screen_facing(round, 0.5, 0.5);
    r.lead_at = {mid[0] + out[0], mid[1] + out[1], mid[2] + out[2]};
    r.publish();
    r.edit([](Video& v) { v.screens = {"C"}; });
    EXPECT_EQ(r.last_line().text, "Lead is at 50 %, 50 % of the Round.");
    r.edit([](Video& v) { v.screens = {"M"}; });
    EXPECT_EQ(r.last_line().text, "The screen has no surface yet (its mesh is not read): the layer holds.");

    // From the engine's status of the playing layer.
    r.edit([](Video& v) { v.screens = {"A"}; });
    r.set_status(2, [](VideoLayerStatus& s) {
        s.on_screen = 1;
        s.screen_u = 1.2;
        s.screen_v = 0.5;
        s.screen_distance = 0.4;
    });
    EXPECT_EQ(r.last_line().text, "Lead is at 120 %, 50 % of the Cyc: off its edge, so the layer slides off.");
    EXPECT_EQ(r.last_line().colour, ui::pal::green);
    r.set_status(1);
    EXPECT_EQ(r.last_line().text, "Lead not heard yet: the layer stays at its own position until it is.");

    struct Held {
        double seconds;
        const char* text;
        std::uint32_t colour;
    };
    r.edit([](Video& v) { v.follow.how = follow_how_scale_offset; });
    for (const Held& h : {Held{12, "Lead not heard for 12 s: holding.", ui::pal::accent},
                          Held{5, "Lead not heard for 5 s: holding.", ui::pal::dim},
                          Held{20000, "Lead not heard for 9999 s: holding.", ui::pal::accent}}) {
        SCOPED_TRACE(h.text);
        r.set_status(3, [&](VideoLayerStatus& s) { s.seconds_since_heard = h.seconds; });
        EXPECT_EQ(r.last_line().text, h.text);
        EXPECT_EQ(r.last_line().colour, h.colour);
    }
    r.set_status(2, [](VideoLayerStatus& s) {
        s.follow_x = 0.125;
        s.follow_y = -0.05;
    });
    EXPECT_EQ(r.last_line().text, "Lead: moving it +12.5 %, -5.0 %.");
    // Not playing: what the tracker's place now would do.
    r.c.status.video_layers.clear();
    r.lead_at = {2, 3, 1};
    r.publish();
    EXPECT_EQ(r.last_line().text, "Lead is heard: playing, it moves the layer +20.0 %, +30.0 %.");
    EXPECT_EQ(r.last_line().colour, ui::pal::dim);
}

TEST(FollowSection, LongMultiByteNamesEndTheLiveLineOnAWholeCharacter) {
    std::string long_name;
    while (long_name.size() < 300) long_name += "\xE2\x80\xA2";
    Screen big = fs_screen("A", long_name.c_str());
    FollowRig r({big}, {"A"});
    r.lead_name = long_name;
    const StagePoint3 centre = screen_point(big, 0.5, 0.5);
    r.lead_at = {centre[0], centre[1], centre[2]};
    r.publish();
    r.edit([](Video& v) {
        v.follow.tracker = fs_lead_ref();
        v.follow.how = follow_how_through_screen;
    });
    for (int how : {1, 0}) {
        r.edit([how](Video& v) { v.follow.how = static_cast<std::uint8_t>(how); });
        const std::string text = r.last_line().text;
        EXPECT_LE(text.size(), 239u);
        EXPECT_GE(text.size(), 236u);
        EXPECT_EQ(valid_utf8(text), text);
        EXPECT_EQ(text.compare(0, 6, "\xE2\x80\xA2\xE2\x80\xA2"), 0) << "the tracker's name first";
    }
}

}  // namespace
}  // namespace vh::test

namespace vh::test {
namespace {

// The engine's own status: a cue whose still follows a published PSN tracker through a screen,
// played by the real engine thread one frame at a time.
TEST(FollowSectionEngine, AfterGoTheLineIsTheEnginesAndHoldsWhenTheTrackerGoesQuiet) {
    ControllerRig rig;
    ShowController& c = rig.c();
    UiFixture fx(1.0f, ImVec2(900, 900));
    FollowSection section(c);
    const std::filesystem::path still = rig.root / "card.png";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=red:size=64x36 -frames:v 1 '" + still.string() +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    Screen cyc = fs_screen("A", "Cyc");
    const std::string cue_id = rig.add_cue("1");
    c.history.apply("Set up", [&](Show& show) {
        show.stage.screens = {cyc};
        Cue& cue = show.ensure_main_list().cues.at(0);
        cue.until_stopped = true;
        Video v;
        v.id = "v1";
        v.file = still.string();
        v.screens = {"A"};
        v.follow.tracker = fs_lead_ref();
        v.follow.how = follow_how_through_screen;
        cue.videos.push_back(v);
    });
    const StagePoint3 centre = screen_point(cyc, 0.25, 0.5), facing = screen_facing(cyc, 0.25, 0.5);
    KnownTracker lead;
    lead.ref = fs_lead_ref();
    lead.name = "Lead";
    lead.position = {centre[0] + facing[0], centre[1] + facing[1], centre[2] + facing[2]};
    lead.live = true;
    lead.last_heard_ns = fs_steady_now();
    TrackerDirectory::instance().replace(true, {lead});

    FollowSection::Shown shown;
    const auto draw = [&] {
        fx.frame_in_window([&] {
            const Cue cue = c.history.show().main_list().cues.at(0);
            section.draw(cue, cue.videos.at(0), 500, 245, 10);
        });
        shown = section.shown.empty() ? FollowSection::Shown{} : section.shown.back();
    };
    // A live PSN input publishes its list with every packet; the controller's own input service
    // may publish its (empty) list in between. The held engine reads its frame's time before it
    // waits for the step, so a fix published just before the step is never older than the frame.
    // The still is read on a thread of its own: frames are run until what is awaited comes, a
    // minute at most, however many a busy machine needs.
    bool sending = true;
    const auto run_until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (sending) {
                lead.last_heard_ns = fs_steady_now();
                TrackerDirectory::instance().replace(true, {lead});
            }
            rig.held.step();
            c.update();
            draw();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    c.update();
    rig.held.step();
    c.go();
    const auto phase = [&] {
        const VideoLayerStatus* s = c.video_status(cue_id, "v1");
        return s ? s->follow_state : std::uint8_t{0};
    };
    // The picker's copy of the directory may be taken just as the input service's empty list is
    // in it; the name shows from the next copy that holds the tracker.
    ASSERT_TRUE(run_until([&] {
        return phase() == 2 && c.video_status(cue_id, "v1")->on_screen &&
               shown.text == "Lead is at 25 %, 50 % of the Cyc.";
    }))
        << "the engine never followed: " << shown.text << " / phase " << int(phase()) << " status "
        << (c.video_status(cue_id, "v1") ? int(c.video_status(cue_id, "v1")->state) : -1) << " picker copy "
        << tracker_picker_cache().copy.psn.size();
    EXPECT_EQ(shown.text, "Lead is at 25 %, 50 % of the Cyc.");
    EXPECT_EQ(shown.colour, ui::pal::green);

    // The sender stops: its last fix stays in the directory, no longer live.
    sending = false;
    lead.live = false;
    lead.last_heard_ns = fs_steady_now() - 3'000'000'000;
    TrackerDirectory::instance().replace(true, {lead});
    ASSERT_TRUE(run_until([&] { return phase() == 3; })) << shown.text;
    // Seconds since the last fix, 3 and what the frames took.
    EXPECT_EQ(shown.text.rfind("Lead not heard for ", 0), 0u) << shown.text;
    EXPECT_NE(shown.text.find(" s: holding."), std::string::npos) << shown.text;
    EXPECT_EQ(shown.colour, ui::pal::dim);
    TrackerDirectory::instance().replace(true, {});
}

}  // namespace
}  // namespace vh::test

namespace vh::test {
namespace {

// The section drawn on lavapipe, by scale and offset and through a screen, each left as a picture
// to look at; the green live line is there.
TEST(FollowSection, RenderedOnLavapipe) {
    HeadlessGpu gpu;
    std::string reason;
    ASSERT_TRUE(gpu.init(reason)) << "no Vulkan device: " << reason;
    FollowRig r({fs_screen("A", "Cyc"), fs_screen("B", "Gauze")}, {"A", "B"});
    r.fx.window_size = ImVec2(540, 640);
    r.edit([](Video& v) {
        v.follow.tracker = fs_lead_ref();
        v.follow.scale_x = 0.25;
        v.follow.offset_y = -0.05;
    });
    const ImVec2 size = r.fx.io().DisplaySize;
    const auto w = static_cast<std::uint32_t>(size.x), h = static_cast<std::uint32_t>(size.y);
    UiRenderTarget target(gpu, w, h);
    UiRenderer renderer;
    ASSERT_TRUE(target.init_renderer(renderer));
    const std::filesystem::path folder = std::filesystem::path(VH_BINARY_DIR) / "tests/ui/screenshots";
    std::filesystem::create_directories(folder);
    const auto shoot = [&](const char* name) {
        for (std::uint32_t i = 0; i < 3; ++i) {
            r.fx.frame_in_window(r.draw_fn);
            target.draw(renderer, i % 2);
        }
        const std::string file = (folder / name).string();
        ASSERT_NE(stbi_write_png(file.c_str(), int(w), int(h), 4, target.pixels.data(), int(w * 4)), 0);
        int green = 0;
        for (float y = 0; y < 640; y += 1)
            for (float x = 0; x < 540; x += 1) {
                const Rgb c = target.at(x, y);
                if (c.g > 150 && c.r < 120 && c.b > 90 && c.b < 180) ++green;
            }
        EXPECT_GT(green, 60) << "the green live line, in " << file;
    };
    r.set_status(2, [](VideoLayerStatus& s) {
        s.follow_x = 0.125;
        s.follow_y = -0.05;
    });
    shoot("follow-section-scale.png");
    r.edit([](Video& v) { v.follow.how = follow_how_through_screen; });
    r.set_status(2, [](VideoLayerStatus& s) {
        s.on_screen = 1;
        s.screen_u = 0.25;
        s.screen_v = 0.6;
        s.screen_distance = 1.2;
    });
    shoot("follow-section-screen.png");
    vkDeviceWaitIdle(gpu.device);
    renderer.shutdown();
    EXPECT_TRUE(gpu.messages.empty()) << "validation: " << (gpu.messages.empty() ? "" : gpu.messages.front());
}

}  // namespace
}  // namespace vh::test
