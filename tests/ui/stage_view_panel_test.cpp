// The 3D view widget in a headless interface: it asks the controller for a view at its size,
// says "Drawing the stage…" until a picture comes, takes pictures from the renderer's hand-off
// without copying, and with two views open the second keeps its own picture.
#include "ui_fixture.h"

#include "controller/show_controller.h"
#include "stage/stage_view.h"
#include "stage/stage_screen_panel.h"
#include "stage/stage_view_image.h"
#include "stage/visualizer_panel.h"
#include "output/output_host.h"
#include "output/ui_renderer.h"
#include "ui/images.h"

#include "headless_gpu.h"
#include "ui_render_target.h"
#include "ui/cues/inspector_rows.h"
#include "ui/setup/output_feeds.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace vh {
namespace {

void hand_over(int width, int height, std::size_t bytes) {
    StageViewImage& image = StageViewImage::instance();
    std::lock_guard<std::mutex> lock(image.mutex);
    image.width = width;
    image.height = height;
    image.pixels.assign(bytes, 0x7f);
    ++image.generation;
    image.not_drawn = false;
}

TEST(StageViewPanel, RequestsAtItsSizeAndTakesPicturesOnce) {
    test::UiFixture ui;
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    StageView first(c), second(c);
    ui.window_size = ImVec2(420, 300);
    ui.frame_in_window([&] { first.draw(); });
    ASSERT_TRUE(c.stage_view_request.active);
    // The side column takes 0.3 of the width (and a gap); the view asks for the rest.
    EXPECT_GT(c.stage_view_request.width, 250);
    EXPECT_EQ(c.stage_view_request.width, static_cast<int>(first.view_size().x));
    EXPECT_LE(c.stage_view_request.height, 300);
    EXPECT_EQ(first.picture_width, 0) << "\"Drawing the stage…\" until a picture comes";

    // The first view takes the picture; the second finds it taken and keeps what it had.
    hand_over(32, 16, 32 * 16 * 4);
    EXPECT_TRUE(first.take_picture());
    EXPECT_EQ(first.taken_width, 32);
    EXPECT_EQ(first.picture_pixels.size(), 32u * 16 * 4);
    EXPECT_FALSE(StageViewImage::instance().wanted);
    EXPECT_FALSE(second.take_picture());
    EXPECT_TRUE(second.picture_pixels.empty());
    EXPECT_TRUE(StageViewImage::instance().wanted) << "with no picture of its own, it asks for one";
    StageViewImage::instance().wanted = false;
    EXPECT_FALSE(first.take_picture()) << "the same generation is taken once";

    // A buffer shorter than its size says is never taken; a view that has a picture does not ask.
    hand_over(32, 16, 100);
    EXPECT_FALSE(first.take_picture());
    EXPECT_FALSE(StageViewImage::instance().wanted);
    EXPECT_FALSE(second.take_picture());
    EXPECT_EQ(second.taken_width, 0);
    StageViewImage::instance().wanted = false;

    // A view too small draws nothing and asks for nothing.
    c.stage_view_request = StageViewRequest{};
    ui.window_size = ImVec2(50, 300);
    ui.frame_in_window([&] { first.draw(); });
    EXPECT_FALSE(c.stage_view_request.active);
}

// The Stage screen's card renames its screen as it is typed; a rename taken back with Esc, or
// left with the name it had, leaves no undo step, and each rename left is a step of its own.
// The keys are as UiFixture::keys reads them.
TEST(StageScreenPanel, ARenameTakenBackLeavesNoStep) {
    test::UiFixture ui;
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    const std::string id = c.add_screen(ScreenShape::plane);
    c.select_screen(id);
    StageScreenPanel stage(c);
    ui.window_size = ImVec2(1000, 700);
    const auto draw = [&] { stage.draw_contents(); };
    ui.frame_in_window(draw);
    const auto name = [&] { return c.history.show().stage.find_screen(id)->name; };
    ASSERT_EQ(name(), "Screen 1");
    struct Case {
        const char* keys;
        const char* after;
        std::size_t steps;  // more than before the first case
    };
    const Case cases[] = {
        {"$ x\x1b", "Screen 1", 0},
        {"$\b1\n", "Screen 1", 0},
        {"$ x\n", "Screen 1 x", 1},
        {"$ y\x1b", "Screen 1 x", 1},
        {"$\b\bz\n", "Screen 1z", 2},
    };
    const std::size_t steps = c.history.undo_steps().size();
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string("keys \"") + k.keys + "\"");
        ui.frame_in_window(draw);
        ui.click(stage.placed.at("screen/name").centre(), draw);
        ui.keys(k.keys, draw);
        ui.frame_in_window(draw);
        EXPECT_EQ(name(), k.after);
        EXPECT_EQ(c.history.undo_steps().size(), steps + k.steps);
        if (k.steps > 0) {
            EXPECT_EQ(c.history.undo_label(), "Rename screen");
        }
    }
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

