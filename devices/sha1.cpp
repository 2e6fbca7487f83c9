/*
 * Computes a SHA-1 digest in one call over a complete buffer. sha1 feeds the whole 64-byte blocks
 * to sha1_block, then one or two padded blocks built from the remainder, with the five chaining
 * words carried from block to block.
 */
#include "devices/sha1.h"

namespace vh {

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void sha1_block(std::uint32_t h[5], const std::uint8_t* block) {
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t)
    w[t] = std::uint32_t(block[4 * t]) << 24 | std::uint32_t(block[4 * t + 1]) << 16 |
           std::uint32_t(block[4 * t + 2]) << 8 | std::uint32_t(block[4 * t + 3]);
  for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    // temp needs the old values of all five words, so it is computed before they move along.
    const std::uint32_t temp = rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

}  // namespace

Sha1Digest sha1(const void* data, std::size_t size) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  // With size 0 the pointer is never read, and the digest comes from a single padding block.
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t whole = size - size % 64;
  for (std::size_t i = 0; i < whole; i += 64) sha1_block(h, bytes + i);

  // The tail, the 0x80 marker and the message length in bits, in one or two blocks.
  std::uint8_t tail[128] = {};
  const std::size_t rest = size - whole;
  for (std::size_t i = 0; i < rest; ++i) tail[i] = bytes[whole + i];
  tail[rest] = 0x80;
  // The marker and the 8-byte length need 9 bytes: 55 left-over bytes still fit in one block, 56
  // need a second.
  const std::size_t tail_size = rest < 56 ? 64 : 128;
  const std::uint64_t bits = std::uint64_t(size) * 8;
  // The length is stored big-endian at the very end; a 3-byte message puts 24 in the last byte.
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  for (std::size_t i = 0; i < tail_size; i += 64) sha1_block(h, tail + i);

  Sha1Digest out;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
  return out;
}

}  // namespace vh
