// Pictures for the output benchmarks: 1080p HAP Q frames of noise (what drawing them costs does
// not depend on the picture), each with a serial of its own from `first_serial` on.
#pragma once

#include "media/video_decoder.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace vh::bench {

inline std::vector<std::shared_ptr<const VideoFrame>> hap_q_frames(int count, uint64_t first_serial) {
    std::mt19937 rng(5);
    std::vector<std::shared_ptr<const VideoFrame>> frames;
    for (int i = 0; i < count; ++i) {
        auto f = std::make_shared<VideoFrame>();
        f->width = 1920;
        f->height = 1080;
        f->format = PixelFormat::BC3_YCoCg;
        f->serial = first_serial + static_cast<uint64_t>(i);
        f->bytes.resize(frame_bytes(f->format, f->width, f->height));
        for (auto& b : f->bytes) b = static_cast<uint8_t>(rng());
        frames.push_back(f);
    }
    return frames;
}

}  // namespace vh::bench
