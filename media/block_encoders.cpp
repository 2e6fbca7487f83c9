/*
 * Packs RGBA pictures into 4x4 blocks, one row of blocks at a time. Each block is gathered with
 * edge pixels repeated, then either its alpha goes to the one-channel encoder, or its colour
 * becomes luma and scaled chroma, written by the one-channel and two-channel encoders as the two
 * halves of a 16-byte block. Both encoders try a few endpoint pairs, search a palette index for
 * each pixel and keep the pair with the least squared error. The searches go through one
 * process-wide path selector. Rows write separate parts of the output, so they share no written
 * state.
 */
#include "media/block_encoders.h"

#include "media/work_pool.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace vh {

namespace {

// NaN fails both comparisons and comes back as NaN, so a caller that goes on to an integer has to
// deal with it, as quantise does.
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The best endpoints found so far for one alpha block.
struct AlphaBest {
    // Far above any real block error (16 * 255 * 255 = 1040400), so the first candidate tried
    // replaces it and e0 and e1 are no longer -1 when the block is written.
    float error = 1e30f;
    int e0 = -1;
    int e1 = -1;
    uint8_t index[16] = {};
    // Endpoint pairs already tried: trying one again cannot win (a tie never replaces).
    int tried[8] = {};
    // Bounds the scan of tried, whose zero fill would otherwise look like the pair (0, 0) having
    // been tried.
    int tried_count = 0;
};

// The order of the endpoints picks the palette, as in BC4: e0 > e1 gives six steps between them,
// otherwise four steps plus exact 0 and 255. So (70, 0) gives 70, 0, 60, 50, 40, 30, 20, 10, while
// (0, 50) gives 0, 50, 10, 20, 30, 40, 0, 255. Entries stay unrounded floats.
void alpha_palette(int e0, int e1, float p[8]) {
    const float a = float(e0), b = float(e1);
    p[0] = a;
    p[1] = b;
    if (e0 > e1) {
        for (int k = 1; k <= 6; ++k) p[k + 1] = (float(7 - k) * a + float(k) * b) / 7.0f;
    } else {
        for (int k = 1; k <= 4; ++k) p[k + 1] = (float(5 - k) * a + float(k) * b) / 5.0f;
        p[6] = 0.0f;
        p[7] = 255.0f;
    }
}

// Nearest entry for each value (ties to the lower index); returns the summed squared error.
// Entries in the outer loop keep the pixel loop free of branches.
float alpha_search_scalar(const float v[16], const float p[8], uint8_t index[16]) {
    float best[16];
    for (int i = 0; i < 16; ++i) {
        const float d = v[i] - p[0];
        best[i] = d * d;
        index[i] = 0;
    }
    for (int k = 1; k < 8; ++k) {
        for (int i = 0; i < 16; ++i) {
            const float d = v[i] - p[k];
            const float e = d * d;
            // The strict comparison is what sends ties to the lower index; the SIMD paths use the
            // same less-than, and <= here would make the paths differ.
            const bool nearer = e < best[i];
            best[i] = nearer ? e : best[i];
            index[i] = nearer ? uint8_t(k) : index[i];
        }
    }
    float total = 0.0f;
    for (int i = 0; i < 16; ++i) total += best[i];
    return total;
}


// The fast paths below do exactly the scalar arithmetic, lane by lane (single-precision
// subtract, multiply, add and compare, no fused multiply-add), and add the sixteen errors up in
// the same order, so every path gives the same blocks.

__attribute__((target("sse4.1"))) float alpha_search_sse41(const float v[16], const float p[8], uint8_t index[16]) {
    __m128 vv[4], best[4], idx[4];
    const __m128 p0 = _mm_set1_ps(p[0]);
    for (int j = 0; j < 4; ++j) {
        vv[j] = _mm_loadu_ps(v + 4 * j);
        const __m128 d = _mm_sub_ps(vv[j], p0);
        best[j] = _mm_mul_ps(d, d);
        idx[j] = _mm_setzero_ps();
    }
    for (int k = 1; k < 8; ++k) {
        const __m128 pk = _mm_set1_ps(p[k]);
        // The index is kept as a float so that the mask which picks the error can pick it too; 0
        // to 7 are exact in a float and convert back unchanged.
        const __m128 kk = _mm_set1_ps(float(k));
        for (int j = 0; j < 4; ++j) {
            const __m128 d = _mm_sub_ps(vv[j], pk);
            const __m128 e = _mm_mul_ps(d, d);
            const __m128 nearer = _mm_cmplt_ps(e, best[j]);
            best[j] = _mm_blendv_ps(best[j], e, nearer);
            idx[j] = _mm_blendv_ps(idx[j], kk, nearer);
        }
    }
    alignas(16) float b[16], ix[16];
    for (int j = 0; j < 4; ++j) {
        _mm_store_ps(b + 4 * j, best[j]);
        _mm_store_ps(ix + 4 * j, idx[j]);
    }
    float total = 0.0f;
    for (int i = 0; i < 16; ++i) {
        total += b[i];
        index[i] = uint8_t(ix[i]);
    }
    return total;
}

// Built with AVX2 instructions whatever the rest of the file is built for, so it may run only
// after the processor check behind chosen_path. The sixteen values sit in two registers of eight.
__attribute__((target("avx2"))) float alpha_search_avx2(const float v[16], const float p[8], uint8_t index[16]) {
    const __m256 v0 = _mm256_loadu_ps(v), v1 = _mm256_loadu_ps(v + 8);
    const __m256 p0 = _mm256_set1_ps(p[0]);
    __m256 d0 = _mm256_sub_ps(v0, p0), d1 = _mm256_sub_ps(v1, p0);
    __m256 b0 = _mm256_mul_ps(d0, d0), b1 = _mm256_mul_ps(d1, d1);
    __m256 i0 = _mm256_setzero_ps(), i1 = _mm256_setzero_ps();
    for (int k = 1; k < 8; ++k) {
        const __m256 pk = _mm256_set1_ps(p[k]);
        const __m256 kk = _mm256_set1_ps(float(k));
        d0 = _mm256_sub_ps(v0, pk);
        d1 = _mm256_sub_ps(v1, pk);
        const __m256 e0 = _mm256_mul_ps(d0, d0), e1 = _mm256_mul_ps(d1, d1);
        const __m256 n0 = _mm256_cmp_ps(e0, b0, _CMP_LT_OQ), n1 = _mm256_cmp_ps(e1, b1, _CMP_LT_OQ);
        b0 = _mm256_blendv_ps(b0, e0, n0);
        b1 = _mm256_blendv_ps(b1, e1, n1);
        i0 = _mm256_blendv_ps(i0, kk, n0);
        i1 = _mm256_blendv_ps(i1, kk, n1);
    }
    alignas(32) float b[16], ix[16];
    _mm256_store_ps(b, b0);
    _mm256_store_ps(b + 8, b1);
    _mm256_store_ps(ix, i0);
    _mm256_store_ps(ix + 8, i1);
    float total = 0.0f;
    for (int i = 0; i < 16; ++i) {
        total += b[i];
        index[i] = uint8_t(ix[i]);
    }
    return total;
}

// Nearest of four palette points (x, z) for each of 16 points, ties to the lower index.
float colour_search_scalar(const float x[16], const float z[16], const float px[4], const float pz[4],
                           uint8_t index[16]) {
    float dist[16];
    for (int i = 0; i < 16; ++i) {
        const float dx = x[i] - px[0], dz = z[i] - pz[0];
        dist[i] = dx * dx + dz * dz;
        index[i] = 0;
    }
    for (int k = 1; k < 4; ++k) {
        for (int i = 0; i < 16; ++i) {
            const float dx = x[i] - px[k], dz = z[i] - pz[k];
            const float e = dx * dx + dz * dz;
            const bool nearer = e < dist[i];
            dist[i] = nearer ? e : dist[i];
            index[i] = nearer ? uint8_t(k) : index[i];
        }
    }
    float total = 0.0f;
    for (int i = 0; i < 16; ++i) total += dist[i];
    return total;
}

// Same order of operations as the scalar search: both squares are formed first and then added, so
// each distance rounds the same way.
__attribute__((target("sse4.1"))) float colour_search_sse41(const float x[16], const float z[16], const float px[4],
                                                           const float pz[4], uint8_t index[16]) {
    __m128 xs[4], zs[4], best[4], idx[4];
    for (int j = 0; j < 4; ++j) {
        xs[j] = _mm_loadu_ps(x + 4 * j);
        zs[j] = _mm_loadu_ps(z + 4 * j);
        idx[j] = _mm_setzero_ps();
    }
    for (int k = 0; k < 4; ++k) {
        const __m128 qx = _mm_set1_ps(px[k]), qz = _mm_set1_ps(pz[k]), kk = _mm_set1_ps(float(k));
        for (int j = 0; j < 4; ++j) {
            const __m128 dx = _mm_sub_ps(xs[j], qx), dz = _mm_sub_ps(zs[j], qz);
            const __m128 e = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dz, dz));
            // Entry 0 seeds the distances, since best holds nothing to compare with yet; idx was
            // zeroed above and already names that entry.
            if (k == 0) {
                best[j] = e;
                continue;
            }
            const __m128 nearer = _mm_cmplt_ps(e, best[j]);
            best[j] = _mm_blendv_ps(best[j], e, nearer);
            idx[j] = _mm_blendv_ps(idx[j], kk, nearer);
        }
    }
    alignas(16) float b[16], ix[16];
    for (int j = 0; j < 4; ++j) {
        _mm_store_ps(b + 4 * j, best[j]);
        _mm_store_ps(ix + 4 * j, idx[j]);
    }
    float total = 0.0f;
    for (int i = 0; i < 16; ++i) {
        total += b[i];
        index[i] = uint8_t(ix[i]);
    }
    return total;
}

