/*
 * Checks the sizes and names of the pixel formats, how a decoder is picked from a path, and the
 * messages a probe gives for files it refuses. The tests are independent tables of cases and need
 * no real media: the factory gets paths that need not exist, and the probe gets one missing path
 * and one device.
 */
#include "media/decoder_factory.h"
#include "media/image_decoder.h"
#include "media/video_decoder.h"

#include <gtest/gtest.h>

namespace {

using vh::PixelFormat;

// Block formats are counted in whole 4x4 blocks, rounded up per side: 5x5 in BC4 is 2x2 blocks of
// 8 bytes, so 32, and 1920x1080 in BC3 is 480x270 blocks of 16 bytes, so 2073600.
TEST(VideoFrames, TextureSizes) {
    struct Case {
        PixelFormat format;
        int w, h;
        uint64_t bytes;
    } cases[] = {
        {PixelFormat::BC1, 1, 1, 8},
        {PixelFormat::BC4, 5, 5, 32},
        {PixelFormat::BC3, 1920, 1080, 2073600},
        {PixelFormat::BC3_YCoCg, 1920, 1080, 2073600},
        {PixelFormat::BC7, 1920, 1080, 2073600},
        {PixelFormat::RGBA8, 1920, 1080, 8294400},
        {PixelFormat::BC4, 1920, 1080, 1036800},
        {PixelFormat(9), 4, 4, 16},
        {PixelFormat::RGBA8, 16384, 16384, uint64_t{1} << 30}, // no 32-bit overflow
    };
    for (const auto& c : cases)
        EXPECT_EQ(vh::frame_bytes(c.format, c.w, c.h), c.bytes) << vh::pixel_format_name(c.format) << " " << c.w;
}

TEST(VideoFrames, FormatNames) {
    const std::pair<uint8_t, const char*> names[] = {{0, "RGBA8"}, {1, "BC1"}, {2, "BC3"},
                                                     {3, "BC3 (scaled YCoCg)"}, {4, "BC4"}, {5, "BC7"},
                                                     {6, "?"}, {255, "?"}};
    for (auto [code, name] : names) EXPECT_EQ(vh::pixel_format_name(PixelFormat(code)), name);
    EXPECT_FALSE(vh::is_block_format(PixelFormat::RGBA8));
    EXPECT_TRUE(vh::is_block_format(PixelFormat::BC7));
}

// Only a known picture extension, in either case, selects the still decoder; a bare "png" or
// ".png" has no stem before an extension and does not count.
TEST(DecoderFactory, PicksByName) {
    const std::pair<const char*, bool> cases[] = {
        {"", false}, {"show/clip.mov", false}, {"clip.mp4", false}, {"photo.JPEG", true},
        {"a/b.Png", true}, {"x.tga", true}, {"x.gif", false}, {"png", false}, {".png", false}};
    for (auto [path, still] : cases) {
        auto d = vh::make_video_decoder(path);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(dynamic_cast<vh::ImageDecoder*>(d.get()) != nullptr, still) << path;
    }
}

TEST(DecoderFactory, ProbeReportsUnreadableFiles) {
    vh::VideoInfo info;
    std::string error;
    EXPECT_FALSE(vh::probe_video_file("/nonexistent/clip.mov", info, error));
    EXPECT_EQ(error, "The file could not be read: No such file or directory");
    EXPECT_FALSE(vh::probe_video_file("/dev/null", info, error));
    EXPECT_EQ(error, "The file is not a regular file (a folder, pipe or device), so it is not read.");
}

} // namespace
