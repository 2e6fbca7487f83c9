// The main window's screens and its dock layer: default layouts, the transport fit, layouts
// read back from the layout file (and ones that do not read), screen requests, and docking by
// mouse.
#include "ui/main_window.h"

#include "controller/show_controller.h"
#include "ui/kit/confirm.h"
#include "ui/kit/dock.h"
#include "ui/kit/panel.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "media/library/media_panel.h"
#include "tracking/service/tracking_panel.h"
#include "ui/setup/outputs_panel.h"
#include "ui/timeline/timeline_panel.h"
#include "ui/transport_panel.h"

#include "ui_fixture.h"
#include "tests/app/read_only_folder.h"
#include "ui/layout_file.h"
#include "app/log.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace vh {
namespace {

using ui::DockNode;

// Matches may overlap, since each search starts one character after the last hit: "aa" is found
// twice in "aaa". Tests that expect 0 or 1 rely on the text being distinctive enough to appear in
// one log message alone.
int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A whole main window running headless. Members are built top down and destroyed bottom up, so the
// window goes first, then the rig that made it, and the fixture with its ImGui state last. Keep
// that order: the window and the rig are drawn inside the fixture's frames.
struct Shell {
    test::UiFixture fx;
    test::MainWindowRig rig;
    std::unique_ptr<MainWindow> window;

    // The ini text is loaded after the window is made and before any frame. ImGui skips a settings
    // section whose type has no handler registered at that moment, so loading it earlier could
    // lose the [VhDock] sections. An empty text loads nothing, which gives a first run.
    explicit Shell(float scale = 1.0f, ImVec2 size = ImVec2(1600, 900), const std::string& ini = {})
        : fx(scale, size), window(rig.make_window()) {
        if (!ini.empty()) ImGui::LoadIniSettingsFromMemory(ini.data(), ini.size());
    }
    // Many tests count frames exactly, because layouts, tab choices and the transport fit happen
    // on particular frames after a change. Adding or dropping a frame in a test can move a check
    // to the wrong side of such a step.
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) fx.frame([this] { rig.draw(*window); });
    }
    // The Show screen's docks, whichever screen is shown. Its root is null until a layout exists:
    // from the ini text straight after construction, otherwise from the first frame on.
    ui::DockScreen& show() { return *window->dock().screen("MainDockSpace"); }
    // Looks in the screen that is shown now, and makes that screen's dock space the active one as
    // a side effect. A test that changes window->screen therefore gets another tree from the next
    // call. The result is null when the panel is in no tab group there, for instance while it
    // floats.
    DockNode* leaf(const char* id) {
        window->dock().make_active(interface_screens[window->screen].dock_space);
        return window->dock().leaf_of(id);
    }
    std::string saved() {
        size_t n = 0;
        // The returned text belongs to the ImGui context and is overwritten by the next save, so
        // it is copied out with its length before anything else runs.
        const char* text = ImGui::SaveIniSettingsToMemory(&n);
        return std::string(text, n);
    }
    ShowController& controller() { return rig.controller(); }
};

// Twenty is 14 top panels, 4 Setup pages and 2 Status pages. ImGui takes a window's identity from
// the part after "###", so two windows may both read "Stage" and stay apart as visualizer and
// stagescreen. Changing that last part cuts a panel off from what ImGui saved under the old one.
TEST(MainWindow, MakesTwentyPanelsWithTheirNamesAndTitles) {
    Shell s;
    const std::vector<std::pair<const char*, const char*>> top = {
        {"Transport###transport", "Transport"},   {"Cue List###cue_list", "Cue List"},
        {"Stage###visualizer", "Stage (3D view)"}, {"Timeline###timeline", "Timeline"},
        {"Inspector###inspector", "Inspector"},   {"Outputs###outputs", "Outputs"},
        {"Sound###sound", "Sound"},               {"Media###media", "Media"},
        {"Setup###setup", "Setup"},               {"Status###status", "Status"},
        {"Tracking###tracking", "Tracking"},      {"Lucimesh###lucimesh", "Lucimesh project"},
        {"Virtual console###luconsole", "Virtual console (Lucimesh)"},
        {"Stage###stagescreen", "Stage"}};
    // Fatal on purpose: the loop below indexes the panels by the expected list, so a shorter list
    // would be read past its end.
    ASSERT_EQ(s.window->panels.size(), top.size());
    for (size_t i = 0; i < top.size(); ++i) {
        EXPECT_STREQ(s.window->panels[i]->window_name(), top[i].first);
        EXPECT_STREQ(s.window->panels[i]->title(), top[i].second);
        EXPECT_TRUE(s.window->panels[i]->open);
    }
    const std::vector<const char*> setup = {"Inputs###inputs", "DMX Out###dmxout", "Taviks###taviks",
                                            "Fixtures###tindrelfixtures"};
    ASSERT_EQ(s.window->setup->pages.size(), setup.size());
    for (size_t i = 0; i < setup.size(); ++i) EXPECT_STREQ(s.window->setup->pages[i]->window_name(), setup[i]);
    ASSERT_EQ(s.window->status->pages.size(), 2u);
    EXPECT_STREQ(s.window->status->pages[1]->title(), "Machine");
    EXPECT_EQ(s.window->screen_panels(7).size(), 10u) << "other indices give the Show screen";
}

