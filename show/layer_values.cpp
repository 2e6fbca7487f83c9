#include "show/layer_values.h"

#include <algorithm>
#include <cmath>

namespace vh {

namespace {

constexpr double value_epsilon = 1e-6;

double clamp01(double x) {
    if (!(x > 0.0)) return 0.0;  // NaN counts as 0
    return x < 1.0 ? x : 1.0;
}

double lerp_keys(double t0, double v0, int curve, double t1, double v1, double t) {
    double f = 1.0;
    if (t1 - t0 > 0.0) f = curve_at(curve, (t - t0) / (t1 - t0));
    return v0 + (v1 - v0) * f;
}

double limited(double v, double fallback, double lo, double hi) {
    if (!std::isfinite(v)) v = fallback;
    return std::clamp(v, lo, hi);
}

// The value of one member between the keys of its group at t; base when no key keys it.
template <class Get>
double group_at(const std::vector<VideoKey>& keys, std::uint8_t bit, double t, double base,
                Get get) {
    const VideoKey* prev = nullptr;
    const VideoKey* next = nullptr;
    for (const VideoKey& k : keys) {
        if (!(k.mask & bit)) continue;
        if (k.t <= t) {
            prev = &k;
        } else if (!next) {
            next = &k;
        }
    }
    if (prev && next) return lerp_keys(prev->t, get(*prev), prev->curve, next->t, get(*next), t);
    if (prev) return get(*prev);
    if (next) return get(*next);
    return base;
}

// group_at at each of the ascending times ts, keys in time order: the keys before a time stay
// before every later time, so one index walks the keys once beside the times.
template <class Get, class Put>
void group_along(const std::vector<VideoKey>& keys, std::uint8_t bit, const std::vector<double>& ts,
                 double base, Get get, Put put) {
    const VideoKey* prev = nullptr;
    std::size_t i = 0;
    for (std::size_t s = 0; s < ts.size(); ++s) {
        const double t = ts[s];
        while (i < keys.size() && (!(keys[i].mask & bit) || keys[i].t <= t)) {
            if (keys[i].mask & bit) prev = &keys[i];
            ++i;
        }
        const VideoKey* next = i < keys.size() ? &keys[i] : nullptr;
        double v = base;
        if (prev && next) v = lerp_keys(prev->t, get(*prev), prev->curve, next->t, get(*next), t);
        else if (prev) v = get(*prev);
        else if (next) v = get(*next);
        put(s, v);
    }
}

bool ascending(const std::vector<double>& ts) {
    for (std::size_t i = 1; i < ts.size(); ++i)
        if (!(ts[i] >= ts[i - 1])) return false;  // NaN counts as out of order
    return ts.empty() || !std::isnan(ts.front());
}

bool keys_in_time_order(const std::vector<VideoKey>& keys) {
    for (std::size_t i = 1; i < keys.size(); ++i)
        if (!(keys[i].t >= keys[i - 1].t)) return false;
    return keys.empty() || !std::isnan(keys.front().t);
}

// The keys that key speed, with an optional implicit first key in front. With `filter` off
// every key is used (all of them carry the speed bit).
struct SpeedKeys {
    const std::vector<VideoKey>& keys;
    const VideoKey* implicit = nullptr;
    bool filter = false;  // only keys with the speed bit

