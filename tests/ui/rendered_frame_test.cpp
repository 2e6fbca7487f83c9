// The main window's first frames drawn by the interface renderer on lavapipe and read back:
// the backdrop's glows, the cards over it, and no validation message.
#include "output/ui_renderer.h"
#include "ui/main_window.h"

#include "headless_gpu.h"
#include "ui_render_target.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

namespace vh {
namespace {

constexpr uint32_t kW = 800, kH = 450;

TEST(RenderedFrame, GlowsBehindCardsOnLavapipe) {
    test::HeadlessGpu gpu;
    std::string reason;
    // A GPU test that cannot run here is a failure, not a skip.
    ASSERT_TRUE(gpu.init(reason)) << "no Vulkan device: " << reason;
    test::UiFixture fx(1.0f, ImVec2(kW, kH));
    test::MainWindowRig rig;
    auto window = rig.make_window();
    test::UiRenderTarget target(gpu, kW, kH);
    UiRenderer renderer;
    {
        test::UiRenderTarget* t = &target;
        ASSERT_TRUE(t->init_renderer(renderer));
    }
    for (uint32_t i = 0; i < 4; ++i) {
        fx.frame([&] { rig.draw(*window); });
        target.draw(renderer, i % 2);
    }
    ui::DockScreen& show = *window->dock().screen("MainDockSpace");
    const ImRect cue_list = show.root->child[0]->child[0]->child[0]->rect;
    // The gap right of the cue list's card is backdrop; inside the card it is lighter.
    const test::Rgb gap = target.at(cue_list.Max.x + 5, cue_list.GetCenter().y);
    const test::Rgb card = target.at(cue_list.Max.x - 30, cue_list.GetCenter().y);
    EXPECT_GT(card.sum(), gap.sum() + 15) << "the card's veil over the backdrop";
    // Blue light beyond the top left, amber beyond the bottom right, ink between.
    const test::Rgb top_left = target.at(2, kH * 0.45f);
    const test::Rgb bottom_right = target.at(kW - 3, kH - 3);
    EXPECT_GT(top_left.b, top_left.r + 10);
    EXPECT_GT(bottom_right.r, bottom_right.b + 5);
    const test::Rgb middle_gap = target.at(cue_list.Max.x + 5, cue_list.Max.y - 5);
    EXPECT_LT(middle_gap.sum(), 3 * 60) << "dark ground between the glows";

    vkDeviceWaitIdle(gpu.device);
    renderer.shutdown();
    EXPECT_TRUE(gpu.messages.empty()) << "validation: " << (gpu.messages.empty() ? "" : gpu.messages.front());
}

}  // namespace
}  // namespace vh
