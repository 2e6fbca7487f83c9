/*
 * HAP frames are put together by hand from small byte builders, then decoded and compared with the
 * expected texture bytes or the exact error text. header and section wrap contents, cat joins
 * pieces, and chunked nests the tables of a chunked texture in front of its data; decode runs the
 * result through vh::decode_hap_frame. Because the builders do not check that their inputs agree,
 * the same helpers make both good frames and precisely damaged ones. The last test covers the
 * codec code lookups, which need no frame.
 */
#include "media/hap.h"
#include "media/snappy.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Length 8 and type 0xAB give 08 00 00 AB; the long form gives 00 00 00 AB 08 00 00 00. Empty
// contents need long_form, because a short length of zero is itself the mark of the long form and
// a reader would take the next four bytes as the length.
Bytes header(size_t length, uint8_t type, bool long_form = false) {
    if (long_form || length > 0xFFFFFF)
        return {0, 0, 0, type, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    return {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), type};
}

Bytes section(uint8_t type, const Bytes& contents, bool long_form = false) {
    Bytes s = header(contents.size(), type, long_form);
    s.insert(s.end(), contents.begin(), contents.end());
    return s;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes le32s(std::initializer_list<uint32_t> values) {
    Bytes b;
    // Lowest byte first, so 8 becomes 08 00 00 00.
    for (uint32_t v : values)
        for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
    return b;
}

Bytes sequence(size_t n, uint8_t start = 0) {
    Bytes b(n);
    // The counter is a uint8_t, so it wraps from 255 to 0 in long sequences.
    std::iota(b.begin(), b.end(), start);
    return b;
}

Bytes snappy(const Bytes& in) {
    // The output is raw Snappy, which starts with the uncompressed length as a varint; the tests
    // of damaged headers rely on that preamble.
    Bytes out;
    vh::snappy_compress(in.data(), in.size(), out);
    return out;
}

// error and textures are kept whatever ok says, so a test can look at what a refused frame left
// behind.
struct Result {
    bool ok;
    std::string error;
    std::vector<vh::HapTexture> textures;
};

Result decode(const Bytes& frame, int w, int h, int threads = 0) {
    Result r;
    r.ok = vh::decode_hap_frame(frame.data(), frame.size(), w, h, r.textures, r.error, threads);
    return r;
}

// A chunked texture section: decode instructions (compressors, sizes, optional offsets), then data.
Bytes chunked(uint8_t format_nibble, const Bytes& compressors, const Bytes& sizes, const Bytes& offsets,
              const Bytes& data) {
    // The instructions hold the compressor table, the size table and, only when offsets is not
    // empty, the offset table. The data follows the instruction section inside the same texture
    // section; format 0xB therefore yields an outer type of 0xCB.
    Bytes instr = cat({section(0x02, compressors), section(0x03, sizes)});
    if (!offsets.empty()) instr = cat({instr, section(0x04, offsets)});
    return section(uint8_t(0xC0 | format_nibble), cat({section(0x01, instr), data}));
}

TEST(HapFrame, PlainTextures) {
    const Bytes eight = sequence(8, 1);
    auto r = decode(section(0xAB, eight), 4, 4);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.textures.size(), 1u);
    EXPECT_EQ(r.textures[0].format, 0);
    EXPECT_EQ(r.textures[0].bytes, eight);

    // Extra bytes are ignored; the long header form reads the same.
    r = decode(section(0xAB, sequence(12, 1)), 4, 4);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.textures[0].bytes, eight);
    r = decode(section(0xAB, eight, true), 4, 4);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.textures[0].bytes, eight);

    // Each format's texture size, from the picture size: 5 x 5 is 2 x 2 blocks.
    const std::pair<uint8_t, size_t> formats[] = {{0xB, 32}, {0xE, 64}, {0xF, 64}, {0x1, 32}, {0xC, 64}};
    // The table is listed in the order of the decoder's format numbers, so code counts 0 to 4
    // along with it. Four blocks take 32 bytes at 8 bytes a block and 64 at 16.
    uint8_t code = 0;
    for (auto [nibble, bytes] : formats) {
        r = decode(section(uint8_t(0xA0 | nibble), sequence(bytes)), 5, 5);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.textures[0].format, code++);
        EXPECT_EQ(r.textures[0].bytes.size(), bytes);
        EXPECT_EQ(vh::hap_texture_bytes(r.textures[0].format, 5, 5), bytes);
    }

    // Snappy: the preamble must say exactly the texture's size (1920 x 1080 scaled YCoCg).
    const size_t T = 2073600;
    Bytes big(T);
    for (size_t i = 0; i < T; ++i) big[i] = uint8_t((i * 7) >> 5);
    r = decode(section(0xBF, snappy(big)), 1920, 1080);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.textures[0].bytes, big);
    // One byte less makes the preamble say 2,073,599. The stream itself is valid, so only the
    // comparison with the texture size can refuse it.
    r = decode(section(0xBF, snappy(Bytes(big.begin(), big.end() - 1))), 1920, 1080);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "HAP frame's Snappy header is damaged.");
}

