/*
 * Stateless helpers that tell which codecs need converting and that size and name pixel layouts.
 */
#include "media/video_decoder.h"

namespace vh {

std::string codec_to_convert(const VideoInfo& info) {
    // Searching backwards from position 0 can match only there, so this is a prefix test.
    if (info.codec.empty() || info.playable || info.codec.rfind("HAP", 0) == 0) return {};
    return info.codec;
}

uint64_t frame_bytes(PixelFormat format, int32_t width, int32_t height) {
    const uint64_t w = width > 0 ? uint64_t(width) : 0;
    const uint64_t h = height > 0 ? uint64_t(height) : 0;
    // Blocks cover 4x4 pixels, rounded up: 5x5 pixels take 2 * 2 = 4 blocks, 32 bytes as BC1 or 64
    // as BC7.
    const uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
    switch (format) {
    case PixelFormat::RGBA8: return w * h * 4;
    case PixelFormat::BC1:
    case PixelFormat::BC4: return blocks * 8;
    default: return blocks * 16;
    }
}

bool is_block_format(PixelFormat format) { return format != PixelFormat::RGBA8; }

std::string pixel_format_name(PixelFormat format) {
    switch (uint8_t(format)) {
    case 0: return "RGBA8";
    case 1: return "BC1";
    case 2: return "BC3";
    case 3: return "BC3 (scaled YCoCg)";
    case 4: return "BC4";
    case 5: return "BC7";
    default: return "?";
    }
}

} // namespace vh
