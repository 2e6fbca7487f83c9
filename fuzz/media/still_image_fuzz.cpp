// Still pictures from memory: the first byte picks the file name's extension (which only names
// the format); the rest is the file. Large pictures are probed but not decoded, to keep runs fast.
#include "fuzz/fuzz_target.h"
#include "media/image_decoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vh_fuzz_still_image {

VH_FUZZ_TARGET(still_image)(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* names[] = {"f.png", "f.jpg", "f.bmp", "f.tga"};
    const std::string name = names[data[0] & 3];
    vh::VideoInfo info;
    std::string error;
    if (!vh::decode_still_bytes(data + 1, size - 1, name, info, nullptr, error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (info.width < 1 || info.height < 1 || info.width > 16384 || info.height > 16384) __builtin_trap();
    if (uint64_t(info.width) * uint64_t(info.height) > (1u << 22)) return 0;
    std::vector<uint8_t> picture;
    if (vh::decode_still_bytes(data + 1, size - 1, name, info, &picture, error)) {
        if (picture.size() != uint64_t(info.width) * uint64_t(info.height) * 4) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}

}  // namespace vh_fuzz_still_image
