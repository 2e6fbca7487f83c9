// The inspector's "Lock and flatten" section drawn headless against the real controller: which
// lines it shows for each kind of cue, its estimates, the renderer choice and a job's states.
#include "controller/flatten_state.h"
#include "controller/show_controller.h"
#include "media/flatten/flatten_section.h"
#include "show/show.h"
#include "show/show_file.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <imgui.h>
#include <imgui_internal.h>

namespace vh {
namespace flatten_section_test {

Video section_video(const std::string& id) {
    Video v;
    v.id = id;
    v.file = id + ".mov";
    v.audio_channels = 0;
    v.length = 10;
    v.file_length = 10;
    v.codec = "HAP Q";
    return v;
}

struct FlattenSectionRig {
    test::UiFixture fx{1.0f, ImVec2(900, 1600)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    FlattenSection section{c};
    std::string shown;
    float widest = 0;  // the right edge of the widest line drawn, from the window's left

    explicit FlattenSectionRig(std::vector<Video> videos, bool locked = false, bool until_stopped = false) {
        Show show;
        make_new_show(show);
        Cue cue;
        cue.id = "cue1";
        cue.number = "1";
        cue.length_follows_files = false;
        cue.duration = 10;
        cue.until_stopped = until_stopped;
        cue.flatten = locked;
        cue.videos = std::move(videos);
        show.ensure_main_list().cues.push_back(cue);
        c.history.reset(show, rig.folder, false);
    }
    const Cue& cue() { return c.history.show().main_list().cues[0]; }
    // Every video plays one short HAP Q clip made by ffmpeg.
    bool use_clip() {
        const std::filesystem::path file = rig.folder / "clip.mov";
        if (std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=64x36:rate=25 "
                         "-t 0.2 -c:v hap -format hap_q '" + file.string() + "'").c_str()) != 0)
            return false;
        c.edit_cue("cue1", "Files", [&](Cue& cue) {
            for (Video& v : cue.videos) v.file = file.string();
        }, "");
        // The media checks look at the file on their worker: wait until every layer plays it.
        auto ready = [&] {
            for (const Video& v : cue().videos) {
                const MediaState* state = c.media_state(v);
                if (!state || state->play_path.empty()) return false;
            }
            return true;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ready() && std::chrono::steady_clock::now() < end) {
            c.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return ready();
    }
    void draw(float width = 880) {
        c.sync_engine();  // the layers' media records, as each frame of the program makes them
        fx.move(ImVec2(890, 1590));
        fx.frame([this, width] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 1580));
            ImGui::Begin("flatten", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
            ImGui::LogToBuffer(0);
            const Cue copy = cue();
            section.draw(copy);
            shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
            widest = ImGui::GetCurrentWindow()->DC.CursorMaxPos.x;
            ImGui::End();
        });
    }
    bool shows(const std::string& text) { return shown.find(text) != std::string::npos; }
};

TEST(FlattenSection, OneLayerShowsNothingAndAStoppedCueOnlyItsReason) {
    FlattenSectionRig one({section_video("a")});
    one.draw();
    EXPECT_EQ(one.shown.find("LOCK AND FLATTEN"), std::string::npos) << one.shown;
    EXPECT_EQ(one.shown.find("Lock and flatten"), std::string::npos) << one.shown;

    FlattenSectionRig stopped({section_video("a"), section_video("b")}, false, true);
    stopped.draw();
    EXPECT_TRUE(stopped.shows("Lock and flatten this cue")) << stopped.shown;
    EXPECT_TRUE(stopped.shows("It can't be flattened: It runs until stopped, so how long to render is not known."));
    EXPECT_FALSE(stopped.shows("Picture"));
    EXPECT_FALSE(stopped.shows("Rendered by"));
}

TEST(FlattenSection, LayersThatCannotMergeAreListed) {
    // Files that are not there: this computer cannot play them yet.
    FlattenSectionRig rig({section_video("a"), section_video("b")});
    rig.draw();
    // Not locked: no flatten result, only what its layers allow.
    EXPECT_TRUE(rig.shows("Nothing to merge: no two layers next to each other can be rendered together."))
        << rig.shown;
    EXPECT_FALSE(rig.shows("Flattened")) << rig.shown;
    EXPECT_TRUE(rig.shows("Video 1 stays live: This computer can't play it yet."));
    EXPECT_TRUE(rig.shows("Video 2 stays live: This computer can't play it yet."));
    EXPECT_FALSE(rig.shows("Rendered by"));
}

