// Texts of the panels that a small screen leaves too little room: each is cut with "…" inside
// its room when that is too narrow (as the cut-text record says), and whole when it is wide.
#include "ui_fixture.h"

#include "controller/show_controller.h"
#include "show/show.h"
#include "stage/stage_view.h"
#include "tracking/service/tindrel_fixtures_panel.h"
#include "tracking/service/tracking_service.h"
#include "ui/main_window.h"
#include "ui/cues/video_section.h"
#include "ui/setup/inputs_panel.h"
#include "ui/setup/output_feeds.h"
#include "ui/kit/widgets.h"
#include "ui/timeline/show_timeline_view.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vh {
namespace cut_texts_test {

const ui::CutText* cut_of(const std::string& text) {
    for (const ui::CutText& c : ui::cut_texts())
        if (c.text.starts_with(text)) return &c;
    return nullptr;
}

// A cue of a minute under a long name, and that cue running as the engine's status copy says.
Cue minute_cue(const std::string& number) {
    Cue cue;
    cue.id = "c" + number;
    cue.number = number;
    cue.name = "Interval music for the second half";
    cue.length_follows_files = false;
    cue.duration = 60;
    return cue;
}
void runs(ShowController& c, const std::string& id) {
    RunningCue running;
    running.cue_id = id;
    running.state = run_running;
    running.elapsed = 5;
    running.run_serial = 1;
    c.status.playback.running = {running};
}

// The tracking service attached to the controller while it lives, with a fixture of the library
// patched under the name given.
struct PatchedFixture {
    ShowController& c;
    PatchedFixture(ShowController& controller, TrackingService& tracking, const std::string& name) : c(controller) {
        for (int i = 0; i < 3000 && c.fixture_library().loading(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        c.attach_tracking(&tracking);
        c.update();
        std::string error;
        EXPECT_EQ(c.fixture_library().save_user(
                      R"({"fixtures": [{"name": "Invented Spot 1200", "manufacturer": "Invented", "modes": [
                          {"name": "Standard", "channel_span": 6, "functions": [{"attribute": "Dimmer", "channel": 1},
                           {"attribute": "Pan", "channel": 2, "data_type": "16Bit"},
                           {"attribute": "Tilt", "channel": 4, "data_type": "16Bit"}]}]}]})",
                      error),
                  1)
            << error;
        c.add_tindrel_fixture("Invented Spot 1200", "Standard", name, 0, 0);
    }
    ~PatchedFixture() { c.attach_tracking(nullptr); }
    PatchedFixture(const PatchedFixture&) = delete;
    PatchedFixture& operator=(const PatchedFixture&) = delete;
};