TEST(MainWindow, DefaultShowLayoutSharesTheWindowAsTheDefaultSays) {
    Shell s;
    // One frame is enough for the default layout, and stopping there keeps the later transport fit
    // out of the picture: the 304 px checked below come from the default itself.
    const uint64_t mark = test::log_mark();
    s.frames(1);
    ASSERT_NE(s.show().root, nullptr);
    const DockNode& root = *s.show().root;
    const float gap = ui::docking_separator_size;
    const float w = root.rect.GetWidth();
    EXPECT_EQ(w, 1600 - 24);
    const DockNode& right = *root.child[1];
    const DockNode& rest = *root.child[0];
    // A split's share is taken of the length that remains after its separator, not of the whole
    // node. The root is 1600 - 24 = 1576 px wide, so the right column gets 0.27 of (1576 - gap)
    // and the rest gets 0.73 of it. The 1 px tolerance leaves room for rounding.
    EXPECT_NEAR(right.rect.GetWidth(), 0.27f * (w - gap), 1.0f);
    const DockNode& bottom = *rest.child[1];
    EXPECT_NEAR(bottom.rect.GetHeight(), 0.32f * (rest.rect.GetHeight() - gap), 1.0f);
    // The rest is split into upper and lower first, so its upper half is as wide as the rest
    // itself. That is why the Cue List's 0.42 can be checked against the width of the rest.
    const DockNode& left = *rest.child[0]->child[0];
    EXPECT_NEAR(left.rect.GetWidth(), 0.42f * (rest.rect.GetWidth() - gap), 1.0f);
    // The transport's share of the right column: its keys' 304 px.
    const DockNode& upper = *right.child[0];
    EXPECT_NEAR(upper.rect.GetHeight(), 304.0f, 1.0f);
    EXPECT_EQ(upper.tabs, std::vector<std::string>{"transport"});
    EXPECT_EQ(left.tabs, std::vector<std::string>{"cue_list"});
    EXPECT_EQ(right.child[1]->tabs, (std::vector<std::string>{"sound", "inspector"}));
    EXPECT_EQ(bottom.tabs, (std::vector<std::string>{"status", "setup", "media", "timeline"}));
    EXPECT_EQ(rest.child[0]->child[1]->tabs, (std::vector<std::string>{"outputs", "visualizer"}));
    EXPECT_EQ(count(test::log_since(mark), "[UI] Default layout applied."), 1);
}

// On a window narrower than 1600 x 900 (times the scale) the Cue List keeps the width it has
// there and the middle column gives up the room, down to its floor; a wider window shares by
// the fractions. The transport's seven keys stay whole in its panel either way.
TEST(MainWindow, TheCueListKeepsItsDefaultWidthOnANarrowerWindow) {
    // The reference width is measured, not written down: roughly 0.42 x 0.73 x 1576 = 483 px
    // before the separators are taken off. The inner scope ends this Shell before the cases make
    // theirs, so two windows never live at once.
    float at_1600 = 0;
    {
        Shell s;
        s.frames(4);
        at_1600 = s.leaf("cue_list")->rect.GetWidth();
    }
    const float gap = ui::docking_separator_size;
    // A zero in both columns means the plain 0.42 share. At scale 1.5 a 1920 x 1080 window has the
    // room of 1280 x 720 at scale 1, so it counts as narrow and the Cue List is expected at 1.5
    // times the reference. At 1920 x 1080 and scale 1 the window is wide and the share applies.
    const struct {
        ImVec2 size;
        float scale;
        float cue_list;  // 0: the fractions' share
        float middle;    // 0: what is left
    } cases[] = {
        {ImVec2(1280, 720), 1, at_1600, 0},
        {ImVec2(1366, 768), 1, at_1600, 0},
        {ImVec2(1600, 900), 1, at_1600, 0},
        {ImVec2(1920, 1080), 1, 0, 0},
        {ImVec2(1920, 1080), 1.5f, 1.5f * at_1600, 0},
        // The middle column at its floor: the Cue List has what is left, more than its share
        // (the right column is too narrow for the transport's first row here).
        {ImVec2(1024, 640), 1, 0, 360},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.x << " x " << c.size.y << " at " << c.scale);
        Shell s(c.scale, c.size);
        s.controller().add_cue();
        // The transport is fitted on the third Show frame, so four frames give a settled layout
        // with the fit behind it.
        s.frames(4);
        const DockNode* upper = s.show().root->child[0]->child[0].get();
        // The separator constant is unscaled, so it is multiplied by the scale before it is taken
        // off. What remains is shared by the Cue List and the middle column, and their widths must
        // add up to it in each case.
        const float avail = upper->rect.GetWidth() - gap * c.scale;
        const float cue_list = s.leaf("cue_list")->rect.GetWidth(), middle = s.leaf("outputs")->rect.GetWidth();
        EXPECT_NEAR(cue_list + middle, avail, 1.0f);
        if (c.cue_list > 0) {
            EXPECT_NEAR(cue_list, c.cue_list, 1.0f);
        } else if (c.middle > 0) {
            // With the middle column held at 360 px the Cue List takes the remainder. The extra 10
            // px make sure that it is clearly above its 0.42 share, so a layout that ignored the
            // floor would fail here.
            EXPECT_GT(cue_list, 0.42f * avail + 10);
            EXPECT_NEAR(middle, c.middle * c.scale, 1.0f);
        } else {
            EXPECT_NEAR(cue_list, 0.42f * avail, 1.0f);
        }
        if (c.size.x < 1280) continue;
        const ImGuiWindow* transport = ImGui::FindWindowByName(s.window->transport->window_name());
        ASSERT_NE(transport, nullptr);
        // The clip rectangle is the area in which the window's contents are drawn. A key that
        // reaches beyond it would be shown cut or not at all, even though its own rectangle looks
        // right.
        const ImRect shown = transport->InnerClipRect;
        // The count comes first because the loop below would pass without checking anything if no
        // key had been recorded.
        ASSERT_EQ(s.window->transport->key_rects.size(), 7u);
        for (const auto& [key, rect] : s.window->transport->key_rects) {
            EXPECT_TRUE(shown.Contains(ImRect(rect.first, rect.second)))
                << key << " at " << rect.first.x << ", " << rect.first.y << " - " << rect.second.x << ", " << rect.second.y;
        }
        // The GO key's line, drawn smaller where the key is narrow, is never cut.
        for (const ui::CutText& cut : ui::cut_texts()) EXPECT_NE(cut.text, "End of list");
    }
}

