// The unpack test stream and the unpack measurement, checked against libsnappy.
#include "machine/machine_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <snappy.h>

#include "media/snappy.h"

namespace vh {
namespace {

TEST(UnpackStream, GeneratorIsTheStandardMersenneTwister) {
    // The C++ standard's own check of mt19937: the stream depends on it being exactly this.
    std::mt19937 rng;
    rng.discard(9999);
    EXPECT_EQ(rng(), 4123659995u);
}

TEST(UnpackStream, LibsnappyUnpacksItToTheSameBytesAsOurs) {
    const UnpackTestStream s = make_unpack_test_stream(4194304);
    ASSERT_EQ(s.unpacked_length, 4194304u);
    // 4194304 as a base-128 varint.
    ASSERT_GE(s.bytes.size(), 6u);
    EXPECT_EQ(s.bytes[0], 0x80);
    EXPECT_EQ(s.bytes[1], 0x80);
    EXPECT_EQ(s.bytes[2], 0x80);
    EXPECT_EQ(s.bytes[3], 0x02);
    // The first literal: 16 + (first draw of a seed-7 MT19937 mod 24) bytes.
    std::mt19937 draw(7);
    const size_t k = 16 + draw() % 24;
    EXPECT_EQ(s.bytes[4], static_cast<uint8_t>((k - 1) << 2));
    EXPECT_EQ(s.bytes[5], static_cast<uint8_t>(draw() & 0xFF));

    const char* in = reinterpret_cast<const char*>(s.bytes.data());
    size_t theirs_length = 0;
    ASSERT_TRUE(snappy::GetUncompressedLength(in, s.bytes.size(), &theirs_length));
    ASSERT_EQ(theirs_length, s.unpacked_length);
    std::string theirs(theirs_length, '\0');
    ASSERT_TRUE(snappy::RawUncompress(in, s.bytes.size(), theirs.data()));
    std::vector<uint8_t> ours(s.unpacked_length);
    ASSERT_TRUE(snappy_uncompress(s.bytes.data(), s.bytes.size(), ours.data(), ours.size()));
    EXPECT_EQ(0, std::memcmp(ours.data(), theirs.data(), ours.size()));

    // Made the same way every time.
    EXPECT_EQ(make_unpack_test_stream(4194304).bytes, s.bytes);
}

TEST(UnpackStream, ShortStreamsEndExactlyAtTheirLength) {
    for (size_t length : {0u, 1u, 15u, 40u, 57u, 100u, 4096u, 65537u}) {
        const UnpackTestStream s = make_unpack_test_stream(length);
        size_t theirs = 0;
        ASSERT_TRUE(snappy::GetUncompressedLength(reinterpret_cast<const char*>(s.bytes.data()), s.bytes.size(), &theirs));
        EXPECT_EQ(theirs, length);
        std::vector<uint8_t> ours(length + 1);
        EXPECT_TRUE(snappy_uncompress(s.bytes.data(), s.bytes.size(), ours.data(), length)) << length;
        EXPECT_TRUE(snappy::IsValidCompressedBuffer(reinterpret_cast<const char*>(s.bytes.data()), s.bytes.size()))
            << length;
    }
}

TEST(UnpackMeasurement, MeasuresTheStreamAndGivesZeroForADamagedOne) {
    UnpackTestStream s = make_unpack_test_stream(4194304);
    EXPECT_GT(MachineProbe::measure_unpacking(s, 0.02), 0.0);

    // The length preamble changed by one byte.
    UnpackTestStream bad_length = s;
    bad_length.bytes[3] = 0x03;
    EXPECT_EQ(MachineProbe::measure_unpacking(bad_length, 0.02), 0.0);

    // The first back-copy reaching far before the start of the output.
    UnpackTestStream bad_copy = s;
    const size_t literal = (bad_copy.bytes[4] >> 2) + 1u;
    const size_t copy_tag = 4 + 1 + literal;
    ASSERT_EQ(bad_copy.bytes[copy_tag] & 3, 2);
    bad_copy.bytes[copy_tag + 2] = 0xFF;
    EXPECT_EQ(MachineProbe::measure_unpacking(bad_copy, 0.02), 0.0);
}

TEST(UnpackMeasurement, TakesAtLeastTheLeastTime) {
    const auto start = std::chrono::steady_clock::now();
    const double rate = MachineProbe::measure_unpacking(0.1);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(rate, 0.0);
    EXPECT_GE(took, 0.1);
}

}  // namespace
}  // namespace vh
