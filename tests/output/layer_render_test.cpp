// The video layer shader drawn on lavapipe under the validation layer: HAP frames from real
// movies against ffmpeg's own decoding, alpha-only and BC7 textures, the YCoCg arithmetic,
// the four blend modes over known destinations, crop and rotation.
#include "media/block_decoder.h"
#include "media/block_encoders.h"
#include "media/decoder_factory.h"
#include "media/hap_encoder.h"
#include "media/quicktime_writer.h"
#include "output/layer_shader.h"
#include "output/output_sink.h"

#include "../media/picture_util.h"
#include "../media/video_corpus.h"
#include "gpu_suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>

namespace vh {
namespace {

using test::LayerDraw;

// The plane formats the renderer gives each pixel format.
VkFormat plane_format(PixelFormat format) {
    switch (format) {
        case PixelFormat::RGBA8: return VK_FORMAT_R8G8B8A8_UNORM;
        case PixelFormat::BC1: return VK_FORMAT_BC1_RGB_UNORM_BLOCK;
        case PixelFormat::BC3:
        case PixelFormat::BC3_YCoCg: return VK_FORMAT_BC3_UNORM_BLOCK;
        case PixelFormat::BC4: return VK_FORMAT_BC4_UNORM_BLOCK;
        case PixelFormat::BC7: return VK_FORMAT_BC7_UNORM_BLOCK;
    }
    return VK_FORMAT_UNDEFINED;
}

constexpr float kTransparent[4] = {0, 0, 0, 0};

struct Difference {
    double mean = 0;
    int max = 0;
};

// Per-channel difference over channels picked by mask (bit 0 red .. bit 3 alpha).
Difference difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, unsigned mask = 15) {
    Difference d;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (!(mask & (1u << (i & 3)))) continue;
        const int e = std::abs(int(a[i]) - int(b[i]));
        sum += e;
        d.max = std::max(d.max, e);
        ++n;
    }
    d.mean = n ? sum / double(n) : 0;
    return d;
}

// RGBA with straight alpha to what a normal layer over transparent black leaves: colour times
// alpha, alpha kept.
std::vector<uint8_t> premultiplied(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c)
            out[i + c] = uint8_t(std::lround(rgba[i + c] * (rgba[i + 3] / 255.0)));
        out[i + 3] = rgba[i + 3];
    }
    return out;
}

class LayerRender : public test::GpuSuite {
protected:
    void SetUp() override {
        GpuSuite::SetUp();
        ASSERT_TRUE(gpu_->has_bc) << "the GPU offers no BC textures";
    }

    // Draws a decoded frame as a layer over a cleared target, the way the renderer would:
    // planes of whole blocks, the push from the layer, the pipeline of its blend mode.
    static std::vector<uint8_t> draw_frame(const VideoFrame& frame, const VideoLayer& layer, uint32_t width,
                                           uint32_t height, const float clear[4], float master = 1.0f) {
        test::DrawTarget& t = target(width, height);
        const LayerPicture picture = layer_picture(frame.format, frame.has_alpha, uint32_t(frame.width),
                                                   uint32_t(frame.height));
        const test::GpuTexture* colour = t.upload(plane_format(frame.format), picture.alloc_width,
                                                  picture.alloc_height, frame.bytes.data(), frame.bytes.size());
        const test::GpuTexture* alpha =
            frame.has_alpha ? t.upload(VK_FORMAT_BC4_UNORM_BLOCK, picture.alloc_width, picture.alloc_height,
                                       frame.alpha.data(), frame.alpha.size())
                            : nullptr;
        EXPECT_TRUE(colour);
        if (!colour) return {};
        const LayerDraw draw{video_layer_push(float(width), float(height), layer, picture, master),
                             t.layer_set(colour, alpha)};
        return t.draw(nullptr, clear, {&draw, 1});
    }

    // A frame of plain RGBA pixels.
    static VideoFrame rgba_frame(int32_t width, int32_t height, std::array<uint8_t, 4> texel) {
        VideoFrame f;
        f.width = width;
        f.height = height;
        f.format = PixelFormat::RGBA8;
        for (int i = 0; i < width * height; ++i) f.bytes.insert(f.bytes.end(), texel.begin(), texel.end());
        return f;
    }

