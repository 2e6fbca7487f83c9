#include "media/block_decoder.h"

#include <cmath>

namespace vh {

namespace {

inline uint8_t to_byte(float v) {
    v = std::round(v);
    return v <= 0.0f ? 0 : (v >= 255.0f ? 255 : uint8_t(v));
}

// An alpha (BC4) block's 16 values.
void decode_alpha(const uint8_t* b, float out[16]) {
    const float e0 = b[0], e1 = b[1];
    float p[8] = {e0, e1};
    if (b[0] > b[1]) {
        for (int k = 1; k <= 6; ++k) p[k + 1] = (float(7 - k) * e0 + float(k) * e1) / 7.0f;
    } else {
        for (int k = 1; k <= 4; ++k) p[k + 1] = (float(5 - k) * e0 + float(k) * e1) / 5.0f;
        p[6] = 0.0f;
        p[7] = 255.0f;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i] = p[(bits >> (3 * i)) & 7];
}

// A colour (BC1) block's 16 RGB triples; four_always for the colour half of BC3.
void decode_colour(const uint8_t* b, bool four_always, float rgb[16][3]) {
    const unsigned c0 = unsigned(b[0]) | (unsigned(b[1]) << 8);
    const unsigned c1 = unsigned(b[2]) | (unsigned(b[3]) << 8);
    float p[4][3];
    auto expand = [](unsigned c, float out[3]) {
        const unsigned r = c >> 11, g = (c >> 5) & 63, bl = c & 31;
        out[0] = float((r << 3) | (r >> 2));
        out[1] = float((g << 2) | (g >> 4));
        out[2] = float((bl << 3) | (bl >> 2));
    };
    expand(c0, p[0]);
    expand(c1, p[1]);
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
    const uint32_t bits = uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) |
                          (uint32_t(b[7]) << 24);
    for (int i = 0; i < 16; ++i) {
        const float* e = p[(bits >> (2 * i)) & 3];
        rgb[i][0] = e[0];
        rgb[i][1] = e[1];
        rgb[i][2] = e[2];
    }
}

} // namespace

bool decode_texture_rgba8(const HapTexture& texture, const HapTexture* alpha, int32_t width,
                          int32_t height, std::vector<uint8_t>& out) {
    if (texture.format == 4) return false;
    const uint64_t w = width > 0 ? uint64_t(width) : 0;
    const uint64_t h = height > 0 ? uint64_t(height) : 0;
    out.assign(w * h * 4, 255);
    const uint64_t bw = (w + 3) / 4, bh = (h + 3) / 4;
    const bool eight = texture.format == 0 || texture.format == 3;
    const uint64_t block = eight ? 8 : 16;
    if (texture.bytes.size() < bw * bh * block) return false;
    if (alpha && alpha->bytes.size() < bw * bh * 8) alpha = nullptr;
    // Scaled YCoCg's centre: one float step below the float nearest to 128 / 255.
    const float c = 0.50196075f;
    float rgb[16][3];
    float a[16];
    float second[16];
    for (uint64_t by = 0; by < bh; ++by) {
        for (uint64_t bx = 0; bx < bw; ++bx) {
            const uint64_t index = by * bw + bx;
            const uint8_t* b = texture.bytes.data() + index * block;
            switch (texture.format) {
            case 0:
                decode_colour(b, false, rgb);
                for (float& v : a) v = 255.0f;
                break;
            case 3: {
                float g[16];
                decode_alpha(b, g);
                for (int i = 0; i < 16; ++i) rgb[i][0] = rgb[i][1] = rgb[i][2] = g[i];
                for (float& v : a) v = 255.0f;
                break;
            }
            default: // 1 DXT5 and 2 scaled YCoCg
                decode_alpha(b, a);
                decode_colour(b + 8, true, rgb);
                break;
            }
            if (alpha) decode_alpha(alpha->bytes.data() + index * 8, second);
            for (int i = 0; i < 16; ++i) {
                const uint64_t x = bx * 4 + uint64_t(i & 3), y = by * 4 + uint64_t(i >> 2);
                if (x >= w || y >= h) continue;
                float r = rgb[i][0], g = rgb[i][1], bl = rgb[i][2], al = a[i];
                if (texture.format == 2) {
                    const float s = bl / 255.0f * 31.875f + 1.0f;
                    const float co = (r / 255.0f - c) / s;
                    const float cg = (g / 255.0f - c) / s;
                    const float yy = al / 255.0f;
                    r = (yy + co - cg) * 255.0f;
                    g = (yy + cg) * 255.0f;
                    bl = (yy - co - cg) * 255.0f;
                    al = 255.0f;
                }
                if (alpha) al = second[i];
                uint8_t* o = out.data() + (y * w + x) * 4;
                o[0] = to_byte(r);
                o[1] = to_byte(g);
                o[2] = to_byte(bl);
                o[3] = to_byte(al);
            }
        }
    }
    return true;
}

} // namespace vh
