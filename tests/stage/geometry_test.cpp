// Screen geometry, canvas surfaces and the orbit camera against worked numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "stage/canvas_surface.h"
#include "stage/orbit_camera.h"
#include "stage/screen_mesh.h"

namespace vh {
namespace {

// The tolerance is absolute and applies to each axis by itself, and a tolerance of 0 asks for
// exact equality. A miss does not stop the test, so one call can report all three components.
void expect_near3(const std::array<double, 3>& got, const std::array<double, 3>& want, double tol,
                  const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

TEST(ScreenGeometry, DefaultPlaneBoundsAndTriangles) {
    const Screen s;
    std::array<double, 3> lo{}, hi{};
    ASSERT_TRUE(screen_bounds(s, lo, hi));
    expect_near3(lo, {-2, 3, 0}, 1e-12, "low");
    expect_near3(hi, {2, 3, 2.25}, 1e-12, "high");
    // 48 columns are asked for, but a plane ignores the count and comes back as one quad.
    const ScreenMesh m = screen_render_mesh(s, 48);
    ASSERT_EQ(m.vertices.size(), 4u);
    // Vertices run column by column: both v values at u = 0, then both at u = 1. The index list
    // below depends on this order.
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.vertices[i].u, uv[i][0]);
        EXPECT_EQ(m.vertices[i].v, uv[i][1]);
    }
    // Both triangles share the diagonal from vertex 0 to vertex 3. The comparison is exact, so a
    // change of winding or starting corner fails here too.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 3, 0, 3, 2}));
}

TEST(ScreenGeometry, CurvedScreenOfSixtyDegrees) {
    const Screen s(ScreenShape::curved, "Cyc");  // 4 m along a 60 degree arc
    // Radius is arc length over angle: 4 / 1.0472 = 3.8197.
    EXPECT_NEAR(s.width / (60.0 * M_PI / 180.0), 3.8197, 1e-4);
    // Half the arc is 30 degrees, so an edge lies at x = 3.8197 * sin 30 = 1.90986 and y = -3.8197
    // * (1 - cos 30) = -0.51175. Negative y is the front side, so the edges bend forward while the
    // middle stays at the local origin.
    expect_near3(screen_surface_point(s, 0, 0.5), {-1.90986, -0.51175, 0}, 1e-5, "left edge");
    expect_near3(screen_surface_point(s, 1, 0.5), {1.90986, -0.51175, 0}, 1e-5, "right edge");
    expect_near3(screen_surface_point(s, 0.5, 0.5), {0, 0, 0}, 1e-12, "middle");
    std::array<double, 3> lo{}, hi{};
    ASSERT_TRUE(screen_bounds(s, lo, hi));
    // The screen stands at y = 3, so its edges reach 3 - 0.51175 = 2.48825, and the middle of the
    // arc gives the high bound.
    EXPECT_NEAR(lo[1], 2.48825, 1e-5);
    EXPECT_NEAR(hi[1], 3.0, 1e-12);

    // 48 columns need 49 pairs of vertices, 98 in all, and 48 * 2 triangles * 3 corners = 288
    // indices.
    const ScreenMesh m48 = screen_render_mesh(s, 48);
    EXPECT_EQ(m48.vertices.size(), 98u);
    EXPECT_EQ(m48.indices.size(), 288u);
    // A curved screen has at least two columns. With one, both vertex pairs would sit on the edges
    // and the curve would vanish into a flat chord.
    for (int columns : {1, 2}) {
        const ScreenMesh m = screen_render_mesh(s, columns);
        EXPECT_EQ(m.vertices.size(), 6u) << columns;
        EXPECT_EQ(m.indices.size(), 12u) << columns;
    }
    // The shape is still curved here; a zero angle alone must select the flat quad, since arc
    // length over angle has no radius to give.
    Screen flat = s;
    flat.curve = 0;
    EXPECT_EQ(screen_render_mesh(flat, 48).vertices.size(), 4u);
}

TEST(ScreenGeometry, RotationsTurnTheWayTheyAreNamed) {
    // The first four cases turn one axis each and fix the signs. The last one fixes the order,
    // roll then tilt then turn: (1, 0, 0) rolls to (0.86603, 0, 0.5), tilts to (0.86603, 0.17101,
    // 0.46985) and turns to (0.49145, 0.73330, 0.46985).
    struct Case {
        double roll, tilt, turn;
        std::array<double, 3> local, want;
    } cases[] = {
        {0, 0, 90, {0, -1, 0}, {1, 0, 0}},               // the front faces stage left
        {0, 0, 90, {2, 0, 0}, {0, 2, 0}},                // the right edge goes upstage
        {0, 90, 0, {0, 0, 1}, {0, 1, 0}},                // the top tips upstage
        {90, 0, 0, {1, 0, 0}, {0, 0, 1}},                // the right edge rises
        {30, 20, 45, {1, 0, 0}, {0.49145, 0.73330, 0.46985}},
    };
    for (const Case& c : cases) {
        Screen s;
        s.roll = c.roll;
        s.tilt = c.tilt;
        s.turn = c.turn;
        expect_near3(rotate_screen_point(s, c.local), c.want, 1e-5, "rotation");
    }
    Screen turned;
    turned.turn = 90;
    expect_near3(screen_facing(turned, 0.5, 0.5), {1, 0, 0}, 1e-12, "facing");
    // The right edge is 2 m from the centre and the turn sends it along +y, so the default place
    // (0, 3, 1.125) becomes (0, 5, 1.125).
    expect_near3(screen_point(turned, 1, 0.5), {0, 5, 1.125}, 1e-12, "placed right edge");
}

TEST(ScreenGeometry, MeshScreensDrawTheirMeshOrNothing) {
    Screen s(ScreenShape::mesh, "M");
    std::array<double, 3> lo{}, hi{};
    // With no mesh loaded there is no extent to report, so the call returns false and the draw
    // mesh stays empty.
    EXPECT_FALSE(screen_bounds(s, lo, hi));
    EXPECT_TRUE(screen_render_mesh(s, 48).vertices.empty());
    auto mesh = std::make_shared<LoadedMesh>();
    mesh->positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    mesh->indices = {0, 1, 2};
    // Three vertices need six floats. A list of the wrong length is dropped as a whole and each
    // vertex gets (0, 0), which avoids reading past its end.
    mesh->uvs = {0.5f, 0.5f};  // does not match the vertex count
    mesh->ok = true;
    s.loaded_mesh = mesh;
    const ScreenMesh m = screen_render_mesh(s, 48);
    ASSERT_EQ(m.vertices.size(), 3u);
    for (const ScreenVertex& v : m.vertices) {
        EXPECT_EQ(v.u, 0.0f);
        EXPECT_EQ(v.v, 0.0f);
    }
    EXPECT_FLOAT_EQ(m.vertices[1].x, 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[1].y, 3.0f);
    ASSERT_TRUE(screen_bounds(s, lo, hi));
    // Mesh coordinates are offset by the screen's place, so the top is 1 + 1.125 = 2.125.
    expect_near3(hi, {1, 3, 2.125}, 1e-12, "mesh high");
    // The screen sees this change through the shared pointer. The positions are still there, but a
    // mesh that is not ok counts as absent.
    mesh->ok = false;
    EXPECT_FALSE(screen_bounds(s, lo, hi));
}

TEST(CanvasSurface, MeasuresAndFirstPlaces) {
    lu::Canvas c;
    c.id = "c1";
    c.name = "Wall";
    c.width = 64;
    c.height = 32;
    // With no scale set a unit is 10 mm, so 64 units make 0.64 m.
    EXPECT_NEAR(canvas_width_m(c), 0.64, 1e-9);
    EXPECT_NEAR(canvas_height_m(c), 0.32, 1e-9);
    EXPECT_FALSE(canvas_has_mm_per_unit(c));
    c.mm_per_unit = 5;
    EXPECT_NEAR(canvas_width_m(c), 0.32, 1e-9);
    EXPECT_NEAR(canvas_height_m(c), 0.16, 1e-9);
    EXPECT_EQ(canvas_stage_id(c), "lu.canvas:c1");
    // A width that is zero, negative or not finite counts as one unit, here 5 mm.
    for (float bad : {0.0f, -3.0f, INFINITY, NAN}) {
        lu::Canvas b = c;
        b.width = bad;
        EXPECT_NEAR(canvas_width_m(b), 0.005, 1e-9) << bad;
    }

    lu::Project project;
    lu::Canvas one;
    one.id = "one";
    one.width = 100;  // 1 m at 10 mm a unit
    one.height = 50;
    project.canvases.push_back(one);
    Stage empty;
    CanvasPlace first = default_canvas_place(one, empty, project);
    EXPECT_EQ(first.canvas, "one");
    EXPECT_DOUBLE_EQ(first.x, 0.0);
    EXPECT_DOUBLE_EQ(first.y, 3.0);
    // Half of the 0.5 m height, so the canvas stands with its lower edge on the floor.
    EXPECT_DOUBLE_EQ(first.z, 0.25);

    Stage stage;
    Screen screen;  // right edge at x = 2
    screen.y = 4.5;
    stage.screens.push_back(screen);
    const CanvasPlace beside = default_canvas_place(one, stage, project);
    // The screen's right edge at 2, a gap of 0.5 and half of the 1 m canvas give 3. Depth is taken
    // from that same neighbour.
    EXPECT_NEAR(beside.x, 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(beside.y, 4.5);

    // Equal right edges: the first found (the screen) wins.
    lu::Canvas two = one;
    two.id = "two";
    project.canvases.push_back(two);
    CanvasPlace placed_two;
    placed_two.canvas = "two";
    placed_two.x = 1.5;  // right edge at 2, like the screen's
    placed_two.y = 9.0;
    stage.canvas_places.push_back(placed_two);
    EXPECT_DOUBLE_EQ(default_canvas_place(one, stage, project).y, 4.5);
}

TEST(OrbitCamera, DefaultEyeOrbitZoomPan) {
    OrbitCamera cam;
    // The eye is 12 m from the target (0, 2, 1), raised 20 degrees and swung 25 degrees towards
    // -x. Its height is 1 + 12 * sin 20 = 5.10.
    expect_near3(cam.eye(), {-4.77, -8.22, 5.10}, 0.01, "default eye");
    cam.orbit(0, 200);
    // The drag would go further, but pitch stops at 89. Straight down, the view direction would
    // line up with the vertical and leave no defined sideways axis.
    EXPECT_EQ(cam.pitch, 89.0);
    cam.orbit(-400, 0);
    EXPECT_DOUBLE_EQ(cam.yaw, -65.0);

    // A step in multiplies the distance by 0.85 and a step out divides by it: 12 * 0.85 = 10.2 and
    // 12 / 0.85 = 14.1176. The last two rows hit the limits of 0.5 and 400.
    struct Zoom {
        double from, steps, want;
    } zooms[] = {{12, 1, 10.2}, {12, -1, 14.1176}, {0.55, 1, 0.5}, {400, -1, 400}};
    for (const Zoom& z : zooms) {
        OrbitCamera c;
        c.distance = z.from;
        c.zoom(z.steps);
        EXPECT_NEAR(c.distance, z.want, 1e-3) << z.from << " " << z.steps;
    }

    OrbitCamera p;
    // Pixels turn into metres by dividing by the view height, so a height of 0 must leave the
    // target exactly where it was.
    p.pan(10, 10, 0);
    expect_near3(p.target, {0, 2, 1}, 0, "no pan without a height");
    p.pan(1, 0, 600);
    const double moved = std::hypot(p.target[0], p.target[1] - 2, p.target[2] - 1);
    // At distance 12 and a 45 degree field of view one pixel covers 2 * 12 * tan 22.5 / 600 =
    // 0.0166 m.
    EXPECT_NEAR(moved, 0.0166, 1e-4);

    OrbitCamera q;
    double x = 0, y = 0;
    ASSERT_TRUE(q.project(q.target, 800, 600, x, y));
    EXPECT_NEAR(x, 400, 1e-9);
    EXPECT_NEAR(y, 300, 1e-9);
    const auto b = q.basis();
    // A point one unit behind the eye has no pixel; without the refusal, the perspective divide
    // would mirror it into the picture.
    EXPECT_FALSE(q.project({b.eye[0] - b.forward[0], b.eye[1] - b.forward[1], b.eye[2] - b.forward[2]}, 800, 600, x, y));

    // The ray through a pixel passes through the point projected there.
    const std::array<double, 3> point{1.5, 4.0, 0.3};
    ASSERT_TRUE(q.project(point, 800, 600, x, y));
    std::array<double, 3> origin{}, dir{};
    q.ray(x, y, 800, 600, origin, dir);
    // Only directions are compared, so the check holds for an origin anywhere on the line before
    // the point.
    const std::array<double, 3> to{point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
    const double len = std::hypot(to[0], to[1], to[2]);
    expect_near3(dir, {to[0] / len, to[1] / len, to[2] / len}, 1e-9, "ray");

    // The matrix gives the same pixel.
    const std::array<float, 16> m = q.view_projection(800.0 / 600.0);
    // The matrix is stored by columns, so the x row is elements 0, 4, 8 and 12.
    const double cx = m[0] * point[0] + m[4] * point[1] + m[8] * point[2] + m[12];
    const double cy = m[1] * point[0] + m[5] * point[1] + m[9] * point[2] + m[13];
    const double cw = m[3] * point[0] + m[7] * point[1] + m[11] * point[2] + m[15];
    // Dividing by w gives -1 to 1, which is then scaled to pixels. Y takes the same formula with
    // no flip, and the looser tolerance allows for the matrix holding floats.
    EXPECT_NEAR((cx / cw + 1) / 2 * 800, x, 1e-2);
    EXPECT_NEAR((cy / cw + 1) / 2 * 600, y, 1e-2);
}

TEST(OrbitCamera, Framing) {
    OrbitCamera cam;
    frame_camera(cam, {Screen{}}, {});
    expect_near3(cam.target, {0, 3, 1.125}, 1e-12, "one screen");
    // Half the diagonal of a 4 by 2.25 screen is 2.295. Divided by sin 22.5 and widened by a
    // tenth, that gives 6.60.
    EXPECT_NEAR(cam.distance, 6.60, 0.005);

    frame_camera(cam, {}, {{0, 0, 5}});
    // The floor below the point is framed with it, so the box runs from z = 0 to 5 and the target
    // is halfway. The distance is 2.5 / sin 22.5 * 1.1 = 7.19.
    expect_near3(cam.target, {0, 0, 2.5}, 1e-12, "a point above the floor");
    EXPECT_NEAR(cam.distance, 7.19, 0.005);

    frame_camera(cam, {}, {{1, 1, 0}});
    // A single point on the floor has no size, so the distance falls back to the minimum of 3.
    EXPECT_DOUBLE_EQ(cam.distance, 3.0);

    cam.yaw = 10;
    cam.pitch = 50;
    cam.fov = 30;
    cam.near_plane = 1;
    // With nothing to frame, the whole camera returns to its defaults, including lens settings
    // that were changed by hand.
    frame_camera(cam, {}, {});
    const OrbitCamera defaults;
    EXPECT_EQ(cam.yaw, defaults.yaw);
    EXPECT_EQ(cam.pitch, defaults.pitch);
    EXPECT_EQ(cam.fov, defaults.fov);
    EXPECT_EQ(cam.near_plane, defaults.near_plane);
    EXPECT_EQ(cam.distance, defaults.distance);
}

}  // namespace
}  // namespace vh