    static std::array<int, 4> pixel(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
        const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// The first frame of a movie through our decoder.
VideoFrame first_frame(const std::filesystem::path& movie) {
    VideoFrame f;
    auto decoder = make_video_decoder(movie.string());
    std::string error;
    EXPECT_TRUE(decoder->open(movie.string(), error)) << error;
    EXPECT_TRUE(decoder->read(f));
    return f;
}

// ffmpeg's RGBA decoding of a movie's first frame.
std::vector<uint8_t> ffmpeg_rgba(const test::TempDir& dir, const std::filesystem::path& movie) {
    const auto raw = dir / (movie.stem().string() + ".rgba");
    EXPECT_TRUE(test::ffmpeg("-i " + test::quoted(movie) + " -frames:v 1 -f rawvideo -pix_fmt rgba " + test::quoted(raw)));
    return test::read_bytes(raw);
}

// ffmpeg's sharp, busy test picture with a soft alpha of our own, so that any misplaced texel
// shows: width x height RGBA pixels.
std::vector<uint8_t> source_picture(const test::TempDir& dir, int width, int height) {
    const auto rgb = dir / "source.rgb";
    EXPECT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                             " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + test::quoted(rgb)));
    const auto bytes = test::read_bytes(rgb);
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    if (bytes.size() != size_t(width) * size_t(height) * 3) return {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            std::copy_n(&bytes[i * 3], 3, &rgba[i * 4]);
            rgba[i * 4 + 3] = uint8_t(std::lround(128 + 127 * std::sin(x / 7.0 + y / 11.0)));
        }
    return rgba;
}

// HAP, HAP Alpha and HAP Q from ffmpeg's encoder and HAP Q Alpha from our own writer, read by
// our decoder, uploaded as block textures and drawn at picture size, against ffmpeg's RGBA
// decoding of the same frame.
TEST_F(LayerRender, HapFramesMatchFfmpeg) {
    ASSERT_TRUE(test::have_ffmpeg()) << "ffmpeg makes and decodes the test movies";
    test::TempDir dir;
    struct Movie {
        const char* name;
        const char* ffmpeg_format;  // null: our HAP Q Alpha writer
        int width, height;
        PixelFormat format;
        bool has_alpha;
        int max_difference;
    };
    const Movie movies[] = {
        {"hap", "hap", 640, 360, PixelFormat::BC1, false, 2},
        {"hap_alpha", "hap_alpha", 640, 360, PixelFormat::BC3, false, 2},
        {"hap_q", "hap_q", 640, 360, PixelFormat::BC3_YCoCg, false, 4},
        {"hap_q_alpha", nullptr, 1918, 1078, PixelFormat::BC3_YCoCg, true, 4},
    };
    for (const Movie& m : movies) {
        SCOPED_TRACE(m.name);
        const auto movie = dir / (std::string(m.name) + ".mov");
        const auto raw = source_picture(dir, m.width, m.height);
        ASSERT_EQ(raw.size(), size_t(m.width) * size_t(m.height) * 4);
        if (m.ffmpeg_format) {
            const auto source = dir / "source.rgba";
            test::write_bytes(source, raw);
            ASSERT_TRUE(test::ffmpeg("-f rawvideo -pix_fmt rgba -s " + std::to_string(m.width) + "x" +
                                     std::to_string(m.height) + " -r 25 -i " + test::quoted(source) +
                                     " -frames:v 1 -c:v hap -format " + m.ffmpeg_format + " " + test::quoted(movie)));
        } else {
            RgbaImage image{raw.data(), m.width, m.height, uint64_t(m.width) * 4};
            std::vector<uint8_t> colour, alpha, frame;
            image.encode_ycocg_dxt5(colour);
            image.encode_alpha_bc4(alpha);
            encode_hap_frame(true, colour, &alpha, 8, frame);
            HapMovWriter writer;
            std::string error;
            ASSERT_TRUE(writer.open(movie, true, m.width, m.height, 25, 1, error)) << error;
            ASSERT_TRUE(writer.write_frame(frame, error)) << error;
            ASSERT_TRUE(writer.finish(error)) << error;
        }
        const VideoFrame f = first_frame(movie);
        ASSERT_EQ(f.width, m.width);
        ASSERT_EQ(f.height, m.height);
        ASSERT_EQ(f.format, m.format);
        ASSERT_EQ(f.has_alpha, m.has_alpha);
        const auto reference = ffmpeg_rgba(dir, movie);
        ASSERT_EQ(reference.size(), size_t(m.width) * size_t(m.height) * 4);

        const auto drawn = draw_frame(f, VideoLayer{}, uint32_t(m.width), uint32_t(m.height), kTransparent);
        const auto folder = std::filesystem::path(VH_BINARY_DIR) / "test-output" / "layers";
        std::filesystem::create_directories(folder);
        auto over_black = drawn;  // as it shows on an output's black base
        for (size_t i = 3; i < over_black.size(); i += 4) over_black[i] = 255;
        EXPECT_TRUE(test::write_png((folder / (std::string(m.name) + ".png")).string(), over_black,
                                    uint32_t(m.width), uint32_t(m.height)));
        const Difference colour = difference(drawn, premultiplied(reference), 7);
        const Difference alpha = difference(drawn, reference, 8);
        std::printf("[ figures  ] %-12s %dx%d against ffmpeg: colour mean %.3f max %d, alpha mean %.3f max %d\n", m.name,
                    m.width, m.height, colour.mean, colour.max, alpha.mean, alpha.max);
        EXPECT_LE(colour.max, m.max_difference);
        EXPECT_LE(alpha.max, m.max_difference);
        EXPECT_LT(colour.mean, 1.0);
    }
}

// A 1918 x 1078 picture in a 1920 x 1080 texture: the two padding columns and rows are red,
// the picture blue. Drawn at picture size, no red may show: picture coordinate 1 lands on the
// picture's edge, not the texture's.
TEST_F(LayerRender, PaddedBlockTextureIsScaledToThePicture) {
    const int w = 1918, h = 1078, bw = 480, bh = 270;
    const uint16_t blue = 0x001F, red = 0xF800;  // blue < red: three-colour blocks, index 1 = red
    VideoFrame f;
    f.width = w;
    f.height = h;
    f.format = PixelFormat::BC1;
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            uint8_t rows[4] = {0, 0, 0, 0};
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    if (bx * 4 + x >= w || by * 4 + y >= h) rows[y] |= uint8_t(1 << (2 * x));
            const uint8_t block[8] = {uint8_t(blue & 0xFF), uint8_t(blue >> 8), uint8_t(red & 0xFF), uint8_t(red >> 8),
                                      rows[0], rows[1], rows[2], rows[3]};
            f.bytes.insert(f.bytes.end(), block, block + 8);
        }
    }
    ASSERT_EQ(f.bytes.size(), frame_bytes(PixelFormat::BC1, w, h));
    const auto drawn = draw_frame(f, VideoLayer{}, w, h, kTransparent);
    int reddish = 0;
    for (size_t i = 0; i < drawn.size(); i += 4) reddish += drawn[i] > 0 || drawn[i + 2] < 255;
    EXPECT_EQ(reddish, 0);
    EXPECT_EQ(pixel(drawn, w, w - 1, h - 1), (std::array<int, 4>{0, 0, 255, 255}));
}

