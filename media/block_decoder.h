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

// Pieces of the same decode, for callers that need only some pixels (thumbnails): whether the
// texture can be decoded at a size (not BC7, as long as its block grid); the alpha texture when
// it is long enough, else null; and one row of blocks (pixel rows 4 * block_row to
// 4 * block_row + 3, those inside the height) into `rows`, four rows of width x 4 bytes. When
// `columns` (one flag per pixel column) is given, only the pixels of its columns in the band's
// rows whose bits are set in rows_wanted (bit r for row 4 * block_row + r) are decoded; the
// band's other pixels are left meaningless. Decoded pixels equal decode_texture_rgba8's.
bool texture_decodable(const HapTexture& texture, uint32_t width, uint32_t height);
const HapTexture* usable_alpha(const HapTexture* alpha, uint32_t width, uint32_t height);
void decode_block_row_rgba8(const HapTexture& texture, const HapTexture* alpha, uint32_t width, uint32_t height,
                            uint32_t block_row, const std::vector<bool>* columns, uint32_t rows_wanted,
                            uint8_t* rows);

} // namespace vh
