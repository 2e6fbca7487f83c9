// The pattern shader's formulas on the CPU, in 32-bit floats, operation for operation, for
// pixel-by-pixel comparison with what the GPU drew. A decision taken within rounding of its
// threshold marks the pixel ambiguous: the GPU may round the other way there.
#pragma once

#include "output/test_patterns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace vh::test {

using Rgb = std::array<float, 3>;

// The comparison helpers set ambiguous_ with |=, so a single close decision marks the whole pixel
// until the next colour() call clears it. New formulas must decide through these helpers, or a
// near thing would count as firm.
class PatternModel {
public:
    explicit PatternModel(const PatternParams& params) : P(params) {}

    // The colour of the pixel whose centre is (px, py); ambiguous() tells whether a decision
    // on the way was a near thing.
    Rgb colour(float px, float py) {
        ambiguous_ = false;
        // Bit 0 is tested before bit 1, so black wins when both are set.
        if (P.flags & 1) return {0, 0, 0};
        if ((P.flags & 2) || P.pattern == 2) return id_screen(px, py);
        if (P.pattern == 0) return grid(px, py);
        if (P.pattern == 1) return bars(px, py);
        if (P.pattern == 3) return solid(px, py);
        return {0, 0, 0};
    }
    bool ambiguous() const { return ambiguous_; }

private:
    // The tolerance is 2e-5 for values up to 1 and grows with them above that: near 1920 it is
    // about 0.038. Exact equality counts as close too.
    static bool close(float a, float b) {
        const float m = std::max(std::max(1.0f, std::fabs(a)), std::fabs(b));
        return std::fabs(a - b) <= 2e-5f * m;
    }
    bool lt(float a, float b) {
        ambiguous_ |= close(a, b);
        return a < b;
    }
    bool le(float a, float b) {
        ambiguous_ |= close(a, b);
        return a <= b;
    }
    bool ge(float a, float b) { return !lt(a, b); }
    bool gt(float a, float b) { return !le(a, b); }
    // The cast drops the fraction, so 2.99999 gives 2 where the GPU may reach 3; close() flags
    // that.
    int truncate(float q) {
        ambiguous_ |= close(q, std::nearbyint(q));
        return static_cast<int>(q);
    }
    float modulo(float x, float y) {
        const float ratio = x / y;
        ambiguous_ |= close(ratio, std::nearbyint(ratio));
        return x - y * std::floor(ratio);
    }

    // Bytes are packed lowest first in each word: k = 393 is word 98, shifted by 8.
    uint32_t font_byte(uint32_t k) const { return (P.font[k >> 2] >> (8 * (k & 3))) & 255u; }
    // The mask keeps the code below 128, so text_at asks font_byte for indices under 1024.
    uint32_t text_char(int line, int i) const {
        const uint32_t k = static_cast<uint32_t>(i);
        const uint32_t word = line == 1 ? P.text1[k >> 2] : P.text2[k >> 2];
        return (word >> (8 * (k & 3))) & 127u;
    }
    static float text_width(int len, float scale) { return 8.0f * static_cast<float>(len) * scale; }

    float text_at(float px, float py, float ox, float oy, float scale, int line, int len) {
        len = std::clamp(len, 0, 64);
        if (scale <= 0.0f || len == 0) return 0;
        const float qx = (px - ox) / scale, qy = (py - oy) / scale;
        // These bounds come before truncating, so ix stays in 0 to 8 * len - 1 and row in 0 to 7.
        // A pixel outside stops at the first failed test.
        if (lt(qx, 0) || lt(qy, 0) || ge(qy, 8) || ge(qx, 8.0f * static_cast<float>(len))) return 0;
        const int ix = truncate(qx);
        const int ci = ix / 8;
        const int column = ix - 8 * ci;
        const int row = truncate(qy);
        const uint32_t bits = font_byte(text_char(line, ci) * 8u + static_cast<uint32_t>(row));
        // Bit 0 is the leftmost column of the glyph.
        return static_cast<float>((bits >> column) & 1u);
    }

    bool ring(float px, float py, float cx, float cy, float radius, float width) {
        const float dx = px - cx, dy = py - cy;
        const float length = std::sqrt(dx * dx + dy * dy);
        return le(std::fabs(length - radius), width / 2.0f);
    }

    static Rgb mix(const Rgb& a, const Rgb& b, float t) {
        return {a[0] * (1 - t) + b[0] * t, a[1] * (1 - t) + b[1] * t, a[2] * (1 - t) + b[2] * t};
    }

