/*
 * Checks that keeping a screen's triangles and its latest answer never changes where a tracker
 * position lands on that screen. bumpy_sheet builds meshes in memory, and uncached does the whole
 * mapping afresh to give the expected answer. All steps go through one cache and its counters keep
 * adding up, so the counts of each row depend on the rows before it; a row added, removed or moved
 * changes the counts of those after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "show/screen_follow_cache.h"

namespace vh {
namespace screen_follow_cache_test {

// A bumpy sheet of `across` by `down` squares, 6 m by 3 m about its centre, facing downstage.
std::shared_ptr<const LoadedMesh> bumpy_sheet(int across, int down) {
    auto mesh = std::make_shared<LoadedMesh>();
    for (int j = 0; j <= down; ++j)
        for (int i = 0; i <= across; ++i) {
            // u runs from x -3 to 3, and v runs from the top edge at 1.5 down to -1.5.
            const double u = double(i) / across, v = double(j) / down;
            mesh->positions.push_back({(u - 0.5) * 6, 0.3 * std::sin(u * 9) * std::cos(v * 5), (0.5 - v) * 3});
            mesh->uvs.push_back(static_cast<float>(u));
            mesh->uvs.push_back(static_cast<float>(v));
        }
    // A row has one more corner than it has squares: 40 across makes 41 corners, so corner (2, 1)
    // is vertex 1 * 41 + 2 = 43.
    const auto at = [&](int i, int j) { return static_cast<std::uint32_t>(j * (across + 1) + i); };
    // Each square becomes two triangles that share a diagonal and turn the same way round. A sheet
    // of 40 by 20 gives 1600 triangles.
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < across; ++i)
            mesh->indices.insert(mesh->indices.end(),
                                 {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    // The box can be written down without measuring, because a sine times a cosine scaled by 0.3
    // stays within 0.3 either way.
    mesh->min = {-3, -0.3, -1.5};
    mesh->max = {3, 0.3, 1.5};
    mesh->has_uvs = true;
    mesh->ok = true;
    return mesh;
}

ScreenHit uncached(const Screen& screen, int columns, const StagePosition& p) {
    const ScreenMesh mesh = screen_render_mesh(screen, columns);
    return follow_through_screen(mesh.vertices, mesh.indices, p);
}

}  // namespace screen_follow_cache_test

// One cache through a script of tracker moves and screen changes: every answer equals the
// uncached mapping, and the triangles are rebuilt or rescanned exactly when something changed.
TEST(ScreenFollowCache, AnswersAsUncachedAfterEveryMoveAndScreenChange) {
    using screen_follow_cache_test::bumpy_sheet;
    Screen plane(ScreenShape::plane, "Cyc");
    plane.id = "P";
    Screen curved(ScreenShape::curved, "Round");
    curved.id = "C";
    Screen mesh(ScreenShape::mesh, "Set");
    mesh.id = "M";
    mesh.loaded_mesh = bumpy_sheet(40, 20);
    // Each of these copies changes one setting of the copy before it, so a rebuild in the script
    // points to that one setting.
    Screen moved = plane;
    moved.x = 1.5;
    Screen turned = moved;
    turned.turn = 30;
    Screen renamed = turned;
    renamed.name = "Back";
    Screen reloaded = mesh;  // the same file read again: new triangles, same settings
    reloaded.loaded_mesh = bumpy_sheet(7, 3);
    Screen unread = mesh;
    unread.loaded_mesh.reset();

    struct Step {
        const char* what;
        const Screen* screen;
        int columns;
        StagePosition p;
        // Running totals, not counts for the step alone. New triangles must also be searched
        // again, so a changed screen adds to both, while a tracker move adds to `scans` only.
        int builds, scans;  // counts after the step
    };
    // std::nextafter gives the very next double after -0.7, so any difference in position counts
    // as a move. Even a new name causes a rebuild. The last row repeats the first screen and
    // position and is still built again, which shows that earlier screens are not kept.
    const Step steps[] = {
        {"first", &plane, 1, {0.5, 1.5, 1.2}, 1, 1},
        {"the same position again", &plane, 1, {0.5, 1.5, 1.2}, 1, 1},
        {"the tracker moved", &plane, 1, {-0.7, 2.0, 1.0}, 1, 2},
        {"moved by the least step", &plane, 1, {std::nextafter(-0.7, 0.0), 2.0, 1.0}, 1, 3},
        {"only its height moved", &plane, 1, {std::nextafter(-0.7, 0.0), 2.0, 1.5}, 1, 4},
        {"the screen moved", &moved, 1, {std::nextafter(-0.7, 0.0), 2.0, 1.5}, 2, 5},
        {"the screen turned", &turned, 1, {std::nextafter(-0.7, 0.0), 2.0, 1.5}, 3, 6},
        {"only its name changed", &renamed, 1, {std::nextafter(-0.7, 0.0), 2.0, 1.5}, 4, 7},
        {"curved", &curved, 48, {0.2, 1.0, 1.1}, 5, 8},
        {"curved with other columns", &curved, 12, {0.2, 1.0, 1.1}, 6, 9},
        {"curved, still", &curved, 12, {0.2, 1.0, 1.1}, 6, 9},
        {"mesh", &mesh, 1, {1.0, 1.0, 0.4}, 7, 10},
        {"mesh, the tracker behind it", &mesh, 1, {1.0, -2.0, 0.4}, 7, 11},
        {"mesh read again", &reloaded, 1, {1.0, -2.0, 0.4}, 8, 12},
        {"mesh not read", &unread, 1, {1.0, -2.0, 0.4}, 9, 13},
        {"back to the first", &plane, 1, {0.5, 1.5, 1.2}, 10, 14},
    };
    ScreenFollowCache cache;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(cache.map(*s.screen, s.columns, s.p), screen_follow_cache_test::uncached(*s.screen, s.columns, s.p));
        EXPECT_EQ(cache.builds, s.builds);
        EXPECT_EQ(cache.scans, s.scans);
    }
    EXPECT_FALSE(cache.map(unread, 1, {0, 0, 0}).found) << "a mesh screen without a mesh maps nowhere";
}

}  // namespace vh