__attribute__((target("avx2"))) float colour_search_avx2(const float x[16], const float z[16], const float px[4],
                                                        const float pz[4], uint8_t index[16]) {
    const __m256 x0 = _mm256_loadu_ps(x), x1 = _mm256_loadu_ps(x + 8);
    const __m256 z0 = _mm256_loadu_ps(z), z1 = _mm256_loadu_ps(z + 8);
    __m256 b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps();
    __m256 i0 = _mm256_setzero_ps(), i1 = _mm256_setzero_ps();
    for (int k = 0; k < 4; ++k) {
        const __m256 qx = _mm256_set1_ps(px[k]), qz = _mm256_set1_ps(pz[k]), kk = _mm256_set1_ps(float(k));
        const __m256 dx0 = _mm256_sub_ps(x0, qx), dz0 = _mm256_sub_ps(z0, qz);
        const __m256 dx1 = _mm256_sub_ps(x1, qx), dz1 = _mm256_sub_ps(z1, qz);
        const __m256 e0 = _mm256_add_ps(_mm256_mul_ps(dx0, dx0), _mm256_mul_ps(dz0, dz0));
        const __m256 e1 = _mm256_add_ps(_mm256_mul_ps(dx1, dx1), _mm256_mul_ps(dz1, dz1));
        // Entry 0 replaces the zeros in b0 and b1 without a comparison; against those zeros no
        // distance could ever be smaller.
        if (k == 0) {
            b0 = e0;
            b1 = e1;
            continue;
        }
        const __m256 n0 = _mm256_cmp_ps(e0, b0, _CMP_LT_OQ), n1 = _mm256_cmp_ps(e1, b1, _CMP_LT_OQ);
        b0 = _mm256_blendv_ps(b0, e0, n0);
        b1 = _mm256_blendv_ps(b1, e1, n1);
        i0 = _mm256_blendv_ps(i0, kk, n0);
        i1 = _mm256_blendv_ps(i1, kk, n1);
    }
    alignas(32) float b[16], ix[16];
    _mm256_store_ps(b, b0);
    _mm256_store_ps(b + 8, b1);
    _mm256_store_ps(ix, i0);
    _mm256_store_ps(ix + 8, i1);
    float total = 0.0f;
    for (int i = 0; i < 16; ++i) {
        total += b[i];
        index[i] = uint8_t(ix[i]);
    }
    return total;
}