// An alpha-only texture draws white with the texture's alpha: over transparent black its
// colour and alpha both equal the grey our CPU block decoder gives.
TEST_F(LayerRender, AlphaOnlyMatchesTheBlockDecoder) {
    const int w = 37, h = 23;
    auto rgba = test::gradient_picture(w, h);
    RgbaImage image{rgba.data(), w, h, uint64_t(w) * 4};
    VideoFrame f;
    f.width = w;
    f.height = h;
    f.format = PixelFormat::BC4;
    image.encode_alpha_bc4(f.bytes);
    HapTexture texture;
    texture.format = 3;
    texture.bytes = f.bytes;
    std::vector<uint8_t> cpu;
    ASSERT_TRUE(decode_texture_rgba8(texture, nullptr, w, h, cpu));
    const auto drawn = draw_frame(f, VideoLayer{}, w, h, kTransparent);
    std::vector<uint8_t> want(cpu.size());
    for (size_t i = 0; i < cpu.size(); i += 4) std::fill_n(&want[i], 4, cpu[i]);
    const Difference d = difference(drawn, want);
    std::printf("[ figures  ] BC4 alpha-only against the CPU decoder: mean %.3f max %d\n", d.mean, d.max);
    EXPECT_LE(d.max, 1);
}

// A BC7 block written by hand: mode 6, both endpoints (201, 101, 51, 255).
TEST_F(LayerRender, Bc7BlockOfKnownColour) {
    uint8_t block[16] = {};
    int bit = 0;
    auto put = [&](uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i, ++bit)
            if (value >> i & 1) block[bit / 8] |= uint8_t(1 << (bit % 8));
    };
    put(1u << 6, 7);                              // mode 6
    for (uint32_t v : {100u, 50u, 25u, 127u}) {  // red, green, blue, alpha: 7 bits each, twice
        put(v, 7);
        put(v, 7);
    }
    put(1, 1);  // p-bits: the eighth bit of every channel
    put(1, 1);
    // All 63 index bits stay 0: every pixel is endpoint 0.
    VideoFrame f;
    f.width = 8;
    f.height = 4;
    f.format = PixelFormat::BC7;
    f.bytes.assign(block, block + 16);
    f.bytes.insert(f.bytes.end(), block, block + 16);
    const auto drawn = draw_frame(f, VideoLayer{}, 8, 4, kTransparent);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(pixel(drawn, 8, x, y), (std::array<int, 4>{201, 101, 51, 255}));
}