    // Index of the next used key at or after i in keys; keys.size() when none.
    std::size_t skip(std::size_t i) const {
        while (i < keys.size() && filter && !(keys[i].mask & value_speed)) ++i;
        return i;
    }
};

struct SpeedPoint {
    double t;
    double speed;
    int curve;
};

// Calls visit(point) for every used speed key in order; stops when visit returns false.
template <class Visit>
void walk_speed_keys(const SpeedKeys& s, Visit visit) {
    if (s.implicit) {
        if (!visit(SpeedPoint{s.implicit->t, s.implicit->values.speed, s.implicit->curve})) return;
    }
    for (std::size_t i = s.skip(0); i < s.keys.size(); i = s.skip(i + 1)) {
        const VideoKey& k = s.keys[i];
        if (!visit(SpeedPoint{k.t, k.values.speed, k.curve})) return;
    }
}

bool any_speed_bit(const std::vector<VideoKey>& keys) {
    for (const VideoKey& k : keys)
        if (k.mask & value_speed) return true;
    return false;
}

bool all_speed_bit(const std::vector<VideoKey>& keys) {
    for (const VideoKey& k : keys)
        if (!(k.mask & value_speed)) return false;
    return true;
}

// Media played over [m, e] of the segment from key a to key b (gap g > 0).
double segment_media(const SpeedPoint& a, const SpeedPoint& b, double g, double m, double e) {
    return (e - m) * a.speed + (b.speed - a.speed) * g *
                                   (curve_integral(a.curve, (e - a.t) / g) -
                                    curve_integral(a.curve, (m - a.t) / g));
}

// The integral of the keyed speed over [0, t]: the one walk that both the integral and its
// inverse follow. For each stretch [m, e] of the walk, on_stretch(m, e, acc, pa, pb, g) is called
// with the media played before m (acc); it returns false to stop the walk. The stretch
// before the first key has pa == pb (constant speed) and g == 0; so has the tail, whose e is t.
template <class OnStretch>
double speed_integral(const SpeedKeys& s, double t, OnStretch on_stretch) {
    bool have_first = false;
    SpeedPoint first{}, prev{};
    double d = 0.0, result = 0.0;
    bool stop = false;
    walk_speed_keys(s, [&](const SpeedPoint& k) {
        if (!have_first) {
            have_first = true;
            first = k;
            prev = k;
            if (t <= 0.0) return false;
            d = std::min(std::max(first.t, 0.0), t);
            if (!on_stretch(0.0, d, 0.0, first, first, 0.0)) {
                stop = true;
                return false;
            }
            result = d * first.speed;
            return true;
        }
        if (!(t > d)) return false;
        const double g = k.t - prev.t;
        if (d < k.t && g > 0.0) {
            const double e = std::min(k.t, t);
            const double m = std::max(prev.t, d);
            if (e > m) {
                if (!on_stretch(m, e, result, prev, k, g)) {
                    stop = true;
                    return false;
                }
                result += segment_media(prev, k, g, m, e);
                d = e;
            }
        }
        prev = k;
        return true;
    });
    if (!have_first) return t;  // caller handles the empty list
    if (t <= 0.0) return t * first.speed;
    if (stop) return result;
    if (t > d) {
        if (!on_stretch(d, t, result, prev, prev, 0.0)) return result;
        result += (t - d) * prev.speed;
    }
    return result;
}

template <class Key>
int find_key(const std::vector<Key>& keys, double t) {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (std::fabs(keys[i].t - t) <= key_match) return static_cast<int>(i);
    return -1;
}

template <class Key>
int put_key(std::vector<Key>& keys, const Key& key) {
    const int at = find_key(keys, key.t);
    if (at >= 0) {
        const double kept = keys[at].t;
        keys[at] = key;
        keys[at].t = kept;
        return at;
    }
    std::size_t i = 0;
    while (i < keys.size() && keys[i].t <= key.t) ++i;
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(i), key);
    return static_cast<int>(i);
}

const ChannelLevel* level_of(const TavikKey& key, int channel) {
    for (const ChannelLevel& l : key.levels)
        if (l.channel == channel) return &l;
    return nullptr;
}

}  // namespace

void copy_masked(LayerValues& dst, const LayerValues& src, std::uint8_t mask) {
    if (mask & value_opacity) dst.opacity = src.opacity;
    if (mask & value_position) {
        dst.x = src.x;
        dst.y = src.y;
    }
    if (mask & value_scale) dst.scale = src.scale;
    if (mask & value_rotation) dst.rotation = src.rotation;
    if (mask & value_speed) dst.speed = src.speed;
}

std::uint8_t differs(const LayerValues& a, const LayerValues& b) {
    auto apart = [](double p, double q) { return std::fabs(p - q) > value_epsilon; };
    std::uint8_t m = 0;
    if (apart(a.opacity, b.opacity)) m |= value_opacity;
    if (apart(a.x, b.x) || apart(a.y, b.y)) m |= value_position;
    if (apart(a.scale, b.scale)) m |= value_scale;
    if (apart(a.rotation, b.rotation)) m |= value_rotation;
    if (apart(a.speed, b.speed)) m |= value_speed;
    return m;
}

