#pragma once
// The two block encoders behind HAP Q and HAP Q Alpha: scaled YCoCg in BC3 blocks for the
// colour texture, and BC4 blocks of the alpha channel for the second texture.
#include <cstdint>
#include <vector>

namespace vh {

// A view of an 8-bit RGBA picture (R, G, B, A per pixel, top row first); it owns nothing.
struct RgbaImage {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t stride = 0; // bytes from one row to the next

    // Colour texture: 16 bytes per 4x4 block.
    void encode_ycocg_dxt5(std::vector<uint8_t>& out) const { encode_blocks(out, false); }
    // Alpha texture: the A channel in BC4 blocks of 8 bytes.
    void encode_alpha_bc4(std::vector<uint8_t>& out) const { encode_blocks(out, true); }
    // Sets out to exactly one block per 4x4 cell and fills every block. Pictures of 8 or more
    // rows of blocks are spread over the work pool; the bytes are the same either way.
    void encode_blocks(std::vector<uint8_t>& out, bool alpha) const;
};

// The code the block encoders run: the scalar reference or a SIMD path chosen at run time by
// what the processor offers. Every path gives the same blocks.
enum BlockEncoderPath : int { block_path_scalar = 0, block_path_sse41 = 1, block_path_avx2 = 2 };
int block_encoder_path();
// Runs that path from now on (tests, benchmarks); false for one this processor lacks.
bool use_block_encoder_path(int path);

struct BlockRowJob {
    const RgbaImage* image = nullptr;
    uint8_t* out = nullptr;
    int32_t blocks_across = 0;
    bool alpha = false;
};

// Encodes one row of blocks (a work-pool item; context is a BlockRowJob).
void encode_block_row(void* context, uint64_t row);

// One BC4 block of 16 values (pixel k at column k % 4, row k / 4).
void encode_alpha_block(const uint8_t values[16], uint8_t out[8]);
// One scaled YCoCg BC3 block of 16 RGBA pixels (64 bytes); alpha is ignored.
void encode_ycocg_block(const uint8_t rgba[64], uint8_t out[16]);
// The colour half of a scaled YCoCg block: 16 points (Co, Cg) in 0..255 and the blue field.
void encode_cocg_block(const float x[16], const float z[16], uint8_t blue, uint8_t out[8]);

} // namespace vh