// Reset Layout lays a narrow window out as its first run did; a layout the operator made there
// is read back as it was saved.
TEST(MainWindow, ResetLayoutGivesTheNarrowWindowItsWideCueListAgain) {
    std::string ini;
    float first = 0;
    {
        Shell s(1.0f, ImVec2(1280, 720));
        s.frames(4);
        first = s.leaf("cue_list")->rect.GetWidth();
        // The node passed is the split, not the Cue List: the call sets the length of a split's
        // first child, here the left one. The 300 px differ from the default width, so both the
        // reset and the reading back can be told from doing nothing.
        s.window->dock().set_first_length(s.show().root->child[0]->child[0].get(), 300);
        s.frames(2);
        EXPECT_NEAR(s.leaf("cue_list")->rect.GetWidth(), 300, 1.0f);
        // Saved before the reset, so the text holds the 300 px and not the default width that
        // follows.
        ini = s.saved();
        s.window->relayout_all = true;
        s.frames(4);
        EXPECT_NEAR(s.leaf("cue_list")->rect.GetWidth(), first, 1.0f);
    }
    Shell again(1.0f, ImVec2(1280, 720), ini);
    const uint64_t mark = test::log_mark();
    again.frames(4);
    // A layout that was read must not be replaced, even on a narrow window where the default would
    // have given the Cue List another width.
    EXPECT_EQ(count(test::log_since(mark), "Default layout applied."), 0);
    EXPECT_NEAR(again.leaf("cue_list")->rect.GetWidth(), 300, 1.0f);
}

TEST(MainWindow, TransportIsFittedOnTheThirdShowFrameAndTabsChosen) {
    Shell s;
    const uint64_t mark = test::log_mark();
    // The third frame is tested from both sides: no fit after two frames, exactly one after three,
    // and still one after seven. The message is written even though the default already gave the
    // transport its 304 px.
    s.frames(2);
    EXPECT_EQ(count(test::log_since(mark), "Transport sized"), 0);
    s.frames(1);
    const std::string log = test::log_since(mark);
    EXPECT_EQ(count(log, "Transport sized to its keys: 304 of "), 1) << log;
    EXPECT_NE(log.find("px; the panel below has the rest."), std::string::npos);
    s.frames(4);
    EXPECT_EQ(count(test::log_since(mark), "Transport sized"), 1);
    // The tab in front is the group's selected index applied to its names. In the default groups
    // inspector and visualizer stand second and timeline stands last, so the first tab in front
    // would fail all three checks.
    EXPECT_EQ(s.leaf("inspector")->tabs[s.leaf("inspector")->selected], "inspector");
    EXPECT_EQ(s.leaf("visualizer")->tabs[s.leaf("visualizer")->selected], "visualizer");
    EXPECT_EQ(s.leaf("timeline")->tabs[s.leaf("timeline")->selected], "timeline");
    // NavWindow is the window that has ImGui's keyboard focus. Bringing the three tabs to the
    // front must not leave the focus on one of them.
    ImGuiWindow* focused = GImGui->NavWindow;
    ASSERT_NE(focused, nullptr);
    EXPECT_STREQ(focused->Name, "Cue List###cue_list");
}

