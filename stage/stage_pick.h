// What the mouse points at in the 3D view: markers and Tavik points within a radius of the
// mouse, and where a ray meets a screen. Free of the interface, so they are tested alone.
#pragma once

#include "stage/orbit_camera.h"
#include "stage/screen_mesh.h"
#include "stage/stage.h"
#include "stage/stage_view_request.h"

#include <vector>

namespace vh {

// The item (lines and items without an id never count) nearest the mouse within `radius`
// pixels; of two within a pixel of each other, the one nearer the eye. -1 when none.
int pick_item(const std::vector<StageItem>& items, const OrbitCamera& camera, double width, double height,
              double mouse_x, double mouse_y, double radius);
// The same over Tavik points.
int pick_point(const std::vector<StagePoint>& points, const OrbitCamera& camera, double width, double height,
               double mouse_x, double mouse_y, double radius);
// Distance along the ray to the nearest point of the screen it meets, with that point's picture
// coordinates when asked; -1 when it misses (a mesh screen without its mesh is never met).
double ray_hits_screen(const Screen& screen, const OrbitCamera::Vec3& origin, const OrbitCamera::Vec3& direction,
                       double* u = nullptr, double* v = nullptr);
// The same with the screen's triangles made in `mesh`, whose storage is kept between calls.
double ray_hits_screen(const Screen& screen, const OrbitCamera::Vec3& origin, const OrbitCamera::Vec3& direction,
                       ScreenMesh& mesh, double* u = nullptr, double* v = nullptr);
// The same, the screen's bounds (screen_bounds, exact for a mesh screen) tested first: a ray that
// passes them by makes none of the screen's triangles, so a mesh screen of many triangles costs
// them only when the ray comes near.
double ray_hits_screen(const Screen& screen, const OrbitCamera::Vec3& origin, const OrbitCamera::Vec3& direction,
                       ScreenMesh& mesh, const StagePoint3& low, const StagePoint3& high, double* u = nullptr,
                       double* v = nullptr);
// Whether the ray meets the box (a hair larger, for the triangles' rounding to floats) ahead of its
// origin, or starts inside it.
bool ray_meets_box(const OrbitCamera::Vec3& origin, const OrbitCamera::Vec3& direction, const StagePoint3& low,
                   const StagePoint3& high);

}  // namespace vh
