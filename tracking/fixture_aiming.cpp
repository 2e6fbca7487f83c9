/*
 * Works out where a moving light hangs and how its pan and tilt values follow angles, then uses
 * that model to point it. On the calibration path, add_calibration_point stores a tracker's place
 * with the light's DMX values, and from six points on finish_calibration has the model fitted by a
 * search over candidate positions. On the output path, fixture_dmx chooses between manual values,
 * the axis trace and the followed tracker, gets pan and tilt steps from aim_model, and spreads
 * them over channels. The free functions keep no state; the Host methods work on `state` and take
 * no lock here.
 */
#include "tracking/fixture_aiming.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "tracking/fixture_library_json.h"
#include "tracking/host.h"

namespace tindrel {

namespace {

constexpr double kTurn = 6.283185307179586;
constexpr double kHalfTurn = 3.141592653589793;
constexpr int kPatternPasses = 200;

// The per-point inputs of one cost evaluation, kept between evaluations to save allocations.
struct FitScratch {
    std::vector<double> theta, pan, phi, tilt, weight;
    // The weights stay 1, so the calibration points count alike.
    explicit FitScratch(std::size_t n) : theta(n), pan(n), phi(n), tilt(n), weight(n, 1.0) {}
};

// P unwrapped by whole periods to lie within half a period of `first`. Closed form first, so a
// wild stored value costs no long loop.
double unwrap_steps(double value, double first, double period) {
    const double half = period / 2.0;
    if (!std::isfinite(value) || !std::isfinite(first)) return value;
    // With period 256 and first 250, a value of 3 becomes 259, 9 steps on instead of 247 back. The
    // loops after this only correct what rounding leaves over.
    value -= period * std::round((value - first) / period);
    while (value - first > half) value -= period;
    while (value - first < -half) value += period;
    return value;
}

// Pan steps against heading and tilt steps against downward angle, each as a straight line whose
// slope is in steps per radian.
struct AxisFits {
    LineFit pan, tilt;
};

// Supposes the light hangs at `c`, works out the heading and downward angle from there to each
// point, and fits the recorded DMX values to those angles. The nearer `c` is to the true place,
// the straighter both lines become, and this is what the search measures. The scratch must be
// sized for these points.
AxisFits fit_lines_at(const std::vector<CalibrationPoint>& points, const Vec3& c, std::int64_t pan_max,
                      FitScratch& s) {
    const std::size_t n = points.size();
    // One more than the highest value: 256 at 8 bits, 65536 at 16.
    const double period = static_cast<double>(pan_max) + 1.0;
    float theta0 = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const CalibrationPoint& p = points[i];
        float hx = p.uwb_x - c.x, hy = p.uwb_y - c.y;
        const float h2 = hx * hx + hy * hy;
        // A point straight above or below has no heading; it gets 0 instead of a division by
        // almost nothing.
        if (h2 < 1e-8f) {
            hx = hy = 0.0f;
        } else {
            const float l = std::sqrt(h2);
            hx /= l;
            hy /= l;
        }
        // Zero looks along +Y and the angle grows toward -X: the direction (-1, 0) gives a quarter
        // turn. model_at builds its reference direction by the same convention.
        float theta = std::atan2(-hx, hy);
        // Headings stay within half a turn of the first one, so points on both sides of the seam
        // still make one line: after 3.1, a heading of -3.1 becomes 3.18.
        if (i == 0) {
            theta0 = theta;
        } else {
            while (theta - theta0 > static_cast<float>(kHalfTurn)) theta -= static_cast<float>(kTurn);
            while (theta - theta0 < -static_cast<float>(kHalfTurn)) theta += static_cast<float>(kTurn);
        }
        s.theta[i] = theta;
        s.pan[i] = unwrap_steps(static_cast<double>(p.pan_dmx), static_cast<double>(points[0].pan_dmx), period);

        const float ux = p.uwb_x - c.x, uy = p.uwb_y - c.y, uz = p.uwb_z - c.z;
        const float u2 = ux * ux + uy * uy + uz * uz;
        const float uz_unit = u2 < 1e-8f ? 0.0f : uz / std::sqrt(u2);
        // Level is 0 and straight down is a quarter turn. The clamp keeps a rounding error just
        // past 1 from making asin return NaN.
        s.phi[i] = std::asin(std::clamp(-uz_unit, -1.0f, 1.0f));
        s.tilt[i] = static_cast<double>(p.tilt_dmx);
    }
    AxisFits f;
    f.pan = fit_line(s.theta.data(), s.pan.data(), s.weight.data(), n);
    f.tilt = fit_line(s.phi.data(), s.tilt.data(), s.weight.data(), n);
    return f;
}

// Dividing by the spread turns squared steps into a share of the movement, so pan and tilt can be
// added even at different bit depths. The 1 keeps the division finite when an axis never moved:
// residual 4 with variance 99 costs 0.04.
float cost_of(const AxisFits& f) {
    return f.tilt.residual / (f.tilt.variance + 1.0f) + f.pan.residual / (f.pan.variance + 1.0f);
}

float clamp_unit(float v) {
    if (!(v > 0.0f)) return 0.0f;  // NaN too
    return std::min(v, 1.0f);
}

// A double cut toward zero into an int32, held to the int32 range (0 when not finite).
std::int32_t trunc_to_int32(double v) {
    if (!std::isfinite(v)) return 0;
    // Converting a double outside the target range is undefined in C++, so it is clamped first.
    // Both int32 limits are exact as doubles.
    v = std::clamp(std::trunc(v), static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(v);
}

}  // namespace

// Depths outside 1 to 24 count as 8. This keeps the shift in dmx_max defined and its result within
// an int32.
std::int32_t usable_bits(std::int32_t bits) { return bits >= 1 && bits <= 24 ? bits : 8; }

// Gives 255 for 8 bits and 65535 for 16.
std::int64_t dmx_max(std::int32_t bits) { return (std::int64_t{1} << usable_bits(bits)) - 1; }

// Weighted least squares for y = slope * x + intercept. It also gives the variance of y and the
// mean squared error left over, the two figures cost_of compares.
LineFit fit_line(const double* x, const double* y, const double* w, std::size_t n) {
    double sw = 0, swx = 0, swy = 0, swxx = 0, swxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sw += w[i];
        swx += w[i] * x[i];
        swy += w[i] * y[i];
        swxx += w[i] * x[i] * x[i];
        swxy += w[i] * x[i] * y[i];
    }
    double slope = 0, intercept = 0;
    const double denominator = sw * swxx - swx * swx;
    // When the x values are all alike, or there are none, no slope can be told; the line lies flat
    // through the mean of y.
    if (std::fabs(denominator) < 1e-9) {
        intercept = sw > 0 ? swy / sw : 0.0;
    } else {
        // For (0, 10), (1, 30) and (2, 50) the denominator is 3 * 5 - 3 * 3 = 6, the slope (3 *
        // 130 - 90 * 3) / 6 = 20 and the intercept (90 - 20 * 3) / 3 = 10.
        slope = (sw * swxy - swy * swx) / denominator;
        intercept = (swy - slope * swx) / sw;
    }
    const double mean_y = sw > 0 ? swy / sw : 0.0;
    double spread = 0, squared = 0;
    for (std::size_t i = 0; i < n; ++i) {
        spread += w[i] * (y[i] - mean_y) * (y[i] - mean_y);
        const double r = y[i] - slope * x[i] - intercept;
        squared += w[i] * r * r;
    }
    LineFit f;
    f.slope = static_cast<float>(slope);
    f.intercept = static_cast<float>(intercept);
    f.variance = sw > 0 ? static_cast<float>(spread / sw) : 0.0f;
    f.residual = sw > 0 ? static_cast<float>(squared / sw) : static_cast<float>(squared);
    return f;
}