// Two screens side by side, the second across at 3 m; the view drawn in a 900 x 500 window.
struct ViewRig {
    test::UiFixture ui;
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    StageView view{c};
    std::string one, two;
    ViewRig() {
        ui.window_size = ImVec2(900, 500);
        one = c.add_screen(ScreenShape::plane);
        two = c.add_screen(ScreenShape::plane);
        c.edit_screen(one, "test", [](Screen& s) { s.x = -3; });
        c.edit_screen(two, "test", [](Screen& s) { s.x = 3; });
        c.select_screen({});
        draw();
    }
    void draw() { ui.frame_in_window([&] { view.draw(); }); }
    std::function<void()> body() {
        return [this] { view.draw(); };
    }
    // Where a stage point is on the screen.
    ImVec2 at(const OrbitCamera::Vec3& p) {
        double x = 0, y = 0;
        EXPECT_TRUE(c.stage_camera.project(p, view.view_size().x, view.view_size().y, x, y));
        return ImVec2(view.view_origin().x + static_cast<float>(x), view.view_origin().y + static_cast<float>(y));
    }
    std::string selected() const { return c.screen_selected ? c.selected_screen : std::string(); }
};

TEST(StageViewWidget, ClicksSelectAndDragsTurnTheCamera) {
    ViewRig r;
    const ImVec2 two = r.at({3, 3, 1.125});
    r.ui.click(two, r.body());
    EXPECT_EQ(r.selected(), r.two) << "a click on Screen 2's centre";

    // An empty click clears the selection.
    const ImVec2 empty(r.view.view_origin().x + 20, r.view.view_origin().y + 40);
    r.ui.click(empty, r.body());
    EXPECT_EQ(r.selected(), "");

    // A 2-pixel drag still selects; a 4-pixel one orbits at 0.3 degree a pixel and selects nothing.
    r.ui.drag(ImVec2(two.x - 2, two.y), two, 1, r.body());
    EXPECT_EQ(r.selected(), r.two);
    r.c.select_screen({});
    const double yaw = r.c.stage_camera.yaw;
    r.ui.drag(two, ImVec2(two.x + 4, two.y), 1, r.body());
    EXPECT_NEAR(r.c.stage_camera.yaw, yaw - 1.2, 1e-9);
    EXPECT_EQ(r.selected(), "");

    // A right release selects like a left click.
    const ImVec2 one = r.at({-3, 3, 1.125});
    r.ui.click_button(1, one, r.body());
    EXPECT_EQ(r.selected(), r.one);

    // Right-drag and Shift+drag pan: the target moves, the angles stay.
    const OrbitCamera before = r.c.stage_camera;
    r.ui.hold(false, true);
    r.ui.drag(empty, ImVec2(empty.x + 30, empty.y), 3, r.body());
    r.ui.hold(false, false);
    EXPECT_EQ(r.c.stage_camera.yaw, before.yaw);
    EXPECT_NE(r.c.stage_camera.target, before.target);

    // A hidden screen lets the click through.
    r.c.select_screen({});
    r.c.set_item_hidden("screen:" + r.two, "Screen 2", false);
    r.draw();
    r.ui.click(r.at({3, 3, 1.125}), r.body());
    EXPECT_EQ(r.selected(), "");
}