// The scaled YCoCg decoding by the shader alone, on plain texels pushed as kinds 1 to 3.
TEST_F(LayerRender, YCoCgAndAlphaKinds) {
    struct Case {
        const char* name;
        int mode;
        std::array<uint8_t, 4> texel;
        uint8_t alpha_plane;
        std::array<int, 4> want;  // over transparent black, normal blend: colour x alpha, alpha
    };
    const Case cases[] = {
        {"Co and Cg at 128: grey Y", 1, {128, 128, 0, 100}, 0, {100, 100, 100, 255}},
        {"Co above the centre", 1, {160, 128, 0, 100}, 0, {132, 100, 68, 255}},
        {"Cg above the centre", 1, {128, 160, 0, 100}, 0, {68, 132, 68, 255}},
        {"scale byte 8 halves Co", 1, {160, 128, 8, 100}, 0, {116, 100, 84, 255}},
        {"alpha from the second plane", 2, {128, 128, 0, 200}, 51, {40, 40, 40, 51}},
        {"alpha only: white with red as alpha", 3, {200, 7, 9, 11}, 0, {200, 200, 200, 200}},
    };
    test::DrawTarget& t = target(4, 4);
    for (const Case& c : cases) {
        const VideoFrame f = rgba_frame(4, 4, c.texel);
        const VideoFrame a = rgba_frame(4, 4, {c.alpha_plane, 0, 0, 255});
        const auto* colour = t.upload(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, f.bytes.data(), f.bytes.size());
        const auto* alpha = t.upload(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, a.bytes.data(), a.bytes.size());
        LayerDraw draw{video_layer_push(4, 4, VideoLayer{}, layer_picture(PixelFormat::RGBA8, false, 4, 4), 1.0f),
                       t.layer_set(colour, alpha)};
        draw.push.mode = float(c.mode);
        const auto drawn = t.draw(nullptr, kTransparent, {&draw, 1});
        const auto got = pixel(drawn, 4, 1, 2);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1) << c.name << ", channel " << i;
    }
}

