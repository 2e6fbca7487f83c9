#include "show/screen_follow_cache.h"

namespace vh {

ScreenHit ScreenFollowCache::map(const Screen& screen, int columns, const StagePosition& position) {
    if (!screen_ || columns_ != columns || !(*screen_ == screen)) {
        screen_ = screen;
        columns_ = columns;
        mesh_ = screen_render_mesh(screen, columns);
        position_.reset();
        ++builds;
    }
    // Compared exactly: any move at all is mapped again, so the answer never lags the tracker.
    if (!position_ || position_->x != position.x || position_->y != position.y || position_->z != position.z) {
        hit_ = follow_through_screen(mesh_.vertices, mesh_.indices, position);
        position_ = position;
        ++scans;
    }
    return hit_;
}

}  // namespace vh