LayerValues clamp_values(LayerValues& v) {
    v.opacity = limited(v.opacity, 1.0, 0.0, 1.0);
    v.x = limited(v.x, 0.0, -2.0, 2.0);
    v.y = limited(v.y, 0.0, -2.0, 2.0);
    v.scale = limited(v.scale, 1.0, 0.01, 10.0);
    v.rotation = limited(v.rotation, 0.0, -360.0, 360.0);
    v.speed = limited(v.speed, 1.0, 0.1, 4.0);
    return v;
}

std::string layer_value_key(std::uint8_t bit) {
    switch (bit) {
        case value_opacity: return "opacity";
        case value_position: return "position";
        case value_scale: return "scale";
        case value_rotation: return "rotation";
        case value_speed: return "speed";
        default: return "?";
    }
}

std::string layer_value_label(std::uint8_t bit) {
    switch (bit) {
        case value_opacity: return "Opacity";
        case value_position: return "Position";
        case value_scale: return "Scale";
        case value_rotation: return "Rotation";
        case value_speed: return "Speed";
        default: return "?";
    }
}

double curve_at(int curve, double x) {
    x = clamp01(x);
    if (curve == 1) return x * x * (3.0 - 2.0 * x);
    return x;
}

double curve_integral(int curve, double x) {
    x = clamp01(x);
    if (curve == 1) return x * x * x - x * x * x * x / 2.0;
    return x * x / 2.0;
}

double fade_gain(double t, double start, double end, int curve) {
    if (t < start) return 0.0;
    if (start >= end || t >= end) return 1.0;
    return curve_at(curve, (t - start) / (end - start));
}

LayerValues values_at(const std::vector<VideoKey>& keys, double t, const LayerValues& base) {
    LayerValues v = base;
    v.opacity = group_at(keys, value_opacity, t, base.opacity,
                         [](const VideoKey& k) { return k.values.opacity; });
    v.x = group_at(keys, value_position, t, base.x, [](const VideoKey& k) { return k.values.x; });
    v.y = group_at(keys, value_position, t, base.y, [](const VideoKey& k) { return k.values.y; });
    v.scale = group_at(keys, value_scale, t, base.scale,
                       [](const VideoKey& k) { return k.values.scale; });
    v.rotation = group_at(keys, value_rotation, t, base.rotation,
                          [](const VideoKey& k) { return k.values.rotation; });
    v.speed = group_at(keys, value_speed, t, base.speed,
                       [](const VideoKey& k) { return k.values.speed; });
    return v;
}

std::vector<LayerValues> values_along(const std::vector<VideoKey>& keys, const std::vector<double>& ts,
                                      const LayerValues& base) {
    std::vector<LayerValues> out(ts.size(), base);
    if (!ascending(ts) || !keys_in_time_order(keys)) {
        for (std::size_t s = 0; s < ts.size(); ++s) out[s] = values_at(keys, ts[s], base);
        return out;
    }
    group_along(keys, value_opacity, ts, base.opacity, [](const VideoKey& k) { return k.values.opacity; },
                [&](std::size_t s, double v) { out[s].opacity = v; });
    group_along(keys, value_position, ts, base.x, [](const VideoKey& k) { return k.values.x; },
                [&](std::size_t s, double v) { out[s].x = v; });
    group_along(keys, value_position, ts, base.y, [](const VideoKey& k) { return k.values.y; },
                [&](std::size_t s, double v) { out[s].y = v; });
    group_along(keys, value_scale, ts, base.scale, [](const VideoKey& k) { return k.values.scale; },
                [&](std::size_t s, double v) { out[s].scale = v; });
    group_along(keys, value_rotation, ts, base.rotation, [](const VideoKey& k) { return k.values.rotation; },
                [&](std::size_t s, double v) { out[s].rotation = v; });
    group_along(keys, value_speed, ts, base.speed, [](const VideoKey& k) { return k.values.speed; },
                [&](std::size_t s, double v) { out[s].speed = v; });
    return out;
}

std::vector<VideoKey> keys_with_base(const std::vector<VideoKey>& keys, const LayerValues& base) {
    std::vector<VideoKey> out;
    out.reserve(keys.size() + 1);
    if (keys.empty() || keys.front().t > key_match) {
        VideoKey k;
        k.t = 0.0;
        k.curve = 0;
        k.values = base;
        k.mask = value_all;
        out.push_back(k);
    }
    out.insert(out.end(), keys.begin(), keys.end());
    return out;
}

