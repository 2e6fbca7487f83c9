#pragma once
// HAP movies made by ffmpeg whose frame k has a colour that names k, and reading k back.
#include "media/block_decoder.h"
#include "media/video_decoder.h"
#include "mov_builder.h"
#include "video_corpus.h"

#include <memory>

namespace vh::test {

// 16 x 16 DXT1 frames: red 8 * (k mod 32) and green 4 * (k div 32), exact in 5:6:5.
inline bool make_counting_movie(const std::filesystem::path& path, int frames, int rate = 25,
                                const std::string& extra = "") {
    return ffmpeg("-f lavfi -i \"color=c=black:s=16x16:r=" + std::to_string(rate) +
                  ",format=rgba,geq=r='8*mod(N,32)':g='4*floor(N/32)':b=0:a=255\" -frames:v " +
                  std::to_string(frames) + " -c:v hap " + extra + quoted(path));
}

// The k of a frame of such a movie; -1 for none.
inline int frame_number(const std::shared_ptr<const VideoFrame>& f) {
    if (!f) return -1;
    HapTexture t{uint8_t(uint8_t(f->format) - 1), f->bytes};
    std::vector<uint8_t> rgba;
    if (!decode_texture_rgba8(t, nullptr, f->width, f->height, rgba)) return -2;
    // ffmpeg's DXT1 encoder may miss a solid colour by one step: round to the nearest.
    return (rgba[0] + 4) / 8 + 32 * ((rgba[1] + 2) / 4);
}

} // namespace vh::test
