/*
 * Works out the timing of a flattened movie and what each layer shows at a given moment. The
 * counting functions turn rate and length into frames and blocks of frames, and a frame number
 * back into a time. For such a time, sample_flat_layer maps show time to media time, then derives
 * opacity, source frame and placement. The functions keep no state, so frames may be sampled in
 * any order.
 */
#include "media/flatten/flatten_job.h"

#include "engine/placement/placement.h"
#include "show/layer_values.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace vh {

const char* flatten_fill_name(uint8_t fill) {
    switch (fill) {
    case flatten_fill_alpha: return "alpha";
    case flatten_fill_black: return "black";
    default: return "auto";
    }
}

// Compares against flatten_fill_name, so the spellings live in one place; unknown text leaves fill
// alone.
bool parse_flatten_fill(const std::string& text, uint8_t& fill) {
    for (uint8_t f : {flatten_fill_auto, flatten_fill_alpha, flatten_fill_black}) {
        if (text == flatten_fill_name(f)) {
            fill = f;
            return true;
        }
    }
    return false;
}

namespace {

// A count from a double that may be huge or not a number: at least 1, at most INT32_MAX.
int32_t count_from(double v) {
    // Written as a negation so that NaN also lands here.
    if (!(v >= 1)) return 1;
    if (v >= double(INT32_MAX)) return INT32_MAX;
    return int32_t(v);
}

double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

int32_t flatten_frames_per_block(const FlattenJob& job) {
    // Two seconds of frames: 29.97 gives 59.94, rounded to 60.
    return count_from(std::round(2 * job.frame_rate));
}

int32_t flatten_total_frames(const FlattenJob& job) {
    // A partial last frame counts as a whole one: 25 fps for 10.01 s is 250.25, so 251. The small
    // subtraction stops rounding noise just above a whole number from adding a frame.
    return count_from(std::ceil(job.frame_rate * job.length - 0.000001));
}

int32_t flatten_block_count(const FlattenJob& job) {
    const int64_t p = flatten_frames_per_block(job);
    const int64_t t = flatten_total_frames(job);
    // Rounds up, so the last block may be short: 251 frames in blocks of 50 make 6. The 64-bit sum
    // can't overflow.
    return int32_t((p + t - 1) / p);
}

double flatten_frame_time(const FlattenJob& job, int64_t frame) {
    return job.frame_rate > 0 ? double(frame) / job.frame_rate : 0;
}

// The fastest file sets the rate, or 30 if none is positive, and a positive show rate caps it: 25
// and 50 with a show rate of 30 give 30.
double flatten_render_rate(const std::vector<double>& file_rates, double show_rate) {
    double best = 0;
    for (double r : file_rates)
        if (r > best) best = r;
    if (!(best > 0)) best = 30;
    if (show_rate > 0 && show_rate < best) return show_rate;
    return best;
}

FlatLayerSample sample_flat_layer(const FlattenLayer& layer, double t, int32_t width, int32_t height) {
    FlatLayerSample out;
    const double a = t - layer.start;
    if (!(a >= 0) || layer.width <= 0 || layer.height <= 0) return out;

    const LayerValues base{layer.opacity, layer.x, layer.y, layer.scale, layer.rotation, layer.speed};
    const LayerValues values = values_at(layer.keys, a, base);
    const double s = layer.speed > 0 ? layer.speed : 1;
    const bool speed_keys = has_speed_keys(layer.keys);
    const double m = speed_keys ? media_time_through_speed_keys(layer.keys, a, s) : s * a;

    const double len = layer.play_length;
    double p;
    if (len <= 0) {
        p = m + layer.in_point;
    } else {
        // With len 10, in_point 2 and m = 13, looping gives 5, back-and-forth gives 7 + 2 = 9, and
        // holding stays just before the end at 11.999. Otherwise the layer is over and stays
        // invisible.
        switch (layer.at_end) {
        case 1: p = std::fmod(m, len) + layer.in_point; break;
        case 2: {
            const double q = std::fmod(m, 2 * len);
            p = (q < len ? q : 2 * len - q) + layer.in_point;
            break;
        }
        case 3: p = std::min(len - 0.001, m) + layer.in_point; break;
        default:
            if (m >= len) return out;
            p = std::min(len - 0.001, m) + layer.in_point;
            break;
        }
    }

    double opacity = clamp01(values.opacity);
    if (layer.fade_in > 0 || layer.fade_in_start > 0) {
        const double end = next_opacity_key_time(layer.keys, layer.fade_in_start, layer.fade_in);
        if (a < end) {
            const double at_end = clamp01(values_at(layer.keys, end, base).opacity);
            // During the fade-in, the gain scales the opacity due at its end rather than the keyed
            // one of this moment.
            opacity = fade_gain(a, layer.fade_in_start, end, layer.fade_in_curve) * at_end;
        }
    }
    if (layer.at_end == 0) {
        // d is when the media runs out in layer time: len 10 at speed 2 gives 5, so a 1 s fade-out
        // is at half by 4.5.
        const double d = speed_keys ? cue_time_for_media(layer.keys, len, s) : len / s;
        if (d > 0 && layer.fade_out > 0) opacity *= clamp01((d - a) / layer.fade_out);
    }
    if (!(opacity > 0)) return out;

    out.visible = true;
    out.opacity = float(opacity);
    const auto& times = layer.frame_times;
    // Finds the last frame starting at or before p: with times 0, 0.04, 0.08 and p = 0.05, that is
    // frame 1. An empty list or an earlier p gives frame 0.
    const auto it = std::upper_bound(times.begin(), times.end(), p + 0.000001);
    out.frame = it == times.begin() ? 0 : int32_t(std::min<ptrdiff_t>(it - times.begin() - 1, INT32_MAX));

    LayerPlacement place;
    place.fit = layer.fit;
    place.x = values.x;
    place.y = values.y;
    place.scale = values.scale;
    place.rotation = values.rotation;
    place.crop_left = layer.crop_left;
    place.crop_right = layer.crop_right;
    place.crop_top = layer.crop_top;
    place.crop_bottom = layer.crop_bottom;
    const UvTransform uv = layer_uv_transform(float(width), float(height), layer.width, layer.height, place);
    static_assert(sizeof(uv) == sizeof(out.transform));
    std::memcpy(out.transform, &uv, sizeof(out.transform));
    return out;
}

}  // namespace vh