float fit_cost(const std::vector<CalibrationPoint>& points, const Vec3& centre, std::int64_t pan_max) {
    FitScratch scratch(points.size());
    return cost_of(fit_lines_at(points, centre, pan_max, scratch));
}

// Fits both lines once more at the chosen place and rewrites them as scales, offsets and a
// reference direction, the form aim_model reads. Without points the default model comes back.
FixtureModel model_at(const std::vector<CalibrationPoint>& points, const Vec3& place, std::int32_t pan_bits,
                      std::int32_t tilt_bits) {
    FixtureModel model;
    if (points.empty()) return model;
    const std::int64_t pan_max = dmx_max(pan_bits);
    const std::int64_t tilt_max = dmx_max(tilt_bits);
    FitScratch scratch(points.size());
    const AxisFits f = fit_lines_at(points, place, pan_max, scratch);
    float a = f.pan.slope;
    float c_t = f.tilt.slope;
    // Points that all share a heading or a height give no usable slope. The full range is then
    // spread over one turn of pan or half a turn of tilt, about 40.6 and 81.2 steps per radian at
    // 8 bits. This also keeps the division by `a` below from blowing up.
    if (std::fabs(a) < 0.001f) a = static_cast<float>(pan_max) / 6.2831855f;
    if (std::fabs(c_t) < 0.001f) c_t = static_cast<float>(tilt_max) / 3.1415927f;
    const auto pan_offset = static_cast<std::int32_t>(pan_max / 2);
    // The heading at which pan stands at mid-range. With offset 127, intercept 87 and 40 steps per
    // radian it is (127 - 87) / 40 = 1 radian.
    const float g = (static_cast<float>(pan_offset) - f.pan.intercept) / a;

    model.position = place;
    model.up = {0.0f, 0.0f, 1.0f};
    model.pan_reference = {-std::sin(g), std::cos(g), 0.0f};
    model.pan_scale = a;
    model.tilt_scale = c_t;
    model.pan_offset = pan_offset;
    // The intercept is the tilt value at angle 0, a level beam.
    model.tilt_offset = trunc_to_int32(f.tilt.intercept);
    model.calibrated = true;
    return model;
}

