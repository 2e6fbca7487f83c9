// A tracker's motion filter: per axis, an interacting-multiple-model estimator over two
// constant-velocity models and one constant-acceleration model, in single precision.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tracking/records.h"

namespace tindrel {

namespace {

using State = std::array<float, 3>;
using Cov = std::array<float, 9>;  // row-major 3 x 3

// transition[i][j]: from model i to model j.
constexpr float transition[3][3] = {{0.95f, 0.04f, 0.01f}, {0.05f, 0.90f, 0.05f}, {0.04f, 0.06f, 0.90f}};
// Only model 2 gets acceleration noise; models 0 and 1 still gain the fixed 50 * dt terms in
// predict.
constexpr float process_noise[3] = {0.0f, 0.0f, 500000.0f};
// As a share of the measurement variance r this gives a gain of 0.06: p / (p + r) with p = r *
// 0.06 / 0.94.
constexpr float position_variance_ratio = 0.06f / 0.94f;
constexpr float velocity_variance_floor = 400000.0f;
constexpr float velocity_limit = 100000.0f;
constexpr float acceleration_limit = 300000.0f;

float component(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float& component(Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The constant-velocity models carry no acceleration: none, unrelated to the rest, variance 1.
void hold_acceleration(State& x, Cov& p) {
    x[2] = 0.0f;
    // With p[6] at zero the third gain in step is zero too, so a measurement cannot put
    // acceleration back into these models.
    p[2] = p[5] = p[6] = p[7] = 0.0f;
    p[8] = 1.0f;
}

// Moves one model on by dt: x becomes F x and P becomes F P F^T plus noise on the diagonal. With
// dt 0.1, speed 1000 and acceleration 2000, the position gains 100 + 10 = 110 and the speed
// becomes 1200.
void predict(State& x, Cov& p, float dt, float q) {
    const float f[9] = {1.0f, dt, dt * dt * 0.5f, 0.0f, 1.0f, dt, 0.0f, 0.0f, 1.0f};
    const State old = x;
    for (int r = 0; r < 3; ++r) x[r] = f[r * 3] * old[0] + f[r * 3 + 1] * old[1] + f[r * 3 + 2] * old[2];
    float fp[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) fp[r * 3 + c] = f[r * 3] * p[c] + f[r * 3 + 1] * p[3 + c] + f[r * 3 + 2] * p[6 + c];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p[r * 3 + c] = fp[r * 3] * f[c * 3] + fp[r * 3 + 1] * f[c * 3 + 1] + fp[r * 3 + 2] * f[c * 3 + 2];
    const float dt2 = dt * dt;
    // For q = 500000 and dt = 0.1 this adds 7.5 to the position variance, 1255 to the speed
    // variance and 50000 to the acceleration variance.
    p[0] += 0.05f * q * dt2 * dt2 + 50.0f * dt;
    p[4] += 0.25f * q * dt2 + 50.0f * dt;
    p[8] += q * dt;
}

}  // namespace

// All three models start at the same point on each axis, so their positions add no spread in the
// first mix.
void TrackerFilter::initialise(const Vec3& point, double now) {
    for (int a = 0; a < 3; ++a)
        for (int m = 0; m < 3; ++m) state[a][m][0] = component(point, a);
    position = point;
    velocity = {};
    predict_time = update_time = now;
    initialised = true;
}

// Gives each model j a blended start, weighting every model i by the chance that it was active and
// switched to j. The new probabilities go only to predicted_probability, because the gate in step
// still needs the old ones. From (1, 0, 0) they come out as 0.95, 0.04 and 0.01.
void TrackerFilter::mix(int axis, std::array<float, 3>& predicted_probability) {
    auto& mu = model_probability[axis];
    auto& xs = state[axis];
    auto& ps = covariance[axis];
    float weight[3][3];  // [i][j]
    for (int j = 0; j < 3; ++j) {
        float c = 0.0f;
        for (int i = 0; i < 3; ++i) c += transition[i][j] * mu[i];
        predicted_probability[j] = c;
        for (int i = 0; i < 3; ++i) weight[i][j] = c > 1e-30f ? transition[i][j] * mu[i] / c : 0.0f;
    }
    std::array<State, 3> mixed_x{};
    std::array<Cov, 3> mixed_p{};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) mixed_x[j][k] += weight[i][j] * xs[i][k];
        // The mean must be complete before this loop, since disagreement between models counts as
        // uncertainty: two models weighted 0.5 each, at 0 and 100, add 2500 to the position
        // variance.
        for (int i = 0; i < 3; ++i) {
            float d[3];
            for (int k = 0; k < 3; ++k) d[k] = xs[i][k] - mixed_x[j][k];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) mixed_p[j][r * 3 + c] += weight[i][j] * (ps[i][r * 3 + c] + d[r] * d[c]);
        }
    }
    // Written back only now, because the blend for each j reads the old states of all three
    // models.
    for (int j = 0; j < 3; ++j) {
        xs[j] = mixed_x[j];
        ps[j] = mixed_p[j];
    }
    // Blending has leaked model 2's acceleration into these two; left there, predict would turn it
    // into speed.
    hold_acceleration(xs[0], ps[0]);
    hold_acceleration(xs[1], ps[1]);
}

