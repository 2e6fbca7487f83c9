// A screen's shape as triangles for drawing, and its bounds on the stage.
#pragma once

#include "stage/screen_vertex.h"
#include "stage/stage.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vh {

struct ScreenMesh {
    std::vector<ScreenVertex> vertices;  // stage metres and picture coordinates
    std::vector<std::uint32_t> indices;  // three per triangle
};

// Plane and curved screens as a strip of `columns` by 2 rows of vertices; mesh screens from
// their loaded mesh (empty when none is loaded).
ScreenMesh screen_render_mesh(const Screen& screen, int columns);

// The lowest and highest stage point of the screen; false for a mesh screen without a mesh.
bool screen_bounds(const Screen& screen, std::array<double, 3>& low, std::array<double, 3>& high);

}  // namespace vh
