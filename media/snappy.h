#pragma once
// Raw Snappy block codec (no framing). The compressor's output is fixed byte for byte;
// the decompressor checks every element against its input and its output buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vh {

// Replaces output with the compressed block of input[0..n).
void snappy_compress(const uint8_t* input, size_t n, std::vector<uint8_t>& output);

// Decompresses into output, which holds exactly `expected` bytes. True only when the block is
// well formed, its preamble says `expected` and its elements fill exactly that many bytes.
bool snappy_uncompress(const uint8_t* input, size_t length, uint8_t* output, size_t expected);

// Reads only the preamble.
bool snappy_uncompressed_length(const uint8_t* input, size_t length, size_t& out);

} // namespace vh
