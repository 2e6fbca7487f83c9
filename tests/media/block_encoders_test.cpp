#include "media/block_decoder.h"
#include "media/block_encoders.h"
#include "picture_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

namespace {

using vh::HapTexture;

struct AlphaDecoded {
    int e0, e1;
    std::vector<int> index;
};

AlphaDecoded split_alpha(const uint8_t* b) {
    AlphaDecoded d{b[0], b[1], {}};
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) d.index.push_back(int((bits >> (3 * i)) & 7));
    return d;
}

// Decodes a BC4 block through the CPU decoder (one 4x4 picture).
std::vector<int> decode_bc4(const uint8_t block[8]) {
    HapTexture t{3, std::vector<uint8_t>(block, block + 8)};
    std::vector<uint8_t> out;
    EXPECT_TRUE(vh::decode_texture_rgba8(t, nullptr, 4, 4, out));
    std::vector<int> v;
    for (int i = 0; i < 16; ++i) v.push_back(out[size_t(i) * 4]);
    return v;
}

TEST(BlockEncoders, AlphaBlockEndpointsAndIndices) {
    uint8_t out[8];
    // Every value alike: one endpoint pair, every index 0.
    for (int v : {0, 77, 255}) {
        uint8_t values[16];
        std::fill(values, values + 16, uint8_t(v));
        vh::encode_alpha_block(values, out);
        const AlphaDecoded d = split_alpha(out);
        EXPECT_EQ(d.e0, v);
        EXPECT_EQ(d.e1, v);
        for (int i : d.index) EXPECT_EQ(i, 0);
    }
    // Only 0 and 255: the first try, (255, 0) with indices 0 and 1, is already exact, and no
    // later candidate beats an error of 0, so it stays.
    uint8_t two[16];
    for (int i = 0; i < 16; ++i) two[i] = (i % 3) ? 255 : 0;
    vh::encode_alpha_block(two, out);
    const AlphaDecoded d = split_alpha(out);
    EXPECT_EQ(d.e0, 255);
    EXPECT_EQ(d.e1, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d.index[size_t(i)], two[i] == 255 ? 0 : 1);
    const std::vector<int> back = decode_bc4(out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(back[size_t(i)], two[i]);
}

TEST(BlockEncoders, AlphaBlocksStayClose) {
    // Random blocks, narrow ramps and blocks with 0 and 255 among middle values: no value lands
    // far from its own.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 400; ++trial) {
        uint8_t values[16];
        const int lo = int(rng() % 256), span = int(rng() % 256);
        for (int i = 0; i < 16; ++i) values[i] = uint8_t(std::min(255, lo + int(rng() % (span + 1))));
        if (trial % 4 == 0) {
            values[0] = 0;
            values[5] = 255;
        }
        uint8_t out[8];
        vh::encode_alpha_block(values, out);
        const std::vector<int> back = decode_bc4(out);
        int lo_v = 255, hi_v = 0;
        for (uint8_t v : values) {
            lo_v = std::min<int>(lo_v, v);
            hi_v = std::max<int>(hi_v, v);
        }
        // Eight steps over the range: half a step is the largest rounding a good fit makes.
        const int allowed = std::max(2, (hi_v - lo_v) / 7 + 1);
        for (int i = 0; i < 16; ++i) {
            ASSERT_LE(std::abs(back[size_t(i)] - values[i]), allowed) << "trial " << trial << " pixel " << i;
        }
    }
    // 0, 255 and one middle value: only the six-value palette is exact, and it wins.
    uint8_t three[16];
    for (int i = 0; i < 16; ++i) three[i] = i < 5 ? 0 : (i < 10 ? 100 : 255);
    uint8_t out[8];
    vh::encode_alpha_block(three, out);
    EXPECT_LE(out[0], out[1]); // six-value mode
    const std::vector<int> back = decode_bc4(out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(back[size_t(i)], three[i]);
}

TEST(BlockEncoders, YCoCgScaleFollowsTheChroma) {
    struct Case {
        uint8_t r, g, b;
        int blue; // scale - 1
    } cases[] = {
        {90, 90, 90, 3},   // grey: no chroma, scale 4
        {255, 0, 0, 0},    // pure red: |Co| = 127.5, scale 1
        {180, 100, 100, 1}, // Co = 40: scale 2
    };
    for (const Case& c : cases) {
        uint8_t rgba[64];
        for (int i = 0; i < 16; ++i) {
            rgba[4 * i] = c.r;
            rgba[4 * i + 1] = c.g;
            rgba[4 * i + 2] = c.b;
            rgba[4 * i + 3] = 255;
        }
        uint8_t out[16];
        vh::encode_ycocg_block(rgba, out);
        const unsigned c0 = unsigned(out[8]) | (unsigned(out[9]) << 8);
        const unsigned c1 = unsigned(out[10]) | (unsigned(out[11]) << 8);
        EXPECT_EQ(int(c0 & 31), c.blue);
        EXPECT_EQ(int(c1 & 31), c.blue);
        if (c.blue == 3) { // grey: X = Z = 128, the nearest codes 16 (132) and 32 (130)
            EXPECT_EQ(c0, (16u << 11) | (32u << 5) | 3u);
            EXPECT_EQ(c1, c0);
        }
        HapTexture t{2, std::vector<uint8_t>(out, out + 16)};
        std::vector<uint8_t> back;
        ASSERT_TRUE(vh::decode_texture_rgba8(t, nullptr, 4, 4, back));
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(back[size_t(i) * 4], c.r, 4) << int(c.r) << "," << int(c.g) << "," << int(c.b);
            EXPECT_NEAR(back[size_t(i) * 4 + 1], c.g, 4);
            EXPECT_NEAR(back[size_t(i) * 4 + 2], c.b, 4);
            EXPECT_EQ(back[size_t(i) * 4 + 3], 255);
        }
    }
}

