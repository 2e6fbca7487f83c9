// Texts of the panels that a small screen leaves too little room: each is cut with "…" inside
// its room when that is too narrow (as the cut-text record says), and whole when it is wide.
#include "ui_fixture.h"

#include "controller/show_controller.h"
#include "stage/stage_view.h"
#include "tracking/service/tindrel_fixtures_panel.h"
#include "tracking/service/tracking_service.h"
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
#include <thread>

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
    for (int i = 0; i < 3000 && c.fixture_library().loading(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    struct Attached {
        ShowController& c;
        ~Attached() { c.attach_tracking(nullptr); }
    } attached{c};
    c.attach_tracking(&rig.tracking());
    c.update();
    std::string error;
    ASSERT_EQ(c.fixture_library().save_user(
                  R"({"fixtures": [{"name": "Invented Spot 1200", "manufacturer": "Invented", "modes": [
                      {"name": "Standard", "channel_span": 6, "functions": [{"attribute": "Dimmer", "channel": 1},
                       {"attribute": "Pan", "channel": 2, "data_type": "16Bit"},
                       {"attribute": "Tilt", "channel": 4, "data_type": "16Bit"}]}]}]})",
                  error),
              1)
        << error;
    c.add_tindrel_fixture("Invented Spot 1200", "Standard", "Downstage left followspot", 0, 0);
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

}  // namespace cut_texts_test
}  // namespace vh
