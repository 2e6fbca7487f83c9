/*
 * Frames built by vh::encode_hap_frame are checked in two ways: by reading their section headers
 * and chunk tables directly, and by decoding them back with vh::decode_hap_frame. section_at
 * parses one header, and chunk_tables uses it to walk from a texture section through its decode
 * instructions to the compressor and size tables. The tests find the next section by adding header
 * and length, so both fields must be right for later offsets to hold.
 */
#include "media/hap.h"
#include "media/hap_encoder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// header is the size of the header itself (4 or 8) and length counts only the contents after it,
// so at + header + length is where the next section begins.
struct Section {
    uint8_t type;
    size_t header, length;
};

Section section_at(const std::vector<uint8_t>& b, size_t at) {
    // Three little-endian length bytes come before the type: 08 00 00 AB is length 8, type 0xAB. A
    // zero here means the 32-bit length after the type applies instead. Nothing is checked against
    // b.size(), so at must point at a complete header.
    size_t n = size_t(b[at]) | (size_t(b[at + 1]) << 8) | (size_t(b[at + 2]) << 16);
    if (n == 0)
        return {b[at + 3], 8,
                size_t(b[at + 4]) | (size_t(b[at + 5]) << 8) | (size_t(b[at + 6]) << 16) |
                    (size_t(b[at + 7]) << 24)};
    return {b[at + 3], 4, n};
}

// The chunk compressors and stored sizes of a texture section starting at `at`.
void chunk_tables(const std::vector<uint8_t>& b, size_t at, std::vector<uint8_t>& compressors,
                  std::vector<uint32_t>& sizes) {
    const Section tex = section_at(b, at);
    const Section instr = section_at(b, at + tex.header);
    // A failed ASSERT returns from this helper only; the calling test runs on with whatever the
    // two vectors hold.
    ASSERT_EQ(instr.type, 0x01);
    size_t p = at + tex.header + instr.header;
    const Section comp = section_at(b, p);
    ASSERT_EQ(comp.type, 0x02);
    compressors.assign(b.begin() + long(p + comp.header), b.begin() + long(p + comp.header + comp.length));
    p += comp.header + comp.length;
    const Section size = section_at(b, p);
    ASSERT_EQ(size.type, 0x03);
    sizes.clear();
    for (size_t i = 0; i < size.length; i += 4) {
        const uint8_t* q = &b[p + size.header + i];
        sizes.push_back(uint32_t(q[0]) | (uint32_t(q[1]) << 8) | (uint32_t(q[2]) << 16) | (uint32_t(q[3]) << 24));
    }
}

std::vector<uint8_t> noise(size_t n, unsigned seed) {
    // The standard fixes mt19937's output for a given seed, so a failure repeats with the same
    // bytes.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& x : v) x = uint8_t(rng());
    return v;
}

TEST(HapEncoder, ChunksAndCompressors) {
    // The asked count is brought into range: 3 blocks cannot fill 8 chunks, so 3 come out; 0 and
    // -5 give 1; 100 is held to 64.
    struct Case {
        size_t blocks;
        int asked;
        size_t chunks;
    } cases[] = {{3, 8, 3}, {100, 0, 1}, {100, -5, 1}, {1000, 100, 64}, {129600, 8, 8}};
    for (const Case& c : cases) {
        std::vector<uint8_t> colour(c.blocks * 16, 0);
        for (size_t i = 0; i < colour.size(); i += 16) colour[i] = uint8_t(i / 16);
        std::vector<uint8_t> frame;
        vh::encode_hap_frame(false, colour, nullptr, c.asked, frame);
        std::vector<uint8_t> comp;
        std::vector<uint32_t> sizes;
        chunk_tables(frame, 0, comp, sizes);
        EXPECT_EQ(comp.size(), c.chunks) << c.blocks << " blocks, " << c.asked << " asked";
        EXPECT_EQ(section_at(frame, 0).type, 0xCF);
    }
    // Incompressible chunks are stored as they are.
    const auto random = noise(16 * 64, 1);
    std::vector<uint8_t> frame;
    vh::encode_hap_frame(false, random, nullptr, 4, frame);
    std::vector<uint8_t> comp;
    std::vector<uint32_t> sizes;
    chunk_tables(frame, 0, comp, sizes);
    // 64 blocks in 4 chunks make 16 blocks, or 256 bytes, each.
    EXPECT_EQ(comp, std::vector<uint8_t>(4, 0x0A));
    EXPECT_EQ(sizes, std::vector<uint32_t>(4, 256));
}

TEST(HapEncoder, AlphaFramesAtFullHd) {
    // 1920 x 1080: 129,600 blocks; colour in 8 chunks of 16,200 blocks, alpha in 4 of 32,400.
    const int w = 1920, h = 1080;
    std::vector<uint8_t> colour(size_t(129600) * 16), alpha(size_t(129600) * 8);
    for (size_t i = 0; i < colour.size(); ++i) colour[i] = uint8_t(i * 31 / 7);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(i / 3);
    std::vector<uint8_t> frame;
    vh::encode_hap_frame(true, colour, &alpha, 8, frame);
    const Section outer = section_at(frame, 0);
    EXPECT_EQ(outer.type, 0x0D);
    const size_t first = outer.header;
    std::vector<uint8_t> comp;
    std::vector<uint32_t> sizes;
    chunk_tables(frame, first, comp, sizes);
    EXPECT_EQ(comp.size(), 8u);
    const Section colour_section = section_at(frame, first);
    EXPECT_EQ(colour_section.type, 0xCF);
    const size_t second = first + colour_section.header + colour_section.length;
    EXPECT_EQ(section_at(frame, second).type, 0xC1);
    chunk_tables(frame, second, comp, sizes);
    EXPECT_EQ(comp.size(), 4u);

    // And the frame decodes back to both textures.
    std::vector<vh::HapTexture> textures;
    std::string error;
    ASSERT_TRUE(vh::decode_hap_frame(frame.data(), frame.size(), w, h, textures, error, 1)) << error;
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].format, 2);
    EXPECT_EQ(textures[0].bytes, colour);
    EXPECT_EQ(textures[1].format, 3);
    EXPECT_EQ(textures[1].bytes, alpha);
    // Without an alpha texture the frame is plain HAP Q.
    vh::encode_hap_frame(true, colour, nullptr, 8, frame);
    // frame still held the previous result, so this also shows that the encoder replaces its
    // output: appending would leave 0x0D at offset 0.
    EXPECT_EQ(section_at(frame, 0).type, 0xCF);
}

TEST(HapEncoder, LongSectionHeader) {
    // A texture section over 16,777,215 bytes takes the 8-byte header: 256 x 4097 blocks of
    // noise (1024 x 16388 pixels), stored uncompressed in one chunk.
    const int bw = 256, bh = 4097;
    // This is 16,781,312 bytes, 4,097 more than a 24-bit length can hold. Compressible data could
    // shrink the section until the short header fits.
    const auto colour = noise(size_t(bw) * size_t(bh) * 16, 3);
    std::vector<uint8_t> frame;
    vh::encode_hap_frame(false, colour, nullptr, 1, frame);
    const Section s = section_at(frame, 0);
    EXPECT_EQ(s.header, 8u);
    EXPECT_EQ(s.type, 0xCF);
    EXPECT_EQ(s.length + 8, frame.size());
    std::vector<vh::HapTexture> textures;
    std::string error;
    ASSERT_TRUE(vh::decode_hap_frame(frame.data(), frame.size(), bw * 4, bh * 4, textures, error, 1)) << error;
    EXPECT_EQ(textures[0].bytes, colour);
}

} // namespace
