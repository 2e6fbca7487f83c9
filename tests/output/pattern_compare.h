// Every pixel of a picture compared with the pattern shader's CPU model. It compiles on its
// own, optimised: at -O0 under the sanitizers the comparison cost more than the drawing.
#pragma once

#include "output/test_patterns.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vh::test {

struct ModelComparison {
    size_t firm_mismatches = 0;  // pixels the model decides firmly, more than one level off
    size_t near_mismatches = 0;  // pixels off where a decision was within rounding
    std::string first;           // the first firm mismatch: where, what it is, what it should be
};

// `pixels` holds rows of `width` pixels of `channels` bytes (3: RGB, 4: RGBA, whose alpha
// must be 255); a pixel matches when each colour is within one level of the model's.
ModelComparison compare_with_model(const PatternParams& params, const uint8_t* pixels, uint32_t width,
                                   uint32_t height, int channels);

}  // namespace vh::test