// Tests the widest instruction set first. The result doubles as an upper limit in
// use_block_encoder_path, so the enum values have to stay in order of capability.
int best_path() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return block_path_avx2;
    if (__builtin_cpu_supports("sse4.1")) return block_path_sse41;
    return block_path_scalar;
}

// The processor is examined once, on first use, and C++ makes that initialisation thread-safe, so
// pool threads may arrive here together.
std::atomic<int>& chosen_path() {
    static std::atomic<int> path{best_path()};
    return path;
}

float alpha_search(const float v[16], const float p[8], uint8_t index[16]) {
    // Relaxed order is enough: the path number guards no other data, and a block whose searches
    // straddle a change still comes out the same.
    switch (chosen_path().load(std::memory_order_relaxed)) {
    case block_path_avx2: return alpha_search_avx2(v, p, index);
    case block_path_sse41: return alpha_search_sse41(v, p, index);
    default: return alpha_search_scalar(v, p, index);
    }
}

float colour_search(const float x[16], const float z[16], const float px[4], const float pz[4], uint8_t index[16]) {
    switch (chosen_path().load(std::memory_order_relaxed)) {
    case block_path_avx2: return colour_search_avx2(x, z, px, pz, index);
    case block_path_sse41: return colour_search_sse41(x, z, px, pz, index);
    default: return colour_search_scalar(x, z, px, pz, index);
    }
}