TEST(MainWindow, ResizingTheWindowShrinksAGrownTransportTwoFramesLater) {
    Shell s;
    s.frames(4);
    DockNode* upper = s.leaf("transport");
    // Grows the transport the way a dragged splitter would. It must stay at 500 px while the
    // window keeps its size, which the next frame checks; only a change of the window's height
    // makes the fit run again.
    s.window->dock().set_first_length(upper->parent, 500);
    s.frames(1);
    ASSERT_NEAR(upper->rect.GetHeight(), 500, 1);
    uint64_t mark = test::log_mark();
    s.fx.io().DisplaySize = ImVec2(1600, 860);
    // On the first frame at the new size nothing is fitted yet; the fit falls within the two
    // frames after it. Checking for 0 here and 1 below pins that delay.
    s.frames(1);
    EXPECT_EQ(count(test::log_since(mark), "Transport sized"), 0);
    s.frames(2);
    EXPECT_EQ(count(test::log_since(mark), "Transport sized to its keys: 304 of "), 1);
    EXPECT_NEAR(s.leaf("transport")->rect.GetHeight(), 304, 1);
    // A smaller window leaves it shorter than its keys, which would be cut off: it grows back.
    mark = test::log_mark();
    s.fx.io().DisplaySize = ImVec2(1600, 720);
    s.frames(1);
    // Splits keep shares, not pixels, so a lower window shrinks the transport with everything
    // else: from 304 px to about 304 x 720 / 860 = 254 or a little less. The fit then has to make
    // it grow again.
    EXPECT_LT(s.leaf("transport")->rect.GetHeight(), 300);
    s.frames(3);
    EXPECT_EQ(count(test::log_since(mark), "Transport sized to its keys: 304 of "), 1);
    EXPECT_NEAR(s.leaf("transport")->rect.GetHeight(), 304, 1);
    // Already fitted: a frame of the same height does nothing more.
    mark = test::log_mark();
    s.frames(4);
    EXPECT_EQ(count(test::log_since(mark), "Transport sized"), 0);
    // On another screen a resize does nothing.
    s.window->dock().set_first_length(s.leaf("transport")->parent, 500);
    // The transport was set to 500 px while the Show screen was still shown, because leaf() looks
    // in the screen of the moment. So a fit would have work to do, and its silence below comes
    // from the other screen being shown.
    s.window->screen = 4;
    s.frames(1);
    mark = test::log_mark();
    s.fx.io().DisplaySize = ImVec2(1600, 780);
    s.frames(4);
    EXPECT_EQ(count(test::log_since(mark), "Transport sized"), 0);
}

TEST(MainWindow, FittingDoesNothingWhenTheTransportIsNotAboveAnotherPart) {
    Shell s;
    s.frames(3);
    // The transport moved beside the cue list: its node is no upper child of a vertical split.
    std::string lines = "Node=S,x,0.5|Node=L,0,cue_list,transport|Node=L,0,outputs,visualizer,inspector,sound,timeline,"
                        "media,setup,status";
    std::vector<std::string> parts;
    // Cuts the text at each bar. The last piece has no bar after it and ends at the text's end,
    // and the next start then lies past the end, which stops the loop: three pieces here. All ten
    // Show panels are named, so none has to be placed by the window itself.
    for (size_t a = 0, b; a <= lines.size(); a = b + 1) {
        b = lines.find('|', a);
        if (b == std::string::npos) b = lines.size();
        parts.push_back(lines.substr(a, b - a));
    }
    ASSERT_TRUE(s.window->dock().set_layout("MainDockSpace", parts));
    s.frames(1);
    const uint64_t mark = test::log_mark();
    // Called directly, so the result does not depend on which frame would have run the fit. The
    // log must stay wholly empty: neither a fit nor a complaint about the arrangement.
    s.window->fit_transport(false);
    EXPECT_EQ(test::log_since(mark), "");
}

TEST(MainWindow, ResetLayoutOnAnotherScreenLaysOutAllFiveAndFitsOnReturn) {
    Shell s;
    s.frames(4);
    s.window->screen = 4;
    s.frames(1);
    const uint64_t mark = test::log_mark();
    s.window->relayout_all = true;
    s.frames(5);
    std::string log = test::log_since(mark);
    // One message covers the reset of all the screens, so the count is 1 and not one per screen.
    // The loop below shows that each dock space got its layout, also those that have not been
    // shown yet.
    EXPECT_EQ(count(log, "Default layout applied."), 1) << log;
    EXPECT_EQ(count(log, "Transport sized"), 0) << "not while the Stage screen is shown";
    for (const ScreenInfo& info : interface_screens) EXPECT_TRUE(s.window->dock().has_layout(info.dock_space));
    s.window->screen = 0;
    // The fit was put off, not dropped: the Show screen's own frames bring it, and three are
    // enough after the return. The count runs from the same mark, so it also proves that it was
    // not done earlier.
    s.frames(3);
    EXPECT_EQ(count(test::log_since(mark), "Transport sized"), 1);
}

TEST(MainWindow, OtherScreensGetTheirLayoutWhenFirstShown) {
    Shell s;
    s.frames(1);
    EXPECT_FALSE(s.window->dock().has_layout("Dock/Tracking"));
    s.controller().show_tracking_screen = true;
    // The flag is taken, the screen changed and its layout made within this single frame, so the
    // new screen is never drawn without docks.
    s.frames(1);
    EXPECT_FALSE(s.controller().show_tracking_screen) << "a one-shot request";
    EXPECT_EQ(s.window->screen, 1);
    ASSERT_TRUE(s.window->dock().has_layout("Dock/Tracking"));
    EXPECT_EQ(s.leaf("tracking")->tabs, std::vector<std::string>{"tracking"});
    EXPECT_TRUE(s.window->tracking_panel->docked);
}

