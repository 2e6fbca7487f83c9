/*
 * Turns textures stored as compressed 4 by 4 blocks into RGBA bytes, either a whole image or one
 * row of blocks with only chosen pixels. The whole-image path checks the sizes, drops an alpha
 * texture that is too small, then goes through the block rows; each block is unpacked into a
 * 16-pixel scratch array and the part inside the image is copied out. The block-row function
 * checks no sizes itself, so a direct caller has to make those checks first. Nothing is kept
 * between calls.
 */
#include "media/block_decoder.h"

#include <algorithm>
#include <cstring>

namespace vh {

namespace {

// Clamps to 0..255 and rounds half away from zero (inputs are always finite).
inline uint8_t to_byte(float v) {
    v = std::min(std::max(v, 0.0f), 255.0f);
    return uint8_t(int(double(v) + 0.5));
}

// An alpha (BC4) block's palette as floats, and its 16 indices.
void alpha_palette(const uint8_t* b, float p[8]) {
    const float e0 = b[0], e1 = b[1];
    p[0] = e0;
    p[1] = e1;
    // The order of the two end values picks the palette. 255 then 0 gives six steps between them,
    // the first about 218.6; 0 then 255 gives four steps, the first 51, plus fixed 0 and 255.
    if (b[0] > b[1]) {
        for (int k = 1; k <= 6; ++k) p[k + 1] = (float(7 - k) * e0 + float(k) * e1) / 7.0f;
    } else {
        for (int k = 1; k <= 4; ++k) p[k + 1] = (float(5 - k) * e0 + float(k) * e1) / 5.0f;
        p[6] = 0.0f;
        p[7] = 255.0f;
    }
}
inline uint64_t alpha_bits(const uint8_t* b) {
    uint64_t bits = 0;
    // The lowest byte comes first, so pixel i's index sits at bit 3 * i, with pixel 15 in bits 45
    // to 47.
    for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
    return bits;
}

// A colour (BC1) block's palette as floats; four_always for the colour half of BC3.
void colour_palette(const uint8_t* b, bool four_always, float p[4][3]) {
    const unsigned c0 = unsigned(b[0]) | (unsigned(b[1]) << 8);
    const unsigned c1 = unsigned(b[2]) | (unsigned(b[3]) << 8);
    auto expand = [](unsigned c, float out[3]) {
        // Repeating the top bits in the low ones stretches 5 or 6 bits over the full byte range:
        // 31 becomes 248 | 7 = 255, and 16 becomes 132.
        const unsigned r = c >> 11, g = (c >> 5) & 63, bl = c & 31;
        out[0] = float((r << 3) | (r >> 2));
        out[1] = float((g << 2) | (g >> 4));
        out[2] = float((bl << 3) | (bl >> 2));
    };
    expand(c0, p[0]);
    expand(c1, p[1]);
    // Ends of 255 and 0 give 170 and 85 here. Otherwise, equal ends included, the third entry is
    // the midpoint and the fourth is black.
    if (four_always || c0 > c1) {
        for (int k = 0; k < 3; ++k) {
            p[2][k] = (2.0f * p[0][k] + p[1][k]) / 3.0f;
            p[3][k] = (p[0][k] + 2.0f * p[1][k]) / 3.0f;
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            p[2][k] = (p[0][k] + p[1][k]) / 2.0f;
            p[3][k] = 0.0f;
        }
    }
}
inline uint32_t colour_bits(const uint8_t* b) {
    return uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24);
}

// Pixel i is left alone when only some are decoded and its bit in `wanted` is clear.
template <bool Some>
inline bool passed_over(uint32_t wanted, int i) {
    return Some && !((wanted >> i) & 1);
}

// One block's 16 pixels as RGBA bytes (rows of 4), the alpha texture's block over its alpha;
// only the pixels whose bit is set in `wanted` (bit 4 * row + column) when Some.
template <bool Some>
void decode_block(const HapTexture& texture, const HapTexture* alpha, uint64_t index, uint8_t px[16][4],
                  uint32_t wanted) {
    // Scaled YCoCg's centre: one float step below the float nearest to 128 / 255.
    const float c = 0.50196075f;
    // The caller must make sure the texture holds block number index, as nothing is checked here.
    const uint64_t block = texture.format == 0 || texture.format == 3 ? 8 : 16;
    const uint8_t* b = texture.bytes.data() + index * block;
    float ap[8], cp[4][3];
    uint8_t ab[8], cb[4][3];
    switch (texture.format) {
    case 0: { // DXT1: every entry opaque, black included
        // The palette is rounded to bytes once per block, so each pixel is only a lookup.
        colour_palette(b, false, cp);
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 3; ++j) cb[k][j] = to_byte(cp[k][j]);
        const uint32_t bits = colour_bits(b);
        for (int i = 0; i < 16; ++i) {
            if (passed_over<Some>(wanted, i)) continue;
            const uint8_t* e = cb[(bits >> (2 * i)) & 3];
            px[i][0] = e[0];
            px[i][1] = e[1];
            px[i][2] = e[2];
            px[i][3] = 255;
        }
        break;
    }
    case 3: { // BC4: grey, opaque
        alpha_palette(b, ap);
        for (int k = 0; k < 8; ++k) ab[k] = to_byte(ap[k]);
        const uint64_t bits = alpha_bits(b);
        for (int i = 0; i < 16; ++i) {
            if (passed_over<Some>(wanted, i)) continue;
            const uint8_t v = ab[(bits >> (3 * i)) & 7];
            px[i][0] = px[i][1] = px[i][2] = v;
            px[i][3] = 255;
        }
        break;
    }
    case 1: { // DXT5
        alpha_palette(b, ap);
        for (int k = 0; k < 8; ++k) ab[k] = to_byte(ap[k]);
        // The first 8 bytes hold the alpha and the last 8 the colours, which use four entries
        // whatever the order of their ends.
        colour_palette(b + 8, true, cp);
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 3; ++j) cb[k][j] = to_byte(cp[k][j]);
        const uint64_t abits = alpha_bits(b);
        const uint32_t cbits = colour_bits(b + 8);
        for (int i = 0; i < 16; ++i) {
            if (passed_over<Some>(wanted, i)) continue;
            const uint8_t* e = cb[(cbits >> (2 * i)) & 3];
            px[i][0] = e[0];
            px[i][1] = e[1];
            px[i][2] = e[2];
            px[i][3] = ab[(abits >> (3 * i)) & 7];
        }
        break;
    }
    default: { // 2: scaled YCoCg, Y in the alpha block
        alpha_palette(b, ap);
        colour_palette(b + 8, true, cp);
        float co[4], cg[4];
        for (int k = 0; k < 4; ++k) {
            // Blue carries a scale for the two colour differences: 0 gives 1, 8 gives 2 and 24
            // gives 4. Dividing once per palette entry saves doing it for each pixel.
            const float s = cp[k][2] / 255.0f * 31.875f + 1.0f;
            co[k] = (cp[k][0] / 255.0f - c) / s;
            cg[k] = (cp[k][1] / 255.0f - c) / s;
        }
        float yv[8];
        for (int k = 0; k < 8; ++k) yv[k] = ap[k] / 255.0f;
        const uint64_t abits = alpha_bits(b);
        const uint32_t cbits = colour_bits(b + 8);
        for (int i = 0; i < 16; ++i) {
            if (passed_over<Some>(wanted, i)) continue;
            const int k = (cbits >> (2 * i)) & 3;
            const float y = yv[(abits >> (3 * i)) & 7];
            // The sums can leave the 0 to 1 range, and to_byte clamps them. With both differences
            // at 0 the pixel is a grey of brightness y.
            px[i][0] = to_byte((y + co[k] - cg[k]) * 255.0f);
            px[i][1] = to_byte((y + cg[k]) * 255.0f);
            px[i][2] = to_byte((y - co[k] - cg[k]) * 255.0f);
            px[i][3] = 255;
        }
        break;
    }
    }
    if (alpha) {
        // The same index is used for both textures, so the alpha must have the same size in
        // pixels. It replaces whatever alpha the colour format gave.
        const uint8_t* a = alpha->bytes.data() + index * 8;
        alpha_palette(a, ap);
        for (int k = 0; k < 8; ++k) ab[k] = to_byte(ap[k]);
        const uint64_t bits = alpha_bits(a);
        for (int i = 0; i < 16; ++i) {
            if (passed_over<Some>(wanted, i)) continue;
            px[i][3] = ab[(bits >> (3 * i)) & 7];
        }
    }
}

} // namespace