// Rounds a value that is not negative half away from zero.
inline int round_positive(float v) { return int(double(v) + 0.5); }

// Scores one endpoint pair and keeps it if it beats the best so far. The order of a and b is
// preserved, because it selects the palette.
void alpha_try(const float v[16], int a, int b, AlphaBest& best) {
    a = clampi(a, 0, 255);
    b = clampi(b, 0, 255);
    // Clamping comes first so that each endpoint fits its own byte of the key; two different pairs
    // can then never share one.
    const int pair = a << 8 | b;
    for (int i = 0; i < best.tried_count; ++i)
        if (best.tried[i] == pair) return;
    if (best.tried_count < 8) best.tried[best.tried_count++] = pair;
    float p[8];
    alpha_palette(a, b, p);
    uint8_t index[16];
    // The indices go to a local array, so a losing candidate leaves those of the current best
    // intact for the endpoint fit.
    const float error = alpha_search(v, p, index);
    if (error < best.error) {
        best.error = error;
        best.e0 = a;
        best.e1 = b;
        std::memcpy(best.index, index, 16);
    }
}

// Rounds half away from zero without overflowing int on huge fits.
int round_int(double v) {
    v = std::round(v);
    if (v > 1e6) return 1000000;
    if (v < -1e6) return -1000000;
    return int(v);
}

// Two endpoint bytes, then sixteen 3-bit indices with pixel 0 in the lowest bits. Indices cross
// byte borders: pixel 5 takes bits 15 to 17, split between out[3] and out[4], hence the 64-bit
// accumulator.
void write_alpha(const AlphaBest& best, uint8_t out[8]) {
    out[0] = uint8_t(best.e0);
    out[1] = uint8_t(best.e1);
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= uint64_t(best.index[i] & 7) << (3 * i);
    for (int i = 0; i < 6; ++i) out[2 + i] = uint8_t(bits >> (8 * i));
}

// Weights of endpoint 0 for the eight-value palette's indices.
constexpr float kAlphaWeight[8] = {1.0f, 0.0f, 6.0f / 7.0f, 5.0f / 7.0f, 4.0f / 7.0f,
                                   3.0f / 7.0f, 2.0f / 7.0f, 1.0f / 7.0f};
