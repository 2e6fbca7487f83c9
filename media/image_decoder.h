#pragma once
// Still pictures (PNG, JPEG, BMP, TGA) as a video decoder, and the still probe.
#include "media/video_decoder.h"

#include <string>

namespace vh {

std::string lowercase_extension(const std::string& path);
bool is_still_image_path(const std::string& path);
std::string still_format_name(const std::string& lowercase_ext);

class ImageDecoder final : public VideoDecoder {
public:
    bool open(const std::string& path, std::string& error) override;
    const VideoInfo& info() const override { return info_; }
    bool read(VideoFrame& frame) override;
    bool seek(double seconds) override;

private:
    VideoInfo info_;
    std::vector<uint8_t> picture_;
    bool delivered_ = false;
};

bool probe_still(const std::string& path, VideoInfo& info, std::string& error);

} // namespace vh
