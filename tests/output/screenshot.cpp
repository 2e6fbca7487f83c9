/*
 * Decodes image files to RGB with a file-local build of stb_image, and captures the X root window
 * through a shell command that blocks until it ends.
 */
#include "screenshot.h"

#include <cstdlib>
#include <string>

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#else
#pragma GCC diagnostic pop
#endif

namespace vh::test {

RgbImage::RgbImage(const std::filesystem::path& file) {
    int w = 0, h = 0, channels = 0;
    // The last argument forces three channels, so grey or RGBA files also fit the three-byte
    // stride; channels still receives the file's own count.
    unsigned char* pixels = stbi_load(file.string().c_str(), &w, &h, &channels, 3);
    if (!pixels) return;
    width_ = w;
    height_ = h;
    // Widened before multiplying so the product is not computed in int: 640 x 360 gives 691200
    // bytes.
    pixels_.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    stbi_image_free(pixels);
}

bool take_screenshot(const std::filesystem::path& file) {
    return std::system(("import -window root '" + file.string() + "'").c_str()) == 0;
}

}  // namespace vh::test