TEST(StageViewWidget, SizesOfTheRequest) {
    ViewRig r;
    // 3000 x 2000 points at a framebuffer scale of 1.5: 1920 x 1080 pixels, the view's own aspect.
    r.ui.io().DisplaySize = ImVec2(3400, 2100);
    r.ui.io().DisplayFramebufferScale = ImVec2(1.5f, 1.5f);
    r.ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(3400, 2100));
        ImGui::Begin("big", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        ImGui::BeginChild("##v", ImVec2(3000 + std::min(0.3f * 3000 / 0.7f, 200.f) + 8, 2000));
        r.view.draw_view(3000, 2000);
        ImGui::EndChild();
        ImGui::End();
    });
    EXPECT_EQ(r.c.stage_view_request.width, 1920);
    EXPECT_EQ(r.c.stage_view_request.height, 1080);
    EXPECT_EQ(r.c.stage_view_request.view_projection, r.c.stage_camera.view_projection(1.5));
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

std::string stage_log_lines(std::uint64_t mark, const std::string& word) {
    std::istringstream all(test::log_since(mark));
    std::string line, out;
    while (std::getline(all, line))
        if (line.find(word) != std::string::npos) out += line + "\n";
    return out;
}

// A hand-made tracking copy: trackers on two rays through neighbouring points of the view, one
// near the eye and one far from it, and one whose position is not finite.
StageTracking two_trackers(const OrbitCamera& camera, double w, double h, double mx, double my, double apart) {
    StageTracking t;
    t.running = true;
    OrbitCamera::Vec3 o1{}, d1{}, o2{}, d2{};
    camera.ray(mx - apart, my, w, h, o1, d1);
    camera.ray(mx, my, w, h, o2, d2);
    auto tracker = [&](const char* id, std::int32_t number, const OrbitCamera::Vec3& o, const OrbitCamera::Vec3& d,
                       double along) {
        StageTracking::Tracker k;
        k.id = id;
        k.name = id;
        k.number = number;
        k.has_number = true;
        k.has_position = true;
        k.x = o[0] + d[0] * along;
        k.y = o[1] + d[1] * along;
        k.z = o[2] + d[2] * along;
        t.trackers.push_back(k);
    };
    tracker("far", 2, o2, d2, 9);  // right under the mouse
    tracker("near", 1, o1, d1, 4);
    tracker("lost", 3, o2, d2, 6);
    t.trackers.back().x = std::nan("");
    return t;
}

TEST(StageViewWidget, TrackersNearTogetherAndNotFinitePositions) {
    ViewRig r;
    // Clicks in a row at one place are never a double click (which would frame the view).
    r.ui.io().MouseDoubleClickTime = 0;
    const double w = r.view.view_size().x, h = r.view.view_size().y;
    struct TrackerCase {
        const char* what;
        double apart;  // pixels between the two trackers on the screen
        const char* wins;
    };
    const TrackerCase cases[] = {
        {"0.5 px apart: the one nearer the eye", 0.5, "tindrel.tracker:near"},
        {"2 px apart: the one under the mouse", 2.0, "tindrel.tracker:far"},
    };
    for (const TrackerCase& k : cases) {
        const StageTracking tracking = two_trackers(r.c.stage_camera, w, h, 300, 200, k.apart);
        auto body = [&] {
            r.view.tracking = tracking;
            r.view.has_tracking = true;
            r.view.draw_view(static_cast<float>(w), static_cast<float>(h));
        };
        r.c.select_stage_item({});
        r.ui.frame_in_window(body);
        for (const StageItem& item : r.view.items) EXPECT_NE(item.id, "tindrel.tracker:lost") << "not finite: left out";
        for (const StageLabel& label : r.view.labels) EXPECT_NE(label.id, "tindrel.tracker:lost");
        r.ui.click(ImVec2(r.view.view_origin().x + 300, r.view.view_origin().y + 200), body);
        EXPECT_EQ(r.c.stage_item_selected ? r.c.selected_stage_item : "", k.wins) << k.what;
    }
}