// Searches for the position with the lowest cost in three stages, from coarse to fine, using cost
// values alone. Fewer than six points give the default model and leave `residual` unwritten.
FixtureModel fit_fixture_model(const std::vector<CalibrationPoint>& points, std::int32_t pan_bits,
                               std::int32_t tilt_bits, float* residual) {
    FixtureModel model;
    if (points.size() < 6) return model;
    const std::int64_t pan_max = dmx_max(pan_bits);
    FitScratch scratch(points.size());
    auto cost = [&](const Vec3& c) { return cost_of(fit_lines_at(points, c, pan_max, scratch)); };

    double mx = 0, my = 0, mz = 0;
    for (const CalibrationPoint& p : points) {
        mx += p.uwb_x;
        my += p.uwb_y;
        mz += p.uwb_z;
    }
    const auto count = static_cast<double>(points.size());
    const Vec3 mean{static_cast<float>(mx / count), static_cast<float>(my / count), static_cast<float>(mz / count)};
    // The search starts 6000 above the middle of the points, so there is a place to compare with
    // from the first candidate on.
    Vec3 best{mean.x, mean.y, mean.z + 6000.0f};
    float best_cost = cost(best);
    auto consider = [&](const Vec3& c) {
        const float k = cost(c);
        // Strictly lower, so a tie keeps the earlier place and does not pass for progress in the
        // pattern search. A NaN cost fails the comparison and is never taken.
        if (k < best_cost) {
            best_cost = k;
            best = c;
        }
    };

    // Coarse grid: 22 x 22 x 20 places over the stage.
    for (int dx = -8000; dx <= 8000; dx += 750)
        for (int dy = -8000; dy <= 8000; dy += 750)
            for (int z = 1500; z <= 16000; z += 750)
                consider({mean.x + static_cast<float>(dx), mean.y + static_cast<float>(dy), static_cast<float>(z)});

    // Local grid: 7 x 7 x 7 around the pass's starting best, shrinking.
    float d = 1500.0f;
    // The half-width goes from 1500 down by halves. It drops to 0.09 after 14 passes, so the limit
    // of 0.1 ends the loop before the count of 16 does.
    for (int pass = 0; pass < 16 && d > 0.1f; ++pass) {
        // A copy, because `best` moves during the pass and would drag the grid along while it is
        // being walked.
        const Vec3 centre = best;
        const float step = d / 3.0f;
        float offsets[7];
        int n = 0;
        // The first pass gives -1500 to 1500 in steps of 500. The small allowance lets the last
        // offset in despite rounding, and the count guards the array.
        for (float o = -d; o <= d + 0.001f && n < 7; o += step) offsets[n++] = o;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) {
                    const Vec3 c{centre.x + offsets[i], centre.y + offsets[j], centre.z + offsets[k]};
                    // Neither refining stage tries a height below 500.
                    if (c.z < 500.0f) continue;
                    consider(c);
                }
        d /= 2.0f;
    }

    // Pattern search along each axis from the moving best. Forty passes leave some fits still
    // descending a long narrow valley (six points at 16 bits: 84 mm off, at 28 times the true
    // place's cost), so the search goes on while s > 0.05, up to 200 passes. The first forty
    // passes try the same candidates in the same order; the cap bounds the time.
    float s = 400.0f;
    // Each pass tries up to 8 steps both ways on each axis, so the first one reaches 3200 from
    // where it stands.
    for (int pass = 0; pass < kPatternPasses && s > 0.05f; ++pass) {
        bool gained = false;
        for (int axis = 0; axis < 3; ++axis)
            for (const float sign : {-1.0f, 1.0f})
                for (int k = 1; k <= 8; ++k) {
                    // Taken from `best` each time, so a gain at once becomes the base of the next
                    // try.
                    Vec3 c = best;
                    float& component = axis == 0 ? c.x : axis == 1 ? c.y : c.z;
                    component += static_cast<float>(k) * sign * s;
                    if (c.z < 500.0f) continue;
                    const float before = best_cost;
                    consider(c);
                    if (best_cost < before) gained = true;
                }
        // The step shrinks only after a whole pass without a gain. Thirteen halvings bring 400
        // below 0.05 and end the search.
        if (!gained) s /= 2.0f;
    }

    model = model_at(points, best, pan_bits, tilt_bits);
    // This is the combined cost of both axes, a ratio and not a number of steps.
    if (residual) *residual = best_cost;
    return model;
}

