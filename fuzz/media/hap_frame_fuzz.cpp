// HAP frame decoding: the first five bytes pick the picture size and the thread choice.
#include "fuzz/fuzz_target.h"
#include "media/hap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vh_fuzz_hap_frame {

VH_FUZZ_TARGET(hap_frame)(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const int32_t width = 1 + (data[0] | ((data[1] & 0x03) << 8));  // up to 1024
    const int32_t height = 1 + (data[2] | ((data[3] & 0x03) << 8));
    const int32_t threads = int32_t(data[4] % 4); // 0 pool by size, 1 here, 2-3 pool
    std::vector<vh::HapTexture> textures;
    std::string error;
    bool ok = vh::decode_hap_frame(data + 5, size - 5, width, height, textures, error, threads);
    if (ok) {
        for (const auto& t : textures)
            if (t.bytes.size() != vh::hap_texture_bytes(t.format, width, height)) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}

}  // namespace vh_fuzz_hap_frame