TEST(StageViewWidget, ACanvasInFrontOfAScreenWins) {
    ViewRig r;
    Show show = r.c.history.show();
    lu::Canvas wall = lu::new_canvas("Wall");
    const std::string canvas = wall.id;
    show.lucimesh.canvases.push_back(wall);
    r.c.history.reset(show, r.rig.folder, false);
    r.c.place_canvas(canvas);
    const ImVec2 two = r.at({3, 3, 1.125});
    struct CanvasCase {
        const char* what;
        double y;  // the canvas's distance upstage; Screen 2 stands at 3 m
        std::string wins;
    };
    const CanvasCase cases[] = {
        {"in front of the screen", 2.5, "lu.canvas:" + canvas},
        {"behind the screen", 4.0, "screen"},
    };
    for (const CanvasCase& k : cases) {
        r.c.edit_canvas_place(canvas, "test", [&](CanvasPlace& p) {
            p.x = 3;
            p.y = k.y;
            p.z = 1.125;
        });
        r.c.select_screen({});
        r.c.select_stage_item({});
        r.draw();
        r.ui.click(two, r.body());
        const std::string got = r.c.screen_selected && r.c.selected_screen == r.two ? std::string("screen")
                                : r.c.stage_item_selected                           ? r.c.selected_stage_item
                                                                                   : std::string();
        EXPECT_EQ(got, k.wins) << k.what;
    }
}

// A view too small to draw makes no request: the controller still posts the last one in the
// frame after, then the inactive one, then nothing.
TEST(StageViewWidget, ASmallViewStopsTheDrawing) {
    ViewRig r;
    std::vector<StageViewRequest> posted;
    r.c.on_post = [&](const EngineCommand& command) {
        if (const auto* v = std::get_if<cmd::SetStageView>(&command)) posted.push_back(*v);
    };
    auto frame = [&](float width) {
        r.ui.frame_in_window(r.body(), ImVec2(width, 500));
        r.c.update();
    };
    frame(900);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted.back().active);
    posted.clear();
    frame(59);
    ASSERT_EQ(posted.size(), 1u) << "the frame after the last request still posts it";
    EXPECT_TRUE(posted.back().active);
    frame(59);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_FALSE(posted.back().active) << "then the inactive request";
    frame(59);
    EXPECT_EQ(posted.size(), 2u) << "and nothing after";
    frame(900);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_TRUE(posted.back().active);
}

// The Stage screen's panel and the Show screen's 3D view drawn in the same frame: each keeps
// the picture it took, and a picture whose buffer is short of its size is never uploaded.
TEST(StageViewWidget, BothPanelsInOneFrame) {
    test::UiFixture ui;
    test::HeadlessGpu gpu;
    std::string reason;
    ASSERT_TRUE(gpu.init(reason)) << "no Vulkan device: " << reason;
    // The views' interface images are real, so their uploads read the taken buffers.
    test::UiRenderTarget target(gpu, 700, 800);
    UiRenderer renderer;
    ASSERT_TRUE(target.init_renderer(renderer));
    UiImages& images = UiImages::instance();
    images.init(gpu.physical_device, gpu.device);
    images.attach_renderer(&renderer);
    struct Freed {
        test::HeadlessGpu& gpu;
        UiRenderer& renderer;
        ~Freed() {
            vkDeviceWaitIdle(gpu.device);
            UiImages::instance().destroy_all();
            UiImages::instance().attach_renderer(nullptr);
            renderer.shutdown();
        }
    } freed{gpu, renderer};
    test::MainWindowRig rig;
    ShowController& c = rig.controller();
    c.add_screen(ScreenShape::plane);
    StageScreenPanel stage(c);
    VisualizerPanel visualizer(c);
    auto in_window = [](const char* name, float y, Panel& panel) {
        ImGui::SetNextWindowPos(ImVec2(0, y));
        ImGui::SetNextWindowSize(ImVec2(700, 400));
        ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoTitleBar);
        panel.draw_contents();
        ImGui::End();
    };
    auto both = [&] {
        in_window("stage", 0, stage);
        in_window("visualizer", 400, visualizer);
    };
    ui.io().DisplaySize = ImVec2(700, 800);
    // The Stage screen alone takes a first picture, the Show screen's view alone a second one.
    ui.frame(both);
    hand_over(300, 200, 300 * 200 * 4);
    ui.frame([&] { in_window("stage", 0, stage); });
    hand_over(320, 180, 320 * 180 * 4);
    ui.frame([&] { in_window("visualizer", 400, visualizer); });
    ASSERT_GE(stage.view().picture_slot, 0);
    ASSERT_GE(visualizer.view().picture_slot, 0);
    EXPECT_NE(stage.view().picture_slot, visualizer.view().picture_slot) << "each its own image";
    EXPECT_EQ(stage.view().picture_width, 300);
    EXPECT_EQ(visualizer.view().picture_width, 320);

    // Both in one frame: the first drawn takes the new picture, the other keeps its own.
    hand_over(640, 360, 640 * 360 * 4);
    ui.frame(both);
    EXPECT_EQ(stage.view().picture_width, 640);
    EXPECT_EQ(stage.view().picture_height, 360);
    EXPECT_EQ(visualizer.view().picture_width, 320) << "its previous picture";
    EXPECT_EQ(visualizer.view().picture_pixels.size(), 320u * 180 * 4);
    // Drawn: each view shows its grey picture, not the empty view's dark blue.
    target.draw(renderer, 0);
    for (StageView* view : {&stage.view(), &visualizer.view()}) {
        const test::Rgb px = target.at(view->view_origin().x + view->view_size().x / 2,
                                       view->view_origin().y + view->view_size().y / 2);
        EXPECT_GT(px.r, 40) << "a picture at " << view->view_origin().x << ", " << view->view_origin().y;
    }

    // A picture that says 1920 x 1080 over a 640 x 360 buffer: neither view takes or uploads it.
    hand_over(1920, 1080, 640 * 360 * 4);
    ui.frame(both);
    ui.frame(both);
    EXPECT_EQ(stage.view().picture_width, 640);
    EXPECT_EQ(visualizer.view().picture_width, 320);
    EXPECT_TRUE(c.stage_view_request.active);
}