// The fit run backwards: from a point to the angles seen from the light, and from those to DMX
// steps. When it returns false, `pan` and `tilt` are untouched.
bool aim_model(const FixtureModel& model, const Vec3& point, std::int32_t pan_bits, std::int32_t tilt_bits,
               std::int32_t& pan, std::int32_t& tilt) {
    const float dx = point.x - model.position.x, dy = point.y - model.position.y, dz = point.z - model.position.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A point closer than 1 has no dependable direction. Written as a negation, the test also
    // refuses NaN.
    if (!(length >= 1.0f) || !std::isfinite(length)) return false;
    float hx = dx / length, hy = dy / length;
    const float h2 = hx * hx + hy * hy;
    if (h2 < 1e-8f) {
        hx = hy = 0.0f;
    } else {
        const float l = std::sqrt(h2);
        hx /= l;
        hy /= l;
    }
    float rx = model.pan_reference.x, ry = model.pan_reference.y;
    const float r2 = rx * rx + ry * ry;
    if (r2 < 1e-8f) {
        rx = ry = 0.0f;
    } else {
        const float l = std::sqrt(r2);
        rx /= l;
        ry /= l;
    }
    // The signed turn from the reference direction to the target, from the cross and dot products,
    // at most half a turn either way. It grows in the same sense as the headings of the fit, so
    // pan_scale applies unchanged.
    const float alpha = std::atan2(rx * hy - ry * hx, rx * hx + ry * hy);
    const float beta = std::asin(std::clamp(-dz / length, -1.0f, 1.0f));
    // A turn of 0.5 at 40 steps per radian with offset 127 gives 20 + 127 = 147.
    const double pan_value = std::trunc(static_cast<double>(alpha * model.pan_scale)) + model.pan_offset;
    const double tilt_value = std::trunc(static_cast<double>(beta * model.tilt_scale)) + model.tilt_offset;
    if (!std::isfinite(pan_value) || !std::isfinite(tilt_value)) return false;
    // A target outside the light's range is held at the nearer end and still counts as aimed.
    pan = static_cast<std::int32_t>(std::clamp(pan_value, 0.0, static_cast<double>(dmx_max(pan_bits))));
    tilt = static_cast<std::int32_t>(std::clamp(tilt_value, 0.0, static_cast<double>(dmx_max(tilt_bits))));
    return true;
}