TEST(MainWindow, ScreenRequestsInOneFrameTheRevealWins) {
    Shell s;
    s.frames(2);
    // Starts on a screen that none of the requests leads to, with the Timeline closed, so that a
    // request that did nothing would show. The reveal needs both the Show screen and an open
    // Timeline and is the one that must win.
    s.window->screen = 3;
    s.window->timeline->open = false;
    s.controller().show_tracking_screen = true;
    s.controller().show_lucimesh_screen = true;
    s.controller().timeline_reveal = "layer42";
    s.frames(1);
    EXPECT_EQ(s.window->screen, 0);
    EXPECT_TRUE(s.window->timeline->open);
    // The losing requests must be cleared as well. If they stayed set, the next frame would carry
    // the operator away from the revealed layer.
    EXPECT_FALSE(s.controller().show_tracking_screen);
    EXPECT_FALSE(s.controller().show_lucimesh_screen);
    EXPECT_TRUE(s.controller().timeline_reveal.empty()) << "the Timeline took it";
    // The tab comes to the front one frame after the panel has been opened, so it is checked only
    // now.
    s.frames(1);
    EXPECT_EQ(s.leaf("timeline")->tabs[s.leaf("timeline")->selected], "timeline");
    s.controller().show_lucimesh_screen = true;
    s.frames(1);
    EXPECT_EQ(s.window->screen, 2);
}

// Output > Add Output, clicked: the Outputs panel opens with its tab in front of the Stage's,
// from the Show screen, from another screen and with the panel closed before.
TEST(MainWindow, AddOutputBringsTheOutputsTabToTheFront) {
    // 0 and 4 are the screen the click is made from; -1 stands for the Show screen with the
    // Outputs panel closed beforehand.
    for (int from : {0, 4, -1}) {
        SCOPED_TRACE(from);
        Shell s;
        s.frames(6);
        // The Stage tab must be in front first. Otherwise the check at the end could pass without
        // the menu having done anything.
        ASSERT_EQ(s.leaf("outputs")->tabs[s.leaf("outputs")->selected], "visualizer");
        if (from >= 0) s.window->screen = from;
        if (from < 0) s.window->outputs->open = false;
        s.frames(2);
        ImGuiIO& io = s.fx.io();
        // Hover, press and release each get a frame of their own, since ImGui tells a click from
        // the change between frames. The item's place comes from the frames drawn before; at()
        // throws when it was never drawn, so "Add Output" can be clicked only after "Output" has
        // opened the menu.
        auto click = [&](const char* item) {
            io.MousePos = s.window->item_rects.at(item).GetCenter();
            s.frames();
            io.MouseDown[0] = true;
            s.frames();
            io.MouseDown[0] = false;
            s.frames();
        };
        click("Output");
        click("Add Output");
        s.frames(2);
        EXPECT_EQ(s.window->screen, 0);
        EXPECT_TRUE(s.window->outputs->open);
        EXPECT_EQ(s.leaf("outputs")->tabs[s.leaf("outputs")->selected], "outputs");
        EXPECT_EQ(s.window->open_menu, "") << "the menu closed with the choice";
    }
}

// The Keyboard Shortcuts window is as tall as its rows and its Close button, on a tall window
// and a short one (there it is cut to the window and scrolls).
TEST(MainWindow, KeyboardShortcutsWindowFitsItsContents) {
    for (const ImVec2 size : {ImVec2(1920, 1080), ImVec2(1280, 720), ImVec2(1280, 400)}) {
        SCOPED_TRACE(size.y);
        Shell s(1.0f, size);
        s.frames(6);
        s.window->show_keys = true;
        // ImGui sizes a window from the contents measured in an earlier frame, so the height needs
        // a few frames to settle.
        s.frames(4);
        ImGuiWindow* keys = ImGui::FindWindowByName("Keyboard Shortcuts###keys");
        ASSERT_NE(keys, nullptr);
        // ImGui keeps a window's record after it is closed, so finding it by name does not show
        // that it is being drawn. Active does.
        ASSERT_TRUE(keys->Active);
        const float padding = 2 * ImGui::GetStyle().WindowPadding.y;
        EXPECT_NEAR(keys->Size.x, 520, 1);
        EXPECT_LE(keys->Size.y, size.y - 40 + 1);
        // The window may take all but 40 px of the height: 1040 of 1080, 680 of 720 and 360 of
        // 400. Below that limit its height is its contents plus the padding above and below.
        EXPECT_NEAR(keys->Size.y, std::min(keys->ContentSize.y + padding, size.y - 40), 2);
    }
}

TEST(MainWindow, ConfirmHandlerAsksTheControllerAndGoesWithTheWindow) {
    // Declared outside the Shell because the action holds a reference to it, and the controller
    // may keep that action as long as it waits for an answer.
    bool ran = false;
    {
        Shell s;
        ASSERT_TRUE(static_cast<bool>(confirm_handler()));
        run_with_confirm("the feed", [&] { ran = true; }, true);
        EXPECT_FALSE(ran) << "the controller asks first";
    }
    // The handler is shared by the whole program, so the window has to take it away when it goes.
    // A handler left behind would point into a destroyed window.
    EXPECT_FALSE(static_cast<bool>(confirm_handler()));
    run_with_confirm("the feed", [&] { ran = true; }, true);
    EXPECT_TRUE(ran) << "with no handler the action runs at once";
}