TEST(BlockEncoders, TextureSizesAndEdges) {
    struct Case {
        int w, h;
        size_t colour, alpha;
    } cases[] = {{1, 1, 16, 8}, {5, 3, 32, 16}, {1920, 1080, 2073600, 1036800}, {0, 4, 0, 0}};
    for (const Case& c : cases) {
        const auto pic = vh::test::gradient_picture(std::max(c.w, 1), std::max(c.h, 1));
        vh::RgbaImage img{pic.data(), c.w, c.h, uint64_t(std::max(c.w, 1)) * 4};
        std::vector<uint8_t> colour(3, 0xAB), alpha;
        img.encode_ycocg_dxt5(colour);
        img.encode_alpha_bc4(alpha);
        EXPECT_EQ(colour.size(), c.colour) << c.w << "x" << c.h;
        EXPECT_EQ(alpha.size(), c.alpha) << c.w << "x" << c.h;
    }
    // Partial blocks repeat the last column and row: a 1x1 picture encodes like a 4x4 block
    // of that one pixel.
    const uint8_t px[4] = {200, 30, 60, 99};
    vh::RgbaImage one{px, 1, 1, 4};
    std::vector<uint8_t> a, b;
    one.encode_ycocg_dxt5(a);
    uint8_t block[64];
    for (int i = 0; i < 16; ++i) std::copy(px, px + 4, block + 4 * i);
    uint8_t expect[16];
    vh::encode_ycocg_block(block, expect);
    EXPECT_EQ(a, std::vector<uint8_t>(expect, expect + 16));
}

TEST(BlockEncoders, WorkPoolGivesTheSameBytes) {
    // 28 rows stay on the caller, 29 go over the pool; both must match a plain row-by-row run.
    for (int h : {28, 29, 200}) {
        const auto pic = vh::test::gradient_picture(96, h);
        vh::RgbaImage img{pic.data(), 96, h, 96 * 4};
        for (bool alpha : {false, true}) {
            std::vector<uint8_t> pooled;
            img.encode_blocks(pooled, alpha);
            std::vector<uint8_t> plain(pooled.size());
            vh::BlockRowJob job{&img, plain.data(), 24, alpha};
            for (int r = 0; r < (h + 3) / 4; ++r) vh::encode_block_row(&job, uint64_t(r));
            EXPECT_EQ(pooled, plain) << "height " << h << (alpha ? " alpha" : " colour");
        }
    }
}

