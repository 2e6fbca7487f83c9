#include "engine/placement/placement.h"

#include <algorithm>
#include <cmath>

namespace vh {

namespace {

// NaN passes std::clamp unchanged, and an infinite or astronomically large offset turns the
// coefficients into NaN (0 x inf); values from keys or a tracker can be any of these, and the
// shader must still get numbers. A clamped value keeps its clamp for an infinity (scale +inf is
// 10) and takes the default for NaN; an angle takes 0 for both.
double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
double number_or(double v, double fallback) { return std::isnan(v) ? fallback : v; }
double clamp01(double v) { return std::clamp(number_or(v, 0), 0.0, 1.0); }
// A million target sizes away is off every target already.
double offset(double v) { return std::clamp(number_or(v, 0), -1e6, 1e6); }

}  // namespace

UvTransform layer_uv_transform(float target_width, float target_height, int32_t picture_width,
                               int32_t picture_height, const LayerPlacement& p) {
    const double a = target_width, b = target_height;
    const double cw = picture_width > 1 ? picture_width : 1;
    const double ch = picture_height > 1 ? picture_height : 1;
    double w, h;
    if (p.fit == 2) {
        w = a;
        h = b;
    } else {
        const double s = p.fit == 1 ? std::max(a / cw, b / ch) : std::min(a / cw, b / ch);
        w = cw * s;
        h = ch * s;
    }
    // Whole turns taken off first: a huge angle would overflow to infinity in radians.
    const double theta = std::fmod(finite_or(p.rotation, 0), 360.0) * 3.141592653589793 / 180;
    const double k = std::clamp(number_or(p.scale, 1), 0.01, 10.0);
    const double cx = a * 0.5 + a * offset(p.x);
    const double cy = b * 0.5 - b * offset(p.y);
    const double sw = std::max(k * w, 1e-6), sh = std::max(k * h, 1e-6);
    const double c = std::cos(theta), s = std::sin(theta);

    UvTransform t;
    t.m00 = float(c / sw);
    t.m01 = float(s / sw);
    t.m02 = float(0.5 - (c * cx + s * cy) / sw);
    t.m10 = float(-s / sh);
    t.m11 = float(c / sh);
    t.m12 = float(0.5 - (c * cy - s * cx) / sh);
    const double cl = clamp01(p.crop_left);
    const double ct = clamp01(p.crop_top);
    t.cl = float(cl);
    t.ct = float(ct);
    t.cr = float(std::max(1 - clamp01(p.crop_right), cl));
    t.cb = float(std::max(1 - clamp01(p.crop_bottom), ct));
    return t;
}

UvTransform map_rect(float target_width, float target_height, int32_t picture_width,
                     int32_t picture_height, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                     int32_t tx, int32_t ty, int32_t tw, int32_t th) {
    const double a = target_width, b = target_height;
    if (!(a > 0) || !(b > 0) || picture_width < 1 || picture_height < 1) return {};
    const double c = picture_width, d = picture_height;
    double x0 = sx, y0 = sy, w0 = sw, h0 = sh;
    if (sw < 1 || sh < 1) {
        x0 = 0;
        y0 = 0;
        w0 = c;
        h0 = d;
    }
    double px = 0, py = 0, pw = a, ph = b;
    if (tw >= 1 && th >= 1) {
        px = tx;
        py = ty;
        pw = tw;
        ph = th;
    }
    const double u0 = x0 / c, v0 = y0 / d, uw = w0 / c, vh = h0 / d;
    UvTransform t;
    t.m00 = float(uw / pw);
    t.m01 = 0;
    t.m02 = float(u0 - uw * px / pw);
    t.m10 = 0;
    t.m11 = float(vh / ph);
    t.m12 = float(v0 - vh * py / ph);
    t.cl = float(clamp01(u0));
    t.ct = float(clamp01(v0));
    t.cr = float(clamp01(u0 + uw));
    t.cb = float(clamp01(v0 + vh));
    return t;
}

}  // namespace vh
