// A HAP frame's thumbnail decodes only the pixels its fitting reads: on any texture it must be
// the thumbnail of the whole decoded frame. The first five bytes pick the texture kind, the
// picture size and whether the tail is also an alpha texture; the rest is the texture.
#include "fuzz/fuzz_target.h"
#include "media/block_decoder.h"
#include "media/library/thumbnailer.h"

#include <cstdint>
#include <vector>

namespace vh_fuzz_thumbnail_texture {

VH_FUZZ_TARGET(thumbnail_texture)(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t format = data[0] % 5;
    const int32_t width = int32_t(data[1] | ((data[2] & 7) << 8)) - 1;  // -1 to 2046
    const int32_t height = int32_t(data[3] | ((data[4] & 7) << 8)) - 1;
    vh::HapTexture texture{format, std::vector<uint8_t>(data + 5, data + size)};
    vh::HapTexture alpha{3, std::vector<uint8_t>(data + 5 + (size - 5) / 2, data + size)};
    const vh::HapTexture* over = (data[2] & 8) ? &alpha : nullptr;
    std::vector<uint8_t> whole;
    std::vector<uint8_t> expected;
    if (vh::decode_texture_rgba8(texture, over, width, height, whole))
        expected = vh::Thumbnailer::fit_picture(whole.data(), whole.size(), width, height);
    if (vh::Thumbnailer::fit_texture(texture, over, width, height) != expected) __builtin_trap();
    return 0;
}

}  // namespace vh_fuzz_thumbnail_texture
