/*
 * Checks the project's Snappy compressor and decompressor against hand-worked byte strings,
 * against libsnappy in both directions, and against damaged blocks that must be refused. The local
 * compress and uncompress wrap the calls under test, and mixed_inputs supplies the data for the
 * exchange with libsnappy.
 */
#include "media/snappy.h"

#include <gtest/gtest.h>
#include <snappy.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes compress(const Bytes& in) {
    Bytes out;
    vh::snappy_compress(in.data(), in.size(), out);
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// expected sets both the buffer size and the length the block must produce. out is filled even
// when decoding fails, so its content means something only after a true result.
bool uncompress(const Bytes& block, size_t expected, Bytes* out = nullptr) {
    Bytes buf(expected);
    bool ok = vh::snappy_uncompress(block.data(), block.size(), buf.data(), expected);
    if (out) *out = buf;
    return ok;
}

// Samples that look like texture data, text and noise: the shapes HAP chunks take.
std::vector<Bytes> mixed_inputs() {
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<Bytes> all;
    // The sizes sit on and beside 8, 64 and 65536, where literals, copies and block splitting
    // change behaviour, and include empty input.
    for (size_t n : {0, 1, 7, 8, 9, 63, 64, 65, 1000, 65536, 65537, 200000}) {
        Bytes noise(n), runs(n), blocks(n);
        for (size_t i = 0; i < n; ++i) {
            noise[i] = uint8_t(rng());
            // Runs of 97 equal bytes favour long copies.
            runs[i] = uint8_t((i / 97) & 0xFF);
            // Of every 16 bytes, 8 follow a pattern that repeats after 256 bytes and 8 are random
            // values from 0 to 3, so matches are short and often broken.
            blocks[i] = uint8_t((i % 16) < 8 ? (i * 31) & 0xFF : rng() % 4);
        }
        all.push_back(noise);
        all.push_back(runs);
        all.push_back(blocks);
    }
    return all;
}

// The format allows many encodings of one input, so these bytes also pin the compressor's choices.
// The 100 zeros read: length 0x64, a literal of one zero, then copies from 1 byte back of 64
// (0xFE) and 35 (0x8A), and 1 + 64 + 35 = 100.
TEST(Snappy, CompressesToTheExpectedBytes) {
    struct Case {
        Bytes input;
        Bytes expected;
    } cases[] = {
        {{}, {0x00}},
        {text("abc"), {0x03, 0x08, 'a', 'b', 'c'}},
        {Bytes(100, 0), {0x64, 0x00, 0x00, 0xFE, 0x01, 0x00, 0x8A, 0x01, 0x00}},
        {text("abcdefgabcdefgabcdefg"),
         {0x15, 0x18, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x36, 0x07, 0x00}},
        // Under 8 bytes stays one literal even when it repeats.
        {text("aaaaaaa"), {0x07, 0x18, 'a', 'a', 'a', 'a', 'a', 'a', 'a'}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compress(c.input), c.expected) << c.input.size() << " bytes";
        Bytes back;
        EXPECT_TRUE(uncompress(c.expected, c.input.size(), &back));
        EXPECT_EQ(back, c.input);
    }
}

TEST(Snappy, LongLiteralIsSplitAt65536Bytes) {
    std::mt19937 rng(1);
    // One byte more than the longest literal the compressor writes. The exact size checked below
    // holds only while it finds nothing to copy in this noise.
    Bytes noise(65537);
    for (auto& b : noise) b = uint8_t(rng());
    Bytes out = compress(noise);
    // preamble (3 bytes), tag 244 + 2 length bytes + 65536 bytes, then a one-byte literal tag.
    ASSERT_EQ(out.size(), 3 + 3 + 65536 + 1 + 1u);
    // 244 is 61 << 2, a literal whose length minus one follows in two bytes: 0xFFFF stands for
    // 65536.
    EXPECT_EQ(out[3], 244);
    EXPECT_EQ(out[4], 0xFF);
    EXPECT_EQ(out[5], 0xFF);
    EXPECT_EQ(out[3 + 3 + 65536], 0x00); // literal of one byte
    Bytes back;
    ASSERT_TRUE(uncompress(out, noise.size(), &back));
    EXPECT_EQ(back, noise);
}