// The same for the four-colour palette: index 2 is two thirds endpoint 0 and index 3 one third,
// matching px[2] and px[3] in colour_try.
constexpr float kColourWeight[4] = {1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};

// The code whose expanded value lies nearest x (ties to the lower code), x clamped to 0..255.
// Expanded values grow with the code, so the nearest is the number of midpoints between
// neighbouring values that lie below x. The midpoints are halves, and near one the differences
// the search compares are exact in single precision, so counting them in half units from a
// table gives the search's very answer without it.
template <int bits>
struct CodeTable {
    // count[i + 1]: midpoints (in half units, e(c) + e(c + 1)) not above i, for i = -1 .. 510.
    uint8_t count[512] = {};
    // Runs at compile time for kCodes5 and kCodes6. The code is widened by repeating its top bits,
    // and this has to match expand5 and expand6, or quantise would pick codes by values the
    // palette doesn't have.
    constexpr CodeTable() {
        constexpr int max_code = (1 << bits) - 1;
        for (int i = -1; i <= 510; ++i) {
            int n = 0;
            for (int c = 0; c < max_code; ++c) {
                const int e0 = bits == 5 ? ((c << 3) | (c >> 2)) : ((c << 2) | (c >> 4));
                const int e1 = bits == 5 ? (((c + 1) << 3) | ((c + 1) >> 2)) : (((c + 1) << 2) | ((c + 1) >> 4));
                if (e0 + e1 <= i) ++n;
            }
            count[i + 1] = uint8_t(n);
        }
    }
};
constexpr CodeTable<5> kCodes5;
constexpr CodeTable<6> kCodes6;

// With 5 bits, codes 0 and 1 expand to 0 and 8, with their midpoint at 4. x = 4 gives u = 8,
// stepped down to i = 7, and so code 0; x = 4.1 gives i = 8 and code 1. The two early returns keep
// i + 1 inside the table.
template <int bits>
inline __attribute__((always_inline)) int quantise(float x) {
    if (!(x > 0.0f)) return 0;  // and NaN, as the search gave
    if (x >= 255.0f) return (1 << bits) - 1;
    const float u = 2.0f * x;  // exact
    int i = int(u);            // floor: the midpoints not above it lie below x ...
    if (float(i) == u) --i;    // ... save one equal to x, which goes to the lower code
    if constexpr (bits == 5) return kCodes5.count[i + 1];
    else return kCodes6.count[i + 1];
}

// Repeating the top bits makes the largest code reach 255: 31 gives 248 | 7 = 255, and 16 gives
// 128 | 4 = 132.
inline int expand5(int c) { return (c << 3) | (c >> 2); }
inline int expand6(int c) { return (c << 2) | (c >> 4); }

struct ColourBest {
    float error = 1e30f;
    int x0 = 0, z0 = 0, x1 = 0, z1 = 0; // codes
    uint8_t index[16] = {};
    bool any = false;
    // Endpoint codes already tried: trying them again cannot win (a tie never replaces).
    uint32_t tried[8] = {};
    int tried_count = 0;
};

