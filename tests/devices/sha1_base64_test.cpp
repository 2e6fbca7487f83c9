// SHA-1 and Base64 against the standards' vectors and against sha1sum and base64.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "device_peers.h"
#include "devices/base64.h"
#include "devices/sha1.h"

namespace {

// Gives the digest as lower-case hex, the form sha1sum prints, so that both compare as strings.
std::string sha1_hex(std::string_view bytes) {
  const vh::Sha1Digest d = vh::sha1(bytes);
  std::string out;
  // Room for two digits and the terminating zero; with two chars snprintf would cut off the second
  // digit.
  char two[3];
  for (std::uint8_t b : d) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// Takes one generator step per byte and keeps its low 8 bits. With a fixed seed the inputs are the
// same on every run, and zero and newline bytes can occur among them.
std::string random_bytes_of(std::mt19937& random, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xFF);
  return s;
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  // Binary mode keeps newline bytes as they are. The stream is flushed and closed on return,
  // before another program reads the file.
  std::ofstream f(file, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(Sha1, FipsVectors) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha1_hex(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha1, AgreesWithSha1sumOnRandomInputs) {
  const std::filesystem::path dir = vh::devtest::scratch_dir("sha1");
  std::mt19937 random(20240511);
  std::vector<std::string> inputs;
  // Every length from 0 to 200 crosses the one- and two-block padding edges (55, 56, 63, 64...).
  for (std::size_t n = 0; n <= 200; ++n) inputs.push_back(random_bytes_of(random, n));
  inputs.push_back(random_bytes_of(random, 1024 * 1024));
  std::vector<std::string> args = {"sha1sum"};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::filesystem::path file = dir / ("in" + std::to_string(i));
    write_bytes(file, inputs[i]);
    args.push_back(file.string());
  }
  std::string output;
  // One process hashes all the files and prints its lines in argument order, so line i belongs to
  // inputs[i].
  ASSERT_EQ(vh::devtest::run_program(args, output), 0) << output;
  std::istringstream lines(output);
  std::string digest, name;
  std::size_t i = 0;
  // Digest and name are read as two words, so this relies on a scratch path without blanks.
  while (lines >> digest >> name) {
    ASSERT_LT(i, inputs.size());
    EXPECT_EQ(sha1_hex(inputs[i]), digest) << inputs[i].size() << " bytes";
    ++i;
  }
  // Without this check, output that is empty or ends early would pass.
  EXPECT_EQ(i, inputs.size());
}

TEST(Base64, RfcVectorsAndTheBase64Tool) {
  // RFC 4648 section 10.
  const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [in, out] : vectors) EXPECT_EQ(vh::base64_encode(std::string_view(in)), out);

  const std::filesystem::path dir = vh::devtest::scratch_dir("base64");
  std::mt19937 random(7);
  // The lengths cover every remainder modulo 3, which decides the padding: 1 byte ends in two "=",
  // 2 bytes in one, 3 in none, and 100001 leaves 2 over.
  for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 47u, 48u, 49u, 255u, 256u, 3072u, 100001u}) {
    const std::string bytes = random_bytes_of(random, n);
    write_bytes(dir / "in", bytes);
    std::string output;
    // "-w 0" turns off the tool's own wrapping at 76 columns, which base64_encode does not do.
    ASSERT_EQ(vh::devtest::run_program({"base64", "-w", "0", (dir / "in").string()}, output), 0) << output;
    // The capture ends each line with LF and splits very long lines.
    std::erase(output, '\n');
    EXPECT_EQ(vh::base64_encode(bytes), output) << n << " bytes";
  }
}