TEST(DockLayout, RoundTripsThroughTheLayoutFile) {
    std::string ini;
    std::vector<std::string> before;
    {
        Shell s;
        s.frames(4);
        DockNode* root = s.show().root.get();
        s.window->dock().set_first_length(root, 900);
        // Shows a second screen before saving, so that the text holds sections for two screens; a
        // screen gets its layout only once it is shown.
        s.window->screen = 1;
        s.frames(2);
        ini = s.saved();
        before = ui::dock_lines(s.show().root.get(), s.show().floating);
    }
    EXPECT_NE(ini.find("[VhDock][MainDockSpace]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[VhDock][Dock/Tracking]"), std::string::npos) << ini;
    Shell again(1.0f, ImVec2(1600, 900), ini);
    const uint64_t mark = test::log_mark();
    // Compared before any frame is drawn, so this tests the reading alone and not what a frame
    // might correct afterwards.
    EXPECT_EQ(ui::dock_lines(again.show().root.get(), again.show().floating), before);
    again.frames(3);
    EXPECT_EQ(count(test::log_since(mark), "Default layout applied."), 0);
    // Shares are written with six decimals. Over a width of about 1570 px the rounding is below a
    // hundredth of a pixel, so 900 px come back well within the tolerance.
    EXPECT_NEAR(again.show().root->child[0]->rect.GetWidth(), 900, 1.0f);
}

TEST(DockLayout, APanelTheFileDoesNotKnowGoesBesideTheTimeline) {
    const std::string ini =
        "[VhDock][MainDockSpace]\n"
        "Node=S,y,0.600000\n"
        "Node=S,x,0.500000\n"
        "Node=L,0,cue_list,transport\n"
        "Node=L,0,outputs,visualizer,inspector,sound\n"
        "Node=L,0,status,setup,timeline\n";
    Shell s(1.0f, ImVec2(1600, 900), ini);
    const uint64_t mark = test::log_mark();
    // The section reads well but names only nine of the Show screen's ten panels. Media is added
    // as the last tab of the group that holds the timeline, and the rest of the saved arrangement
    // stays as it is.
    s.frames(2);
    EXPECT_EQ(count(test::log_since(mark), "Default layout applied."), 0);
    EXPECT_EQ(s.leaf("media"), s.leaf("timeline"));
    EXPECT_EQ(s.leaf("media")->tabs.back(), "media");
    EXPECT_TRUE(s.window->media->docked);
}

TEST(DockLayout, ASectionThatDoesNotReadGetsOneWarningAndTheDefault) {
    const std::string good_tail = "Node=L,0,cue_list\nNode=L,0,transport\n";
    // Each body breaks one rule. Shares must lie strictly between 0 and 1 and be followed by
    // nothing, so "nan", 0 and "0.5x" all fail. A tree must be complete and must end with its last
    // node. "tracking" is a real panel, yet it is refused because it belongs to another screen.
    const struct {
        const char* body;
        const char* reason;
    } cases[] = {
        {"Node=S,x,nan\n", "a split share is not a number between 0 and 1"},
        {"Node=S,x,0\n", "a split share is not a number between 0 and 1"},
        {"Node=S,x,1.5\n", "a split share is not a number between 0 and 1"},
        {"Node=S,x,-0.2\n", "a split share is not a number between 0 and 1"},
        {"Node=S,x,0.5x\n", "a split share is not a number between 0 and 1"},
        {"Node=S,z,0.5\n", "a split does not read"},
        {"Node=L,0,cue_list,bogus\n", "it names a panel this screen does not have (\"bogus\")"},
        {"Node=L,0,cue_list,cue_list\n", "it places the panel \"cue_list\" twice"},
        {"Node=S,x,0.5\nNode=L,0,cue_list\n", "it ends before its arrangement does"},
        {"Node=L,0,cue_list\nNode=L,0,transport\n", "more nodes follow its arrangement"},
        {"Node=Q\n", "a node does not read"},
        {"Hello\n", "a line does not read"},
        {"Node=L,x,cue_list\n", "a tab group does not read"},
        {"Node=L,0,tracking\n", "it names a panel this screen does not have (\"tracking\")"},
    };
    for (const auto& c : cases) {
        std::string ini = std::string("[VhDock][MainDockSpace]\n") + c.body;
        // Cases that are whole trees on their own stand alone; the others are followed by a
        // well-formed tail only when they need one to be cut short.
        (void)good_tail;
        // Marked before the Shell is made, because its constructor already loads the text and a
        // warning may be written there.
        const uint64_t mark = test::log_mark();
        Shell s(1.0f, ImVec2(1600, 900), ini);
        s.frames(1);
        const std::string log = test::log_since(mark);
        // The whole message is matched and counted, so a second warning for the same section, or
        // the wrong reason, fails. A single frame then has to bring the default layout.
        EXPECT_EQ(count(log, "WARN  [UI] The saved layout of the Show screen could not be read (" +
                                 std::string(c.reason) + "); the screen gets its default layout."),
                  1)
            << c.body << log;
        EXPECT_EQ(count(log, "Default layout applied."), 1) << c.body;
    }
    // A screen this version does not have.
    const uint64_t mark = test::log_mark();
    // No frame is drawn here: the warning about an unknown screen has to come from loading the
    // text alone.
    Shell s(1.0f, ImVec2(1600, 900), "[VhDock][Dock/Nowhere]\nNode=L,0\n");
    EXPECT_NE(test::log_since(mark).find("arranges a screen this version does not have (\"Dock/Nowhere\")"),
              std::string::npos);
}