// Two HAP Q layers on disk that merge: the estimates of an unlocked 10 s cue, the picture
// options, then the renderer's times once timed, and the timing line of a locked cue.
TEST(FlattenSection, EstimatesAndRendererChoice) {
    FlattenSectionRig rig({section_video("a"), section_video("b")});
    ASSERT_TRUE(rig.use_clip());
    rig.draw();
    EXPECT_TRUE(rig.shows("Locked, it plays 1 picture at once instead of 2.")) << rig.shown;
    EXPECT_FALSE(rig.shows("Flattened")) << rig.shown;
    EXPECT_TRUE(rig.shows("Videos 1 to 2 become one picture."));
    // 2073600 x 300 x 0.8 bytes as HAP Q, half as large again with alpha.
    EXPECT_TRUE(rig.shows("Automatic  ·  up to about 746 MB (498 MB if all solid)  ·  recommended")) << rig.shown;
    EXPECT_TRUE(rig.shows("Always HAP Q Alpha  ·  up to about 746 MB"));
    EXPECT_TRUE(rig.shows("HAP Q over black  ·  up to about 498 MB"));
    EXPECT_TRUE(rig.shows("Sizes are estimates for 300 frames on a 1080p output at 30 frames a second (lock it for "
                          "this show's outputs)."));
    EXPECT_TRUE(rig.shows("RENDERED BY (THIS COMPUTER)")) << rig.shown;
    EXPECT_TRUE(rig.shows("Automatic  ·  time not known  ·  recommended##renderer0") ||
                rig.shows("Automatic  ·  time not known  ·  recommended"));
    EXPECT_TRUE(rig.shows("GPU (the GPU)  ·  time not known"));
    EXPECT_TRUE(rig.shows("Not available here."));
    EXPECT_TRUE(rig.shows("The file size is the same either way."));
    EXPECT_FALSE(rig.shows("Plays "));  // not locked

    // Timed: 30 ms a CPU frame and 5 ms encoding; 300 frames of one 1080p picture of 2 layers:
    // (5 + 30 x 2/3) x 300 / 1000 = 7.5 s.
    {
        std::lock_guard<std::mutex> lock(rig.c.flatten_state->renderer_mutex);
        FlattenSettings& s = rig.c.flatten_state->settings;
        s.cpu_time = 30;
        s.encode_time = 5;
        s.gpu_error = "no device";
        explain_flatten_renderer(s);
    }
    rig.draw();
    EXPECT_TRUE(rig.shows("CPU  ·  about 8 s")) << rig.shown;
    EXPECT_TRUE(rig.shows("Automatic  ·  about 8 s  ·  recommended")) << rig.shown;
    EXPECT_TRUE(rig.shows("Not available here: no device."));
    EXPECT_TRUE(rig.shows("Recommended: The CPU: no GPU renderer could be made here (no device)."));

    // Locked while the renderers are timed.
    {
        std::lock_guard<std::mutex> lock(rig.c.flatten_state->renderer_mutex);
        rig.c.flatten_state->settings.timing = true;
    }
    rig.c.set_flatten("cue1", true);
    rig.draw();
    EXPECT_TRUE(rig.shows("Flattened: 1 picture at once instead of 2.")) << rig.shown;
    EXPECT_TRUE(rig.shows("Timing the renderers: rendering starts when that is done (a second or so). Its layers "
                          "play live meanwhile."))
        << rig.shown;
    EXPECT_TRUE(rig.shows("Automatic  ·  timing…  ·  recommended"));
    EXPECT_TRUE(rig.shows("Recommended: takes whichever is faster on this computer. Timing both now; rendering starts "
                          "when that is done."));
}

TEST(FlattenSection, LongGpuNameWrapsInANarrowInspector) {
    FlattenSectionRig rig({section_video("a"), section_video("b")});
    ASSERT_TRUE(rig.use_clip());
    {
        std::lock_guard<std::mutex> lock(rig.c.flatten_state->renderer_mutex);
        FlattenSettings& s = rig.c.flatten_state->settings;
        s.gpu_made = true;
        s.software_gpu = true;
        s.gpu_name = "llvmpipe (LLVM 15.0.6, 256 bits)";
        s.cpu_time = 30;
        s.gpu_time = 20;
        s.encode_time = 5;
        explain_flatten_renderer(s);
    }
    const float width = 300;
    rig.draw(width);
    EXPECT_TRUE(rig.shows("GPU (llvmpipe (LLVM 15.0.6, 256 bits))  ·  about 6 s")) << rig.shown;
    EXPECT_TRUE(rig.shows("HAP Q over black  ·  up to about 498 MB"));
    // Nothing runs past the window's right edge (its padding and scroll bar aside).
    EXPECT_LE(rig.widest, width) << rig.shown;
}

TEST(FlattenSection, BottomVideoFillsTheScreen) {
    FlattenSectionRig rig({section_video("a"), section_video("b")});
    Cue cue = rig.cue();
    cue.videos[0].fit = fit_stretch;
    FlattenPlan::Group g;
    g.layer_ids = {"a", "b"};
    EXPECT_TRUE(group_bottom_fills_screen(rig.c, cue, g));
    Cue moved = cue;
    moved.videos[0].x = 0.1;
    EXPECT_FALSE(group_bottom_fills_screen(rig.c, moved, g));
    Cue alpha = cue;
    alpha.videos[0].codec = "HAP Q Alpha";
    EXPECT_FALSE(group_bottom_fills_screen(rig.c, alpha, g));
    Cue fitted = cue;
    fitted.videos[0].fit = fit_fit;
    EXPECT_FALSE(group_bottom_fills_screen(rig.c, fitted, g));
    Cue shorter = cue;
    shorter.duration = 20;  // the cue outlasts the video, which stops
    EXPECT_FALSE(group_bottom_fills_screen(rig.c, shorter, g));
    Cue cropped = cue;
    cropped.videos[0].crop_top = 0.01;
    EXPECT_FALSE(group_bottom_fills_screen(rig.c, cropped, g));
    g.layer_ids = {"nobody"};
    EXPECT_FALSE(group_bottom_fills_screen(rig.c, cue, g));
}

TEST(FlattenSection, TickingTheBoxLocksTheCue) {
    FlattenSectionRig rig({section_video("a"), section_video("b")});
    rig.draw();
    EXPECT_FALSE(rig.cue().flatten);
    rig.c.set_flatten("cue1", true);
    EXPECT_TRUE(rig.cue().flatten);
    rig.draw();
    EXPECT_TRUE(rig.shows("Lock and flatten this cue"));
}

}  // namespace flatten_section_test
}  // namespace vh