// The Show menu over the view: a type unticked is logged and kept in stage_view.json, the amber
// dot's hidden types make screens unpickable, and the glow is logged once when the slider is let go.
TEST(StageViewWidget, ShowMenuAndGlow) {
    ViewRig r;
    ui::ItemPlaces placed;
    auto body = [&] {
        ui::PlaceScope scope(placed);
        r.view.draw();
    };
    r.ui.frame_in_window(body);
    ASSERT_TRUE(placed.count("view/Show"));
    const ImVec2 show_button = placed["view/Show"].centre();

    // Glow: dragged along the slider, logged once on release.
    r.ui.click(show_button, body);
    r.ui.frame_in_window(body);  // the menu placed where it opened
    ASSERT_TRUE(placed.count("show/Glow")) << "the menu is open";
    const ui::ItemPlace slider = placed["show/Glow"];
    const int before = r.c.stage_view_settings().glow;
    std::uint64_t mark = test::log_mark();
    r.ui.drag(ImVec2(slider.min.x + 10, slider.centre().y), ImVec2(slider.max.x - 20, slider.centre().y), 6, body);
    EXPECT_GT(r.c.stage_view_settings().glow, before);
    const std::string glow = stage_log_lines(mark, "Glow in the 3D view");
    EXPECT_EQ(std::count(glow.begin(), glow.end(), '\n'), 1) << glow;

    // Screens unticked: logged, kept in the settings file, and a click on Screen 2 goes through.
    ASSERT_TRUE(placed.count("show/Screens")) << "the menu stays open after the slider";
    mark = test::log_mark();
    r.ui.click(placed["show/Screens"].centre(), body);
    EXPECT_NE(stage_log_lines(mark, "Screens hidden in the 3D view (on this computer).").size(), 0u)
        << test::log_since(mark);
    EXPECT_FALSE(r.c.stage_view_settings().type_shown(0));
    std::ifstream file(r.rig.folder / "stage_view.json");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find(stage_element_key(0)), std::string::npos) << text.str();
    // Screen outlines keep screens pickable; with both off the click goes through.
    r.c.set_type_hidden(1, false);
    r.c.select_screen({});
    r.ui.click(r.at({3, 3, 1.125}), body);
    EXPECT_EQ(r.selected(), "");

    // Show all brings them back.
    r.ui.click(show_button, body);
    r.ui.frame_in_window(body);
    ASSERT_TRUE(placed.count("show/Show all"));
    r.ui.click(placed["show/Show all"].centre(), body);
    EXPECT_TRUE(r.c.stage_view_settings().type_shown(0));
    r.ui.click(r.at({3, 3, 1.125}), body);
    EXPECT_EQ(r.selected(), r.two);
}