LayerValues video_values_at(const std::vector<VideoKey>& keys, double t, const LayerValues& base) {
    return values_at(keys_with_base(keys, base), std::max(t, 0.0), base);
}

double sound_keys_level_at(const std::vector<SoundKey>& keys, double t, double default_db) {
    if (keys.empty()) return default_db;
    if (t < keys.front().t) return keys.front().level_db;
    if (t >= keys.back().t) return keys.back().level_db;
    std::size_t i = 0;
    while (i + 1 < keys.size() && keys[i + 1].t <= t) ++i;
    const SoundKey& a = keys[i];
    const SoundKey& b = keys[i + 1];
    return lerp_keys(a.t, a.level_db, a.curve, b.t, b.level_db, t);
}

double sound_level_at(const std::vector<SoundKey>& keys, double t, double base_db) {
    t = std::max(t, 0.0);
    if (!keys.empty() && keys.front().t <= key_match) return sound_keys_level_at(keys, t, base_db);
    // The implicit key at 0 with the base level, then the list.
    if (keys.empty()) return base_db;
    const SoundKey& first = keys.front();
    if (t < first.t) return lerp_keys(0.0, base_db, 0, first.t, first.level_db, t);
    return sound_keys_level_at(keys, t, base_db);
}

double tavik_channel_at(const std::vector<TavikKey>& keys, int channel, int base, bool hold,
                        double t, int curve) {
    double prev_t = 0.0;
    double prev_v = base;
    int prev_curve = curve;
    for (const TavikKey& k : keys) {
        const ChannelLevel* l = level_of(k, channel);
        if (!l) continue;
        if (k.t > key_match && k.t > t) {
            if (hold) return prev_v;
            return prev_v + (l->value - prev_v) * curve_at(prev_curve, (t - prev_t) / (k.t - prev_t));
        }
        if (k.t > key_match) prev_t = k.t;
        prev_curve = k.curve;
        prev_v = l->value;
    }
    return prev_v;
}

std::vector<double> tavik_channel_along(const std::vector<TavikKey>& keys, int channel, int base, bool hold,
                                        const std::vector<double>& ts, int curve) {
    std::vector<double> out(ts.size());
    if (!ascending(ts)) {
        for (std::size_t s = 0; s < ts.size(); ++s) out[s] = tavik_channel_at(keys, channel, base, hold, ts[s], curve);
        return out;
    }
    // tavik_channel_at reads the keys in list order up to the first one after t; that key only
    // moves on as t grows, whatever the keys' order, so the walk resumes where it stopped.
    double prev_t = 0.0;
    double prev_v = base;
    int prev_curve = curve;
    std::size_t i = 0;
    for (std::size_t s = 0; s < ts.size(); ++s) {
        const double t = ts[s];
        const TavikKey* next = nullptr;
        const ChannelLevel* next_level = nullptr;
        for (; i < keys.size(); ++i) {
            const TavikKey& k = keys[i];
            const ChannelLevel* l = level_of(k, channel);
            if (!l) continue;
            if (k.t > key_match && k.t > t) {
                next = &k;
                next_level = l;
                break;
            }
            if (k.t > key_match) prev_t = k.t;
            prev_curve = k.curve;
            prev_v = l->value;
        }
        if (next == nullptr || hold) {
            out[s] = prev_v;
        } else {
            out[s] = prev_v + (next_level->value - prev_v) * curve_at(prev_curve, (t - prev_t) / (next->t - prev_t));
        }
    }
    return out;
}

bool has_speed_keys(const std::vector<VideoKey>& keys) {
    for (const VideoKey& k : keys)
        if ((k.mask & value_speed) && std::fabs(k.values.speed - 1.0) > 1e-9) return true;
    return false;
}

double media_time_through_speed_keys(const std::vector<VideoKey>& keys, double t, double speed) {
    if (keys.empty() || !any_speed_bit(keys)) return t * speed;
    SpeedKeys s{keys, nullptr, !all_speed_bit(keys)};
    return speed_integral(s, t, [](double, double, double, const SpeedPoint&, const SpeedPoint&,
                                   double) { return true; });
}