// Sizes round up to whole blocks: 5 by 5 pixels need 2 by 2 blocks, 32 bytes in an 8-byte format.
// The sums are in 64 bits so that they can't wrap near the largest width.
bool texture_decodable(const HapTexture& texture, uint32_t width, uint32_t height) {
    if (texture.format == 4) return false;
    const uint64_t bw = (uint64_t(width) + 3) / 4, bh = (uint64_t(height) + 3) / 4;
    const uint64_t block = texture.format == 0 || texture.format == 3 ? 8 : 16;
    return texture.bytes.size() >= bw * bh * block;
}

// Null means decoding goes on without the alpha texture, so one that is too short costs only the
// transparency.
const HapTexture* usable_alpha(const HapTexture* alpha, uint32_t width, uint32_t height) {
    const uint64_t bw = (uint64_t(width) + 3) / 4, bh = (uint64_t(height) + 3) / 4;
    return alpha && alpha->bytes.size() >= bw * bh * 8 ? alpha : nullptr;
}

// rows points at the first pixel of this block row, with w * 4 bytes to a line. A null columns
// decodes everything and ignores rows_wanted.
void decode_block_row_rgba8(const HapTexture& texture, const HapTexture* alpha, uint32_t width, uint32_t height,
                            uint32_t block_row, const std::vector<bool>* columns, uint32_t rows_wanted,
                            uint8_t* rows) {
    const uint64_t w = width, h = height, bw = (w + 3) / 4;
    // Kept from block to block, so in a partly wanted block the other pixels are copied out with
    // leftover values; only the wanted ones may be used.
    uint8_t px[16][4] = {};
    for (uint64_t bx = 0; bx < bw; ++bx) {
        const uint64_t x0 = bx * 4;
        if (columns) {
            // The block's wanted pixels: wanted rows times wanted columns.
            uint32_t across = 0;
            for (uint64_t c = 0; c < 4 && x0 + c < columns->size(); ++c)
                if ((*columns)[x0 + c]) across |= 1u << c;
            uint32_t wanted = 0;
            // With columns 2 to 5 and only row 1 wanted, the first block has across 1100 in binary
            // and wanted 11000000. A block with no wanted pixel is skipped and its output left
            // untouched.
            for (uint32_t r = 0; r < 4; ++r)
                if ((rows_wanted >> r) & 1) wanted |= across << (4 * r);
            if (!wanted) continue;
            decode_block<true>(texture, alpha, uint64_t(block_row) * bw + bx, px, wanted);
        } else {
            decode_block<false>(texture, alpha, uint64_t(block_row) * bw + bx, px, 0);
        }
        // Cuts the last block at the image's edge: at width 10 the third block starts at 8 and
        // gives 2 pixels a row.
        const uint64_t n = std::min<uint64_t>(4, w - x0);
        for (uint64_t r = 0; r < 4; ++r) {
            if (uint64_t(block_row) * 4 + r >= h) break;
            std::memcpy(rows + (r * w + x0) * 4, px[r * 4], n * 4);
        }
    }
}

bool decode_texture_rgba8(const HapTexture& texture, const HapTexture* alpha, int32_t width,
                          int32_t height, std::vector<uint8_t>& out) {
    if (texture.format == 4) return false;
    const uint32_t w = width > 0 ? uint32_t(width) : 0;
    const uint32_t h = height > 0 ? uint32_t(height) : 0;
    // Filled before the size check, so a texture that is too short returns false with an opaque
    // white image, while format 4 leaves out as it was.
    out.assign(uint64_t(w) * h * 4, 255);
    if (!texture_decodable(texture, w, h)) return false;
    alpha = usable_alpha(alpha, w, h);
    for (uint32_t by = 0; by < (h + 3) / 4; ++by)
        decode_block_row_rgba8(texture, alpha, w, h, by, nullptr, 0xF, out.data() + uint64_t(by) * 4 * w * 4);
    return true;
}

} // namespace vh
