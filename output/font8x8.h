// The 8x8 glyphs the test patterns write with: 128 codes, 8 rows each (top row first), bit b
// of a row is the pixel in column b from the left. Codes 0-31 and 127 are blank.
#pragma once

#include <cstdint>

namespace vh {

extern const uint8_t font8x8[128][8];

}  // namespace vh
