#pragma once
// HAP textures back to 8-bit RGBA on the CPU (every texture kind but BC7): used where frames
// are composed or shown without the GPU (flattening on the CPU, thumbnails).
#include "media/hap.h"

#include <cstdint>
#include <vector>

namespace vh {

// Fills out with width x height x 4 bytes (R, G, B, A, top row first). False for a BC7
// texture (out untouched) and for a texture shorter than its block grid (out all 255).
// alpha, when given, is the BC4 second texture of a HAP Q Alpha frame; a short one is ignored.
bool decode_texture_rgba8(const HapTexture& texture, const HapTexture* alpha, int32_t width,
                          int32_t height, std::vector<uint8_t>& out);

} // namespace vh
