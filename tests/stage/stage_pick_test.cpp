// Picking in the 3D view: the tie rules of markers and points, and rays against screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "stage/mesh_files.h"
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

// A turned, tilted mesh screen: the ray tested against its bounds first meets it exactly where
// the triangles alone do, at its corners and edges too, and one that passes the bounds by makes
// no triangles at all.
TEST(StagePick, AMeshScreensBoundsComeBeforeItsTriangles) {
    Screen screen(ScreenShape::mesh, "Wave");
    screen.x = 1.5;
    screen.y = 4;
    screen.z = 1.2;
    screen.turn = 30;
    screen.tilt = -12;
    screen.roll = 5;
    auto mesh = std::make_shared<LoadedMesh>();
    const int across = 24, down = 10;
    for (int y = 0; y <= down; ++y)
        for (int x = 0; x <= across; ++x) {
            const double u = double(x) / across, v = double(y) / down;
            mesh->positions.push_back({3.0 * (u - 0.5), -0.4 * std::sin(5.0 * u), 1.6 * (0.5 - v)});
            mesh->uvs.insert(mesh->uvs.end(), {float(u), float(v)});
        }
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) {
            const auto at = [&](int i, int j) { return static_cast<std::uint32_t>(j * (across + 1) + i); };
            mesh->indices.insert(mesh->indices.end(),
                                 {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    check_mesh(*mesh);
    ASSERT_TRUE(mesh->ok);
    screen.loaded_mesh = mesh;
    StagePoint3 low{}, high{};
    ASSERT_TRUE(screen_bounds(screen, low, high));

    ScreenMesh made;
    int hits = 0, misses = 0;
    // Rays from the audience's side at the mesh's vertices (its corners and edges among them) and
    // at points a little outside its edges.
    for (int i = -1; i <= across + 1; ++i)
        for (int j = -1; j <= down + 1; ++j) {
            const auto& q = mesh->positions[static_cast<size_t>(std::clamp(j, 0, down) * (across + 1) +
                                                                std::clamp(i, 0, across))];
            const double out_x = i < 0 ? -0.05 : i > across ? 0.05 : 0.0;
            const double out_z = j < 0 ? 0.05 : j > down ? -0.05 : 0.0;
            const StagePoint3 r = rotate_screen_point(screen, {q[0] + out_x, q[1], q[2] + out_z});
            const OrbitCamera::Vec3 target{r[0] + screen.x, r[1] + screen.y, r[2] + screen.z};
            const OrbitCamera::Vec3 origin{target[0] - 2 + 0.01 * i, target[1] - 6, target[2] + 1 - 0.02 * j};
            OrbitCamera::Vec3 d{target[0] - origin[0], target[1] - origin[1], target[2] - origin[2]};
            const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (double& c : d) c /= n;
            double u1 = -1, v1 = -1, u2 = -1, v2 = -1;
            const double alone = ray_hits_screen(screen, origin, d, &u1, &v1);
            const double boxed = ray_hits_screen(screen, origin, d, made, low, high, &u2, &v2);
            EXPECT_EQ(boxed, alone) << i << ", " << j;
            EXPECT_EQ(u2, u1);
            EXPECT_EQ(v2, v1);
            (alone > 0 ? hits : misses) += 1;
        }
    EXPECT_GT(hits, 200);
    EXPECT_GT(misses, 30);

    // Past the bounds: no triangle is made.
    made.vertices.assign(1, ScreenVertex{});
    EXPECT_EQ(ray_hits_screen(screen, {high[0] + 1, high[1], high[2]}, {0, 0, 1}, made, low, high), -1);
    EXPECT_EQ(made.vertices.size(), 1u) << "the triangles were made for a ray that cannot meet them";
    EXPECT_TRUE(ray_meets_box({0, 0, 0}, {1, 0, 0}, {1, -1, -1}, {2, 1, 1}));
    EXPECT_FALSE(ray_meets_box({0, 0, 0}, {-1, 0, 0}, {1, -1, -1}, {2, 1, 1})) << "behind the origin";
    EXPECT_TRUE(ray_meets_box({1.5, 0, 0}, {0, 1, 0}, {1, -1, -1}, {2, 1, 1})) << "from inside";
    EXPECT_FALSE(ray_meets_box({0, 5, 0}, {1, 0, 0}, {1, -1, -1}, {2, 1, 1})) << "parallel, beside it";
}

// The cache's bounds are screen_bounds' for the screen as it is now: worked out again when the
// screen moves, turns, changes shape or gets another mesh, and not otherwise.
TEST(StagePick, BoundsFollowTheScreens) {
    std::vector<Screen> screens(2);
    screens[0].id = "a";
    screens[1] = Screen(ScreenShape::curved, "Cyc");
    screens[1].x = 6;
    ScreenBoundsCache cache;
    auto expect_current = [&](const char* what) {
        cache.refresh(screens);
        for (size_t i = 0; i < screens.size(); ++i) {
            StagePoint3 l1{}, h1{}, l2{}, h2{};
            const bool ok = screen_bounds(screens[i], l1, h1);
            EXPECT_EQ(cache.bounds(i, l2, h2), ok) << what;
            if (ok) {
                EXPECT_EQ(l1, l2) << what << " " << i;
                EXPECT_EQ(h1, h2) << what << " " << i;
            }
        }
    };
    expect_current("first");
    screens[0].x = -3;
    expect_current("moved");
    screens[1].turn = 40;
    expect_current("turned");
    screens[1].curve = 20;
    expect_current("bent");
    screens[0].shape = ScreenShape::mesh;
    expect_current("a mesh screen without its mesh");
    auto mesh = std::make_shared<LoadedMesh>();
    mesh->positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    mesh->indices = {0, 1, 2};
    check_mesh(*mesh);
    screens[0].loaded_mesh = mesh;
    expect_current("its mesh read");
    auto other = std::make_shared<LoadedMesh>(*mesh);
    other->positions[1] = {4, 0, 0};
    screens[0].loaded_mesh = other;
    expect_current("another mesh");
    screens.pop_back();
    expect_current("a screen fewer");
    StagePoint3 l{}, h{};
    EXPECT_FALSE(cache.bounds(1, l, h));
}

}  // namespace
}  // namespace vh