TEST(CutTexts, PanelTextsEndInAnEllipsisInsideARoomTooNarrowForThem) {
    test::UiFixture fx{1.0f, ImVec2(1600, 900)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();

    Show show;
    show.id = "cut-texts";
    Cue cue = minute_cue("1");
    Video video;
    video.id = "v1";
    video.file = "media/clip.mp4";
    video.codec = "H.264";
    video.width = 1920;
    video.height = 1080;
    video.fps = 25;
    video.file_length = 60;
    cue.videos.push_back(video);
    show.ensure_main_list().cues = {cue};
    Screen screen;
    screen.id = "s";
    screen.name = "Projection screen upstage centre";
    show.stage.screens = {screen};
    c.history.reset(show, rig.folder, false);

    // A fixture of the library, patched under a long name.
    const PatchedFixture patched(c, rig.tracking(), "Downstage left followspot");
    runs(c, "c1");

    VideoSection videos(c);
    InputsPanel inputs(c);
    StageView stage(c);
    TindrelFixturesPanel fixtures(c, rig.tracking());
    ShowTimelineView timeline(c);
    const Cue& shown_cue = c.history.show().main_list().cues.front();

    struct Case {
        const char* text;  // as given (its start)
        float narrow;      // a window too narrow for it
        bool inside;       // at that width nothing else of the piece runs past the window's edge
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"HAP Q  \u00B7  up to about 2.5 GB", 200, true, [&] { videos.draw_copies(shown_cue); }},
        {"Split across outputs\u2026", 120, false,
         [&] { draw_shown_by(c.output_host, c.history.show().stage, "s"); }},
        {"+ Timecode trigger", 90, false, [&] { inputs.draw_contents(); }},
        {"Learn Art-Net", 70, false, [&] { inputs.draw_contents(); }},
        {"Projection screen upstage centre", 150, true,
         [&] { stage.draw_screen_list(ImGui::GetContentRegionAvail().x, 600); }},
        {"Downstage left followspot", 500, false, [&] { fixtures.draw_contents(); }},
        {"Invented Spot 1200 \u00B7 Standard", 500, false, [&] { fixtures.draw_contents(); }},
        {"Running \u00B7 GO 1 Interval music", 700, true, [&] { timeline.draw(true); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        for (const float width : {k.narrow, 1500.0f}) {
            SCOPED_TRACE(width);
            // Twice: tables and wrapped rows settle on their second frame.
            for (int i = 0; i < 2; ++i) fx.frame_in_window(k.draw, ImVec2(width, 880));
            const ImGuiWindow* window = ImGui::FindWindowByName("test window");
            ASSERT_NE(window, nullptr);
            const ui::CutText* cut = cut_of(k.text);
            if (width > k.narrow) {
                EXPECT_EQ(cut, nullptr) << "whole where there is room";
                continue;
            }
            ASSERT_NE(cut, nullptr) << "not cut through the helper";
            EXPECT_TRUE(cut->shown.ends_with("\u2026")) << cut->shown;
            EXPECT_EQ(cut->text.compare(0, cut->shown.size() - 3, cut->shown, 0, cut->shown.size() - 3), 0)
                << cut->shown;
            EXPECT_LE(cut->max.x, window->InnerClipRect.Max.x + 0.5f) << "drawn inside the window";
            if (k.inside) {
                EXPECT_LE(window->ContentSize.x, window->ContentRegionRect.GetWidth() + 0.5f);
            }
        }
    }
}

// On the Show view's line, the status and the next cue share the room: where both are cut, the
// next cue's number stays whole (a cut number reads as another cue).
TEST(CutTexts, TheNextCuesNumberStaysWholeOnTheShowViewsLine) {
    test::UiFixture fx{1.0f, ImVec2(1600, 900)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    Show show;
    show.id = "next-number";
    show.ensure_main_list().cues = {minute_cue("1"), minute_cue("1001")};
    c.history.reset(show, rig.folder, false);
    runs(c, "c1");
    c.status.playback.standing_by = "c1001";
    ShowTimelineView timeline(c);
    for (const float width : {700.0f, 800.0f, 900.0f}) {
        SCOPED_TRACE(width);
        for (int i = 0; i < 2; ++i) fx.frame_in_window([&] { timeline.draw(true); }, ImVec2(width, 880));
        const ui::CutText* next = cut_of("Next: GO 1001");
        ASSERT_NE(next, nullptr) << "the line is too short for both texts";
        EXPECT_TRUE(next->shown.starts_with("Next: GO 1001")) << next->shown;
        EXPECT_NE(cut_of("Running"), nullptr) << "the status gave up its room first";
    }
}

// At 1280 x 720, the inspector's and the Console's texts that their room is too narrow for: the
// cue's, the show's and a fixture's name in the heading, a layer's after the crumbs that lead to
// it, the GO type of several cues, a Tavik item's fixture choice and named value, the line
// beside "+ Channel", a fold's summary and the Console's fixture. Each ends in "…" inside its
// panel, is in the frame's cut-text record, and reads whole in the tooltip while the mouse is
// over it.
TEST(CutTexts, AtTheSmallestScreenTheInspectorAndConsoleTextsEndInAnEllipsisAndShowWholeInATooltip) {
    test::UiFixture fx{1.0f, ImVec2(1280, 720)};
    test::MainWindowRig rig;
    const std::unique_ptr<MainWindow> window = rig.make_window();
    ShowController& c = rig.controller();

    Show show;
    make_new_show(show);
    show.id = "smallest-screen";
    show.name = "The Winter's Tale, the touring version for the second cast";
    lu::Canvas riser;
    riser.id = "cv1";
    riser.name = "Upstage left and centre LED band riser";
    riser.control_universe = 3;
    riser.control_address = 1;
    show.lucimesh.canvases = {riser};
    lu::Tavik bar;
    bar.id = "d1";
    bar.name = "Bar on the upstage truss, stage left end";
    bar.canvas_id = "cv1";
    bar.control_universe = 2;
    bar.control_address = 7;
    show.lucimesh.taviks = {bar};
    Cue long_fade;
    long_fade.id = "c99";
    long_fade.number = "99";
    long_fade.name = "Ninety-nine: the long fade to the cyclorama and the gauze";
    Cue with_item;
    with_item.id = "c100";
    with_item.number = "100";
    with_item.name = "Riser";
    TavikItem item;
    item.id = "t1";
    item.fixture = "tavik:d1";
    item.levels = {{1, 255}, {3, 8}};  // channel 3 at 8: "Canvas 1"
    with_item.taviks = {item};
    show.ensure_main_list().cues = {long_fade, with_item};
    c.history.reset(show, rig.folder, false);
    const PatchedFixture patched(c, rig.tracking(), "Downstage left followspot on the front of house balcony rail");
    const std::vector<TrackingService::FixtureRow> fixtures = rig.tracking().snapshot().fixtures;
    ASSERT_EQ(fixtures.size(), 1u);
    // As the Stage screen's list selects it.
    const std::string fixture_id = "tindrel.fixture:" + std::to_string(fixtures.front().index);

    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) fx.frame([&] { rig.draw(*window); });
    };
    const auto one_cue = [&](const char* id) {
        window->screen = 0;
        c.select_cue(id);
    };
    const auto tavik_item = [&] {
        one_cue("c100");
        c.select_layer("c100", "t1", false);
    };
    const char* const inspector = "Inspector###inspector";
    struct Case {
        const char* what;
        std::string text;
        const char* panel;  // the window it is drawn in
        std::function<void()> show;
        int nth = 0;  // which of the panel's cuts of that text (the fold's summary comes first)
        bool more = false;  // its tooltip says what the choice is for after the text
    };
    const Case cases[] = {
        {"the cue's name", long_fade.name, inspector, [&] { one_cue("c99"); }},
        {"the show's name", show.name, inspector,
         [&] {
             window->screen = 0;
             c.select_cue("");
             c.selection.clear();  // nothing selected
         }},
        {"the fixture's name", "Downstage left followspot on the front of house balcony rail", inspector,
         [&] {
             window->screen = 0;
             c.select_stage_item(fixture_id);
         }},
        {"several cues' GO type", "Go After the cue before", inspector,
         [&] {
             one_cue("c99");
             c.toggle_selected("c100");
         }},
        {"a layer's name after the crumbs", "Bar on the upstage truss, stage left end", inspector, tavik_item},
        {"a Tavik item's canvas value", "Canvas 1", inspector, tavik_item},
        {"the line beside + Channel", "What the Tavik reads today first; More\u2026 after", inspector, tavik_item},
        {"a fold's summary", "Bar on the upstage truss, stage left end \u00B7 fixture 2/7", inspector, tavik_item},
        {"a Tavik item's fixture choice", "Bar on the upstage truss, stage left end \u00B7 fixture 2/7", inspector,
         tavik_item, 1, true},
        {"the Console's fixture", "Canvas \u00B7 Upstage left and centre LED band riser (3/1)",
         "Virtual console###luconsole", [&] { window->screen = 3; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fx.move(ImVec2(-100, -100));
        k.show();
        frames(4);
        ImGuiWindow* panel = ImGui::FindWindowByName(k.panel);
        ASSERT_NE(panel, nullptr);
        // Its own: the cue list cuts the cue's name too.
        const auto find = [&]() -> const ui::CutText* {
            int seen = 0;
            for (const ui::CutText& cut : ui::cut_texts())
                if (cut.text == k.text && cut.min.x >= panel->Pos.x && cut.min.x < panel->Pos.x + panel->Size.x &&
                    seen++ == k.nth)
                    return &cut;
            return nullptr;
        };
        const ui::CutText* cut = find();
        if (!cut) {
            ADD_FAILURE() << "not cut through the helper";
            continue;
        }
        EXPECT_TRUE(cut->shown.ends_with("\u2026")) << cut->shown;
        EXPECT_EQ(k.text.compare(0, cut->shown.size() - 3, cut->shown, 0, cut->shown.size() - 3), 0) << cut->shown;
        EXPECT_LE(cut->max.x, panel->InnerClipRect.Max.x + 0.5f) << "drawn inside its panel";
        // Brought into view where the panel is too short for it, then the mouse over it.
        if (cut->max.y > panel->InnerClipRect.Max.y || cut->min.y < panel->InnerClipRect.Min.y) {
            ImGui::SetScrollY(panel, panel->Scroll.y + cut->min.y - panel->InnerClipRect.Min.y - 40);
            frames(3);
            cut = find();
            ASSERT_NE(cut, nullptr) << "not cut once scrolled";
        }
        fx.move(ImVec2((cut->min.x + cut->max.x) * 0.5f, (cut->min.y + cut->max.y) * 0.5f));
        float whole = 0;
        for (int i = 0; i < 3; ++i)
            fx.frame([&] {
                rig.draw(*window);
                whole = ImGui::CalcTextSize(k.text.c_str()).x;
            });
        const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        ASSERT_TRUE(tip && tip->Active) << "no tooltip over it";
        if (k.more) {
            EXPECT_GE(tip->ContentSize.x, whole - 1) << "the whole text in the tooltip";
        } else {
            EXPECT_NEAR(tip->ContentSize.x, whole, 1) << "the whole text in the tooltip";
        }
    }
}

}  // namespace cut_texts_test
}  // namespace vh