// Snaps both endpoints to storable codes before scoring, so the error is that of the palette the
// block will really hold. x takes the 5-bit red field and z the 6-bit green field.
void colour_try(const float x[16], const float z[16], float ex0, float ez0, float ex1, float ez1,
                ColourBest& best) {
    const int cx0 = quantise<5>(clampf(ex0, 0, 255));
    const int cz0 = quantise<6>(clampf(ez0, 0, 255));
    const int cx1 = quantise<5>(clampf(ex1, 0, 255));
    const int cz1 = quantise<6>(clampf(ez1, 0, 255));
    // Each code is below 64 and gets a byte to itself, so the key is unique to the four codes;
    // candidates that differ only before rounding are searched once.
    const uint32_t codes = uint32_t(cx0) << 24 | uint32_t(cz0) << 16 | uint32_t(cx1) << 8 | uint32_t(cz1);
    for (int i = 0; i < best.tried_count; ++i)
        if (best.tried[i] == codes) return;
    if (best.tried_count < 8) best.tried[best.tried_count++] = codes;
    float px[4], pz[4];
    px[0] = float(expand5(cx0));
    pz[0] = float(expand6(cz0));
    px[1] = float(expand5(cx1));
    pz[1] = float(expand6(cz1));
    // The four-colour palette is used whichever endpoint is larger, as the colour half of a BC3
    // block is read; so the endpoints need no sorting, unlike those of an alpha block.
    px[2] = (2.0f * px[0] + px[1]) / 3.0f;
    pz[2] = (2.0f * pz[0] + pz[1]) / 3.0f;
    px[3] = (px[0] + 2.0f * px[1]) / 3.0f;
    pz[3] = (pz[0] + 2.0f * pz[1]) / 3.0f;
    uint8_t index[16];
    const float total = colour_search(x, z, px, pz, index);
    if (total < best.error) {
        best.error = total;
        best.x0 = cx0;
        best.z0 = cz0;
        best.x1 = cx1;
        best.z1 = cz1;
        best.any = true;
        std::memcpy(best.index, index, 16);
    }
}

} // namespace

int block_encoder_path() { return chosen_path().load(); }

// Accepts a path up to the best one the processor has, so lower paths remain selectable. The
// choice is process-wide and also reaches encodes already under way.
bool use_block_encoder_path(int path) {
    if (path < block_path_scalar || path > best_path()) return false;
    chosen_path().store(path);
    return true;
}

void encode_alpha_block(const uint8_t values[16], uint8_t out[8]) {
    float v[16];
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) {
        v[i] = float(values[i]);
        lo = std::min<int>(lo, values[i]);
        hi = std::max<int>(hi, values[i]);
    }
    AlphaBest best;
    // For a single value, index 0 hits it exactly and the error is 0, so there is nothing to
    // refine.
    if (lo == hi) {
        alpha_try(v, hi, lo, best);
        write_alpha(best, out);
        return;
    }
    alpha_try(v, hi, lo, best);
    // Least squares on the indices just found: each value is modelled as w * a + u * b with u = 1
    // - w, and the sums form a 2x2 system for a and b. kAlphaWeight describes only the eight-value
    // palette, so this must come before the six-value candidate below. Here hi > lo guarantees
    // that palette.
    for (int round = 0; round < 1; ++round) {
        // The best candidate's indices, searched again on its palette (best.index holds them).
        double sww = 0, swu = 0, suu = 0, swv = 0, suv = 0;
        for (int i = 0; i < 16; ++i) {
            const double w = kAlphaWeight[best.index[i]];
            const double u = 1.0 - w;
            sww += w * w;
            swu += w * u;
            suu += u * u;
            swv += w * v[i];
            suv += u * v[i];
        }
        // Zero when all pixels share one weight, as the two endpoints can't then be told apart;
        // the division below needs this check.
        const double det = sww * suu - swu * swu;
        if (std::fabs(det) < 1e-9) break;
        const int a = round_int((suu * swv - swu * suv) / det);
        const int b = round_int((sww * suv - swu * swv) / det);
        // Larger first keeps the eight-value palette; swapping is harmless because alpha_try
        // searches the indices afresh. Equal endpoints are pushed one apart: 100, 100 becomes 101,
        // 100, and 255, 255 becomes 255, 254.
        int h = std::max(a, b), l = std::min(a, b);
        if (h == l) {
            if (h < 255) ++h;
            else --l;
        }
        const float before = best.error;
        alpha_try(v, h, l, best);
        // Nothing won: the next round would fit the same indices to the same endpoints.
        if (!(best.error < before)) break;
    }
    // The six-value palette has 0 and 255 built in, so its endpoints need to span only the values
    // in between. With 0, 255 and values from 100 to 120, it steps by 4 from 100 to 120, where the
    // eight-value palette steps by about 36. Passing the smaller one first selects it.
    int lo6 = 256, hi6 = -1;
    for (int i = 0; i < 16; ++i) {
        if (values[i] > 0 && values[i] < 255) {
            lo6 = std::min<int>(lo6, values[i]);
            hi6 = std::max<int>(hi6, values[i]);
        }
    }
    if (hi6 >= 0) alpha_try(v, lo6, hi6, best);
    else alpha_try(v, 0, 0, best);
    write_alpha(best, out);
}

