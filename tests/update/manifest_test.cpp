/*
 * Checks the parts an update rests on, each by itself: reading the list strictly, ordering
 * versions, verifying Ed25519 signatures over the list's exact bytes, and BLAKE2b-256 digests of
 * packages. Expected values come from tables and published vectors, and where files are involved
 * from a freshly made signing key and the b2sum tool. The tests share no state beyond two small
 * hex helpers, and those that need files make their own temporary folder, so they can run in any
 * order.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update_support.h"

namespace vh::update {
namespace {

using test::TempDir;
using test::bytes_of;
using test::mode_of;

// Reads two digits per byte, so "af82" gives 0xaf, 0x82. An odd last digit is dropped, empty text
// gives an empty list, and a pair that does not start with a hex digit makes std::stoi throw.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The text must not hold more bytes than the key, since std::copy does not check the room; a
// shorter one leaves zeros at the end.
PublicKey key_of(const std::string& hex) {
    PublicKey key{};
    const std::vector<std::uint8_t> b = from_hex(hex);
    std::copy(b.begin(), b.end(), key.begin());
    return key;
}

// Three outcomes are told apart. A wrong type or schema refuses the whole list; a missing build,
// or one without a digest, keeps the list but offers nothing to install; only a full entry for
// this platform gives a build. Schema must be the integer 1: "1" and 1.0 are both refused.
TEST(Manifest, ReadsListsStrictly) {
    // Has only the length of a digest; nothing is hashed in this test.
    const std::string digest(64, 'a');
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        bool has_build;
        std::string version;
    } cases[] = {
        {"whole", R"({"schema":1,"version":"0.1.9","notes":"Faster.","builds":{"linux-x64":{"url":"https://h/p.tar.gz","blake2b":")" + digest + R"(","size":1234}}})", true, true, "0.1.9"},
        {"no builds", R"({"schema":1,"version":"0.2"})", true, false, "0.2"},
        {"other platform only", R"({"schema":1,"version":"0.2","builds":{"windows-x64":{"url":"https://h/p.zip","blake2b":"ab"}}})", true, false, "0.2"},
        {"builds not an object", R"({"schema":1,"version":"0.2","builds":[1]})", true, false, "0.2"},
        {"build without digest", R"({"schema":1,"version":"0.2","builds":{"linux-x64":{"url":"https://h/p"}}})", true, false, "0.2"},
        {"schema 2", R"({"schema":2,"version":"0.2"})", false, false, ""},
        {"schema a string", R"({"schema":"1","version":"0.2"})", false, false, ""},
        {"schema a float", R"({"schema":1.0,"version":"0.2"})", false, false, ""},
        {"no schema", R"({"version":"0.2"})", false, false, ""},
        {"no version", R"({"schema":1})", false, false, ""},
        {"empty version", R"({"schema":1,"version":""})", false, false, ""},
        {"version a number", R"({"schema":1,"version":2})", false, false, ""},
        {"notes a number", R"({"schema":1,"version":"0.2","notes":5})", false, false, ""},
        {"entry not an object", R"({"schema":1,"version":"0.2","builds":{"linux-x64":"x"}})", false, false, ""},
        {"size negative", R"({"schema":1,"version":"0.2","builds":{"linux-x64":{"url":"u","blake2b":"b","size":-1}}})", false, false, ""},
        {"size a string", R"({"schema":1,"version":"0.2","builds":{"linux-x64":{"url":"u","blake2b":"b","size":"9"}}})", false, false, ""},
        {"url a number", R"({"schema":1,"version":"0.2","builds":{"linux-x64":{"url":1,"blake2b":"b"}}})", false, false, ""},
        {"comment", "{\"schema\":1,\"version\":\"0.2\"} // signed", false, false, ""},
        {"not an object", "[1,2]", false, false, ""},
        {"bad UTF-8", "{\"schema\":1,\"version\":\"0.\xff\"}", false, false, ""},
        {"empty", "", false, false, ""},
    };
    for (const Case& c : cases) {
        const ManifestInfo m = read_manifest(bytes_of(c.text), platform_key);
        EXPECT_EQ(m.ok, c.ok) << c.name;
        EXPECT_EQ(m.build.has_build, c.has_build) << c.name;
        // A refused list must leave the version empty even where its text held a good one, as in
        // the row whose notes are a number.
        EXPECT_EQ(m.version, c.version) << c.name;
    }
    // Uses the first row by index, so "whole" has to stay at the top of the table.
    const ManifestInfo whole = read_manifest(bytes_of(cases[0].text), platform_key);
    EXPECT_EQ(whole.notes, "Faster.");
    EXPECT_EQ(whole.build.url, "https://h/p.tar.gz");
    EXPECT_EQ(whole.build.blake2b, digest);
    EXPECT_EQ(whole.build.size, 1234u);
    // The same list stays readable for another platform but has no build to offer.
    EXPECT_FALSE(read_manifest(bytes_of(cases[0].text), "windows-x64").build.has_build);
}

// Parts compare as numbers, so 1.10 is newer than 1.9, and missing parts count as 0, so 1.2 and
// 1.2.0 are equal. Text after a part's leading number is ignored: "3-beta" is 3 and thus not newer
// than "3".
TEST(Manifest, ComparesVersionsByDottedNumbers) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.10", "1.9", true},   {"1.9", "1.10", false}, {"1.2", "1.2.0", false}, {"1.2.0", "1.2", false},
        {"2", "1.99", true},     {"0.1.10", "0.1.9", true}, {"0.1.9", "0.1.8", true}, {"0.1.8", "0.1.8", false},
        {"3-beta", "3", false},  {"3.1-rc", "3.0", true}, {"", "0", false},      {"1..2", "1.0.1", true},
        {"-1", "0", false},      {" 2", "1", true},       {"99999999999", "1", false},  // out of range reads 0
    };
    // The comparison is strict: an equal version is not newer, so the installed version is never
    // offered again as an update.
    for (const Case& c : cases) EXPECT_EQ(is_newer_version(c.a, c.b), c.newer) << c.a << " vs " << c.b;

    EXPECT_EQ(split_version(""), std::vector<std::int32_t>{});
    // A dot at the end adds no part, while an empty part in the middle counts as 0.
    EXPECT_EQ(split_version("1.2."), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(split_version("1..2"), (std::vector<std::int32_t>{1, 0, 2}));
    // Each part gives its leading number: "3-beta" is 3, "x" has none and becomes 0, and "+7"
    // keeps its value.
    EXPECT_EQ(split_version("3-beta.x.+7"), (std::vector<std::int32_t>{3, 0, 7}));
    // The limits of int32 are still read, but 2147483648 is one too large and becomes 0 instead of
    // wrapping to a negative number. The lowest value is written as a subtraction because
    // 2147483648 does not fit an int literal.
    EXPECT_EQ(split_version("2147483647.2147483648.-2147483648"),
              (std::vector<std::int32_t>{2147483647, 0, -2147483647 - 1}));
}

// RFC 8032, section 7.1.
TEST(Signature, VerifiesTheStandardVectorsAndRefusesAnEmptyList) {
    const PublicKey key1 = key_of("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const auto sig1 = from_hex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    const PublicKey key2 = key_of("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const auto sig2 = from_hex(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    const PublicKey key3 = key_of("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025");
    const auto sig3 = from_hex(
        "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a");

    // Messages of one and two bytes, each with its own key, show that good signatures pass before
    // the refusals below mean anything.
    EXPECT_TRUE(signature_checks(from_hex("72"), sig2, key2));
    EXPECT_TRUE(signature_checks(from_hex("af82"), sig3, key3));
    // TEST 1 is a good signature of the empty message, but an empty list is never believed.
    EXPECT_FALSE(signature_checks({}, sig1, key1));

    // From here each check changes just one thing in the good third vector: the key, the message,
    // one bit of the signature, or its length.
    EXPECT_FALSE(signature_checks(from_hex("af82"), sig3, key2)) << "another key";
    EXPECT_FALSE(signature_checks(from_hex("af83"), sig3, key3)) << "another message";
    auto flipped = sig3;
    flipped[10] ^= 0x01;
    EXPECT_FALSE(signature_checks(from_hex("af82"), flipped, key3));
    auto short_sig = sig3;
    // The length must be exactly 64 bytes: 63 is refused, and at 65 the extra byte is not simply
    // ignored.
    short_sig.pop_back();
    EXPECT_FALSE(signature_checks(from_hex("af82"), short_sig, key3));
    auto long_sig = sig3;
    long_sig.push_back(0);
    EXPECT_FALSE(signature_checks(from_hex("af82"), long_sig, key3));
}

TEST(Signature, ChecksWhatOpensslSigns) {
    TempDir dir;
    test::SigningKey key(dir.path);
    test::write_bytes(dir / "manifest.json", std::string(R"({"schema":1,"version":"0.1.9"})") + "\n");
    // The list is read back from disk so that the check sees the very bytes that were signed.
    const std::vector<std::uint8_t> list = test::read_bytes(dir / "manifest.json");
    const std::vector<std::uint8_t> sig = key.sign(dir / "manifest.json");
    ASSERT_EQ(sig.size(), 64u);
    EXPECT_TRUE(signature_checks(list, sig, key.public_key()));

    // One more newline would not change what the JSON means, but the signature covers bytes, not
    // meaning.
    std::vector<std::uint8_t> extra_newline = list;
    extra_newline.push_back('\n');
    EXPECT_FALSE(signature_checks(extra_newline, sig, key.public_key()));
    // Drops the newline written at the end of the list above, so the JSON itself is untouched.
    std::vector<std::uint8_t> trimmed(list.begin(), list.end() - 1);
    EXPECT_FALSE(signature_checks(trimmed, sig, key.public_key()));
}

// BLAKE2b mixes the output length into its starting state, so the first 32 bytes of a 512-bit
// digest are not the 256-bit digest. These known values would expose such a cut.
TEST(Digest, IsBlake2b256NotACutBlake2b512) {
    EXPECT_EQ(blake2b_256_hex({}), "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
    EXPECT_EQ(blake2b_256_hex(bytes_of("abc")), "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");

    const std::string abc = "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319";
    std::string upper = abc;
    // std::toupper is undefined for negative values, hence the cast to unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(blake2b_hex_matches(bytes_of("abc"), abc));
    EXPECT_TRUE(blake2b_hex_matches(bytes_of("abc"), upper));
    // Digests of 63 and 65 digits must fail although their first 63 digits agree: a matching
    // prefix is not enough.
    EXPECT_FALSE(blake2b_hex_matches(bytes_of("abc"), abc.substr(0, 63)));
    EXPECT_FALSE(blake2b_hex_matches(bytes_of("abc"), abc + "0"));
    EXPECT_FALSE(blake2b_hex_matches(bytes_of("abd"), abc));
    // An empty expected digest is a mismatch, not a sign that there is nothing to check.
    EXPECT_FALSE(blake2b_hex_matches(bytes_of("abc"), ""));
}

TEST(Digest, MatchesB2sumOnAFile) {
    TempDir dir;
    std::string content;
    // The product wraps around for larger i, which is well defined for unsigned numbers, so every
    // run makes the same 2,500,000 bytes.
    for (unsigned i = 0; i < 2500000; ++i) content += static_cast<char>((i * 7919u) % 251);  // several read pieces
    test::write_bytes(dir / "package.tar.gz", content);
    std::string out;
    ASSERT_EQ(test::run_tool("b2sum", {"-l", "256", (dir / "package.tar.gz").string()}, &out), 0) << out;
    // b2sum prints the digest, then blanks and the file name, so the text up to the first space is
    // the digest. The length check after it catches any other output.
    const std::string expected = out.substr(0, out.find(' '));
    ASSERT_EQ(expected.size(), 64u) << out;
    const std::vector<std::uint8_t> bytes = test::read_bytes(dir / "package.tar.gz");
    EXPECT_EQ(blake2b_256_hex(bytes), expected);
    EXPECT_TRUE(blake2b_hex_matches(bytes, expected));
    std::string streamed;
    // Reading the file in pieces must give the same digest as hashing it whole in memory.
    ASSERT_TRUE(blake2b_256_hex_of_file(dir / "package.tar.gz", streamed));
    EXPECT_EQ(streamed, expected);
    test::write_bytes(dir / "empty", std::string());
    // An empty file is a success with the digest of no bytes, unlike a missing file, which fails.
    ASSERT_TRUE(blake2b_256_hex_of_file(dir / "empty", streamed));
    EXPECT_EQ(streamed, "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
    EXPECT_FALSE(blake2b_256_hex_of_file(dir / "missing", streamed));
    // streamed still held the empty file's digest, so a failed read has to clear it, or a caller
    // could take the old digest for the new file's.
    EXPECT_TRUE(streamed.empty());
}

}  // namespace
}  // namespace vh::update