// An exact step value in `raw` goes before the 0 to 1 `value`; a negative `raw` means there is
// none. Only a depth of 16 writes two channels.
void split_channel_value(const AttributeEntry& entry, std::int32_t coarse_channel, std::int32_t fine_channel,
                         UniverseValues& out) {
    const std::int32_t bits = usable_bits(entry.bits);
    const std::int64_t max = dmx_max(bits);
    const float x = clamp_unit(entry.value);
    if (bits == 16) {
        const std::int64_t v = entry.raw >= 0 ? std::min(entry.raw, max) : static_cast<std::int64_t>(x * 65535.0);
        // A raw value of 40000 is 156 * 256 + 64, so the coarse channel gets 156 and the fine one
        // 64.
        out.channels.push_back(coarse_channel);
        out.values.push_back(static_cast<std::int32_t>((v >> 8) & 255));
        out.channels.push_back(fine_channel);
        out.values.push_back(static_cast<std::int32_t>(v & 255));
    } else {
        // An exact DMX value is scaled in integers, so 8 bits pass through unchanged.
        const std::int64_t v = entry.raw >= 0 ? std::min(entry.raw, max) * 255 / max
                                              : static_cast<std::int64_t>(x * 255.0);
        // Other depths are scaled to one byte: at 10 bits, a raw 512 becomes 512 * 255 / 1023 =
        // 127.
        out.channels.push_back(coarse_channel);
        out.values.push_back(static_cast<std::int32_t>(v));
    }
}

void fixture_channel_values(std::int32_t start_address, const std::vector<AttributeEntry>& entries,
                            UniverseValues& out) {
    // Channels are worked out in 64 bits; a patch from a show file may hold any address, and a
    // channel outside the universe would be dropped by the DMX output anyway.
    auto in_universe = [](std::int64_t c) { return c >= 1 && c <= 512; };
    for (const AttributeEntry& entry : entries) {
        if (entry.offsets.empty()) continue;
        // Addresses and offsets both count from 1: start 101 with offset 3 is channel 103.
        const std::int64_t coarse = std::int64_t{start_address} + entry.offsets[0] - 1;
        // With only one offset listed, the fine byte goes to the channel right after the coarse
        // one.
        const std::int64_t fine =
            entry.offsets.size() >= 2 ? std::int64_t{start_address} + entry.offsets[1] - 1 : coarse + 1;
        if (!in_universe(coarse)) continue;
        UniverseValues one;
        // A fine channel outside the universe is passed as 0, which the loop below drops while the
        // coarse byte still goes out. A coarse channel outside has already dropped the whole
        // entry.
        split_channel_value(entry, static_cast<std::int32_t>(coarse),
                            static_cast<std::int32_t>(in_universe(fine) ? fine : 0), one);
        for (std::size_t i = 0; i < one.channels.size(); ++i) {
            if (!in_universe(one.channels[i])) continue;
            out.channels.push_back(one.channels[i]);
            out.values.push_back(one.values[i]);
        }
    }
}

// Either the lights share one point on the X axis, or they are spread over 6000: four lights get
// 1500, 3000, 4500 and 6000. An index below 0 is treated as the first place.
Vec3 trace_point(const AxisTrace& trace, std::int32_t trace_index, std::int32_t trace_count) {
    if (!trace.one_point_each) return {trace.position_mm, 0.0f, 0.0f};
    const float place = trace_index < 0 ? 1.0f : static_cast<float>(trace_index) + 1.0f;
    const float count = trace_count <= 0 ? 1.0f : static_cast<float>(trace_count);
    return {place / count * 6000.0f, 0.0f, 0.0f};
}

// The order of the list is the order of the lights along the trace; -1 means the light is not in
// it.
std::int32_t AxisTrace::index_of(std::int32_t fixture) const {
    const auto it = std::find(fixtures.begin(), fixtures.end(), fixture);
    return it == fixtures.end() ? -1 : static_cast<std::int32_t>(it - fixtures.begin());
}

// A taken "Spot" becomes "Spot (2)", then "Spot (3)". The library is finite, so a free name is
// always reached.
std::string unique_fixture_name(const nlohmann::json& library, std::string_view name) {
    if (!library_has_fixture(library, name)) return std::string(name);
    for (long long n = 2;; ++n) {
        std::string candidate = std::string(name) + " (" + std::to_string(n) + ")";
        if (!library_has_fixture(library, candidate)) return candidate;
    }
}