    Rgb grid(float px, float py) {
        const float rx = P.resolution[0], ry = P.resolution[1];
        const float lw = std::max(1.0f, std::floor(ry / 1080.0f + 0.5f));
        const float cell = rx / static_cast<float>(std::max(P.grid_div, 2));
        const float cx = rx / 2.0f, cy = ry / 2.0f;
        // Half a line width is added so that lines sit centred on multiples of the cell from the
        // middle. With cell 192 and lw 1 at width 1920, x = 1151 gives 191.5 + 0.5 = 192,
        // remainder 0, on the line; x = 1152 gives remainder 1, off it.
        const float mx = modulo(std::fabs(px - cx) + lw / 2.0f, cell);
        const float my = modulo(std::fabs(py - cy) + lw / 2.0f, cell);
        Rgb colour = (lt(mx, lw) || lt(my, lw)) ? Rgb{0.29f, 0.29f, 0.29f} : Rgb{0, 0, 0};

        // At width 1920 with lw 1 the right threshold is 1918.5: centre 1919.5 passes, 1918.5 does
        // not.
        bool white = lt(px, lw) || lt(py, lw) || gt(px, rx - lw - 0.5f) || gt(py, ry - lw - 0.5f);
        // For lw 1 and an even size, the centres 0.5 from the middle are under 0.75 and those at
        // 1.5 are not, which makes the cross two pixels wide.
        white = white || lt(std::fabs(px - cx), 0.75f * lw) || lt(std::fabs(py - cy), 0.75f * lw);
        // Once white is true the remaining rings are not evaluated, so their near decisions cannot
        // mark a pixel that is already settled.
        white = white || ring(px, py, cx, cy, 0.4f * ry, 1.5f * lw);
        const float rc = 0.08f * ry;
        const float inset = rc + 0.03f * ry;
        white = white || ring(px, py, inset, inset, rc, 1.5f * lw);
        white = white || ring(px, py, rx - inset, inset, rc, 1.5f * lw);
        white = white || ring(px, py, inset, ry - inset, rc, 1.5f * lw);
        white = white || ring(px, py, rx - inset, ry - inset, rc, 1.5f * lw);
        if (white) colour = {1, 1, 1};

        const float s = std::max(2.0f, std::floor(ry / 360.0f + 0.5f));
        const float tw = text_width(P.text1_len, s);
        const float ox = cx - tw / 2.0f, oy = cy + 0.05f * ry;
        // Runs after the lines and rings so that the box blacks them out behind the text. At
        // 1920x1080 with 26 characters, s is 3, tw 624 and ox 648, so the box covers x from 639 up
        // to 1281.
        if (P.text1_len > 0) {
            const float lox = ox - 3.0f * s, loy = oy - 3.0f * s;
            const float hix = ox + tw + 3.0f * s, hiy = oy + 8.0f * s + 3.0f * s;
            if (ge(px, lox) && ge(py, loy) && lt(px, hix) && lt(py, hiy)) colour = {0, 0, 0};
        }
        return mix(colour, {1, 1, 1}, text_at(px, py, ox, oy, s, 1, P.text1_len));
    }

    Rgb bars(float px, float py) {
        const float rx = P.resolution[0], ry = P.resolution[1];
        if (lt(py, 0.75f * ry)) {
            static constexpr Rgb colours[7] = {{0.75f, 0.75f, 0.75f}, {0.75f, 0.75f, 0}, {0, 0.75f, 0.75f},
                                               {0, 0.75f, 0},         {0.75f, 0, 0.75f}, {0.75f, 0, 0},
                                               {0, 0, 0.75f}};
            // Centre 273.5 of 1920 gives 0.997, bar 0; 274.5 gives 1.0008, bar 1. The clamp keeps
            // the index inside the table.
            return colours[std::clamp(truncate(7.0f * px / rx), 0, 6)];
        }
        // Eleven steps numbered 0 to 10, so dividing by 10 reaches full white: x = 800 gives 4.59,
        // step 4, grey 0.4.
        const int k = std::clamp(truncate(11.0f * px / rx), 0, 10);
        const float g = static_cast<float>(k) / 10.0f;
        return {g, g, g};
    }

    Rgb id_screen(float px, float py) {
        const float rx = P.resolution[0], ry = P.resolution[1];
        const float cx = rx / 2.0f, cy = ry / 2.0f;
        const float bw = std::max(2.0f, std::floor(0.01f * ry));
        if (lt(px, bw) || lt(py, bw) || gt(px, rx - bw) || gt(py, ry - bw)) return {1, 1, 1};
        // Whole font pixels: height 1080 gives 60.75, so 60. Below 18 rows this is 0, and text_at
        // then draws nothing.
        const float s = std::floor(0.45f * ry / 8.0f);
        const float top = cy - 0.62f * (8.0f * s);
        float ink = text_at(px, py, cx - text_width(P.text1_len, s) / 2.0f, top, s, 1, P.text1_len);
        const float s2 = std::max(2.0f, std::floor(ry / 360.0f + 0.5f));
        const float top2 = top + 8.0f * s + 8.0f * s2;
        // The maximum joins the two lines, so neither erases the other's ink.
        ink = std::max(ink, text_at(px, py, cx - text_width(P.text2_len, s2) / 2.0f, top2, s2, 2, P.text2_len));
        return {ink, ink, ink};
    }

    Rgb solid(float px, float py) {
        const Rgb colour{P.solid[0], P.solid[1], P.solid[2]};
        const float luminance = 0.2126f * colour[0] + 0.7152f * colour[1] + 0.0722f * colour[2];
        // Black ink goes on light colours, white on dark: 0.9, 0.6, 0.1 has luminance 0.63 and
        // gets black. Exactly 0.5 takes white and is flagged.
        const Rgb ink = gt(luminance, 0.5f) ? Rgb{0, 0, 0} : Rgb{1, 1, 1};
        const float s = std::max(2.0f, std::floor(P.resolution[1] / 540.0f + 0.5f));
        return mix(colour, ink, text_at(px, py, 6.0f * s, 6.0f * s, s, 1, P.text1_len));
    }

    // Held by reference, so the parameters must outlive the model.
    const PatternParams& P;
    bool ambiguous_ = false;
};

}  // namespace vh::test