// The splitter between the cue list and the centre, dragged with the mouse.
TEST(DockLayout, SplittersMoveWithTheMouseAndTheirPlaceIsSaved) {
    Shell s;
    s.frames(4);
    DockNode* rest_top = s.show().root->child[0]->child[0].get();
    const float before = rest_top->child[0]->rect.GetWidth();
    // Five pixels past the Cue List's right edge lies on the separator, which belongs to neither
    // panel.
    const ImVec2 grab(rest_top->child[0]->rect.Max.x + 5, rest_top->rect.GetCenter().y);
    s.fx.move(grab);
    // The pointer rests there before the button goes down, so the press finds the splitter already
    // hovered.
    s.frames(2);
    s.fx.io().MouseDown[0] = true;
    s.frames(1);
    for (int i = 1; i <= 10; ++i) {
        s.fx.move(ImVec2(grab.x + 12 * i, grab.y));
        s.frames(1);
    }
    s.fx.io().MouseDown[0] = false;
    s.frames(1);
    EXPECT_NEAR(rest_top->child[0]->rect.GetWidth(), before + 120, 2.0f);
    // ImGui marks settings as changed with a timer and raises WantSaveIniSettings only when it has
    // run out. Either one shows that the move will be saved.
    EXPECT_TRUE(s.fx.io().WantSaveIniSettings || GImGui->SettingsDirtyTimer > 0);
    // 120 px of roughly 1150 add about 0.10 to the share, 0.42 becoming about 0.52. The root's own
    // split is near 0.73, so it cannot be taken for this one.
    EXPECT_NE(s.saved().find("Node=S,x,0.5"), std::string::npos) << "the share moved from 0.42";
}

// A tab pulled down off its bar floats; let go over a node's centre target it docks there.
TEST(DockLayout, ATabPulledOffFloatsAndDocksBackOnATarget) {
    Shell s;
    s.frames(4);
    DockNode* bottom = s.leaf("media");
    ASSERT_NE(bottom, nullptr);
    // The Media tab: third of four on the bottom row's bar.
    ImGuiTabBar* bar = nullptr;
    // The pool may have unused slots, for which TryGetMapData gives null. A bar is taken when it
    // lies wholly between the bottom row's upper and lower edges; only the height is compared.
    for (int i = 0; i < GImGui->TabBars.GetMapSize(); ++i)
        if (ImGuiTabBar* b = GImGui->TabBars.TryGetMapData(i))
            if (b->BarRect.Min.y > bottom->rect.Min.y && b->BarRect.Max.y < bottom->rect.Max.y) bar = b;
    ASSERT_NE(bar, nullptr);
    const ImGuiTabItem* media_tab = nullptr;
    for (const ImGuiTabItem& t : bar->Tabs)
        if (bar->GetTabName(&t) == std::string("Media###media")) media_tab = &t;
    ASSERT_NE(media_tab, nullptr);
    // A tab's Offset counts from the start of its bar, so this is the middle of the Media tab. It
    // is worked out before the next frame, because the pointers into ImGui's tab list may not hold
    // after it.
    const ImVec2 grab(bar->BarRect.Min.x + media_tab->Offset + media_tab->Width * 0.5f, bar->BarRect.GetCenter().y);
    s.fx.move(grab);
    s.frames(2);
    s.fx.io().MouseDown[0] = true;
    s.frames(1);
    // Moves 240 px straight up in steps of 30, far enough to leave the bar. Keeping x fixed makes
    // sure the tab is pulled off and not merely put in another order.
    for (int i = 1; i <= 8; ++i) {
        s.fx.move(ImVec2(grab.x, grab.y - 30 * i));
        s.frames(1);
    }
    EXPECT_EQ(s.leaf("media"), nullptr) << "off its bar it floats";
    EXPECT_EQ(s.window->dock().dragging(), "media");
    // Over the cue list's centre target, then let go.
    DockNode* cues = s.leaf("cue_list");
    s.fx.move(cues->rect.GetCenter());
    s.frames(2);
    // Hovering a target docks nothing; the panel joins the group only when the button is let go.
    EXPECT_FALSE(s.window->media->docked);
    s.fx.io().MouseDown[0] = false;
    s.frames(2);
    EXPECT_EQ(s.leaf("media"), s.leaf("cue_list"));
    EXPECT_TRUE(s.window->media->docked);
    EXPECT_TRUE(s.show().floating.empty());
}