void encode_cocg_block(const float x[16], const float z[16], uint8_t blue, uint8_t out[8]) {
    float minx = x[0], maxx = x[0], minz = z[0], maxz = z[0], sx = 0, sz = 0;
    for (int i = 0; i < 16; ++i) {
        minx = std::min(minx, x[i]);
        maxx = std::max(maxx, x[i]);
        minz = std::min(minz, z[i]);
        maxz = std::max(maxz, z[i]);
        sx += x[i];
        sz += z[i];
    }
    const float mx = sx * 0.0625f, mz = sz * 0.0625f;
    float cov = 0;
    for (int i = 0; i < 16; ++i) cov += (x[i] - mx) * (z[i] - mz);
    // The box is drawn in by a sixteenth of its range at each end, so single extremes don't
    // stretch the palette: 100 to 164 becomes 104 to 160.
    const float ix = (maxx - minx) * 0.0625f, iz = (maxz - minz) * 0.0625f;

    ColourBest best;
    // The palette lies on a line, so one diagonal of the box must be chosen: the sign of the
    // covariance tells whether x and z rise together or against each other.
    if (cov >= 0) colour_try(x, z, maxx - ix, maxz - iz, minx + ix, minz + iz, best);
    else colour_try(x, z, maxx - ix, minz + iz, minx + ix, maxz - iz, best);
    // Both endpoints at the mean. If this wins, all indices are 0 through the tie rule, the
    // determinant below is 0 and the fit is skipped.
    colour_try(x, z, mx, mz, mx, mz, best);
    for (int round = 0; round < 1; ++round) {
        double sww = 0, swu = 0, suu = 0, swx = 0, sux = 0, swz = 0, suz = 0;
        for (int i = 0; i < 16; ++i) {
            const double w = kColourWeight[best.index[i]];
            const double u = 1.0 - w;
            sww += w * w;
            swu += w * u;
            suu += u * u;
            swx += w * x[i];
            sux += u * x[i];
            swz += w * z[i];
            suz += u * z[i];
        }
        // The same 2x2 system as in encode_alpha_block. x and z share the weights, hence one
        // determinant, but each has its own right-hand side.
        const double det = sww * suu - swu * swu;
        if (std::fabs(det) < 1e-9) break;
        const double ex0 = (suu * swx - swu * sux) / det, ex1 = (sww * sux - swu * swx) / det;
        const double ez0 = (suu * swz - swu * suz) / det, ez1 = (sww * suz - swu * swz) / det;
        const float before = best.error;
        colour_try(x, z, float(std::clamp(ex0, -1e6, 1e6)), float(std::clamp(ez0, -1e6, 1e6)),
                   float(std::clamp(ex1, -1e6, 1e6)), float(std::clamp(ez1, -1e6, 1e6)), best);
        // Nothing won: the next round would fit the same indices to the same endpoints.
        if (!(best.error < before)) break;
    }
    // blue must fit in 5 bits or it would spill into the green field. Both endpoints carry the
    // same value, so interpolation leaves it constant over the block.
    const uint16_t c0 = uint16_t((best.x0 << 11) | (best.z0 << 5) | blue);
    const uint16_t c1 = uint16_t((best.x1 << 11) | (best.z1 << 5) | blue);
    out[0] = uint8_t(c0);
    out[1] = uint8_t(c0 >> 8);
    out[2] = uint8_t(c1);
    out[3] = uint8_t(c1 >> 8);
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= uint32_t(best.index[i] & 3) << (2 * i);
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(bits >> (8 * i));
}

