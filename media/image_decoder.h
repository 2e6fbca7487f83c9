#pragma once
// Still pictures (PNG, JPEG, BMP, TGA) as a video decoder, and the still probe.
#include "media/video_decoder.h"

#include <string>
#include <vector>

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

// Size and format only, without decoding the pixels; the same file and size limits apply.
bool probe_still(const std::string& path, VideoInfo& info, std::string& error);

// The whole file into bytes: 1 byte to 512 MiB.
bool read_still_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// Decodes a still held in memory (path only names the format); picture null probes only.
bool decode_still_bytes(const uint8_t* data, size_t size, const std::string& path,
                        VideoInfo& info, std::vector<uint8_t>* picture, std::string& error);
bool decode_still(const std::string& path, VideoInfo& info, std::vector<uint8_t>* picture,
                  std::string& error);

} // namespace vh
