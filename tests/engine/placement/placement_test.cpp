/*
 * Checks the two functions that build a UvTransform, the twelve floats that turn a target pixel
 * into picture coordinates u and v and carry the crop edges. Table cases compare
 * layer_uv_transform and map_rect with hand-worked rectangles, and seeded random cases recompute
 * the geometry from the returned floats. The helpers u_at and v_at apply the transform in the
 * target-to-picture direction, so expectations are mostly phrased as which part of the picture a
 * given target pixel samples. Target y grows downwards, while a placement's y moves the picture
 * up.
 */
#include "engine/placement/placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vh {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Widening before the sum leaves the rounding already in the stored floats as practically the
// whole error, which the tolerances below are sized for.
double u_at(const UvTransform& t, double px, double py) { return double(t.m00) * px + double(t.m01) * py + double(t.m02); }
double v_at(const UvTransform& t, double px, double py) { return double(t.m10) * px + double(t.m11) * py + double(t.m12); }

// Walks the struct as twelve consecutive floats from m00, unused slots and crop edges included, so
// it depends on the layout asserted in the first test. A member added or reordered in UvTransform
// needs a change here too.
bool all_finite(const UvTransform& t) {
    const float* f = &t.m00;
    for (int i = 0; i < 12; ++i)
        if (!std::isfinite(f[i])) return false;
    return true;
}

// Rotation and crop keep the defaults of LayerPlacement; the tests that use this helper expect
// those to mean no turn and a crop of 0 to 1.
LayerPlacement placed(uint8_t fit, double scale = 1, double x = 0, double y = 0) {
    LayerPlacement p;
    p.fit = fit;
    p.scale = scale;
    p.x = x;
    p.y = y;
    return p;
}

TEST(LayerPlacement, TheTwelveFloatsAreTheShaderBlockRows) {
    // Twelve floats of 4 bytes make three rows of 16: u coefficients, v coefficients, then crop.
    // The offsets 16 and 32 below pin where the second and third rows begin.
    static_assert(sizeof(UvTransform) == 48);
    UvTransform t;
    EXPECT_EQ(reinterpret_cast<char*>(&t.m10) - reinterpret_cast<char*>(&t), 16);
    EXPECT_EQ(reinterpret_cast<char*>(&t.cl) - reinterpret_cast<char*>(&t), 32);
    t = layer_uv_transform(1920, 1080, 640, 480, placed(0));
    EXPECT_EQ(t.unused0, 0.0f);
    EXPECT_EQ(t.unused1, 0.0f);
}

