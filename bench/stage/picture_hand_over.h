// The renderer's side of the 3D view's hand-off, for the stage benchmarks: a picture of the size
// the controller's request asks for, drawn into a buffer of the renderer's own and swapped in.
#pragma once

#include "stage/stage_view_image.h"
#include "stage/stage_view_request.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vh::bench {

inline void hand_over_picture(const StageViewRequest& r, std::vector<std::uint8_t>& drawn) {
    drawn.resize(static_cast<std::size_t>(std::max(r.width, 1)) * static_cast<std::size_t>(std::max(r.height, 1)) * 4,
                 0x40);
    StageViewImage& image = StageViewImage::instance();
    std::lock_guard<std::mutex> lock(image.mutex);
    image.width = std::max(r.width, 1);
    image.height = std::max(r.height, 1);
    image.pixels.swap(drawn);
    ++image.generation;
}

}  // namespace vh::bench
