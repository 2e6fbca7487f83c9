// Values of layers over time: value bits and limits, key curves, values, levels and device
// channels at a time, the speed-key integral and its inverse, finding and putting keys.
// Pure functions; safe on any thread with data of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show/cue.h"

namespace vh {

// A key is at time t when it lies within this many seconds of t.
inline constexpr double key_match = 0.001;

// Copies the members of src named by mask into dst.
void copy_masked(LayerValues& dst, const LayerValues& src, std::uint8_t mask);
// Mask of the members of a and b that differ by more than 1e-6.
std::uint8_t differs(const LayerValues& a, const LayerValues& b);
// Replaces non-finite members and limits each to its range; returns the result too.
LayerValues clamp_values(LayerValues& values);

// File key and shown label of one value bit; "?" for anything but a single bit.
std::string layer_value_key(std::uint8_t bit);
std::string layer_value_label(std::uint8_t bit);

// Shaped fraction of x (limited to 0..1): Linear x, Ease x*x*(3 - 2x). Unknown curves are Linear.
double curve_at(int curve, double x);
// Integral of curve_at from 0 to x (x limited to 0..1).
double curve_integral(int curve, double x);
// Gain 0..1 of a fade running from start to end.
double fade_gain(double t, double start, double end, int curve);

// A layer's own keys: the first key of each value holds before it; base only for unkeyed values.
LayerValues values_at(const std::vector<VideoKey>& keys, double t, const LayerValues& base);
// values_at at each of the times ts in one walk of the keys beside the times, so a line of n
// samples over k keys costs n + k. Keys out of time order or times not ascending fall back to
// values_at at each time; the result is the same either way.
std::vector<LayerValues> values_along(const std::vector<VideoKey>& keys, const std::vector<double>& ts,
                                      const LayerValues& base);
// The keys with an implicit key {0, Linear, base, all} in front unless one lies at 0.
std::vector<VideoKey> keys_with_base(const std::vector<VideoKey>& keys, const LayerValues& base);
// Keys whose starting values come from outside the list (keys on a carried-in layer).
LayerValues video_values_at(const std::vector<VideoKey>& keys, double t, const LayerValues& base);

// A layer's own level keys; default when there are none.
double sound_keys_level_at(const std::vector<SoundKey>& keys, double t, double default_db);
// Level keys that start from a level given from outside (implicit key at 0).
double sound_level_at(const std::vector<SoundKey>& keys, double t, double base_db);

// Value of one channel of a device item at t; hold makes values jump at keys.
double tavik_channel_at(const std::vector<TavikKey>& keys, int channel, int base, bool hold,
                        double t, int curve);
// tavik_channel_at at each of the ascending times ts in one walk of the keys beside the times;
// times not ascending fall back to tavik_channel_at at each time.
std::vector<double> tavik_channel_along(const std::vector<TavikKey>& keys, int channel, int base, bool hold,
                                        const std::vector<double>& ts, int curve);

// True when a key keys speed to anything but 1.
bool has_speed_keys(const std::vector<VideoKey>& keys);
// Media seconds played in the first t seconds of a layer whose speed follows its keys.
double media_time_through_speed_keys(const std::vector<VideoKey>& keys, double t, double speed);
// The same, with the speed starting at the given speed at time 0 and moving to the first key.
double speed_keys_media_time(const std::vector<VideoKey>& keys, double t, double speed);
// Cue seconds after which media_time_through_speed_keys reaches media seconds.
double cue_time_for_media(const std::vector<VideoKey>& keys, double media, double speed);

// First key time inside (from, from + span), else from + span: lets a caller cut a span at keys.
double next_opacity_key_time(const std::vector<VideoKey>& keys, double from, double span);
double next_tavik_key_time(const std::vector<TavikKey>& keys, int channel, double from,
                           double span);

// Index of the first key at t (within key_match), -1 when none.
int find_video_key(const std::vector<VideoKey>& keys, double t);
int find_sound_key(const std::vector<SoundKey>& keys, double t);
int find_tavik_key(const std::vector<TavikKey>& keys, double t);

// Puts a key in time order; a key already at its time is replaced but keeps its own time.
// Returns the index where the key now is.
int put_video_key(std::vector<VideoKey>& keys, const VideoKey& key);
int put_sound_key(std::vector<SoundKey>& keys, const SoundKey& key);
int put_tavik_key(std::vector<TavikKey>& keys, const TavikKey& key);

}  // namespace vh
