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
    EXPECT_GT(c.stage_view_request.width, 300);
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