TEST(DockLayout, ALeftTargetSplitsTheNode) {
    Shell s;
    s.frames(3);
    ui::DockScreen& show = s.show();
    // Float the media panel by hand, then drag it over the inspector's left target.
    ASSERT_TRUE(s.window->dock().set_layout(
        "MainDockSpace", ui::dock_lines(show.root.get(), {})));
    // The arrangement is edited as text: ",media", six characters, is cut out of its tab group and
    // a Float line is added. A panel may be placed only once, so adding the line without the cut
    // would make the layout unreadable.
    std::vector<std::string> lines = ui::dock_lines(show.root.get(), {});
    for (std::string& l : lines)
        if (l.find(",media") != std::string::npos) l.erase(l.find(",media"), 6);
    lines.push_back("Float=media");
    ASSERT_TRUE(s.window->dock().set_layout("MainDockSpace", lines));
    s.frames(2);
    EXPECT_FALSE(s.window->media->docked);
    ImGuiWindow* w = ImGui::FindWindowByName("Media###media");
    ASSERT_NE(w, nullptr);
    DockNode* inspector = s.leaf("inspector");
    // A copy, not a reference: the target has to stay put while docking changes the tree.
    const ImRect target_rect = inspector->rect;
    // Grab the floating window by its title bar and carry it over the left target.
    const ImVec2 title(w->Pos.x + 60, w->Pos.y + 8);
    s.fx.move(title);
    s.frames(2);
    s.fx.io().MouseDown[0] = true;
    s.frames(1);
    // The targets are grouped around the node's centre, and 40 px to its left is inside the left
    // one at this scale.
    const ImVec2 left_target(target_rect.GetCenter().x - 40, target_rect.GetCenter().y);
    for (int i = 1; i <= 6; ++i) {
        // The difference is a float and is multiplied before the division by 6, so no step is lost
        // to whole-number division; the sixth lands exactly on the target.
        s.fx.move(ImVec2(title.x + (left_target.x - title.x) * i / 6, title.y + (left_target.y - title.y) * i / 6));
        s.frames(1);
    }
    s.fx.io().MouseDown[0] = false;
    s.frames(2);
    DockNode* media = s.leaf("media");
    ASSERT_NE(media, nullptr);
    ASSERT_NE(media->parent, nullptr);
    // Axis 0 is a split from left to right. The node under the target became the second child of a
    // new split, with the inspector's tab group still in it, and media got the first.
    EXPECT_EQ(media->parent->axis, 0);
    EXPECT_EQ(media->parent->child[0].get(), media) << "on the left";
    EXPECT_EQ(media->parent->child[1].get(), s.leaf("inspector"));
}

TEST(DockLines, ReadWhatTheyWrite) {
    const std::vector<std::string> known = {"a", "b", "c", "d"};
    // Nodes are written parent first, then the first child with all it holds, then the second.
    // Here the root splits top and bottom, the top holds a and b with the second tab in front, and
    // the bottom splits again into c and an empty group, which is allowed.
    const std::vector<std::string> lines = {"Node=S,y,0.250000", "Node=L,1,a,b", "Node=S,x,0.600000", "Node=L,0,c",
                                            "Node=L,0", "Float=d"};
    ui::DockTreeText t;
    std::string error;
    ASSERT_TRUE(ui::parse_dock_lines(lines, known, t, error)) << error;
    EXPECT_EQ(ui::dock_lines(t.root.get(), t.floating), lines);
    EXPECT_EQ(t.root->child[0]->selected, 1);
    // Parents are not in the text; the reader has to set them itself, and docking walks up through
    // them.
    EXPECT_EQ(t.root->child[1]->child[0]->parent, t.root->child[1].get());
}

// A layout that cannot be saved (a read-only settings folder) is said once, naming layout-2.ini,
// however often it is saved again: before, each try named another temporary file, so the same
// failure was said again and again.
TEST(LayoutFile, ALayoutThatCannotBeSavedIsSaidOnceNamingItsFile) {
    test::UiFixture fx;
    const std::filesystem::path settings =
        std::filesystem::temp_directory_path() / ("vh_layout_ro_" + std::to_string(::getpid()));
    // The process number in the name keeps test runs that overlap out of each other's folder.
    std::filesystem::create_directories(settings);
    const std::filesystem::path file = settings / "layout-2.ini";
    // The read-only mount is made in a child process. A failed check there is not seen by the
    // parent's test, so the child turns it into its exit code: 0 for passed, 1 for failed and 77
    // when the mount is not possible.
    const int code = test::in_child_process([&] {
        if (!test::mount_read_only(settings)) return 77;
        const uint64_t mark = latest_log_sequence();
        for (int attempt = 0; attempt < 3; ++attempt) {
            fx.frame([] {
                ImGui::Begin("moved");
                ImGui::End();
            });
            save_layout_file(file, true);
        }
        // The message names the layout file both as the target and in the cause. A temporary name
        // in either place would differ from try to try and make each failure look new.
        const std::string said = "WARN  [UI] The layout could not be saved to " + file.string() + ": Could not write " +
                                 file.string() + ": Read-only file system.";
        EXPECT_EQ(count(test::log_since(mark), said), 1) << test::log_since(mark);
        // Counts a looser text too: a second message with other wording would slip past the exact
        // match above.
        EXPECT_EQ(count(test::log_since(mark), "could not be saved"), 1) << test::log_since(mark);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    // Removed before the skip below, so the folder goes away whether the test ran, failed or was
    // skipped.
    std::filesystem::remove_all(settings);
    if (code == 77) GTEST_SKIP() << "cannot mount a read-only file system here";
    EXPECT_EQ(code, 0) << "see the child's failures above";
}

}  // namespace
}  // namespace vh