// The side lists: a row selects, its eye hides the thing in this view (logged, by name); the
// "+" buttons add screens; tooltips give lengths in the controller's units.
TEST(StageViewWidget, SideListsRowsEyesAndTips) {
    ViewRig r;
    ui::ItemPlaces placed;
    auto body = [&] {
        ui::PlaceScope scope(placed);
        r.view.draw();
    };
    r.ui.frame_in_window(body);
    ASSERT_TRUE(placed.count("row:Screen 2"));
    r.ui.click(placed["row:Screen 2"].centre(), body);
    EXPECT_EQ(r.selected(), r.two);

    std::uint64_t mark = test::log_mark();
    r.ui.click(placed["eye:Screen 2"].centre(), body);
    EXPECT_FALSE(r.c.stage_view_settings().item_shown("screen:" + r.two));
    EXPECT_EQ(r.selected(), "") << "a hidden screen is no longer selected";
    EXPECT_NE(stage_log_lines(mark, "Screen 2 hidden in the 3D view (on this computer).").size(), 0u);
    r.ui.click(placed["eye:Screen 2"].centre(), body);
    EXPECT_TRUE(r.c.stage_view_settings().item_shown("screen:" + r.two));

    // + Curved adds a 60 degree screen, one undo step with its label.
    mark = test::log_mark();
    r.ui.click(placed["+ Curved"].centre(), body);
    const auto& screens = r.c.history.show().stage.screens;
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens.back().shape, ScreenShape::curved);
    EXPECT_EQ(screens.back().curve, 60);
    EXPECT_NE(stage_log_lines(mark, "Added Screen 3 (Curved, 4 x 2.25 m, 1920 x 1080).").size(), 0u)
        << test::log_since(mark);
    EXPECT_EQ(r.c.history.undo_label(), "Add curved screen");

    Screen plane;
    plane.width = 4;
    plane.height = 2.25;
    lu::Canvas canvas = lu::new_canvas("Wall");
    canvas.width = 200;
    canvas.height = 100;
    canvas.mm_per_unit = 10;
    struct TipCase {
        std::string got, want;
    };
    const TipCase tips[] = {
        {screen_list_tip(plane, LengthUnits::metric),
         "Plane, " + length_text(4, LengthUnits::metric) + " x " + length_text(2.25, LengthUnits::metric) +
             ", 1920 x 1080 pixels"},
        {screen_list_tip(plane, LengthUnits::imperial),
         "Plane, " + length_text(4, LengthUnits::imperial) + " x " + length_text(2.25, LengthUnits::imperial) +
             ", 1920 x 1080 pixels"},
        {canvas_list_tip(canvas, true, LengthUnits::metric),
         length_text(2, LengthUnits::metric) + " x " + length_text(1, LengthUnits::metric)},
        {canvas_list_tip(canvas, false, LengthUnits::metric),
         "Not placed: click it, then Place on the stage on its card."},
    };
    for (const TipCase& k : tips) EXPECT_EQ(k.got, k.want);
    EXPECT_NE(screen_list_tip(plane, LengthUnits::imperial).find("13' "), std::string::npos) << "feet and inches";
}

// A fixture row's tooltip: how to place it, or whom it follows, named as the tracker picker
// names trackers.
TEST(StageViewWidget, FixtureRowTipsNameTheTrackerFollowed) {
    StageTracking tracking;
    tracking.running = true;
    auto fixture = [](auto&& change) {
        StageTracking::Fixture f;
        f.number = 1;
        f.placed = true;
        f.aimed = true;
        f.follow_number = 3;
        change(f);
        return f;
    };
    struct Case {
        StageTracking::Fixture f;
        std::string tip;
    };
    const Case cases[] = {
        {fixture([](auto& f) { f.placed = false; }), "Not placed: calibrate it in Tracking (six points fit its position)."},
        {fixture([](auto& f) {
             f.follow_mode = true;
             f.follow_tracker = TrackerRef{TrackerKind::psn, 4, "10.0.0.5"};
             f.follow_tracker_name = "Lead";
         }),
         "Follow value 3: following 10.0.0.5 \u203A 4 Lead"},
        {fixture([](auto& f) {
             f.follow_mode = true;
             f.holding = true;
             f.follow_tracker = TrackerRef{TrackerKind::tindrel, 12, ""};
         }),
         "Follow value 3: holding, Tindrel \u203A 12"},
        {fixture([](auto& f) { f.follow_mode = true; }), "Follow value 3: following no tracker chosen"},
        {fixture([](auto&) {}), "Following tracker 3"},
        {fixture([](auto& f) {
             f.calibrating = true;
             f.calibration_tracker = 5;
         }),
         "Following tracker 5 (calibrating)"},
        {fixture([](auto& f) { f.follow_number = 0; }), ""},
        {fixture([](auto& f) { f.aimed = false; }), ""},
    };
    for (const Case& k : cases) EXPECT_EQ(fixture_list_tip(tracking, k.f), k.tip);
}

