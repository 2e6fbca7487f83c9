// The Machine panel and the inspector's cost block drawn headless against the real controller:
// their texts for profiles, measurements, the show machine and the cues over budget, the
// disabled measure buttons with their tooltip, a cue row selecting its cue, and the "Why" tree.
#include "controller/show_controller.h"
#include "machine/cue_costing.h"
#include "machine/machine_panel.h"
#include "machine/machine_profile.h"
#include "show/show.h"
#include "ui/cues/inspector_panel.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace vh {
namespace machine_panel_test {

// One profile carries both the full and the awkward values: the second GPU has 0 bytes of memory
// and the first display a refresh rate of 0, so a single summary shows the known and the unknown
// wordings. Byte counts are decimal: 32'000'000'000 must read "32.0 GB".
MachineProfile full_profile() {
    MachineProfile p;
    p.name = "Stage PC";
    p.os = "Linux";
    p.cpu_name = "Test CPU 9000";
    p.cpu_cores = 16;
    p.memory_bytes = 32'000'000'000ull;
    p.gpus = {{"Big GPU", "NVIDIA", "discrete", 8'000'000'000ull, true}, {"Small GPU", "Intel", "integrated", 0, false}};
    p.displays = {{"Xvfb", 1920, 1080, 0}, {"HDMI-1", 1280, 720, 60}};  // the first tells no rate
    p.unpack_bytes_per_s_core = 2e9;
    p.drive_bytes_per_s = 500e6;
    p.drive_measured_bytes = 1'000'000'000ull;
    p.drive_path = "/shows/a/media";
    p.drive_when = "2026-03-01 09:30";
    return p;
}

// Everything one draw of a piece of interface wrote, as the widget library logs it.
template <class Draw>
std::string drawn_text(test::UiFixture& fx, const Draw& draw, ImVec2 size = ImVec2(900, 1400)) {
    // Declared outside the lambda, because the drawing happens inside the frame callback while the
    // caller needs the text afterwards.
    std::string shown;
    fx.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("machine", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        // Depth 0 keeps ImGui from opening tree nodes by itself while it logs, so the text holds
        // just what a user would see unfolded.
        ImGui::LogToBuffer(0);
        draw();
        // The text is copied before LogFinish, which empties the log buffer.
        shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    });
    return shown;
}

TEST(MachineSummary, LinesOfAProfile) {
    test::UiFixture fx{1.0f, ImVec2(1000, 1500)};
    // Every string in shows must occur in the drawn text and every one in hides must be absent;
    // what only labels a failure.
    struct Case {
        const char* what;
        MachineProfile profile;
        bool live;
        std::vector<std::string> shows;
        std::vector<std::string> hides;
    };
    // Name, processor name, GPUs, displays and rates stay unset, which brings out the fallback
    // wordings "(no name)" and "CPU" and must drop the GPU and display lines.
    MachineProfile bare;
    bare.os = "Linux";
    bare.cpu_cores = 2;
    // The bare profile is used twice, so only the live flag differs: with it the missing unpacking
    // rate reads as "measuring", without it the line has to be gone. The hidden " 0 Hz" starts
    // with a space, as a plain "0 Hz" would also match the valid "60 Hz".
    const Case cases[] = {
        {"a measured computer",
         full_profile(),
         false,
         {"Stage PC · Linux", "Test CPU 9000 · 16 cores · 32.0 GB memory",
          "GPU in use: Big GPU (NVIDIA, discrete, 8.0 GB)", "GPU: Small GPU (Intel, integrated, ",
          "Display: Xvfb, 1920x1080, rate unknown", "Display: HDMI-1, 1280x720 at 60 Hz",
          "HAP unpacking: 2.0 GB/s on one core (measured)",
          "Media drive: 500 MB/s, measured 2026-03-01 09:30 reading 1.0 GB in /shows/a/media"},
         {"not measured", " 0 Hz"}},
        {"this computer still measuring", bare, true,
         {"(no name) · Linux", "CPU · 2 cores", "HAP unpacking: measuring\u2026",
          "Media drive: not measured, so disk reading is not judged."},
         {"GPU", "Display:"}},
        {"a show machine without an unpacking rate", bare, false, {"(no name) · Linux"}, {"HAP unpacking"}},
    };
    for (const Case& k : cases) {
        const std::string shown = drawn_text(fx, [&] { machine_summary(k.profile, k.live); });
        for (const std::string& s : k.shows) EXPECT_NE(shown.find(s), std::string::npos) << k.what << ": " << s << "\n" << shown;
        for (const std::string& s : k.hides) EXPECT_EQ(shown.find(s), std::string::npos) << k.what << ": " << s;
    }
}

// Members are initialised in the order they are declared, so rig has to stand before c, which
// refers into it, and c before the panel that is built on it.
struct PanelRig {
    test::UiFixture fx{1.0f, ImVec2(1000, 1500)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    MachinePanel panel{c};
    std::string shown;

    // Kept apart from draw() so that a click can be given the same drawing as its callback. Each
    // run replaces shown, so after a click the text is that of the last frame drawn.
    void body() {
        // The same position and size on each draw keep a widget centre recorded in one frame valid
        // for a click or pointer move in a later one.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 1400));
        ImGui::Begin("machine", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        ImGui::LogToBuffer(0);
        panel.draw_contents();
        shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    }
    // The returned reference is to the shown member, so the next draw changes what it refers to.
    const std::string& draw() {
        fx.frame([this] { body(); });
        return shown;
    }
    bool shows(const std::string& s) const { return shown.find(s) != std::string::npos; }
};

TEST(MachinePanel, UnsavedShowDisablesMeasuringButKeepsTheTooltip) {
    PanelRig r;
    r.c.this_machine = full_profile();
    r.draw();
    // Either spelling passes, so the test does not depend on whether section headings are drawn in
    // capitals.
    EXPECT_TRUE(r.shows("THIS COMPUTER") || r.shows("This computer")) << r.shown;
    EXPECT_TRUE(r.shows("Engine: frame ")) << r.shown;
    EXPECT_TRUE(r.shows("late wake-ups (over 25% of a frame), last frame ")) << r.shown;
    EXPECT_TRUE(r.shows("The drive is measured where the show is saved: save the show first."));
    EXPECT_TRUE(r.shows("None: cues are costed against this computer. Programming on a laptop?"));
    EXPECT_TRUE(r.panel.centres.count("Load a profile\u2026"));
    EXPECT_FALSE(r.shows("##coston"));
    // Stops the test when the button was not placed; the lookup below would otherwise yield a
    // default point and the pointer would go to a place unrelated to the button.
    ASSERT_TRUE(r.panel.centres.count("Measure with a test file"));
    const ImVec2 at = r.panel.centres["Measure with a test file"];
    // Disabled: a click measures nothing (nothing is logged about saving first).
    const std::uint64_t mark = test::log_mark();
    r.fx.click(at, [&] { r.body(); }, false);
    EXPECT_EQ(test::log_since(mark).find("save the show first"), std::string::npos) << test::log_since(mark);
    // The tooltip window shows while the pointer rests on the disabled button.
    r.fx.move(at);
    // ImGui finds the hovered window from the layout of the frame before, so the tooltip gets more
    // than one frame to appear.
    r.draw();
    r.draw();
    // ImGui names its first tooltip window this way. A window stays known after it is no longer
    // drawn, so finding it is not enough: Active tells that it was submitted in the latest frame.
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_TRUE(tip && tip->Active) << "no tooltip over the disabled button";
}

TEST(MachinePanel, ShowMachineSectionAndPillTexts) {
    PanelRig r;
    // A show machine that reads: its summary and the choice of machine.
    r.c.history.apply("Machine", [](Show& show) { show.machine_profile = write_machine_profile(full_profile()); });
    // Costing is brought up to date after each profile change and before drawing, since the panel
    // also states which machine the cues were costed against.
    r.c.update_costing();
    r.c.finish_costing();
    r.draw();
    EXPECT_TRUE(r.shows("Cost cues against")) << r.shown;
    EXPECT_TRUE(r.panel.centres.count("Load another\u2026"));
    EXPECT_TRUE(r.shows("Costed against the show machine."));
    // One that does not: the could-not-be-read line, and costing here.
    r.c.history.apply("Broken", [](Show& show) { show.machine_profile = "{"; });
    r.c.update_costing();
    r.c.finish_costing();
    r.draw();
    // A profile that is present but unreadable gets its own message, not the "None:" text of a
    // show without one. Costing falls back to this computer and the choice of machine disappears.
    EXPECT_TRUE(r.shows("The show's machine profile could not be read: cues are costed against this computer.")) << r.shown;
    EXPECT_FALSE(r.shows("Cost cues against"));
    EXPECT_TRUE(r.shows("Costed against this computer."));

    struct Case {
        std::int32_t count;
        const char* pill;
    };
    // Zero, one and several cues each have their own wording; 1 checks the singular "cue".
    for (const Case& k : {Case{0, "No cue over budget"}, Case{1, "1 cue may ask too much"}, Case{3, "3 cues may ask too much"}})
        EXPECT_EQ(cues_pill_text(k.count), k.pill) << k.count;
}

TEST(MachinePanel, CuesOverBudgetAreListedAndSelectOnClick) {
    PanelRig r;
    Show show;
    make_new_show(show);
    // The middle cue has no number, so it becomes id "cx" with the name "Name x", and the panel
    // must put a dash where its number would stand.
    for (const char* number : {"1", "", "3"}) {
        Cue cue;
        cue.id = std::string("c") + (*number ? number : "x");
        cue.number = number;
        cue.name = std::string("Name ") + (*number ? number : "x");
        show.ensure_main_list().cues.push_back(cue);
    }
    r.c.history.reset(show, {}, false);
    r.c.update_costing();
    r.c.finish_costing();  // every cue costed, none over budget
    // Problems are planted by hand once costing has finished, as a later costing run could replace
    // them. Index 1 is the second cue, "cx"; two problems on it check that both reasons are
    // listed, each after the name of its budget.
    r.c.cue_costs[1].problems.push_back({budget_drive, 0, 2.0, "read 2 GB/s; about 1 GB/s is expected."});
    r.c.cue_costs[1].problems.push_back({budget_drawing, 0, 1.5, "draw a lot."});
    r.draw();
    EXPECT_TRUE(r.shows("\u2014  Name x")) << r.shown;
    EXPECT_TRUE(r.shows("Drive: read 2 GB/s; about 1 GB/s is expected."));
    EXPECT_TRUE(r.shows("Drawing: draw a lot."));
    // The neighbours have no problems, so their rows must be missing: the list holds cues over
    // budget, not the whole show.
    EXPECT_FALSE(r.shows("1  Name 1"));
    EXPECT_FALSE(r.shows("3  Name 3"));
    // Cue rows record their centres under the cue's id, which also works for a cue without a
    // number.
    ASSERT_TRUE(r.panel.centres.count("cx"));
    r.fx.click(r.panel.centres["cx"], [&] { r.body(); }, false);
    EXPECT_TRUE(r.c.is_selected("cx"));
}

// --- the inspector's cost block -------------------------------------------------------------------

struct InspectorRig {
    test::UiFixture fx{1.0f, ImVec2(1000, 2400)};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    InspectorPanel panel{c};
    std::string shown;

    // Builds a show with one cue, with or without a video. The cue has to be in the show before
    // its id is selected, and costing runs last so that cost() finds an entry.
    explicit InspectorRig(bool with_video) {
        Show show;
        make_new_show(show);
        Cue cue;
        cue.id = "cue1";
        cue.number = "1";
        if (with_video) {
            Video v;
            v.id = "v1";
            v.file = "/m/clip.mov";
            v.codec = "HAP Q";
            v.width = 1920;
            v.height = 1080;
            v.fps = 30;
            v.file_length = 10;
            cue.videos.push_back(v);
        }
        show.ensure_main_list().cues.push_back(cue);
        c.history.reset(show, {}, false);
        c.select_cue("cue1");
        c.update_costing();
        c.finish_costing();
    }
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 2300));
        ImGui::Begin("inspector", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        // With depth 0 the "Why" tree stays closed until it is clicked, which the cost test relies
        // on.
        ImGui::LogToBuffer(0);
        panel.draw_contents();
        shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    }
    void draw() { fx.frame([this] { body(); }); }
    bool shows(const std::string& s) const { return shown.find(s) != std::string::npos; }
    // Gives the live entry, so a test's edits are what the panel draws next. The reference holds
    // only while cue_costs is not rebuilt; at() throws if the cue was never costed.
    CueCost& cost() { return c.cue_costs.at(c.cue_cost_index.at("cue1")); }
};

TEST(InspectorCost, NoBlockWithoutVideoOrSound) {
    InspectorRig r(false);
    r.draw();
    EXPECT_FALSE(r.shows("Cost on")) << r.shown;
    EXPECT_FALSE(r.shows("COST ON"));
}

TEST(InspectorCost, WithinBudgetOverBudgetAndWhy) {
    InspectorRig r(true);
    CueCost& cost = r.cost();
    // The share is shown as a whole percentage: 0.424 becomes 42%. Clearing the problems makes the
    // result independent of what the real costing found.
    cost.tightest = 0.424;
    cost.problems.clear();
    r.draw();
    EXPECT_TRUE(r.shows("Cost on this computer") || r.shows("COST ON THIS COMPUTER")) << r.shown;
    EXPECT_TRUE(r.shows("Busiest at ")) << r.shown;
    EXPECT_TRUE(r.shows("Within budget (42% of the tightest).")) << r.shown;
    EXPECT_FALSE(r.shows("Warned, not refused"));

    // One layer counted: the "Why" label is singular; open, it shows the layer's two lines.
    cost.rows.resize(1);
    // The figures are chosen to show rounding and units: 1.5e8 reads as 150 MB/s from disk, 1.8e8
    // as 180 MB/s of unpacking, 6.2e6 as 6 MB and 1.24e8 as 0.12 billion pixels/s.
    cost.rows[0] = {"clip.mov", "this cue", "1080p HAP Q", 1.5e8, 1.8e8, 1.8e8, 6.2e6, 1.24e8};
    cost.busiest_at = 0;
    // The tightest share is still 0.424, yet "Within budget" must vanish: a listed problem decides
    // the verdict, not that share.
    cost.problems = {{budget_drive, 0, 1.3, "read about 150 MB/s; about 40 MB/s is measured."}};
    r.draw();
    EXPECT_TRUE(r.shows("Drive: read about 150 MB/s")) << r.shown;
    EXPECT_TRUE(r.shows("Warned, not refused: the cue still saves and runs (D-031)."));
    EXPECT_FALSE(r.shows("Within budget"));
    EXPECT_TRUE(r.shows("Why: 1 layer at ")) << r.shown;
    ASSERT_TRUE(r.panel.placed.count("cost_why"));
    r.fx.click(r.panel.placed["cost_why"].centre(), [&] { r.body(); }, false);
    // The click opens the tree, which stays open in later frames; this draw captures the text with
    // its lines unfolded.
    r.draw();
    EXPECT_TRUE(r.shows("clip.mov  \u00b7  1080p HAP Q  \u00b7  this cue")) << r.shown;
    EXPECT_TRUE(r.shows("disk 150 MB/s \u00b7 unpack 180 MB/s \u00b7 GPU memory 6 MB \u00b7 0.12 billion pixels/s"))
        << r.shown;
    EXPECT_TRUE(r.shows("All read from this computer's media drive, as measured."));

    // A sound's second line has only its disk rate; two layers make the label plural.
    cost.rows.push_back({"tune.wav", "this cue", "sound", 1.0e6, 0, 0, 0, 0});
    r.draw();
    EXPECT_TRUE(r.shows("Why: 2 layers at ")) << r.shown;
    // The leading spaces and the line end pin the whole line: a zero unpack, memory or pixel
    // figure written after the disk rate would break the match.
    EXPECT_TRUE(r.shows("    disk 1 MB/s\n")) << r.shown;
}

}  // namespace machine_panel_test
}  // namespace vh