// Turns about the vertical axis from +X toward +Y: (1000, 0) by a quarter turn is (0, 1000).
// Height stays, and a heading that is not finite turns nothing.
Vec3 turn_by_heading(const Vec3& point, float heading) {
    if (heading == 0.0f || !std::isfinite(heading)) return point;
    const float c = std::cos(heading), s = std::sin(heading);
    return {point.x * c - point.y * s, point.x * s + point.y * c, point.z};
}

// Host's fixture operations.

namespace {
// The order is shared with `kinds` in fixture_dmx, which uses 1 for Pan and 2 for Tilt.
const char* const kSixAttributes[] = {"Dimmer", "Pan", "Tilt", "Zoom", "Iris", "Focus"};
}

bool Host::has_fixture(std::int32_t index) const { return state.fixtures.count(index) != 0; }

// Looks up without inserting, so asking about an unknown light creates no state for it.
float Host::parameter_value(std::int32_t index, const std::string& attribute) const {
    const auto s = state.fixture_states.find(index);
    if (s == state.fixture_states.end()) return 0.0f;
    const auto v = s->second.parameter_values.find(attribute);
    return v == s->second.parameter_values.end() ? 0.0f : v->second;
}

std::int32_t Host::bit_depth(std::int32_t index, const std::string& attribute) const {
    const auto s = state.fixture_states.find(index);
    if (s == state.fixture_states.end()) return 8;
    const auto v = s->second.bit_depths.find(attribute);
    return v == s->second.bit_depths.end() ? 8 : usable_bits(v->second);
}

std::int32_t Host::calibration_point_count(std::int32_t index) const {
    const auto s = state.fixture_states.find(index);
    return s == state.fixture_states.end() ? 0 : static_cast<std::int32_t>(s->second.calibration_points.size());
}

bool Host::in_calibration_mode(std::int32_t index) const {
    const auto s = state.fixture_states.find(index);
    return s != state.fixture_states.end() && s->second.calibration_mode;
}

std::int32_t Host::target_of(std::int32_t index) const {
    const auto s = state.fixture_states.find(index);
    return s == state.fixture_states.end() ? 0 : s->second.target;
}

std::int32_t Host::companion_of(std::int32_t index) const {
    const auto s = state.fixture_states.find(index);
    if (s == state.fixture_states.end()) return 0;
    const auto v = s->second.parameter_values.find("Companion");
    if (v == s->second.parameter_values.end()) return 0;
    // The tracker number is stored in hundredths: 0.25 stands for tracker 25. Callers treat 0 or
    // less as no tracker.
    return trunc_to_int32(static_cast<double>(v->second * 100.0f));
}

const Tracker* Host::tracker_with_id(std::int32_t id) const {
    const Tracker* found = nullptr;
    // One never located has no place yet: its position is the origin, not where it stands.
    for (const auto& [eui, tracker] : state.trackers) {
        const bool placed = tracker.has_position || tracker.ever_located;
        // Several trackers may carry the same number; the lowest eui wins, so the choice does not
        // depend on the map's order.
        if (tracker.tracker_id == id && placed && (!found || eui < found->eui)) found = &tracker;
    }
    return found;
}

// Creates the light's state when there is none. All six values return to 0 on entering and on
// leaving, so nothing set during calibration carries over; on entering, pan and tilt then go to
// the middle.
bool Host::toggle_calibration_mode(std::int32_t index, bool& new_mode) {
    FixtureState& s = state.fixture_states[index];
    s.calibration_mode = !s.calibration_mode;
    for (const char* attribute : kSixAttributes) s.parameter_values[attribute] = 0.0f;
    if (s.calibration_mode) s.parameter_values["Pan"] = s.parameter_values["Tilt"] = 0.5f;
    new_mode = s.calibration_mode;
    return true;
}

