#pragma once
// The common currency of the video read path: decoded frames, their texture layouts, a file's
// description and the decoder interface shared by movies and stills.
#include <cstdint>
#include <string>
#include <vector>

namespace vh {

enum class PixelFormat : uint8_t {
    RGBA8 = 0,
    BC1 = 1,
    BC3 = 2,
    BC3_YCoCg = 3,
    BC4 = 4,
    BC7 = 5,
};

// One decoded picture. Filled by one reader thread, then shared read-only.
struct VideoFrame {
    int32_t width = 0;
    int32_t height = 0;
    double time = 0;     // seconds
    uint64_t serial = 0; // unique in the process
    PixelFormat format = PixelFormat::RGBA8;
    std::vector<uint8_t> bytes;
    bool has_alpha = false;
    std::vector<uint8_t> alpha; // BC4 plane of HAP Q Alpha
};

struct VideoInfo {
    int32_t width = 0;
    int32_t height = 0;
    double frame_rate = 0;
    double length = 0;
    std::string codec;
    bool playable = false;
    uint64_t frame_bytes = 0;
    bool has_sound = false;
    int32_t sound_channels = 0;
    bool still = false;
};

// Used by one thread at a time (its reader); not thread-safe.
class VideoDecoder {
public:
    virtual ~VideoDecoder() = default;
    virtual bool open(const std::string& path, std::string& error) = 0;
    virtual const VideoInfo& info() const = 0;
    virtual bool read(VideoFrame& frame) = 0;
    virtual bool seek(double seconds) = 0;
};

// The codec of a movie that a reader describes but plays only once converted to HAP ("H.264"),
// from the info a failed open left; empty for a movie that plays, a HAP flavour it does not
// play (no conversion helps that one) or no movie at all.
std::string codec_to_convert(const VideoInfo& info);

uint64_t frame_bytes(PixelFormat format, int32_t width, int32_t height);
bool is_block_format(PixelFormat format);
std::string pixel_format_name(PixelFormat format);

} // namespace vh
