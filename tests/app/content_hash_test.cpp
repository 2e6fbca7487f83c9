/*
 * Pins down the 128-bit content hash by fixed answers, by agreement with the xxHash library, by
 * splitting the input and by its 32-digit text form. The one-shot content_hash is the reference
 * for ContentHasher, which must give the same result for the same bytes however they are cut. The
 * comparison with XXH64 takes the library's result back to the state before its final mixing,
 * mixes that with fmix64 and compares it with the first word.
 */
#include "app/content_hash.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vh {
namespace {

std::vector<unsigned char> bytes_upto(int n) {
    std::vector<unsigned char> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    return v;
}

std::vector<unsigned char> random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(gen());
    return v;
}

TEST(ContentHash, KnownValues) {
    struct Case {
        std::string name;
        std::vector<unsigned char> data;
        const char* hex;
    };
    const std::vector<Case> cases = {
        {"abc", {'a', 'b', 'c'}, "057b31c36cb92114553fbda9392e6e18"},
        {"empty", {}, "0e17d8311c18f271e389853f9f9c6227"},
        // differs from "abc" only by a trailing zero inside the same stripe
        {"abc\\0", {'a', 'b', 'c', 0}, "835e06893625441d491057ab7828170d"},
        {"one whole stripe", bytes_upto(32), "5faf8e960cb0798cde677a22805f1cc1"},
        {"one stripe and a byte", bytes_upto(33), "40b750038f7a9db8acec7145eb5ac755"},
    };
    for (const auto& c : cases) {
        const ContentHash h = content_hash(c.data.data(), c.data.size());
        EXPECT_EQ(h.hex(), c.hex) << c.name;
    }
    // The text is the first word and then the second, highest digit first: 057b31c36cb92114 is
    // first, 553fbda9392e6e18 is second.
    const ContentHash abc = content_hash("abc", 3);
    EXPECT_EQ(abc.first, 0x057B31C36CB92114ULL);
    EXPECT_EQ(abc.second, 0x553FBDA9392E6E18ULL);
}

// XXH64's avalanche, inverted: each xorshift and each odd multiplication undone.
std::uint64_t inverse_of_odd(std::uint64_t a) {
    std::uint64_t x = a;  // Newton's iteration doubles the correct low bits each step
    // An odd a has a * a equal to 1 modulo 8, so the start is right in 3 bits and the steps make
    // that 6, 12, 24, 48 and 96, past the 64 needed. An even a has no inverse.
    for (int i = 0; i < 6; ++i) x *= 2 - a * x;
    return x;
}

// The top s bits of y are already those of x, and each pass puts s more right. With s = 29 two
// passes run (k = 29, 58), taking 29 good bits to 58 and then to all 64; with 32 or 33 one pass is
// enough. With s = 0 the loop would not end.
std::uint64_t undo_xorshift(std::uint64_t y, int s) {
    std::uint64_t x = y;
    for (int k = s; k < 64; k += s) x = y ^ (x >> s);
    return x;
}

// The steps run against XXH64's own order (33, p2, 29, p3, 32), since the last one applied has to
// be undone first.
std::uint64_t xxh64_before_avalanche(std::uint64_t h) {
    const std::uint64_t p2 = 0xC2B2AE3D27D4EB4FULL, p3 = 0x165667B19E3779F9ULL;
    h = undo_xorshift(h, 32);
    h *= inverse_of_odd(p3);
    h = undo_xorshift(h, 29);
    h *= inverse_of_odd(p2);
    h = undo_xorshift(h, 33);
    return h;
}

std::uint64_t fmix64(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    x ^= x >> 33;
    return x;
}

TEST(ContentHash, FirstWordAgreesWithXxh64OnWholeStripes) {
    // For lengths that are positive multiples of 32 the lanes, their merge and the added
    // length are XXH64's, so the first word is fmix64 of XXH64 before its avalanche.
    std::uint32_t seed = 1;
    for (std::size_t n : {32u, 64u, 96u, 128u, 320u, 4096u, 65536u, 1048576u}) {
        const auto data = random_bytes(n, seed++);
        const std::uint64_t xx = XXH64(data.data(), data.size(), 0);
        EXPECT_EQ(content_hash(data.data(), data.size()).first, fmix64(xxh64_before_avalanche(xx)))
            << n << " bytes";
    }
}

TEST(ContentHash, PiecesDoNotChangeTheResult) {
    const auto data = random_bytes(100000, 7);
    const ContentHash whole = content_hash(data.data(), data.size());

    // 31 and 33 move the cuts through the 32-byte stripe, so partly filled stripes of differing
    // sizes are carried between updates; 99999 leaves a last piece of one byte.
    for (std::size_t piece : {1u, 31u, 32u, 33u, 4096u, 99999u}) {
        ContentHasher h;
        for (std::size_t at = 0; at < data.size(); at += piece)
            h.update(data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(h.finish(), whole) << "pieces of " << piece;
    }

    std::mt19937 gen(3);
    ContentHasher h;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t n = std::min<std::size_t>(gen() % 97, data.size() - at);  // zero too
        h.update(data.data() + at, n);
        at += n;
    }
    EXPECT_EQ(h.finish(), whole) << "random pieces";
}

TEST(ContentHash, NearbyInputsDiffer) {
    const auto data = random_bytes(256, 11);
    const ContentHash base = content_hash(data.data(), data.size());
    auto flipped = data;
    flipped[200] ^= 1;
    EXPECT_NE(content_hash(flipped.data(), flipped.size()), base);
    EXPECT_NE(content_hash(data.data(), data.size() - 1), base);
    EXPECT_NE(content_hash(data.data() + 1, data.size() - 1), base);
}

TEST(ContentHash, TextFormRoundTrips) {
    for (const ContentHash h : {content_hash("abc", 3), ContentHash{0, 1},
                                ContentHash{~0ULL, 0x0123456789abcdefULL}}) {
        const std::string text = h.hex();
        ASSERT_EQ(text.size(), 32u);
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
        ContentHash back;
        ASSERT_TRUE(parse_content_hash(text, back)) << text;
        EXPECT_EQ(back, h);
    }
    ContentHash parsed;
    // Parsing takes capital digits too, though hex() writes small ones.
    ASSERT_TRUE(parse_content_hash("057B31C36CB92114553FBDA9392E6E18", parsed));
    EXPECT_EQ(parsed, content_hash("abc", 3));
    ASSERT_TRUE(parse_content_hash(std::string(32, '0'), parsed));
    EXPECT_EQ(parsed, (ContentHash{0, 0})) << "a parsed zero stays zero";
}

TEST(ContentHash, ParseRefusesMalformedText) {
    const std::string good = "057b31c36cb92114553fbda9392e6e18";
    const ContentHash sentinel{42, 43};
    // All but the first three are 32 characters long, so their length alone cannot refuse them.
    // The last needs its explicit length, or the string would end at the zero byte, and its
    // literal is split because \053 would be read as one octal escape.
    const std::vector<std::string> bads = {good.substr(0, 31), good + "0", std::string(), "057b31c36cb92114 53fbda9392e6e18",
          "057b31c36cb92114553fbda9392e6e1g", "0x7b31c36cb92114553fbda9392e6e18",
          std::string("057b31c36cb92114\0" "53fbda9392e6e18", 32)};
    for (const std::string& bad : bads) {
        ContentHash out = sentinel;
        EXPECT_FALSE(parse_content_hash(bad, out)) << bad;
        EXPECT_EQ(out, sentinel) << "untouched on refusal";
    }
}

}  // namespace
}  // namespace vh
