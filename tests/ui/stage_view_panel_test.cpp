// The 3D view widget in a headless interface: it asks the controller for a view at its size,
// says "Drawing the stage…" until a picture comes, takes pictures from the renderer's hand-off
// without copying, and with two views open the second keeps its own picture.
#include "ui_fixture.h"

#include "controller/show_controller.h"
#include "stage/stage_view.h"
#include "stage/stage_view_image.h"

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
    EXPECT_FALSE(second.take_picture());
    EXPECT_TRUE(second.picture_pixels.empty());
    EXPECT_FALSE(first.take_picture()) << "the same generation is taken once";

    // A buffer shorter than its size says is never taken.
    hand_over(32, 16, 100);
    EXPECT_FALSE(second.take_picture());
    EXPECT_EQ(second.taken_width, 0);

    // A view too small draws nothing and asks for nothing.
    c.stage_view_request = StageViewRequest{};
    ui.window_size = ImVec2(50, 300);
    ui.frame_in_window([&] { first.draw(); });
    EXPECT_FALSE(c.stage_view_request.active);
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