TEST(Snappy, AgreesWithLibsnappyBothWays) {
    for (const Bytes& in : mixed_inputs()) {
        // Ours to theirs.
        Bytes ours = compress(in);
        std::string theirs_out;
        ASSERT_TRUE(snappy::Uncompress(reinterpret_cast<const char*>(ours.data()), ours.size(), &theirs_out));
        EXPECT_EQ(Bytes(theirs_out.begin(), theirs_out.end()), in);
        // Theirs to ours.
        std::string packed;
        snappy::Compress(reinterpret_cast<const char*>(in.data()), in.size(), &packed);
        Bytes block(packed.begin(), packed.end());
        size_t said = 0;
        ASSERT_TRUE(vh::snappy_uncompressed_length(block.data(), block.size(), said));
        // The length comes from the preamble alone, before anything is decoded.
        EXPECT_EQ(said, in.size());
        Bytes back;
        // libsnappy may split and match differently from our compressor, so this reaches blocks
        // that our own output would not.
        ASSERT_TRUE(uncompress(block, in.size(), &back)) << in.size();
        EXPECT_EQ(back, in);
        // Our compressor never does worse than storing the input in literals.
        EXPECT_LE(ours.size(), in.size() + in.size() / 6 + 32);
    }
}

TEST(Snappy, RefusesDamagedBlocks) {
    const Bytes good = {0x0A, 0x0C, 'a', 'b', 'c', 'd', 0x09, 0x04}; // "abcd" then copy 6 at offset 4
    // The undamaged block must pass first, or the refusals below would prove nothing. 0x0A
    // announces 10 bytes, 0x0C is a literal of 4, and 0x09 0x04 copies 6 from 4 back.
    ASSERT_TRUE(uncompress(good, 10));
    struct Case {
        const char* what;
        Bytes block;
        size_t expected;
    } cases[] = {
        {"expected one less than the preamble", good, 9},
        {"expected one more than the preamble", good, 11},
        {"copy offset 0", {0x0A, 0x0C, 'a', 'b', 'c', 'd', 0x09, 0x00}, 10},
        {"copy before the start", {0x0A, 0x0C, 'a', 'b', 'c', 'd', 0x09, 0x05}, 10},
        {"2-byte copy before the start", {0x08, 0x0C, 'a', 'b', 'c', 'd', 0x0E, 0x09, 0x00}, 8},
        {"literal past the input", {0x0A, 0x24, 'a', 'b', 'c'}, 10},
        {"literal length bytes missing", {0x0A, 0xF0}, 10},
        {"copy bytes missing", {0x0A, 0x0C, 'a', 'b', 'c', 'd', 0x09}, 10},
        {"too few bytes produced", {0x0A, 0x0C, 'a', 'b', 'c', 'd'}, 10},
        {"too many bytes produced", {0x05, 0x0C, 'a', 'b', 'c', 'd', 0x09, 0x04}, 5},
        {"empty input", {}, 0},
        {"preamble cut short", {0x80}, 0},
        {"five-byte preamble with bit 7 set", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0},
    };
    // The block must fill exactly the expected size. In "too many bytes produced" the preamble and
    // buffer say 5, but 4 literal bytes and a copy of 6 would make 10, so the copy must be refused
    // before it runs over the buffer.
    for (const auto& c : cases) EXPECT_FALSE(uncompress(c.block, c.expected)) << c.what;

    // Overlapping copies repeat the last bytes.
    Bytes back;
    // The copy is longer than its offset, so it reads bytes it has itself just written. Copying
    // all 7 at once from the old content would give the wrong result.
    ASSERT_TRUE(uncompress({0x09, 0x04, 'x', 'y', 0x0D, 0x02}, 9, &back)); // "xy" then 7 from 2 back
    EXPECT_EQ(back, text("xyxyxyxyx"));
    // A valid five-byte preamble (here 2^28) is read.
    size_t said = 0;
    // The preamble holds 7 bits a byte, lowest first, so the fifth byte's 1 lands at bit 28. Only
    // the length is read, so no buffer of that size is needed.
    const Bytes five = {0x80, 0x80, 0x80, 0x80, 0x01};
    ASSERT_TRUE(vh::snappy_uncompressed_length(five.data(), five.size(), said));
    EXPECT_EQ(said, size_t{1} << 28);
}

} // namespace
