// The 3D stage view's camera: an eye circling a target, with a perspective lens.
#pragma once

#include "stage/stage.h"

#include <array>
#include <vector>

namespace vh {

struct OrbitCamera {
    using Vec3 = std::array<double, 3>;
    Vec3 target{0.0, 2.0, 1.0};
    double yaw = -25.0;   // degrees; 0 puts the eye straight downstage of the target
    double pitch = 20.0;  // degrees above the floor; clamped to -89..89 wherever it is used
    double distance = 12.0;
    double fov = 45.0;  // vertical, degrees
    double near_plane = 0.05;
    double far_plane = 500.0;

    struct Basis {
        Vec3 eye, forward, right, up;
    };
    Basis basis() const;
    Vec3 eye() const { return basis().eye; }
    // Column by column; clip y grows downwards and depth runs 0 (near) to 1 (far).
    std::array<float, 16> view_projection(double aspect) const;
    // False when the point is not in front of the near plane.
    bool project(const Vec3& point, double width, double height, double& x, double& y) const;
    // The projection into a view of one size, worked out once for many points.
    struct Lens {
        Basis basis;
        double across = 1, down = 1;  // the lens factor over the aspect, and the lens factor
        double width = 1, height = 1, near_plane = 0.05;
        bool project(const Vec3& point, double& x, double& y) const;
        // A square round (mx, my), `radius` pixels each way, for testing many points against it.
        struct Square {
            double nx = 0, ny = 0, rx = 0, ry = 0;
        };
        Square square(double mx, double my, double radius) const;
        // As project, but false without dividing for a point plainly outside the square.
        bool project_near(const Vec3& point, const Square& square, double& x, double& y) const;
    };
    Lens lens(double width, double height) const;
    void ray(double x, double y, double width, double height, Vec3& origin, Vec3& direction) const;
    void orbit(double dyaw, double dpitch);
    void pan(double dx, double dy, double height);
    void zoom(double steps);
};

// Frames the screens and points, the floor included; nothing to frame restores the defaults.
void frame_camera(OrbitCamera& camera, const std::vector<Screen>& screens,
                  const std::vector<std::array<double, 3>>& points);

}  // namespace vh
