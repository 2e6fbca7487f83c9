// Picking in the 3D view: the tie rules of markers and points, and rays against screens.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stage/stage_pick.h"

namespace vh {
namespace {

StageItem marker(const std::string& id, std::array<float, 3> at, std::uint8_t kind = 0) {
    StageItem i;
    i.kind = kind;
    i.a = at;
    i.id = id;
    return i;
}

// A point `along` metres from the eye, on the ray through pixel (x, y).
std::array<float, 3> on_ray(const OrbitCamera& cam, double x, double y, double along) {
    OrbitCamera::Vec3 o{}, d{};
    cam.ray(x, y, 800, 600, o, d);
    return {static_cast<float>(o[0] + d[0] * along), static_cast<float>(o[1] + d[1] * along),
            static_cast<float>(o[2] + d[2] * along)};
}

TEST(StagePick, ItemTieRules) {
    const OrbitCamera cam;
    struct Case {
        const char* what;
        std::vector<StageItem> items;
        int want;
    };
    const Case cases[] = {
        {"nothing near", {marker("a", on_ray(cam, 100, 100, 10))}, -1},
        {"within the radius", {marker("a", on_ray(cam, 408, 300, 10))}, 0},
        {"lines and id-less items never count",
         {marker("line", on_ray(cam, 400, 300, 10), 4), marker("", on_ray(cam, 400, 300, 10))},
         -1},
        {"half a pixel apart: nearer the eye wins",
         {marker("far", on_ray(cam, 400, 300, 12)), marker("near", on_ray(cam, 400.5, 300, 6))},
         1},
        {"the same, listed the other way round",
         {marker("near", on_ray(cam, 400.5, 300, 6)), marker("far", on_ray(cam, 400, 300, 12))},
         0},
        {"more than a pixel closer wins over nearer the eye",
         {marker("close", on_ray(cam, 400, 300, 12)), marker("nearer", on_ray(cam, 405, 300, 6))},
         0},
        {"behind the eye is skipped", {marker("behind", on_ray(cam, 400, 300, -5))}, -1},
        {"a position that is not finite never picks",
         {marker("nan", {std::numeric_limits<float>::quiet_NaN(), 0, 0}),
          marker("inf", {0, std::numeric_limits<float>::infinity(), 0})},
         -1},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_item(c.items, cam, 800, 600, 400, 300, 12), c.want) << c.what;
}

TEST(StagePick, PointsFollowTheSameRule) {
    const OrbitCamera cam;
    const auto a = on_ray(cam, 400, 300, 12), b = on_ray(cam, 400.5, 300, 6);
    const std::vector<StagePoint> points{{a[0], a[1], a[2], 1, 0}, {b[0], b[1], b[2], 1, 0}};
    EXPECT_EQ(pick_point(points, cam, 800, 600, 400, 300, 12), 1);
    EXPECT_EQ(pick_point(points, cam, 800, 600, 100, 100, 12), -1);
    EXPECT_EQ(pick_point({}, cam, 800, 600, 400, 300, 12), -1);
}

TEST(StagePick, PointsAtTheEdgeOfTheRadius) {
    // Points are turned away by a cheap test before they are projected; round the edge of the
    // radius, in every direction and at every depth, the pick still agrees with the distance.
    OrbitCamera cam;
    cam.yaw = 31;
    cam.pitch = 12;
    const double radius = 12;
    int near_edge = 0;
    for (int i = 0; i < 720; ++i) {
        const double angle = i * 0.5 * 3.14159265358979 / 180;
        const double pixels = radius + (i % 5 - 2) * 0.004;  // just inside, on and just outside
        const double along = 2 + (i % 11) * 3.7;
        const auto at = on_ray(cam, 400 + pixels * std::cos(angle), 300 + pixels * std::sin(angle), along);
        double x = 0, y = 0;
        ASSERT_TRUE(cam.project({at[0], at[1], at[2]}, 800, 600, x, y));
        const bool within = std::hypot(x - 400, y - 300) <= radius;
        near_edge += std::abs(std::hypot(x - 400, y - 300) - radius) < 0.01;
        const std::vector<StagePoint> one{{at[0], at[1], at[2], 1, 0}};
        EXPECT_EQ(pick_point(one, cam, 800, 600, 400, 300, radius), within ? 0 : -1) << i;
    }
    EXPECT_GT(near_edge, 100) << "the points lie round the edge";
}

TEST(StagePick, RaysAgainstScreens) {
    const Screen plane;  // 4 x 2.25 m, centre (0, 3, 1.125), facing downstage
    double u = -1, v = -1;
    // Straight upstage through the centre: 3 m, the middle of the picture.
    EXPECT_NEAR(ray_hits_screen(plane, {0, 0, 1.125}, {0, 1, 0}, &u, &v), 3.0, 1e-9);
    EXPECT_NEAR(u, 0.5, 1e-6);
    EXPECT_NEAR(v, 0.5, 1e-6);
    // Near the top-left corner as the audience sees it: u small, v small.
    ray_hits_screen(plane, {-1.9, 0, 2.2}, {0, 1, 0}, &u, &v);
    EXPECT_NEAR(u, 0.025, 1e-6);
    EXPECT_NEAR(v, 0.0222, 1e-3);
    EXPECT_EQ(ray_hits_screen(plane, {0, 0, 1}, {0, -1, 0}), -1) << "pointing away";
    EXPECT_EQ(ray_hits_screen(plane, {5, 0, 1}, {0, 1, 0}), -1) << "beside it";
    EXPECT_EQ(ray_hits_screen(plane, {0, 0, 1}, {1, 0, 0}), -1) << "parallel";
    Screen mesh(ScreenShape::mesh, "Mesh");
    EXPECT_EQ(ray_hits_screen(mesh, {0, 0, 1.125}, {0, 1, 0}), -1) << "a mesh screen without its mesh";
    // A curved screen: the ray through its middle meets the surface at its middle.
    Screen curved(ScreenShape::curved, "Cyc");
    const double t = ray_hits_screen(curved, {0, 0, 1.125}, {0, 1, 0}, &u, nullptr);
    EXPECT_GT(t, 0);
    EXPECT_NEAR(u, 0.5, 1e-3);
}

}  // namespace
}  // namespace vh