double speed_keys_media_time(const std::vector<VideoKey>& keys, double t, double speed) {
    t = std::max(t, 0.0);
    if (!keys.empty() && keys.front().t <= key_match)
        return media_time_through_speed_keys(keys, t, speed);
    VideoKey implicit;  // at 0, linear, the default values at the given speed, every bit
    implicit.values.speed = speed;
    implicit.mask = value_all;
    // With the implicit key the list has a speed key, so keys without the bit drop out
    // exactly when some key lacks it.
    SpeedKeys s{keys, &implicit, !all_speed_bit(keys)};
    return speed_integral(s, t, [](double, double, double, const SpeedPoint&, const SpeedPoint&,
                                   double) { return true; });
}

// The inverse follows the integral's own walk to the stretch in which the media is reached
// and bisects inside it only, so it costs one walk plus a fixed number of steps however many
// keys there are. The answer is held at the bound that the slowest speed (0.1) gives.
double cue_time_for_media(const std::vector<VideoKey>& keys, double media, double speed) {
    if (keys.empty()) return speed > 0.0 ? media / speed : media;
    if (!(media > 0.0)) return 0.0;
    const double bound = std::max(media / 0.1 + 1.0, 1.0);
    if (!any_speed_bit(keys)) {
        // The integral is media = t * speed; solve it directly.
        if (speed > 0.0) return std::min(media / speed, bound);
        return bound;
    }
    SpeedKeys s{keys, nullptr, !all_speed_bit(keys)};
    double found = bound;
    speed_integral(s, bound, [&](double m, double e, double acc, const SpeedPoint& a,
                                 const SpeedPoint& b, double g) {
        double gain;
        if (g > 0.0) {
            gain = segment_media(a, b, g, m, e);
        } else {
            gain = (e - m) * a.speed;
        }
        if (!(acc + gain >= media)) return true;
        // The media is reached inside [m, e].
        if (g <= 0.0) {
            found = a.speed > 0.0 ? std::min(m + (media - acc) / a.speed, e) : e;
            return false;
        }
        // Newton steps on the stretch (its slope is the speed there), kept inside a shrinking
        // bracket and halving it whenever a step would leave it, until the steps vanish.
        double lo = m, hi = e;
        double x = m + (e - m) * (media - acc) / gain;
        for (int i = 0; i < 200; ++i) {
            if (!(x > lo && x < hi)) x = (lo + hi) / 2.0;
            const double f = acc + segment_media(a, b, g, m, x) - media;
            if (f == 0.0) break;
            if (f < 0.0) {
                lo = x;
            } else {
                hi = x;
            }
            const double slope = a.speed + (b.speed - a.speed) * curve_at(a.curve, (x - a.t) / g);
            double next = slope > 0.0 ? x - f / slope : (lo + hi) / 2.0;
            if (!(next > lo && next < hi)) next = (lo + hi) / 2.0;
            const double tolerance = 1e-14 * std::max(1.0, std::fabs(x));
            const bool done = std::fabs(next - x) <= tolerance || hi - lo <= tolerance;
            x = next;
            if (done) break;
        }
        found = x;
        return false;
    });
    return std::min(found, bound);
}

double next_opacity_key_time(const std::vector<VideoKey>& keys, double from, double span) {
    const double lo = from + key_match;
    const double hi = from + span - key_match;
    for (const VideoKey& k : keys)
        if ((k.mask & value_opacity) && k.t > lo && k.t < hi) return k.t;
    return from + span;
}

double next_tavik_key_time(const std::vector<TavikKey>& keys, int channel, double from,
                           double span) {
    const double lo = from + key_match;
    const double hi = from + span - key_match;
    for (const TavikKey& k : keys)
        if (level_of(k, channel) && k.t > lo && k.t < hi) return k.t;
    return from + span;
}

int find_video_key(const std::vector<VideoKey>& keys, double t) { return find_key(keys, t); }
int find_sound_key(const std::vector<SoundKey>& keys, double t) { return find_key(keys, t); }
int find_tavik_key(const std::vector<TavikKey>& keys, double t) { return find_key(keys, t); }

int put_video_key(std::vector<VideoKey>& keys, const VideoKey& key) { return put_key(keys, key); }
int put_sound_key(std::vector<SoundKey>& keys, const SoundKey& key) { return put_key(keys, key); }
int put_tavik_key(std::vector<TavikKey>& keys, const TavikKey& key) { return put_key(keys, key); }

}  // namespace vh