// The side lists' copy of the tracking snapshot: a fixture following a tracker keeps which one
// and its name, one following none keeps none, and their rows' tooltips say so.
TEST(StageViewWidget, TheViewsCopyOfTheSnapshotKeepsTheTrackerAFixtureFollows) {
    TrackingService::Snapshot snapshot;
    snapshot.running = true;
    auto row = [](std::int32_t index, const char* name) {
        TrackingService::FixtureRow f;
        f.index = index;
        f.name = name;
        f.calibrated = true;
        f.driven = true;
        f.follow_value = 3;
        f.following = true;
        return f;
    };
    TrackingService::FixtureRow follows = row(1, "Spot 1");
    follows.follow_tracker = TrackerRef{TrackerKind::psn, 4, "10.0.0.5"};
    follows.follow_tracker_label = "Lead";
    follows.follow_holding = true;
    TrackingService::FixtureRow none = row(2, "Spot 2");
    snapshot.fixtures = {follows, none};

    const StageTracking t = view_of(snapshot);
    ASSERT_EQ(t.fixtures.size(), 2u);
    EXPECT_TRUE(t.running);
    const StageTracking::Fixture& a = t.fixtures[0];
    EXPECT_EQ(a.number, 1);
    EXPECT_EQ(a.name, "Spot 1");
    EXPECT_TRUE(a.placed);
    EXPECT_TRUE(a.aimed);
    EXPECT_EQ(a.follow_number, 3);
    EXPECT_TRUE(a.follow_mode);
    EXPECT_TRUE(a.holding);
    EXPECT_EQ(a.follow_tracker, (TrackerRef{TrackerKind::psn, 4, "10.0.0.5"}));
    EXPECT_EQ(a.follow_tracker_name, "Lead");
    EXPECT_EQ(fixture_list_tip(t, a), "Follow value 3: holding, 10.0.0.5 \u203A 4 Lead");
    const StageTracking::Fixture& b = t.fixtures[1];
    EXPECT_FALSE(b.follow_tracker.names_tracker());
    EXPECT_TRUE(b.follow_tracker_name.empty());
    EXPECT_EQ(fixture_list_tip(t, b), "Follow value 3: following no tracker chosen");
}

// The tooltip over a screen in the view names the outputs that show it in number order, a pixel
// output with its name, and is written over the last one whatever that held.
TEST(StageViewWidget, ScreenTipNamesItsOutputs) {
    ViewRig r;
    const Screen& two = *r.c.history.show().stage.find_screen(r.two);
    OutputHost& host = r.c.output_host;
    std::string tip = "a longer text left from the screen hovered before this one";
    screen_hover_tip(host, two, tip);
    EXPECT_EQ(tip, "Screen 2: no output shows it yet: add one on its card (Shown by)");

    OutputFeed feed;
    feed.screen = r.two;
    const std::int32_t left = host.add_pixel_output(64, 32, "Left", 3);
    const std::int32_t first = host.add_output(1);
    ASSERT_EQ(left, 3);
    ASSERT_EQ(first, 1);
    host.set_feeds(left, {feed});
    host.set_feeds(first, {feed});
    screen_hover_tip(host, two, tip);
    EXPECT_EQ(tip, "Screen 2: shown by Output 1, Output 3 (Left)");
    // The same words as the card's "Shown by" list.
    const std::vector<std::string> listed = list_outputs(host.configs(), r.two);
    EXPECT_EQ(listed, (std::vector<std::string>{"Output 1", "Output 3 (Left)"}));
}

}  // namespace
}  // namespace vh