// Each blend mode over known destinations, against the result column of the blend table
// written out on its own: a wrong factor in the table shows here.
TEST_F(LayerRender, BlendModesOverKnownDestinations) {
    using Colour = std::array<float, 4>;
    auto unit = [](std::array<uint8_t, 4> b) { return Colour{b[0] / 255.f, b[1] / 255.f, b[2] / 255.f, b[3] / 255.f}; };
    // rgb and alpha of each mode for layer colour c with alpha a (texel alpha x opacity).
    const std::function<Colour(Colour, float, Colour)> result[4] = {
        [](Colour c, float a, Colour d) {
            return Colour{c[0] * a + d[0] * (1 - a), c[1] * a + d[1] * (1 - a), c[2] * a + d[2] * (1 - a),
                          a + d[3] * (1 - a)};
        },
        [](Colour c, float a, Colour d) { return Colour{c[0] * a + d[0], c[1] * a + d[1], c[2] * a + d[2], d[3]}; },
        [](Colour c, float a, Colour d) {
            return Colour{d[0] * (1 + (c[0] - 1) * a), d[1] * (1 + (c[1] - 1) * a), d[2] * (1 + (c[2] - 1) * a), d[3]};
        },
        [](Colour c, float a, Colour d) {
            return Colour{c[0] * a + d[0] * (1 - c[0] * a), c[1] * a + d[1] * (1 - c[1] * a),
                          c[2] * a + d[2] * (1 - c[2] * a), d[3]};
        },
    };
    struct Case {
        const char* name;
        std::array<uint8_t, 4> texel;
        float opacity;
        std::array<uint8_t, 4> destination;
    };
    const Case cases[] = {
        {"opacity 0", {255, 128, 0, 255}, 0.0f, {51, 102, 153, 102}},
        {"texel alpha 0", {255, 128, 0, 0}, 1.0f, {51, 102, 153, 102}},
        {"half opacity", {255, 128, 0, 255}, 0.5f, {51, 102, 153, 102}},
        {"half alpha, full opacity", {51, 204, 102, 128}, 1.0f, {204, 51, 0, 255}},
        {"over white at 0.5", {51, 153, 255, 255}, 0.5f, {255, 255, 255, 255}},
        {"opaque", {51, 153, 255, 255}, 1.0f, {128, 64, 32, 0}},
    };
    test::DrawTarget& t = target(8, 8);
    for (const Case& c : cases) {
        const VideoFrame f = rgba_frame(4, 4, c.texel);
        const auto* texture = t.upload(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, f.bytes.data(), f.bytes.size());
        const VkDescriptorSet set = t.layer_set(texture);
        const Colour dst = unit(c.destination);
        for (int blend = 0; blend < 4; ++blend) {
            VideoLayer layer;
            layer.blend = uint8_t(blend);
            layer.opacity = c.opacity;
            const LayerDraw draw{video_layer_push(8, 8, layer, layer_picture(PixelFormat::RGBA8, false, 4, 4), 1.0f), set};
            const auto drawn = t.draw(nullptr, dst.data(), {&draw, 1});
            const Colour texel = unit(c.texel);
            const Colour want = result[blend](texel, texel[3] * c.opacity, dst);
            const auto got = pixel(drawn, 8, 3, 5);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(got[i], std::clamp(want[i], 0.0f, 1.0f) * 255.0f, 1.0) << c.name << ", mode " << blend
                                                                                   << ", channel " << i;
            if (c.opacity == 0 || c.texel[3] == 0) {
                EXPECT_EQ(got, (std::array<int, 4>{c.destination[0], c.destination[1], c.destination[2],
                                                   c.destination[3]}))
                    << c.name << ", mode " << blend << " must leave the destination";
            }
        }
    }
    // Multiply at half opacity over white lands halfway between white and the layer's colour.
    VideoLayer multiply;
    multiply.blend = 2;
    multiply.opacity = 0.5f;
    const VideoFrame f = rgba_frame(4, 4, {51, 153, 255, 255});
    const LayerDraw draw{video_layer_push(8, 8, multiply, layer_picture(PixelFormat::RGBA8, false, 4, 4), 1.0f),
                         t.layer_set(t.upload(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, f.bytes.data(), f.bytes.size()))};
    const float white[4] = {1, 1, 1, 1};
    const auto got = pixel(t.draw(nullptr, white, {&draw, 1}), 8, 4, 4);
    EXPECT_NEAR(got[0], 153, 1);
    EXPECT_NEAR(got[1], 204, 1);
    EXPECT_NEAR(got[2], 255, 1);
    EXPECT_EQ(got[3], 255);
}

// Crop and rotation leave what lies outside the picture's visible window untouched.
TEST_F(LayerRender, CropAndRotationDiscardOutsideThePicture) {
    const float green[4] = {0, 1, 0, 1};
    const VideoFrame red = rgba_frame(64, 32, {255, 0, 0, 255});

    VideoLayer cropped;
    cropped.placement.crop_left = 0.25;
    const auto c = draw_frame(red, cropped, 64, 32, green);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(pixel(c, 64, x, y), (x < 16 ? std::array<int, 4>{0, 255, 0, 255} : std::array<int, 4>{255, 0, 0, 255}))
                << x << "," << y;

    // Turned by 30 degrees, a square picture on a square target: the corners stay green.
    const VideoFrame square = rgba_frame(64, 64, {255, 0, 0, 255});
    VideoLayer turned;
    turned.placement.rotation = 30;
    const auto r = draw_frame(square, turned, 64, 64, green);
    const UvTransform m = layer_uv_transform(64, 64, 64, 64, turned.placement);
    int inside = 0, outside = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const float u = m.m00 * px + m.m01 * py + m.m02, v = m.m10 * px + m.m11 * py + m.m12;
            const float edge = std::min({u, v, 1 - u, 1 - v});
            if (std::fabs(edge) < 0.01f) continue;  // on the edge either may happen
            const bool in = edge > 0;
            (in ? inside : outside)++;
            ASSERT_EQ(pixel(r, 64, x, y), (in ? std::array<int, 4>{255, 0, 0, 255} : std::array<int, 4>{0, 255, 0, 255}))
                << x << "," << y;
        }
    EXPECT_GT(inside, 3000);
    EXPECT_GT(outside, 450);
    for (auto [x, y] : {std::pair{0u, 0u}, {63u, 0u}, {0u, 63u}, {63u, 63u}})
        EXPECT_EQ(pixel(r, 64, x, y), (std::array<int, 4>{0, 255, 0, 255}));
}

}  // namespace
}  // namespace vh