// Unturned placements: the target rectangle the whole picture lands on (u 0..1 at left..right,
// v 0..1 at top..bottom).
TEST(LayerPlacement, FitFillStretchScaleAndPositionPutThePictureWhereTheOperatorSetIt) {
    struct Case {
        const char* name;
        int32_t pw, ph;
        LayerPlacement p;
        // Edges are in target pixels and may lie outside the target. Fitting 2000 x 500 into 1920
        // x 1080 takes the smaller ratio, 0.96, giving 1920 x 480 and so top 300 and bottom 780;
        // fill takes the larger, 2.16, giving 4320 x 1080 and left -1200. A position is a share of
        // the target: 0.25, 0.25 moves the centre from 960, 540 to 1440, 270.
        double left, top, right, bottom;
    };
    const Case cases[] = {
        {"fit: sides empty", 1080, 1080, placed(0), 420, 0, 1500, 1080},
        {"fill: top and bottom cut", 1080, 1080, placed(1), 0, -420, 1920, 1500},
        {"stretch", 1080, 1080, placed(2), 0, 0, 1920, 1080},
        {"fit of a wide picture", 2000, 500, placed(0), 0, 300, 1920, 780},
        {"fill of a wide picture", 2000, 500, placed(1), -1200, 0, 3120, 1080},
        {"scale 0 is 0.01", 1080, 1080, placed(0, 0), 954.6, 534.6, 965.4, 545.4},
        {"scale 50 is 10", 1080, 1080, placed(0, 50), -4440, -4860, 6360, 5940},
        {"scale 0.5", 1080, 1080, placed(0, 0.5), 690, 270, 1230, 810},
        {"position: right and up", 1080, 1080, placed(0, 1, 0.25, 0.25), 900, -270, 1980, 810},
        {"position: left and down", 1080, 1080, placed(0, 1, -0.5, -0.5), -540, 540, 540, 1620},
        {"a 0 x 0 picture counts as 1 x 1", 0, 0, placed(0), 420, 0, 1500, 1080},
        {"a negative size counts as 1", -5, 1, placed(0), 420, 0, 1500, 1080},
        {"an unknown fit fits", 1080, 1080, placed(7), 420, 0, 1500, 1080},
        {"scale NaN is 1", 1080, 1080, placed(0, nan), 420, 0, 1500, 1080},
        {"scale +inf is 10", 1080, 1080, placed(0, inf), -4440, -4860, 6360, 5940},
        {"scale -inf is 0.01", 1080, 1080, placed(0, -inf), 954.6, 534.6, 965.4, 545.4},
        {"position NaN is centred", 1080, 1080, placed(0, 1, nan, nan), 420, 0, 1500, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UvTransform t = layer_uv_transform(1920, 1080, c.pw, c.ph, c.p);
        ASSERT_TRUE(all_finite(t));
        // Without rotation u must not depend on y nor v on x, exactly. That is why the edge checks
        // below can pass 0 for the other coordinate.
        EXPECT_EQ(t.m01, 0.0f);
        EXPECT_EQ(t.m10, 0.0f);
        // The tolerance is a share of the picture, so for a picture 1080 pixels wide it allows
        // about a hundredth of a pixel.
        const double tol = 1e-5;
        EXPECT_NEAR(u_at(t, c.left, 0), 0, tol);
        EXPECT_NEAR(u_at(t, c.right, 0), 1, tol);
        EXPECT_NEAR(v_at(t, 0, c.top), 0, tol);
        EXPECT_NEAR(v_at(t, 0, c.bottom), 1, tol);
        EXPECT_EQ(t.cl, 0.0f);
        EXPECT_EQ(t.ct, 0.0f);
        EXPECT_EQ(t.cr, 1.0f);
        EXPECT_EQ(t.cb, 1.0f);
    }
}

TEST(LayerPlacement, CropCutsEdgesAwayWithoutEverReversingThem) {
    struct Case {
        const char* name;
        double left, right, top, bottom;
        // The expected edges are listed by axis, left and right then top and bottom, whereas the
        // struct stores left, top, right, bottom.
        float cl, cr, ct, cb;
    };
    const Case cases[] = {
        {"none", 0, 0, 0, 0, 0, 1, 0, 1},
        {"each edge", 0.1, 0.2, 0.3, 0.4, 0.1f, 0.8f, 0.3f, 0.6f},
        {"left 0.7 with right 0.6 is empty", 0.7, 0.6, 0.2, 0.9, 0.7f, 0.7f, 0.2f, 0.2f},
        {"out of range is clamped", -1, 2, 3, -4, 0, 0, 1, 1},
        {"NaN cuts nothing, infinity everything", nan, inf, -inf, nan, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayerPlacement p;
        p.crop_left = c.left;
        p.crop_right = c.right;
        p.crop_top = c.top;
        p.crop_bottom = c.bottom;
        const UvTransform t = layer_uv_transform(1920, 1080, 1280, 720, p);
        EXPECT_FLOAT_EQ(t.cl, c.cl);
        EXPECT_FLOAT_EQ(t.cr, c.cr);
        EXPECT_FLOAT_EQ(t.ct, c.ct);
        EXPECT_FLOAT_EQ(t.cb, c.cb);
        // Cropping does not move the picture.
        const UvTransform plain = layer_uv_transform(1920, 1080, 1280, 720, LayerPlacement{});
        // Compared exactly: crop must stay out of the matrix altogether, so even a rounding
        // difference fails.
        EXPECT_EQ(t.m02, plain.m02);
        EXPECT_EQ(t.m00, plain.m00);
    }
}

TEST(LayerPlacement, PositiveRotationTurnsThePictureClockwiseOnTheOutput) {
    // Stretch on a square target with a square picture keeps the quarter turn free of any aspect
    // change, so corners land exactly on corners.
    LayerPlacement p = placed(2);
    p.rotation = 90;
    const UvTransform t = layer_uv_transform(1000, 1000, 1000, 1000, p);
    // The picture's top-left corner is now at the target's top-right, and so on round.
    const double tol = 1e-6;
    EXPECT_NEAR(u_at(t, 1000, 0), 0, tol);
    EXPECT_NEAR(v_at(t, 1000, 0), 0, tol);
    EXPECT_NEAR(u_at(t, 1000, 1000), 1, tol);
    EXPECT_NEAR(v_at(t, 1000, 1000), 0, tol);
    EXPECT_NEAR(u_at(t, 0, 0), 0, tol);
    EXPECT_NEAR(v_at(t, 0, 0), 1, tol);
}

TEST(LayerPlacement, ValuesFromKeysOrTrackersThatAreNotNumbersStillGiveNumbers) {
    // Besides NaN and the infinities, 1e308 is finite as a double but beyond the range of a float,
    // and 1e-320 is a subnormal double that becomes 0 as a float. Each value goes into one field
    // at a time while the others keep their defaults.
    const double bad[] = {nan, inf, -inf, 1e308, -1e308, 1e-320};
    for (double v : bad) {
        SCOPED_TRACE(v);
        for (int field = 0; field < 8; ++field) {
            LayerPlacement p;
            double* f[] = {&p.x, &p.y, &p.scale, &p.rotation, &p.crop_left, &p.crop_right, &p.crop_top, &p.crop_bottom};
            *f[field] = v;
            EXPECT_TRUE(all_finite(layer_uv_transform(1920, 1080, 1920, 1080, p))) << "field " << field;
        }
    }
}

// Over random placements, computed from the floats back to target space: the placement's
// centre samples the picture's centre, and the picture's corners lie where fit, scale and
// rotation put them.
TEST(LayerPlacement, RandomPlacementsSampleTheirCentreAndCornersWhereThePartsSay) {
    // A fixed seed repeats the same cases on every run with the same standard library, so the case
    // number in a failure can be found again. Adding or reordering draws changes all the cases
    // after it.
    std::mt19937 rng(204);
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto whole = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < 5000; ++i) {
        const double a = whole(16, 4096), b = whole(16, 4096);
        const int32_t c = whole(1, 8192), d = whole(1, 8192);
        LayerPlacement p;
        p.fit = uint8_t(whole(0, 2));
        p.x = real(-2, 2);
        p.y = real(-2, 2);
        p.scale = real(0.01, 10);
        p.rotation = real(-360, 360);
        const UvTransform t = layer_uv_transform(float(a), float(b), c, d, p);
        SCOPED_TRACE(::testing::Message() << "case " << i << ": " << a << "x" << b << " picture " << c << "x"
                                          << d << " fit " << int(p.fit));

        // The y share is subtracted because a positive y moves the picture up while target rows
        // count down.
        const double cx = a * (0.5 + p.x), cy = b * (0.5 - p.y);
        // Float coefficients carry about 1e-7 of the largest term.
        const double scale_u = std::abs(double(t.m00) * cx) + std::abs(double(t.m01) * cy) + std::abs(double(t.m02));
        const double scale_v = std::abs(double(t.m10) * cx) + std::abs(double(t.m11) * cy) + std::abs(double(t.m12));
        // The tolerance follows the size of the terms, since large ones cancel to leave 0.5. With
        // a stretch at scale 0.01 on a 4096 wide target and x at 2, the terms are near 250 each
        // and the allowance is about 2e-4. The added 1e-9 keeps it above zero.
        EXPECT_NEAR(u_at(t, cx, cy), 0.5, 4e-7 * scale_u + 1e-9);
        EXPECT_NEAR(v_at(t, cx, cy), 0.5, 4e-7 * scale_v + 1e-9);

        // Invert the 2x2 map: target offsets of one picture width and one picture height.
        const double det = double(t.m00) * t.m11 - double(t.m01) * t.m10;
        ASSERT_NE(det, 0);
        // The columns of the inverse matrix are the picture's sides in target pixels: w runs along
        // its width and h along its height, and their lengths are the drawn size.
        const double wx = t.m11 / det, wy = -t.m10 / det;  // d(target)/du
        const double hx = -t.m01 / det, hy = t.m00 / det;  // d(target)/dv
        const double sw = std::hypot(wx, wy), sh = std::hypot(hx, hy);
        // Turned by the rotation, and the two sides stay square to each other.
        const double theta = p.rotation * 3.141592653589793 / 180;
        // With y down, the direction (cos, sin) turns clockwise: at 90 degrees the width side
        // points to (0, 1), straight down.
        EXPECT_NEAR(wx / sw, std::cos(theta), 1e-5);
        EXPECT_NEAR(wy / sw, std::sin(theta), 1e-5);
        EXPECT_NEAR((wx * hx + wy * hy) / (sw * sh), 0, 1e-5);
        // Unscaled size: stretch is the target; fit lies inside it and fill covers it, each with
        // the picture's aspect and touching the target on one axis.
        const double w = sw / p.scale, h = sh / p.scale;
        if (p.fit == 2) {
            EXPECT_NEAR(w / a, 1, 1e-5);
            EXPECT_NEAR(h / b, 1, 1e-5);
        } else {
            EXPECT_NEAR((w / h) / (double(c) / d), 1, 1e-5);
            // Shares of the target covered on each axis. A square picture fitted into 1920 x 1080
            // gives 0.5625 and 1, so the larger is 1; filled it gives 1 and about 1.78, so the
            // smaller is 1.
            const double rw = w / a, rh = h / b;
            if (p.fit == 0) {
                EXPECT_LE(std::max(rw, rh), 1 + 1e-5);
                EXPECT_NEAR(std::max(rw, rh), 1, 1e-5);
            } else {
                EXPECT_GE(std::min(rw, rh), 1 - 1e-5);
                EXPECT_NEAR(std::min(rw, rh), 1, 1e-5);
            }
        }
    }
}

TEST(MapRect, AFeedShowsItsRegionExactlyOnItsPlace) {
    struct Case {
        const char* name;
        float a, b;
        // After the target and picture sizes come the region in picture pixels, then the place in
        // target pixels, each as x, y, width, height.
        int32_t pw, ph, sx, sy, sw, sh, tx, ty, tw, th;
        // Values in memory order. In the first case u is (x - 10) / 100 * 200 / 400 + 100 / 400,
        // which is 0.005x + 0.2. An empty list means twelve zeros, the expected answer when the
        // target or picture has no usable size.
        std::array<float, 12> want;
    };
    const Case cases[] = {
        {"region onto place", 1920, 1080, 400, 200, 100, 50, 200, 100, 10, 20, 100, 50,
         {0.005f, 0, 0.2f, 0, 0, 0.01f, 0.05f, 0, 0.25f, 0.25f, 0.75f, 0.75f}},
        {"a region without size is the whole picture", 1920, 1080, 400, 200, 5, 5, 0, 100, 10, 20, 100, 50,
         {0.01f, 0, -0.1f, 0, 0, 0.02f, -0.4f, 0, 0, 0, 1, 1}},
        {"a place without size is the whole target", 1920, 1080, 400, 200, 100, 50, 200, 100, 10, 20, 100, 0,
         {0.5f / 1920, 0, 0.25f, 0, 0, 0.5f / 1080, 0.25f, 0, 0.25f, 0.25f, 0.75f, 0.75f}},
        {"a region past the picture's edges is cropped to it", 1000, 1000, 400, 200, -100, 150, 400, 100, 0, 0,
         1000, 1000, {0.001f, 0, -0.25f, 0, 0, 0.0005f, 0.75f, 0, 0, 0.75f, 0.75f, 1}},
        {"no target width", 0, 1080, 400, 200, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        {"negative target height", 1920, -1, 400, 200, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        {"target NaN", std::numeric_limits<float>::quiet_NaN(), 1080, 400, 200, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        {"a 0 x 0 picture", 1920, 1080, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        {"a picture 0 high", 1920, 1080, 400, 0, 0, 0, 10, 10, 0, 0, 10, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UvTransform t = map_rect(c.a, c.b, c.pw, c.ph, c.sx, c.sy, c.sw, c.sh, c.tx, c.ty, c.tw, c.th);
        const float* got = &t.m00;
        for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(got[i], c.want[size_t(i)]) << "value " << i;
    }
}

TEST(MapRect, RandomPlacesSampleTheirRegionsCorners) {
    std::mt19937 rng(1204);
    auto whole = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < 5000; ++i) {
        const int32_t pw = whole(1, 8192), ph = whole(1, 8192);
        // Regions may begin left of or above the picture, or at its far edge, and may run past it,
        // so the crop is clamped and can end up empty.
        const int32_t sx = whole(-100, pw), sy = whole(-100, ph), sw = whole(1, pw), sh = whole(1, ph);
        const int32_t tx = whole(-500, 4000), ty = whole(-500, 4000), tw = whole(1, 4000), th = whole(1, 4000);
        const UvTransform t = map_rect(3840, 2160, pw, ph, sx, sy, sw, sh, tx, ty, tw, th);
        SCOPED_TRACE(i);
        // The sum of |tx| and tw bounds the x of both tested corners, so one tolerance serves the
        // two.
        const double tol_u = 4e-7 * (std::abs(double(t.m02)) + std::abs(double(t.m00)) * (std::abs(tx) + tw)) + 1e-9;
        const double tol_v = 4e-7 * (std::abs(double(t.m12)) + std::abs(double(t.m11)) * (std::abs(ty) + th)) + 1e-9;
        // The expected values use the region as given, not cut to the picture: the map keeps its
        // scale and offset and the crop edges alone limit what shows. With sx at -100 and pw at
        // 400, u at the place's left edge is -0.25.
        EXPECT_NEAR(u_at(t, tx, ty), double(sx) / pw, tol_u);
        EXPECT_NEAR(v_at(t, tx, ty), double(sy) / ph, tol_v);
        EXPECT_NEAR(u_at(t, tx + tw, ty + th), double(sx + sw) / pw, tol_u);
        EXPECT_NEAR(v_at(t, tx + tw, ty + th), double(sy + sh) / ph, tol_v);
        // The edges must stay in order even when the region lies wholly outside the picture, where
        // both clamp to the same value.
        EXPECT_LE(t.cl, t.cr);
        EXPECT_LE(t.ct, t.cb);
        EXPECT_GE(t.cl, 0.0f);
        EXPECT_LE(t.cb, 1.0f);
    }
}

}  // namespace
}  // namespace vh
