/*
 * Walks the picture row by row, asks one PatternModel for the colour at each pixel's centre, and
 * sorts a disagreement into the firm or the near count. The model's ambiguous() describes its
 * latest colour() call, so both are read in the same turn of the loop.
 */
#include "pattern_compare.h"

#include "pattern_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vh::test {

ModelComparison compare_with_model(const PatternParams& params, const uint8_t* pixels, uint32_t width,
                                   uint32_t height, int channels) {
    PatternModel model(params);
    ModelComparison result;
    const auto step = static_cast<size_t>(channels);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * width * step;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* got = row + x * step;
            const Rgb c = model.colour(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            int want[3];
            // With 3 channels got[3] is not read: it would belong to the next pixel or lie past
            // the end.
            bool same = channels != 4 || got[3] == 255;
            for (int i = 0; i < 3; ++i) {
                // Rounds to nearest: 0.29 * 255 = 73.95 gives 74, so 73 to 75 match.
                want[i] = static_cast<int>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
                same = same && std::abs(got[i] - want[i]) <= 1;
            }
            if (same) continue;
            if (model.ambiguous()) {
                ++result.near_mismatches;
                continue;
            }
            // The old count is 0 just once, so later mismatches leave the text alone.
            if (result.firm_mismatches++ == 0)
                result.first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                               std::to_string(got[0]) + "," + std::to_string(got[1]) + "," +
                               std::to_string(got[2]) + (channels == 4 ? "," + std::to_string(got[3]) : "") +
                               " for " + std::to_string(want[0]) + "," + std::to_string(want[1]) + "," +
                               std::to_string(want[2]);
        }
    }
    return result;
}

}  // namespace vh::test