// Returns the number of stored points whether or not one was added, so a caller sees a refusal as
// an unchanged count.
std::int32_t Host::add_calibration_point(std::int32_t index, std::int32_t pan_dmx, std::int32_t tilt_dmx) {
    FixtureState& s = state.fixture_states[index];
    const auto count = [&] { return static_cast<std::int32_t>(s.calibration_points.size()); };
    const std::int32_t n = companion_of(index);
    if (n <= 0) return count();
    const Tracker* tracker = tracker_with_id(n);
    if (!tracker) return count();
    const Vec3& at = tracker->position;
    // A second point within 200 of a stored one is refused, even with other pan and tilt values:
    // points on one spot would fill the six needed while telling little about the light's place.
    for (const CalibrationPoint& p : s.calibration_points) {
        const float dx = p.uwb_x - at.x, dy = p.uwb_y - at.y, dz = p.uwb_z - at.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < 200.0f) return count();
    }
    s.calibration_points.push_back({pan_dmx, tilt_dmx, at.x, at.y, at.z});
    // Fits again with each point from the sixth on.
    finish_calibration(index);
    return count();
}

void Host::solve_fixture_calibration(std::int32_t index, std::string* message) {
    const auto it = state.fixture_states.find(index);
    if (it == state.fixture_states.end() || it->second.calibration_points.size() < 6) return;
    FixtureState& s = it->second;
    float residual = 0.0f;
    // Scales and offsets come out in steps of these depths. Host::aim reads the same stored
    // depths, so changing one afterwards calls for a new fit.
    s.model = fit_fixture_model(s.calibration_points, bit_depth(index, "Pan"), bit_depth(index, "Tilt"), &residual);
    s.fit_residual = residual;
    if (message)
        *message = "Fitted from " + std::to_string(s.calibration_points.size()) + " points; residual " +
                   std::to_string(residual) + ".";
}

void Host::finish_calibration(std::int32_t index) {
    const auto it = state.fixture_states.find(index);
    if (it == state.fixture_states.end() || it->second.calibration_points.size() < 6) return;
    solve_fixture_calibration(index);
    FixtureState& s = it->second;
    // Only state 2 is moved on, and only once a model exists; other states keep their value and
    // note.
    if (s.model.calibrated && s.calibration_state == 2) {
        s.calibration_state = 1;
        s.calibration_note = "finished manually";
    }
}

bool Host::aim(std::int32_t index, const FixtureModel& model, const Vec3& point, std::int32_t& pan,
               std::int32_t& tilt) const {
    return aim_model(model, point, bit_depth(index, "Pan"), bit_depth(index, "Tilt"), pan, tilt);
}

bool Host::aim_point(std::int32_t index, const Vec3& point, std::int32_t& pan, std::int32_t& tilt) const {
    const auto s = state.fixture_states.find(index);
    // Before a fit the model holds only defaults, so no aim is given and the outputs stay as they
    // were.
    if (s == state.fixture_states.end() || !s->second.model.calibrated) return false;
    return aim(index, s->second.model, point, pan, tilt);
}

// Needs a model, a patch entry and a mode with both axes. It asks nothing about a tracker, so true
// does not promise that aim_at_companion succeeds.
bool Host::can_be_aimed(std::int32_t index) const {
    const auto s = state.fixture_states.find(index);
    const auto patched = state.fixtures.find(index);
    if (s == state.fixture_states.end() || !s->second.model.calibrated || patched == state.fixtures.end()) return false;
    const ModeChannels mode = mode_channels(library, patched->second.fixture_type, patched->second.mode_name);
    return mode.pan.present && mode.tilt.present;
}

bool Host::aim_at_companion(std::int32_t index, std::int32_t& pan, std::int32_t& tilt) const {
    const std::int32_t companion = companion_of(index);
    if (companion <= 0) return false;
    const auto s = state.fixture_states.find(index);
    if (s == state.fixture_states.end() || !s->second.model.calibrated) return false;
    const Tracker* tracker = tracker_with_id(companion);
    return tracker && aim(index, s->second.model, tracker->position, pan, tilt);
}