TEST(BlockEncoders, RoundTripQuality) {
    // Through the CPU decoder a smooth picture comes back well: this is what flattening shows.
    const int w = 64, h = 48;
    const auto pic = vh::test::gradient_picture(w, h);
    vh::RgbaImage img{pic.data(), w, h, uint64_t(w) * 4};
    HapTexture colour{2, {}}, alpha{3, {}};
    img.encode_ycocg_dxt5(colour.bytes);
    img.encode_alpha_bc4(alpha.bytes);
    std::vector<uint8_t> back;
    ASSERT_TRUE(vh::decode_texture_rgba8(colour, &alpha, w, h, back));
    EXPECT_GT(vh::test::psnr(pic, back, 7), 35.0);
    EXPECT_GT(vh::test::psnr(pic, back, 8), 40.0);
}

} // namespace

namespace vh {
namespace {

// Every SIMD path gives exactly the scalar reference's blocks: random blocks, flat blocks,
// two-colour blocks and the full alpha range.
TEST(BlockEncoderPaths, FastPathsMatchTheScalarReference) {
    const int original = block_encoder_path();
    std::vector<std::array<uint8_t, 64>> blocks;
    uint32_t seed = 12345;
    auto next = [&] { seed = seed * 1664525u + 1013904223u; return uint8_t(seed >> 24); };
    for (int n = 0; n < 3000; ++n) {
        std::array<uint8_t, 64> b{};
        const int kind = n % 5;
        const uint8_t c0[4] = {next(), next(), next(), next()}, c1[4] = {next(), next(), next(), next()};
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 4; ++c) {
                switch (kind) {
                case 0: b[size_t(4 * i + c)] = next(); break;                              // noise
                case 1: b[size_t(4 * i + c)] = c0[c]; break;                               // flat
                case 2: b[size_t(4 * i + c)] = (next() & 1) ? c0[c] : c1[c]; break;       // two colours
                case 3: b[size_t(4 * i + c)] = c == 3 ? uint8_t(i * 17) : c0[c]; break;   // alpha 0..255
                default: b[size_t(4 * i + c)] = uint8_t(std::clamp(int(c0[c]) + int(next() % 9) - 4, 0, 255)); break;
                }
            }
        blocks.push_back(b);
    }
    for (uint8_t a : {0, 1, 254, 255}) {
        std::array<uint8_t, 64> b{};
        b.fill(a);
        blocks.push_back(b);
    }
    auto encode_all = [&] {
        std::vector<uint8_t> out;
        for (const auto& b : blocks) {
            uint8_t colour[16], alpha[8], values[16];
            encode_ycocg_block(b.data(), colour);
            for (int i = 0; i < 16; ++i) values[i] = b[size_t(4 * i + 3)];
            encode_alpha_block(values, alpha);
            out.insert(out.end(), colour, colour + 16);
            out.insert(out.end(), alpha, alpha + 8);
        }
        return out;
    };
    ASSERT_TRUE(use_block_encoder_path(block_path_scalar));
    const std::vector<uint8_t> reference = encode_all();
    int tried = 0;
    for (int path : {block_path_sse41, block_path_avx2}) {
        if (!use_block_encoder_path(path)) continue;
        ++tried;
        EXPECT_EQ(encode_all(), reference) << "path " << path;
    }
    EXPECT_FALSE(use_block_encoder_path(7));
    use_block_encoder_path(original);
    if (tried == 0) GTEST_SKIP() << "this processor has no SIMD path to compare";
}

}  // namespace
}  // namespace vh
