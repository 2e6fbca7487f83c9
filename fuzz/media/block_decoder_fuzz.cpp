// CPU decoding of HAP textures: the first five bytes pick the texture kind, the picture size and
// whether the tail is also used as an alpha texture; the rest is the texture.
#include "fuzz/fuzz_target.h"
#include "media/block_decoder.h"

#include <cstdint>
#include <vector>

namespace vh_fuzz_block_decoder {

VH_FUZZ_TARGET(block_decoder)(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t format = data[0] % 5;
    const int32_t width = int32_t(data[1] | ((data[2] & 1) << 8)) - 1; // -1 to 510
    const int32_t height = int32_t(data[3] | ((data[4] & 1) << 8)) - 1;
    vh::HapTexture texture{format, std::vector<uint8_t>(data + 5, data + size)};
    vh::HapTexture alpha{3, std::vector<uint8_t>(data + 5 + (size - 5) / 2, data + size)};
    std::vector<uint8_t> out;
    const bool ok = vh::decode_texture_rgba8(texture, (data[2] & 2) ? &alpha : nullptr, width, height, out);
    if (format == 4) {
        if (ok || !out.empty()) __builtin_trap();
    } else if (out.size() != uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0) * 4) {
        __builtin_trap();
    }
    return 0;
}

}  // namespace vh_fuzz_block_decoder
