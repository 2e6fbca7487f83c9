// The panel base: open and docked flags, group pages, a body that throws, and a drag field's
// click to type.
#include "ui/kit/panel.h"
#include "ui/kit/widgets.h"

#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <stdexcept>

namespace vh {
namespace {

// Stands in for a real panel: its body only counts calls, so a test can tell whether draw()
// reached draw_contents().
struct Page : Panel {
    Page(const char* name, const char* title) : name_(name), title_(title) {}
    const char* window_name() const override { return name_; }
    const char* title() const override { return title_; }
    void draw_contents() override { ++drawn; }
    // Both pointers are kept without copying the text, so the strings must outlive the page; the
    // tests pass literals.
    const char* name_;
    const char* title_;
    int drawn = 0;
};

TEST(GroupPanel, SelectsByExactTitleAndFallsBackToTheFirstPage) {
    test::UiFixture fx;
    GroupPanel group("Status###status", "Status", "status");
    auto log = std::make_unique<Page>("Log###log", "Log");
    auto machine = std::make_unique<Page>("Machine###machine", "Machine");
    // Taken before the moves below, which leave log and machine null. The group owns the pages
    // from then on, so these pointers are good only while it lives.
    Page* log_page = log.get();
    Page* machine_page = machine.get();
    group.add(std::move(log));
    group.add(std::move(machine));
    EXPECT_STREQ(group.window_name(), "Status###status");
    // Differs from "Machine" only in case, so nothing matches and the selection stays at 0.
    group.select("machine");
    EXPECT_EQ(group.selected, 0) << "titles match byte for byte";
    group.select("Machine");
    EXPECT_EQ(group.selected, 1);
    fx.frame([&] { group.draw(); });
    EXPECT_EQ(machine_page->drawn, 1);
    EXPECT_EQ(log_page->drawn, 0);
    // With two pages the valid indexes are 0 and 1. Drawing puts 7 back to 0 and shows that page
    // in the same frame, which takes the log page's count from 0 to 1.
    group.selected = 7;
    fx.frame([&] { group.draw(); });
    EXPECT_EQ(group.selected, 0);
    EXPECT_EQ(log_page->drawn, 1);
}

TEST(Panel, ClosedDrawsNoWindowAndOpenAgainComesBack) {
    test::UiFixture fx;
    Page p("Inspector###inspector", "Inspector");
    // Closed before the first frame, because ImGui keeps a window it has once created and would
    // still find it by name after it closed.
    p.open = false;
    fx.frame([&] { p.draw(); });
    EXPECT_EQ(ImGui::FindWindowByName("Inspector###inspector"), nullptr);
    p.open = true;
    fx.frame([&] { p.draw(); });
    EXPECT_NE(ImGui::FindWindowByName("Inspector###inspector"), nullptr);
    // One, not two: the closed frame skipped the body as well as the window.
    EXPECT_EQ(p.drawn, 1);
    EXPECT_FALSE(p.docked) << "with no dock layer a panel floats";
}

TEST(Panel, SameTitleDifferentIdsAreDifferentWindows) {
    test::UiFixture fx;
    // ImGui makes the window's identity from the part starting at "###", so two windows can both
    // show "Stage".
    Page a("Stage###visualizer", "Stage (3D view)");
    Page b("Stage###stagescreen", "Stage");
    fx.frame([&] {
        a.draw();
        b.draw();
    });
    ImGuiWindow* wa = ImGui::FindWindowByName(a.window_name());
    ImGuiWindow* wb = ImGui::FindWindowByName(b.window_name());
    ASSERT_TRUE(wa && wb);
    EXPECT_NE(wa, wb);
    EXPECT_EQ(window_id(a.window_name()), "visualizer");
    // Without a "###" the whole name is the id.
    EXPECT_EQ(window_id("plain"), "plain");
}

// A body that throws halfway, with everything it began still open.
struct Throwing : Panel {
    const char* window_name() const override { return "Broken###broken"; }
    const char* title() const override { return "Broken"; }
    void draw_contents() override {
        // Counted before the throw, so a call counts although the body never finishes.
        ++calls;
        ImGui::PushStyleColor(ImGuiCol_Text, 0xFF0000FF);
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
        ImGui::PushFont(ImGui::GetIO().Fonts->Fonts[0]);
        ImGui::PushID("row");
        ImGui::BeginGroup();
        ImGui::BeginDisabled();
        // This local is gone once the exception leaves the body, so the pointer given to the
        // section does not outlive the throw.
        bool open = true;
        ui::begin_section("sec", "Section", "", &open);
        ImGui::BeginChild("inner", ImVec2(100, 100));
        ImGui::BeginTable("t", 2);
        ImGui::TableNextColumn();
        // Pushed inside the child window, whereas "row" went onto the ID stack of a window outside
        // it; cleaning up has to unwind both.
        ImGui::PushID(3);
        throw std::runtime_error("the cue went away");
    }
    int calls = 0;
};

// A drag field of the widget library in a panel: a click (pressed and let go without moving)
// types into it, and so does a double-click, whose second click leaves the whole number
// selected, so what is typed replaces it; a drag still drags.
TEST(Panel, ADragFieldTypesOnAClickOrADoubleClick) {
    struct Drag : Panel {
        const char* window_name() const override { return "Drag###drag"; }
        const char* title() const override { return "Drag"; }
        void draw_contents() override {
            ImGui::SetNextItemWidth(200);
            ImGui::DragFloat("##v", &value, 0.5f, -360.0f, 360.0f, "%.1f deg");
            // The item rectangle is that of the last item submitted, so it is read straight after
            // the drag field.
            at = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                        (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
        }
        float value = 12.5f;
        ImVec2 at;
    } d;
    test::UiFixture fx;
    const auto draw = [&] { d.draw(); };
    // The field's middle is known only once it has been drawn, so frames come before the first
    // click.
    fx.frame(draw);
    fx.frame(draw);
    fx.click(d.at, draw, false);
    // The newline acts as Enter and commits the typed number.
    fx.keys("30\n", draw, false);
    EXPECT_EQ(d.value, 30.0f) << "a click";
    for (int i = 0; i < 30; ++i) fx.frame(draw);  // the double-click below is a new one
    fx.double_click(d.at, draw, false);
    fx.keys("45\n", draw, false);
    EXPECT_EQ(d.value, 45.0f) << "a double-click";
    // At 0.5 per pixel, 40 pixels add about 20 to the 45, far from the limit of 360. Only growth
    // is checked, since ImGui's drag threshold can swallow part of the movement.
    fx.drag(d.at, ImVec2(d.at.x + 40, d.at.y), 8, draw, false);
    EXPECT_GT(d.value, 45.0f) << "a drag";
    // An active ID of 0 means that no item holds the mouse or keyboard.
    EXPECT_EQ(ImGui::GetActiveID(), 0u) << "and no typing after it";
}

TEST(Panel, AThrowingBodyIsLoggedOnceAndItsWindowEndsBalanced) {
    test::UiFixture fx;
    Throwing broken;
    Page after("After###after", "After");
    // Marked before the loop, so the comparison at the end covers all three frames: three throws,
    // one line.
    const uint64_t mark = test::log_mark();
    for (int i = 0; i < 3; ++i)
        fx.frame([&] {
            // Measured just before the panel draws, so colours already pushed by then do not
            // matter.
            const int colours = GImGui->ColorStack.Size;
            broken.draw();
            EXPECT_EQ(GImGui->ColorStack.Size, colours);
            EXPECT_EQ(GImGui->FontStack.Size, 0);
            // The one left is the fallback window ImGui itself opens at the start of each frame.
            EXPECT_EQ(GImGui->CurrentWindowStack.Size, 1) << "back at the top level";
            // Drawn in the same frame, straight after the failure, where any state left open would
            // reach it.
            after.draw();
        });
    EXPECT_EQ(broken.calls, 3) << "drawn again every frame";
    EXPECT_EQ(after.drawn, 3) << "the next panel draws as usual";
    // The widget library's own count of sections, checked apart from ImGui's stacks.
    EXPECT_EQ(ui::open_section_count(), 0u);
    EXPECT_EQ(test::log_since(mark),
              "ERROR [UI] The Broken panel could not be drawn (the cue went away); the rest of the program goes on.\n");
}

}  // namespace
}  // namespace vh