// For a flat block of (200, 180, 160), Y is 180, Co 20 and Cg 0; m = 20 gives scale 4, so x = 208,
// z = 128 and the blue field is 3.
void encode_ycocg_block(const uint8_t rgba[64], uint8_t out[16]) {
    float co[16], cg[16];
    uint8_t y8[16];
    float m = 0;
    for (int i = 0; i < 16; ++i) {
        const float r = rgba[4 * i], g = rgba[4 * i + 1], b = rgba[4 * i + 2];
        const float y = r / 4.0f + g / 2.0f + b / 4.0f;
        co[i] = r / 2.0f - b / 2.0f;
        cg[i] = g / 2.0f - r / 4.0f - b / 4.0f;
        m = std::max(m, std::max(std::fabs(co[i]), std::fabs(cg[i])));
        y8[i] = uint8_t(clampi(round_positive(y), 0, 255));
    }
    // Small chroma is enlarged to use more of the coarse 5 and 6-bit codes. The limits leave room
    // around 128: 4 * 31 = 124 and 2 * 63 = 126. Only scale 1 can reach the clamp below, with
    // 127.5 + 128 = 255.5.
    const int scale = m < 31.0f ? 4 : (m < 63.0f ? 2 : 1);
    float x[16], z[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = clampf(float(scale) * co[i] + 128.0f, 0.0f, 255.0f);
        z[i] = clampf(float(scale) * cg[i] + 128.0f, 0.0f, 255.0f);
    }
    // Luma fills the alpha half, which comes first in a BC3 block and has the finer palette. The
    // decoder recovers the scale from the blue field as blue + 1.
    encode_alpha_block(y8, out);
    encode_cocg_block(x, z, uint8_t(scale - 1), out + 8);
}

void encode_block_row(void* context, uint64_t row) {
    const auto& job = *static_cast<const BlockRowJob*>(context);
    const RgbaImage& img = *job.image;
    const int32_t r = int32_t(row);
    uint8_t block[64];
    int32_t rows[4];
    // Rows past the bottom repeat the last row, and columns past the right edge do likewise below:
    // at width 5, the second block reads column 4 four times.
    for (int k = 0; k < 4; ++k) rows[k] = std::min(4 * r + k, img.height - 1);
    for (int32_t c = 0; c < job.blocks_across; ++c) {
        for (int k = 0; k < 16; ++k) {
            const int32_t px = std::min(4 * c + (k & 3), img.width - 1);
            const uint8_t* p = img.pixels + uint64_t(rows[k >> 2]) * img.stride + uint64_t(px) * 4;
            std::memcpy(block + 4 * k, p, 4);
        }
        // The output position depends on row and column alone, so rows may be encoded in any order
        // or at once.
        const uint64_t index = uint64_t(r) * uint64_t(job.blocks_across) + uint64_t(c);
        if (job.alpha) {
            uint8_t a[16];
            for (int k = 0; k < 16; ++k) a[k] = block[4 * k + 3];
            encode_alpha_block(a, job.out + index * 8);
        } else {
            encode_ycocg_block(block, job.out + index * 16);
        }
    }
}

// Sizes round up to whole blocks, so width 5 gives 2; a width or height of zero or less leaves out
// empty. out is sized before its pointer goes into the job, and must not be resized while rows are
// running.
void RgbaImage::encode_blocks(std::vector<uint8_t>& out, bool alpha) const {
    const int32_t bw = width > 0 ? (width + 3) / 4 : 0;
    const int32_t bh = height > 0 ? (height + 3) / 4 : 0;
    out.resize(uint64_t(bw) * uint64_t(bh) * (alpha ? 8 : 16));
    if (bw == 0 || bh == 0) return;
    BlockRowJob job{this, out.data(), bw, alpha};
    if (bh < 8) {
        for (int32_t r = 0; r < bh; ++r) encode_block_row(&job, uint64_t(r));
    } else {
        // job lives on this stack frame and points into out, so this call must not return before
        // the last row is done.
        WorkPool::instance().parallel_for(uint64_t(bh), encode_block_row, &job, 0);
    }
}

} // namespace vh
