// Where a screen is on the stage: points of its picture, its bounds, and the triangles its picture
// is drawn on. One rotation code for all, so the view, picking and the engine agree.
#pragma once

#include "stage/screen_vertex.h"
#include "stage/stage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vh {

using StagePoint3 = std::array<double, 3>;

struct ScreenMesh {
    std::vector<ScreenVertex> vertices;  // stage metres and picture coordinates
    std::vector<std::uint32_t> indices;  // three per triangle
};

// The point of the screen at picture coordinates (u across, v down), about its centre and before
// it is turned; `facing` gets the unit direction its front faces there.
StagePoint3 screen_surface_point(const Screen& screen, double u, double v, StagePoint3* facing = nullptr);
// A local point turned by the screen's roll, then tilt, then turn; no position added.
StagePoint3 rotate_screen_point(const Screen& screen, const StagePoint3& local);
// The stage point at picture coordinates (u, v).
StagePoint3 screen_point(const Screen& screen, double u, double v);
// The unit direction the screen's front faces at (u, v), on the stage.
StagePoint3 screen_facing(const Screen& screen, double u, double v);

// Plane and curved screens as a strip of columns (one for a plane) with two rows of vertices;
// mesh screens from their loaded mesh (empty when none is usable).
ScreenMesh screen_render_mesh(const Screen& screen, int columns);
// The same into `mesh`, reusing its storage.
void screen_render_mesh(const Screen& screen, int columns, ScreenMesh& mesh);

// The lowest and highest stage point of the screen; false (both left at zero) for a mesh screen
// without a usable mesh.
bool screen_bounds(const Screen& screen, std::array<double, 3>& low, std::array<double, 3>& high);

// Each screen's bounds from frame to frame, worked out again only for a screen whose shape, size,
// place, turn or mesh changed: a mesh's bounds walk all its vertices.
class ScreenBoundsCache {
public:
    // In step with the screens, in their order.
    void refresh(const std::vector<Screen>& screens);
    // The bounds of the screen at `index` of the last refresh, as screen_bounds gives them.
    bool bounds(std::size_t index, StagePoint3& low, StagePoint3& high) const;

private:
    struct Entry {
        bool made = false;
        ScreenShape shape = ScreenShape::plane;
        double geometry[10] = {};  // width, height, x, y, z, turn, tilt, roll, curve, and 0
        std::shared_ptr<const LoadedMesh> mesh;  // held, so that its address is not another's
        bool ok = false;
        StagePoint3 low{}, high{};
    };
    std::vector<Entry> entries_;
};

}  // namespace vh
