#pragma once
// Packs encoded textures into one HAP Q or HAP Q Alpha frame: chunked, each chunk Snappy-
// compressed when that makes it smaller.
#include <cstdint>
#include <vector>

namespace vh {

// HAP Q Alpha when alpha is set and an alpha texture is given, else HAP Q from the colour
// texture alone. The alpha texture is cut into half as many chunks (at least one).
void encode_hap_frame(bool alpha, const std::vector<uint8_t>& colour,
                      const std::vector<uint8_t>* alpha_texture, int chunks,
                      std::vector<uint8_t>& out);

} // namespace vh