TEST(HapFrame, DamagedFramesGiveTheirMessage) {
    const Bytes eight = sequence(8);
    Bytes bad_snappy = snappy(sequence(8));
    // Raw Snappy has no checksum, so a changed literal byte can pass unnoticed. The unfinished
    // copy below is what makes decoding fail, while the preamble still says 8 and gets past the
    // header check.
    bad_snappy.back() ^= 0xFF;
    bad_snappy.push_back(0x09); // a copy whose offset byte is missing
    // A 4 x 4 picture in format 0xB needs 8 bytes, and each frame breaks one rule around that
    // size. In "chunk outside", offset 1 plus size 8 ends at 9, past the 8 data bytes. In "chunks
    // too long", 8 + 8 exceeds the texture. In "size table short", two chunks need 8 table bytes
    // and get 7. In "chunk snappy header", 0x80 announces another length byte that never comes.
    struct Case {
        const char* what;
        Bytes frame;
        int w, h;
        std::string error;
    } cases[] = {
        {"no size", section(0xAB, eight), 0, 4, "HAP picture size is not known."},
        {"3 bytes", {8, 0, 0}, 4, 4, "HAP frame header is damaged."},
        {"long form cut", {0, 0, 0, 0xAB, 8, 0}, 4, 4, "HAP frame header is damaged."},
        {"length past the end", cat({header(9, 0xAB), eight}), 4, 4, "HAP frame header is damaged."},
        {"short texture", section(0xAB, sequence(7)), 4, 4, "HAP frame is shorter than its picture."},
        {"format D", section(0xAD, eight), 4, 4, "HAP texture format 0xD is not known."},
        {"format 2", section(0xA2, eight), 4, 4, "HAP texture format 0x2 is not known."},
        {"compressor", section(0xDB, eight), 4, 4, "HAP compressor is not known."},
        {"snappy length", section(0xBB, snappy(sequence(9))), 4, 4, "HAP frame's Snappy header is damaged."},
        {"snappy data", section(0xBB, bad_snappy), 4, 4, "HAP frame's Snappy data is damaged."},
        {"no instructions", section(0xCB, section(0x02, {0x0A})), 4, 4, "HAP frame's chunk table is missing."},
        {"instructions cut", section(0xCB, section(0x01, {4, 0, 0, 0x02, 0x0A})), 4, 4,
         "HAP frame's chunk table is damaged."},
        {"no size table", section(0xCB, cat({section(0x01, section(0x02, {0x0A})), eight})), 4, 4,
         "HAP frame's chunk table is incomplete."},
        {"empty instructions", section(0xCB, cat({section(0x01, {}, true), eight})), 4, 4,
         "HAP frame's chunk table is incomplete."},
        {"size table short", chunked(0xB, {0x0A, 0x0A}, Bytes(7, 0), {}, eight), 4, 4,
         "HAP frame's chunk table is damaged."},
        {"offset table short", chunked(0xB, {0x0A}, le32s({8}), {0, 0, 0}, eight), 4, 4,
         "HAP frame's chunk table is damaged."},
        {"chunk outside", chunked(0xB, {0x0A}, le32s({8}), le32s({1}), eight), 4, 4,
         "HAP chunk lies outside the frame."},
        {"chunks too long", chunked(0xB, {0x0A, 0x0A}, le32s({8, 8}), {}, sequence(16)), 4, 4,
         "HAP chunks are longer than the picture."},
        {"chunk snappy header", chunked(0xB, {0x0B}, le32s({1}), {}, {0x80}), 4, 4,
         "HAP chunk's Snappy header is damaged."},
        {"chunk compressor", chunked(0xB, {0x0C}, le32s({8}), {}, eight), 4, 4, "HAP chunk compressor is not known."},
        {"chunks short", chunked(0xB, {0x0A}, le32s({4}), {}, eight), 4, 4, "HAP chunks do not fill the picture."},
        {"chunk snappy data", chunked(0xB, {0x0B}, le32s({uint32_t(bad_snappy.size())}), {}, bad_snappy), 4, 4,
         "HAP chunk's Snappy data is damaged."},
        {"one inner section", section(0x0D, section(0xAB, eight)), 4, 4, "HAP Q Alpha frame is damaged."},
    };
    for (const auto& c : cases) {
        auto r = decode(c.frame, c.w, c.h);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
    }
    // The damaged second texture still leaves the first decoded.
    auto r = decode(section(0x0D, section(0xAB, eight)), 4, 4);
    // Both entries exist although the frame has one inner section and was refused, so the size of
    // textures does not tell whether decoding succeeded.
    ASSERT_EQ(r.textures.size(), 2u);
    EXPECT_EQ(r.textures[0].bytes, eight);
}

