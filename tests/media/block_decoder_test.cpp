#include "media/block_decoder.h"
#include "media/hap.h"
#include "media/hap_decoder.h"
#include "media/decoder_factory.h"
#include "mov_builder.h"
#include "picture_util.h"
#include "video_corpus.h"

#include <gtest/gtest.h>

namespace {

using vh::HapTexture;
using namespace vh::test;

TEST(BlockDecoder, ColourBlockModes) {
    // colour0 below colour1: three-colour mode, whose fourth entry is opaque black.
    const uint16_t red = 31 << 11, blue = 31;
    HapTexture t{0, {uint8_t(blue), uint8_t(blue >> 8), uint8_t(red), uint8_t(red >> 8), 0, 0, 0, 0}};
    // Pixel 0 index 3 (black), pixel 1 index 2 (the middle), pixel 2 index 1 (red).
    t.bytes[4] = 3 | (2 << 2) | (1 << 4);
    std::vector<uint8_t> out;
    ASSERT_TRUE(vh::decode_texture_rgba8(t, nullptr, 4, 4, out));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12),
              (std::vector<uint8_t>{0, 0, 0, 255, 128, 0, 128, 255, 255, 0, 0, 255}));
    // The same colours in a BC3 block are read in four-colour mode: index 3 is 2/3 red.
    HapTexture t3{1, std::vector<uint8_t>(16, 0)};
    t3.bytes[0] = 255; // alpha endpoints 255, 255
    t3.bytes[1] = 255;
    std::copy(t.bytes.begin(), t.bytes.end(), t3.bytes.begin() + 8);
    ASSERT_TRUE(vh::decode_texture_rgba8(t3, nullptr, 4, 4, out));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{170, 0, 85, 255}));
}

TEST(BlockDecoder, SizesAndRefusals) {
    std::vector<uint8_t> out(7, 1);
    // BC7 is refused and out is left alone.
    EXPECT_FALSE(vh::decode_texture_rgba8(HapTexture{4, std::vector<uint8_t>(16)}, nullptr, 4, 4, out));
    EXPECT_EQ(out, std::vector<uint8_t>(7, 1));
    // One byte short: false, and out is all 255.
    EXPECT_FALSE(vh::decode_texture_rgba8(HapTexture{1, std::vector<uint8_t>(15)}, nullptr, 4, 4, out));
    EXPECT_EQ(out, std::vector<uint8_t>(64, 255));
    // A 5 x 3 picture has 2 x 1 blocks and writes only its own 60 bytes.
    EXPECT_TRUE(vh::decode_texture_rgba8(HapTexture{3, std::vector<uint8_t>(16, 0)}, nullptr, 5, 3, out));
    EXPECT_EQ(out.size(), 60u);
    // BC4 alone is an opaque grey picture; a short alpha texture is ignored.
    HapTexture grey{3, {90, 90, 0, 0, 0, 0, 0, 0}};
    HapTexture short_alpha{3, {1, 2, 3}};
    ASSERT_TRUE(vh::decode_texture_rgba8(grey, &short_alpha, 4, 4, out));
    for (size_t i = 0; i < out.size(); i += 4)
        ASSERT_EQ(std::vector<uint8_t>(out.begin() + long(i), out.begin() + long(i) + 4),
                  (std::vector<uint8_t>{90, 90, 90, 255}));
}

struct FfmpegCase {
    const char* format;
    const char* pix_fmt;
};

// The same HAP frame decoded by ffmpeg and by our decoder agrees within 1 per channel.
TEST(BlockDecoder, AgreesWithFfmpeg) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const int w = 52, h = 36; // partial blocks on both edges
    for (const FfmpegCase& c : {FfmpegCase{"hap", "rgba"}, FfmpegCase{"hap_alpha", "rgba"},
                                FfmpegCase{"hap_q", "rgba"}}) {
        SCOPED_TRACE(c.format);
        const auto movie = dir / (std::string(c.format) + ".mov");
        const auto raw = dir / (std::string(c.format) + ".rgba");
        ASSERT_TRUE(ffmpeg("-f lavfi -i \"testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                           ":rate=25,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*5'\" -frames:v 1 "
                           "-c:v hap -format " + c.format + " " + quoted(movie)));
        ASSERT_TRUE(ffmpeg("-i " + quoted(movie) + " -f rawvideo -pix_fmt " + c.pix_fmt + " " + quoted(raw)));
        const auto theirs = read_bytes(raw);
        ASSERT_EQ(theirs.size(), size_t(w * h * 4));

        auto dec = vh::make_video_decoder(movie.string());
        std::string error;
        ASSERT_TRUE(dec->open(movie.string(), error)) << error;
        vh::VideoFrame f;
        ASSERT_TRUE(dec->read(f));
        HapTexture t{uint8_t(uint8_t(f.format) - 1), f.bytes};
        std::vector<uint8_t> ours;
        ASSERT_TRUE(vh::decode_texture_rgba8(t, nullptr, w, h, ours));
        int worst = 0;
        size_t over_one = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            const int d = std::abs(int(ours[i]) - int(theirs[i]));
            worst = std::max(worst, d);
            over_one += d > 1;
        }
        if (std::string(c.format) == "hap_q") {
            // ffmpeg turns scaled YCoCg into RGB in integers, dividing the chroma by the scale
            // with truncation; our float conversion rounds, so a few channels differ by 2.
            EXPECT_LE(worst, 2);
            EXPECT_LT(over_one, ours.size() / 30);
        } else {
            EXPECT_LE(worst, 1);
        }
    }
}

} // namespace
