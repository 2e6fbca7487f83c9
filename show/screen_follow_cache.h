// A screen's triangles and the last tracker position mapped through them, kept between frames:
// a mesh screen may hold 100,000 triangles, and building and scanning them every frame of an
// interface preview costs most of the frame. The answer is always what follow_through_screen
// gives for the same screen and position.
#pragma once

#include "show/layer_follow.h"
#include "stage/screen_mesh.h"
#include "stage/stage.h"

#include <optional>

namespace vh {

class ScreenFollowCache {
public:
    // The position mapped through the screen, drawn with `columns` columns (curved screens).
    ScreenHit map(const Screen& screen, int columns, const StagePosition& position);

    // How many times the triangles were built and scanned, for tests.
    int builds = 0, scans = 0;

private:
    // What the mesh is built from: the screen whole (its loaded mesh by pointer, kept alive here
    // so the pointer cannot be reused by another mesh) and the columns.
    std::optional<Screen> screen_;
    int columns_ = 0;
    ScreenMesh mesh_;
    std::optional<StagePosition> position_;
    ScreenHit hit_;
};

}  // namespace vh