TEST(HapFrame, ChunksLandInOrder) {
    // 8 x 4 BC1: 16 texture bytes in two chunks, one plain and one Snappy.
    const Bytes a = sequence(8, 0), b = sequence(8, 100);
    const Bytes b_packed = snappy(b);
    const Bytes expected = cat({a, b});
    // The table counts stored bytes, so the second entry is the packed length, not 8. With
    // b_packed stored first, chunk 0 sits at offset b_packed.size() and chunk 1 at offset 0.
    auto sizes = le32s({8, uint32_t(b_packed.size())});
    // Back to back without an offset table.
    auto r = decode(chunked(0xB, {0x0A, 0x0B}, sizes, {}, cat({a, b_packed})), 8, 4, 1);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.textures[0].bytes, expected);
    // Stored in the other order, placed by the offset table; the output still follows chunk order.
    r = decode(chunked(0xB, {0x0A, 0x0B}, sizes, le32s({uint32_t(b_packed.size()), 0}), cat({b_packed, a})), 8, 4,
               1);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.textures[0].bytes, expected);

    // A big chunked texture decodes the same on the pool as on one thread.
    const int w = 1920, h = 1080; // BC3: 2,073,600 bytes in 16 chunks
    const size_t T = vh::hap_texture_bytes(1, w, h);
    Bytes tex(T);
    for (size_t i = 0; i < T; ++i) tex[i] = uint8_t((i / 64) ^ (i % 7));
    Bytes compressors, data;
    std::vector<uint32_t> chunk_sizes;
    for (size_t k = 0; k < 16; ++k) {
        // Each part is 129,600 bytes, or 8,100 whole blocks. Multiplying before dividing makes one
        // part end exactly where the next begins. Odd parts are packed and even ones stored plain,
        // so the stored sizes differ and the decoder must add them up to find each chunk.
        Bytes part(tex.begin() + long(k * T / 16), tex.begin() + long((k + 1) * T / 16));
        Bytes stored = k % 2 ? snappy(part) : part;
        compressors.push_back(k % 2 ? 0x0B : 0x0A);
        chunk_sizes.push_back(uint32_t(stored.size()));
        data.insert(data.end(), stored.begin(), stored.end());
    }
    Bytes size_table;
    for (uint32_t s : chunk_sizes) size_table = cat({size_table, le32s({s})});
    const Bytes frame = chunked(0xE, compressors, size_table, {}, data);
    for (int threads : {0, 1, 2, 4}) {
        r = decode(frame, w, h, threads);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.textures[0].bytes == tex) << threads << " threads";
    }
}

TEST(HapFrame, TwoTextureFrames) {
    // 4 x 4 HAP Q Alpha: a YCoCg BC3 texture (16 bytes), then a BC4 alpha texture (8 bytes).
    const Bytes colour = sequence(16, 10), alpha = sequence(8, 50);
    auto r = decode(section(0x0D, cat({section(0xAF, colour), section(0xA1, alpha), section(0xAB, sequence(8))})), 4,
                    4);
    ASSERT_TRUE(r.ok) << r.error;
    // The frame carries a third inner section, which is ignored: only the first two become
    // textures.
    ASSERT_EQ(r.textures.size(), 2u);
    EXPECT_EQ(r.textures[0].format, 2);
    EXPECT_EQ(r.textures[0].bytes, colour);
    EXPECT_EQ(r.textures[1].format, 3);
    EXPECT_EQ(r.textures[1].bytes, alpha);
}

TEST(HapFrame, CodecNames) {
    const std::pair<const char*, const char*> names[] = {
        {"Hap1", "HAP"},   {"Hap5", "HAP Alpha"},      {"HapY", "HAP Q"},
        {"HapM", "HAP Q Alpha"}, {"HapA", "HAP Alpha-Only"}, {"Hap7", "HAP R"},
    };
    for (auto [code, name] : names) {
        EXPECT_TRUE(vh::is_hap_codec(code));
        EXPECT_EQ(vh::hap_codec_name(code), name);
    }
    // Matching is case-sensitive and needs the whole code, so "hap1" and "Hap" are refused. An
    // unknown code comes back unchanged as its own name, even when empty.
    for (const char* other : {"hap1", "HapQ", "avc1", "Hap", ""}) {
        EXPECT_FALSE(vh::is_hap_codec(other)) << other;
        EXPECT_EQ(vh::hap_codec_name(other), other);
    }
}

} // namespace
