// The 3D view's requests through the engine sync: posted while a view is drawn, one inactive
// request after two frames without one, then nothing; the camera framed once per stage.
#include "controller_rig.h"

#include <gtest/gtest.h>

namespace vh::test {
namespace {

// Follows the stage view from a request made on the controller to the command that update posts to
// the engine. The rig collects posted commands, and view_requests picks out the stage view ones in
// order. Its pointers refer into rig.posted, so they must be fetched again after that list is
// cleared or grows. The tests call update once for each frame and count what was posted, which
// makes the order of request, clear and update part of each check. Further tests cover the framing
// of the camera and what the selection, glow and hidden items put into a request.
std::vector<const cmd::SetStageView*> view_requests(const ControllerRig& rig) {
    std::vector<const cmd::SetStageView*> out;
    for (const EngineCommand& c : rig.posted)
        if (const auto* v = std::get_if<cmd::SetStageView>(&c)) out.push_back(v);
    return out;
}

TEST(StageViewRequests, FrameSequence) {
    ControllerRig rig;
    rig.c().update();
    rig.c().update();
    EXPECT_TRUE(view_requests(rig).empty()) << "nothing before a first request";

    std::array<float, 16> m{};
    m[0] = 1;
    StageItem item;
    item.kind = 2;
    rig.c().request_stage_view(800, 600, m, {item}, {StagePoint{1, 2, 3, 0.02f, 0xffffffffu}});
    // Cleared between the request and the updates, so that just what update posts is counted.
    rig.posted.clear();
    rig.c().update();  // the frame of the request
    rig.c().update();  // the frame after still posts it
    auto seen = view_requests(rig);
    ASSERT_EQ(seen.size(), 2u);
    for (const cmd::SetStageView* v : seen) {
        EXPECT_TRUE(v->active);
        EXPECT_EQ(v->width, 800);
        EXPECT_EQ(v->items.size(), 1u);
        EXPECT_EQ(v->points.size(), 1u);
        EXPECT_EQ(v->view_projection[0], 1.0f);
    }
    // Posting must leave the controller's request whole, because the next frame posts it again.
    EXPECT_EQ(rig.c().stage_view_request.items.size(), 1u) << "the controller keeps its own";

    rig.posted.clear();
    rig.c().update();
    seen = view_requests(rig);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0]->active);
    // The cast compares only the request part of the command with a default one, so the closing
    // command carries no items, points or size.
    EXPECT_EQ(static_cast<const StageViewRequest&>(*seen[0]), StageViewRequest{});

    rig.posted.clear();
    // Several frames are run to show that the inactive command is sent once and not repeated while
    // no view is drawn.
    for (int i = 0; i < 5; ++i) rig.c().update();
    EXPECT_TRUE(view_requests(rig).empty());

    // Two views in one frame: the later one is posted.
    rig.c().request_stage_view(100, 100, m, {}, {});
    rig.c().request_stage_view(200, 150, m, {}, {});
    rig.posted.clear();
    rig.c().update();
    seen = view_requests(rig);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->width, 200);
}

TEST(StageViewRequests, CameraFramedOnceWhenTheStageGetsSomething) {
    ControllerRig rig;
    rig.c().update();
    EXPECT_FALSE(rig.c().stage_camera_framed);
    // Copied by value, since the controller's camera is about to change. The update before it
    // shows that an empty stage does not use up the single framing.
    const OrbitCamera before = rig.c().stage_camera;
    rig.c().add_screen(ScreenShape::plane);
    rig.c().update();
    EXPECT_TRUE(rig.c().stage_camera_framed);
    const OrbitCamera framed = rig.c().stage_camera;
    EXPECT_NE(framed.distance, before.distance);
    rig.c().add_screen(ScreenShape::curved);
    rig.c().update();
    EXPECT_EQ(rig.c().stage_camera.distance, framed.distance) << "later additions do not move the camera";
}

TEST(StageViewRequests, SelectedScreenAndOptions) {
    ControllerRig rig;
    rig.c().add_screen(ScreenShape::plane);
    const std::string id = rig.c().history.show().stage.screens.back().id;
    rig.c().select_screen(id);
    // 150 is limited to 100 percent, which the request carries as the fraction 1.0.
    rig.c().set_stage_glow(150);
    rig.c().request_stage_view(64, 64, {}, {}, {});
    EXPECT_EQ(rig.c().stage_view_request.selected_screen, id);
    EXPECT_FLOAT_EQ(rig.c().stage_view_request.options.glow, 1.0f);
    // Items are hidden by a key with the "screen:" prefix, while the request lists the plain
    // screen id, so the prefix has to be taken off on the way.
    rig.c().set_item_hidden("screen:" + id, "Screen", false);
    rig.c().request_stage_view(64, 64, {}, {}, {});
    EXPECT_EQ(rig.c().stage_view_request.selected_screen, "") << "hiding the selected screen clears it";
    EXPECT_EQ(rig.c().stage_view_request.options.hidden_screens, std::vector<std::string>{id});
}

}  // namespace
}  // namespace vh::test
