// Screenshots of the X display for the window tests, and image files read back as RGB pixels.
#pragma once

#include <array>
#include <filesystem>
#include <vector>

namespace vh::test {

class RgbImage {
public:
    // Reads `file` (PNG, or another format stb_image reads) as 8-bit RGB; empty when it cannot.
    explicit RgbImage(const std::filesystem::path& file);

    bool empty() const { return pixels_.empty(); }
    int width() const { return width_; }
    int height() const { return height_; }
    // The pixel's red, green and blue, 0 to 255; (x, y) must lie in the image.
    std::array<int, 3> pixel(int x, int y) const {
        const unsigned char* p = &pixels_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 3];
        return {p[0], p[1], p[2]};
    }
    // The rows of RGB pixels, top first.
    const unsigned char* data() const { return pixels_.data(); }

private:
    int width_ = 0, height_ = 0;
    std::vector<unsigned char> pixels_;
};

// Writes a screenshot of the whole display to `file` with ImageMagick's import; true when it did.
bool take_screenshot(const std::filesystem::path& file);

}  // namespace vh::test
