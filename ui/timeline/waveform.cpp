/*
 * Draws a sound's stored levels as vertical lines around the middle of a rectangle. A column's
 * position is turned back into a file time through the speed, the vamps and the loop, and the line
 * shows the loudest level in that column's stretch of the file, at 50 levels a second.
 */
#include "ui/timeline/waveform.h"

#include <algorithm>
#include <cmath>

#include "media/peaks.h"

namespace vh::ui {

void draw_waveform(ImDrawList* draw_list, const Peaks& peaks, float x0, float x1, float y0, float y1,
                   const WaveformSpan& span, float gain, ImU32 colour, float pps) {
    const std::vector<uint8_t>& levels = peaks.levels;
    if (levels.empty() || x1 <= x0 + 1 || !(pps > 0)) return;
    const float h = (y1 - y0) / 2;
    const float m = (y0 + y1) / 2;
    const float step = x1 - x0 > 4000 ? 2.0f : 1.0f;
    // Levels that a column spans: 5 at speed 1 and 10 pixels a second.
    const double w = span.speed * 50.0 / pps;
    const double n = static_cast<double>(levels.size());
    // Columns outside the clip rectangle are not visited: a long bar zoomed in costs its
    // visible width only.
    float from = x0;
    float to = x1;
    if (draw_list != nullptr && !draw_list->_ClipRectStack.empty()) {
        const ImVec4 clip = draw_list->_ClipRectStack.back();
        // Whole steps from x0 keep the columns at the same file times while scrolling.
        if (clip.x > from) from = x0 + std::floor((clip.x - x0) / step) * step;
        to = std::min(to, clip.z + step);
    }
    for (float x = from; x < to; x += step) {
        double t = media_time_at(span.vamps, span.start, (x - x0) / pps * span.speed);
        // A loop from 10 to 30 turns 35 into 15.
        if (span.loops && span.start < span.end && t >= span.end)
            t = span.start + std::fmod(t - span.end, span.end - span.start);
        const double i = std::max(0.0, std::floor(t * 50));
        const double j = std::max(0.0, std::floor(t * 50 + w));
        if (!(i < n)) continue;
        const auto first = static_cast<size_t>(i);
        const auto last = static_cast<size_t>(std::min(j, n - 1));
        uint8_t value = 0;
        for (size_t k = first; k <= last; ++k) value = std::max(value, levels[k]);
        const float amplitude = std::min(h, value / 255.0f * gain * h);
        if (amplitude >= 0.5f)
            draw_list->AddLine(ImVec2(x, m - amplitude), ImVec2(x, m + amplitude), colour, step);
    }
}

}  // namespace vh::ui
