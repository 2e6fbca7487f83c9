#include "media/image_decoder.h"

#include "media/video_log.h"

#include <filesystem>

namespace vh {

// Stand-in until still pictures are decoded: the path rules are real; opening refuses with a
// clear message and a log line instead of pretending to show a picture.

std::string lowercase_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).filename().extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

bool is_still_image_path(const std::string& path) {
    const std::string e = lowercase_extension(path);
    return e == ".png" || e == ".jpg" || e == ".jpeg" || e == ".bmp" || e == ".tga";
}

std::string still_format_name(const std::string& e) {
    if (e == ".png") return "PNG";
    if (e == ".jpg" || e == ".jpeg") return "JPEG";
    if (e == ".bmp") return "BMP";
    if (e == ".tga") return "TGA";
    return "image";
}

namespace {
bool refuse(const std::string& path, std::string& error) {
    error = "Still pictures cannot be shown by this build yet.";
    video_log(1, std::filesystem::path(path).filename().string() + ": still picture skipped (" + error + ")");
    return false;
}
} // namespace

bool ImageDecoder::open(const std::string& path, std::string& error) {
    delivered_ = false;
    picture_.clear();
    info_ = VideoInfo{};
    return refuse(path, error);
}

bool ImageDecoder::read(VideoFrame&) { return false; }

bool ImageDecoder::seek(double) {
    delivered_ = picture_.empty();
    return !picture_.empty();
}

bool probe_still(const std::string& path, VideoInfo& info, std::string& error) {
    info = VideoInfo{};
    return refuse(path, error);
}

} // namespace vh
