#pragma once
// Aiming moving lights: the pan/tilt model fitted from calibration points, turning a point into
// pan and tilt DMX, the DMX a fixture sends for calibration, the X-axis trace and its companion
// tracker, and the patch helpers (a free address, a unique definition name).
//
// Frames: the model lives in the frame of the trackers' `position`, since its calibration points
// are those positions. A companion tracker's position is aimed at as it is. A trace point lies on
// the stage's X axis and is turned by the setup's heading h (x' = x cos h - y sin h,
// y' = x sin h + y cos h) into the trackers' frame, as follow turns its stage points back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tracking/records.h"

namespace tindrel {

// Absolute DMX channels (1-based within the universe) and their values, in parallel.
struct UniverseValues {
    std::vector<std::int32_t> channels;
    std::vector<std::int32_t> values;
};

// One attribute to send: its value 0..1 (clamped; NaN sends 0), its bit depth, its channel
// offsets within the footprint (coarse first, then fine), and, when it was aimed, the exact DMX
// value at that depth (so it is not rounded through a float on its way out).
struct AttributeEntry {
    float value = 0.0f;
    std::int32_t bits = 8;
    std::vector<int> offsets;
    std::int64_t raw = -1;  // below 0: none
};

// A bit depth as used here: 1..24, anything else reads as 8.
std::int32_t usable_bits(std::int32_t bits);
// 2^bits - 1 of a usable depth, in 64 bits.
std::int64_t dmx_max(std::int32_t bits);

// A straight line fitted through weighted pairs: sums in double, results in float.
struct LineFit {
    float slope = 0.0f;
    float intercept = 0.0f;
    float variance = 0.0f;  // of y
    float residual = 0.0f;  // mean squared
};
LineFit fit_line(const double* x, const double* y, const double* w, std::size_t n);

// How badly a fixture hung at `centre` explains the points (lower is better).
float fit_cost(const std::vector<CalibrationPoint>& points, const Vec3& centre, std::int64_t pan_max);

// The model fitted to the points at the given depths: a pure function of its inputs, so a copy
// of a fixture's points can be fitted outside the tracking lock. Needs six points or more;
// with fewer the model comes back not calibrated. `residual` gets the best cost.
FixtureModel fit_fixture_model(const std::vector<CalibrationPoint>& points, std::int32_t pan_bits,
                               std::int32_t tilt_bits, float* residual = nullptr);

// The model whose lines are fitted to the points with the fixture hung at `place`: the last
// step of the fit, and the truth's own model when `place` is where the head really hangs.
FixtureModel model_at(const std::vector<CalibrationPoint>& points, const Vec3& place, std::int32_t pan_bits,
                      std::int32_t tilt_bits);

// Pan and tilt DMX values that point the model at `point` (trackers' frame); false within 1 mm
// of the fixture or when the model gives no finite angle.
bool aim_model(const FixtureModel& model, const Vec3& point, std::int32_t pan_bits, std::int32_t tilt_bits,
               std::int32_t& pan, std::int32_t& tilt);

// Appends an attribute's bytes: at 16 bits coarse and fine (fine on `fine_channel`), else one.
void split_channel_value(const AttributeEntry& entry, std::int32_t coarse_channel, std::int32_t fine_channel,
                         UniverseValues& out);
// Appends every entry's channels for a fixture starting at `start_address`, in entry order.
void fixture_channel_values(std::int32_t start_address, const std::vector<AttributeEntry>& entries,
                            UniverseValues& out);

// The point a traced fixture aims at, on the stage's X axis (not turned by the heading).
Vec3 trace_point(const AxisTrace& trace, std::int32_t trace_index, std::int32_t trace_count);

// `name`, or the first of "name (2)", "name (3)"... that no definition of the library has.
std::string unique_fixture_name(const nlohmann::json& library, std::string_view name);

// A point turned about the vertical axis by `heading` radians.
Vec3 turn_by_heading(const Vec3& point, float heading);

}  // namespace tindrel