// Gives false when this light has nothing to send. The `library` argument hides the Host member of
// that name, which can_be_aimed uses.
bool Host::fixture_dmx(const nlohmann::json& library, std::int32_t index, std::int32_t& universe,
                       UniverseValues& values, const AxisTrace* trace) const {
    universe = 1;
    values = {};
    const auto patched = state.fixtures.find(index);
    if (patched == state.fixtures.end()) return false;
    const PatchedFixture& fixture = patched->second;
    universe = fixture.universe;
    const ModeChannels mode = mode_channels(library, fixture.fixture_type, fixture.mode_name);
    const ChannelKind* kinds[] = {&mode.dimmer, &mode.pan, &mode.tilt, &mode.zoom, &mode.iris, &mode.focus};
    auto entry_of = [&](int k) {
        AttributeEntry e;
        e.value = parameter_value(index, kSixAttributes[k]);
        // The depth in the library's mode goes before the one stored with the light.
        e.bits = kinds[k]->bit_depths.empty() ? bit_depth(index, kSixAttributes[k])
                                              : usable_bits(kinds[k]->bit_depths.front());
        e.offsets = kinds[k]->channels;
        return e;
    };
    auto usable = [&](int k) { return kinds[k]->present && !kinds[k]->channels.empty(); };

    std::vector<AttributeEntry> entries;
    // Calibration mode comes first, so manual values go out and neither the trace nor a tracker
    // can move the light while points are taken.
    if (in_calibration_mode(index)) {
        for (int k = 0; k < 6; ++k)
            if (usable(k)) entries.push_back(entry_of(k));
        fixture_channel_values(fixture.start_address, entries, values);
        return true;
    }

    const std::int32_t companion = companion_of(index);
    const std::int32_t place = trace && trace->on ? trace->index_of(index) : -1;
    if (companion <= 0 && place < 0) return false;

    std::int32_t pan = 0, tilt = 0;
    bool aimed = false;
    if (place >= 0) {
        // The trace runs along the stage's X axis; the model is in the trackers' frame.
        const Vec3 point = turn_by_heading(
            trace_point(*trace, place, static_cast<std::int32_t>(trace->fixtures.size())), state.heading_radians);
        aimed = aim_point(index, point, pan, tilt);
    }
    // The trace has the first say; the tracker is tried only if that gave no aim.
    if (!aimed) aimed = aim_at_companion(index, pan, tilt);
    // Outside the trace only an aim goes out: a light with no model or no place for its tracker
    // keeps the console's pan and tilt rather than swinging to its parameter values.
    if (!aimed && place < 0) return false;
    // From here only pan and tilt are written; the other four attributes go out in calibration
    // mode alone. A light in the trace without an aim sends its parameter values.
    if (usable(1)) {
        AttributeEntry e = entry_of(1);
        if (aimed) e.raw = pan;
        entries.push_back(e);
    }
    if (usable(2)) {
        AttributeEntry e = entry_of(2);
        if (aimed) e.raw = tilt;
        entries.push_back(e);
    }
    fixture_channel_values(fixture.start_address, entries, values);
    return true;
}

// Takes the first gap of `footprint` channels, from universe 1 to 32 and from address 1 upwards,
// clear of patched lights and of companion channels.
void Host::place_fixture(std::int32_t footprint, std::int32_t& universe, std::int32_t& address) const {
    const std::int64_t span = footprint;
    for (std::int32_t u = 1; u <= 32; ++u) {
        std::vector<std::pair<std::int64_t, std::int64_t>> taken;
        // Both ends are inclusive: start 10 with footprint 16 occupies 10 to 25.
        for (const auto& [index, f] : state.fixtures)
            if (f.universe == u) taken.emplace_back(f.start_address, std::int64_t{f.start_address} + f.footprint - 1);
        for (const auto& [index, c] : state.companions)
            if (c.companion_universe == u) taken.emplace_back(c.companion_address, c.companion_address);
        std::int64_t a = 1;
        while (a + span - 1 <= 512) {
            bool moved = false;
            for (const auto& [first, last] : taken)
                if (first <= a + span - 1 && last >= a) {
                    // Jumps past the range in the way and checks them all again, because they are
                    // unsorted and an earlier one may cover the new place. With 1 to 16 and 17
                    // taken, the address goes from 1 to 17 to 18. Each jump moves forward, so the
                    // loop ends.
                    a = last + 1;
                    moved = true;
                    break;
                }
            if (!moved) {
                universe = u;
                address = static_cast<std::int32_t>(a);
                return;
            }
        }
    }
    // Reached when no universe has room, or the footprint is above 512; this address is given
    // without testing whether it is free.
    universe = 1;
    address = 1;
}

}  // namespace tindrel