// Publishes the probability-weighted mean of the models, without normalising: weights 0.7, 0.2 and
// 0.1 on positions 100, 110 and 130 give 105.
void TrackerFilter::combine() {
    for (int a = 0; a < 3; ++a) {
        float p = 0.0f, v = 0.0f;
        for (int m = 0; m < 3; ++m) {
            p += model_probability[a][m] * state[a][m][0];
            v += model_probability[a][m] * state[a][m][1];
        }
        component(position, a) = p;
        component(velocity, a) = v;
    }
}

// Mixes and predicts every axis first, then corrects with the measurement. With none, or one the
// gate refuses, the filter coasts: the predicted states and probabilities become the result. The
// time fields are not touched here.
void TrackerFilter::step(const std::optional<Vec3>& measurement, float dt) {
    std::array<std::array<float, 3>, 3> predicted{};  // [axis][model]
    for (int a = 0; a < 3; ++a) {
        mix(a, predicted[a]);
        for (int m = 0; m < 3; ++m) {
            predict(state[a][m], covariance[a][m], dt, process_noise[m]);
            // The prediction spreads the unit acceleration variance into the cross terms, so they
            // are cleared before a gain is taken from them.
            if (m < 2) hold_acceleration(state[a][m], covariance[a][m]);
        }
    }

    const auto take_predicted = [&] {
        for (int a = 0; a < 3; ++a) {
            const float sum = predicted[a][0] + predicted[a][1] + predicted[a][2];
            // The probabilities always sum to one after an update, so this never divides by 0;
            // should they all underflow, the last ones are kept rather than made NaN.
            if (!(sum > 0.0f)) continue;
            for (int m = 0; m < 3; ++m) model_probability[a][m] = predicted[a][m] / sum;
        }
    };

    if (!measurement) {
        take_predicted();
        combine();
        return;
    }

    // The gate over the three axes together, on the probabilities of the previous step.
    float distance_squared = 0.0f;
    for (int a = 0; a < 3; ++a) {
        float mean = 0.0f, variance = 0.0f;
        for (int m = 0; m < 3; ++m) {
            mean += model_probability[a][m] * state[a][m][0];
            variance += model_probability[a][m] * (measurement_variance[a] + covariance[a][m][0]);
        }
        const float innovation = component(*measurement, a) - mean;
        distance_squared += innovation * innovation / variance;
    }
    // The limit is about 6.06 deviations over all axes: 5 on one axis alone passes, 4 on each of
    // three (6.93) does not. Written as a negation so that a NaN distance is refused too.
    if (!(std::sqrt(distance_squared) <= 3.5f * std::sqrt(3.0f))) {
        take_predicted();
        combine();
        return;
    }

    for (int a = 0; a < 3; ++a) {
        const float r = measurement_variance[a];
        const float z = component(*measurement, a);
        float likelihood[3];
        for (int m = 0; m < 3; ++m) {
            State& x = state[a][m];
            Cov& p = covariance[a][m];
            const float s = p[0] + r;
            const float y = z - x[0];
            likelihood[m] = std::exp(-0.5f * y * y / s) / std::sqrt(2.0f * std::numbers::pi_v<float> * s);
            const float k[3] = {p[0] / s, p[3] / s, p[6] / s};
            for (int i = 0; i < 3; ++i) x[i] += k[i] * y;
            // Copied because the first pass of the loop overwrites row 0, which the later rows
            // still need.
            const float row0[3] = {p[0], p[1], p[2]};
            for (int row = 0; row < 3; ++row)
                for (int c = 0; c < 3; ++c) p[row * 3 + c] -= k[row] * row0[c];
            // Without these floors a long steady run would shrink the variances until new
            // measurements hardly moved the state.
            if (p[0] < r * position_variance_ratio) p[0] = r * position_variance_ratio;
            if (p[4] < velocity_variance_floor) p[4] = velocity_variance_floor;
            if (m < 2) hold_acceleration(x, p);
        }
        float total = 0.0f;
        for (int m = 0; m < 3; ++m) total += predicted[a][m] * likelihood[m];
        total = std::max(1e-30f, total);
        for (int m = 0; m < 3; ++m) {
            // Prediction times fit, normalised: predicted 0.95, 0.04, 0.01 with likelihoods 0.001,
            // 0.004, 0.01 gives about 0.785, 0.132, 0.083.
            model_probability[a][m] = predicted[a][m] * likelihood[m] / total;
            State& x = state[a][m];
            x[1] = std::clamp(x[1], -velocity_limit, velocity_limit);
            x[2] = std::clamp(x[2], -acceleration_limit, acceleration_limit);
        }
    }
    combine();
}

}  // namespace tindrel
