// How long layers and cues play, where a vamping layer is in its media, and whether a cue
// stays up after its content has played. Pure functions over the cue records.
//
// Three clocks: media time (a position in the layer's file), play time (time spent playing
// the media at speed 1: its span plus what vamp repeats add) and cue time (after speed).
#pragma once

#include <cstdint>
#include <vector>

#include "show/cue.h"

namespace vh {

// One vamp as it falls in a layer's play time.
struct VampSpan {
    std::int32_t index = 0;  // position in the vamp plays
    double from = 0.0;
    double to = 0.0;
    std::int32_t times = 1;
    double crossfade = 0.0;
    double start_at = 0.0;     // play time at which the layer first reaches `from`
    double loop_at = 0.0;      // play time at which it first reaches where a repeat begins
    double loop_length = 0.0;  // media seconds of one repeat
    double end_at = 0.0;       // play time at which the repeats are over

    bool operator==(const VampSpan&) const = default;
};

inline constexpr double longest_crossfade = 60.0;
inline constexpr double vamp_tolerance = 1e-9;
inline constexpr int most_vamp_plays = 16;

// Seconds of the file that play once.
double media_span(const Sound& sound);
double media_span(const Video& video);

// The vamps that play, in order: sorted by `from`, empty or backwards ones, ones that start
// inside an earlier played vamp, ones reaching past the window (when above 0) and any beyond
// the sixteenth are left out.
std::vector<Vamp> vamp_plays(const std::vector<Vamp>& vamps, double in, double window);
std::vector<Vamp> vamp_plays(const Sound& sound);
// A ping-pong video plays no vamps.
std::vector<Vamp> vamp_plays(const Video& video);
// Whether vamp_plays would give any, without building the list.
bool has_vamp_plays(const std::vector<Vamp>& vamps, double in, double window);
bool has_vamp_plays(const Sound& sound);
bool has_vamp_plays(const Video& video);

// Stable sort by `from`.
void sort_vamps(std::vector<Vamp>& vamps);

// The crossfade as played: at most 60 s and at most half the span it crosses.
double crossfade_limit(double crossfade, double span);
// Seconds that counted repeats add; vamps until a devamp add nothing here.
double vamp_extra_time(const std::vector<Vamp>& plays);

double play_length(const Sound& sound);
double play_length(const Video& video);
// A video's play length in cue time, through its speed or its speed keys.
double cue_length(const Video& video);

// Loop crossfade as played (0 when the layer does not loop).
double loop_crossfade(const Sound& sound);
double loop_crossfade(const Video& video);

std::vector<VampSpan> vamp_spans(const std::vector<Vamp>& plays, double in);
// Media time at play time t of a layer with the given spans.
double media_time_at(const std::vector<VampSpan>& spans, double in, double t);

// Fade-out-all time: the cue's own when 0 or more, else the show's when above 0, else 0; a
// layer's own when 0 or more, else its cue's.
double fade_out_all_time(const Cue& cue, double show_time);
double fade_out_all_time(const Sound& sound, const Cue& cue, double show_time);
double fade_out_all_time(const Video& video, const Cue& cue, double show_time);

// Seconds from the start of the cue's content to the end of the last thing in it. A still with
// no length of its own lasts to a typed length that ends the cue (one not held open).
double content_length(const Cue& cue);
// The same, appending to `layer_lengths` the length each layer counts with, sounds then videos
// (its set length when above 0, else its play length, in cue time for a video).
double content_length(const Cue& cue, std::vector<double>& layer_lengths);
// The cue's length: its content length when its length follows its files, else its set duration.
double cue_length(const Cue& cue);

bool has_vamp_until_devamp(const Video& video);
// A movie with vamps that play inside its played span (never a still, nor a ping-pong).
bool video_has_vamps(const Video& video);
bool has_vamp_until_devamp(const Cue& cue);

// Whether that kind of content keeps the cue up after its content length.
bool held_by_tavik_item(const Cue& cue);
bool held_by_video(const Cue& cue);
bool held_by_loop(const Cue& cue);

// True for a video layer whose file is a still picture.
bool is_still(const Video& video);

}  // namespace vh
