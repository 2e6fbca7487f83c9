/*
 * Works out times from the records of layers and cues: the seconds of a file that play once, what
 * counted vamp repeats add, lengths in cue time, and whether content holds a cue up after its
 * length. The path runs from span_of, which gives the window, to vamp_plays, which picks the vamps
 * that count, and from there to play_length, cue_length and content_length. vamp_extra_time,
 * vamp_spans and media_time_at neither sort nor filter, so they must be given the picked list or
 * what was built from it, not a layer's raw vamps. No state is kept between calls.
 */
#include "show/lengths.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/paths.h"
#include "show/cue_times.h"
#include "show/layer_values.h"

namespace vh {

namespace {

// An out point above 0 ends the span, but a shorter file_length above 0 caps it: in 2, out 10,
// file_length 8 gives 6. With file_length 0 the out point stands uncapped, and an end at or before
// `in` gives 0.
template <class Layer>
double span_of(const Layer& layer) {
    double end = layer.file_length;
    if (layer.out > 0.0) {
        end = layer.out;
        if (layer.file_length > 0.0 && layer.file_length < layer.out) end = layer.file_length;
    }
    return end > layer.in ? end - layer.in : 0.0;
}

double vamp_span(const Vamp& v) {
    const double s = v.to - v.from;
    return s > 0.0 ? s : 0.0;
}

// A times value below 1 marks a vamp that repeats until a devamp.
bool any_waits_for_devamp(const std::vector<Vamp>& plays) {
    for (const Vamp& v : plays)
        if (v.times < 1) return true;
    return false;
}

// The plays are a subset of the vamps: without a vamp that waits, no play waits, and the
// plays need not be worked out (this runs for every layer on every frame).
template <class Layer>
bool plays_wait_for_devamp(const Layer& layer) {
    // The second test is still needed, because vamp_plays may drop the waiting vamp, for example
    // one that starts inside an earlier vamp.
    return any_waits_for_devamp(layer.vamps) && any_waits_for_devamp(vamp_plays(layer));
}

// Every still-picture extension ends the text in one of these (any case). Files that do not
// are not stills, which spares the full media-kind lookup for the movies of every cue.
bool may_be_still(const std::string& file) {
    static constexpr std::string_view endings[] = {".png", ".jpg", ".jpeg", ".bmp", ".tga"};
    for (std::string_view e : endings) {
        // Without this the unsigned subtraction below would wrap round for a name shorter than the
        // ending.
        if (file.size() < e.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < e.size() && same; ++i) {
            char c = file[file.size() - e.size() + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == e[i];
        }
        if (same) return true;
    }
    return false;
}

bool ends_with_cue(const LayerEnd& end) { return end.kind == end_with_cue; }

// A speed of 0 or less counts as 1, so cue_length can divide by the result.
double video_speed(const Video& v) { return v.speed > 0.0 ? v.speed : 1.0; }

}  // namespace

double media_span(const Sound& sound) { return span_of(sound); }
double media_span(const Video& video) { return span_of(video); }

// One greedy walk in order of `from`. With in 0 and window 10, the vamps 1-4, 3-5, 4-6 and 8-12
// give 1-4 and 4-6: 3-5 starts before 4, and 8-12 ends past 10.
std::vector<Vamp> vamp_plays(const std::vector<Vamp>& vamps, double in, double window) {
    std::vector<Vamp> plays;
    if (vamps.empty()) return plays;
    std::vector<Vamp> sorted = vamps;
    // The walk needs this order. The sort is stable, so of two vamps with the same `from` the one
    // listed first is tried first.
    sort_vamps(sorted);
    double lower = in - vamp_tolerance;
    for (const Vamp& v : sorted) {
        if (static_cast<int>(plays.size()) >= most_vamp_plays) break;
        // Written as a negation so that a NaN bound drops the vamp as well.
        if (!(v.to > v.from)) continue;
        if (v.from < lower) continue;
        if (window > 0.0 && v.to > in + window + vamp_tolerance) continue;
        plays.push_back(v);
        // The bound moves only when a vamp is taken, so a dropped one never blocks a later one.
        // The tolerance lets a vamp start right where the last one ends despite rounding.
        lower = v.to - vamp_tolerance;
    }
    return plays;
}

std::vector<Vamp> vamp_plays(const Sound& sound) {
    return vamp_plays(sound.vamps, sound.in, media_span(sound));
}

std::vector<Vamp> vamp_plays(const Video& video) {
    if (video.at_end == at_end_ping_pong) return {};
    return vamp_plays(video.vamps, video.in, media_span(video));
}

bool has_vamp_plays(const std::vector<Vamp>& vamps, double in, double window) {
    // Until the first play is taken its lower bound stays at `in`, so a play exists exactly when
    // one vamp passes every test on its own.
    const double lower = in - vamp_tolerance;
    for (const Vamp& v : vamps) {
        if (!(v.to > v.from)) continue;
        if (v.from < lower) continue;
        if (window > 0.0 && v.to > in + window + vamp_tolerance) continue;
        return true;
    }
    return false;
}

bool has_vamp_plays(const Sound& sound) {
    return !sound.vamps.empty() && has_vamp_plays(sound.vamps, sound.in, media_span(sound));
}

bool has_vamp_plays(const Video& video) {
    if (video.at_end == at_end_ping_pong || video.vamps.empty()) return false;
    return has_vamp_plays(video.vamps, video.in, media_span(video));
}

void sort_vamps(std::vector<Vamp>& vamps) {
    std::stable_sort(vamps.begin(), vamps.end(),
                     [](const Vamp& a, const Vamp& b) { return a.from < b.from; });
}

// A crossfade of 5 over a span of 6 becomes 3. Half the span as the upper limit leaves a repeat at
// least half the span long, so its length cannot reach 0. With span 0 only the fixed maximum
// applies.
double crossfade_limit(double crossfade, double span) {
    if (!(crossfade > 0.0)) return 0.0;
    double c = std::min(crossfade, longest_crossfade);
    if (span > 0.0) c = std::min(c, span / 2.0);
    return c;
}

// The first pass is already in the media span, so times - 1 passes are added, each shorter by the
// crossfade. A vamp from 2 to 6 with crossfade 1 and times 3 adds (4 - 1) * 2 = 6.
double vamp_extra_time(const std::vector<Vamp>& plays) {
    double extra = 0.0;
    for (const Vamp& v : plays) {
        if (v.times <= 1) continue;
        const double span = vamp_span(v);
        const double once = std::max(span - crossfade_limit(v.crossfade, span), 0.0);
        extra += once * (v.times - 1);
    }
    return extra;
}

double play_length(const Sound& sound) {
    return media_span(sound) + vamp_extra_time(vamp_plays(sound));
}

double play_length(const Video& video) {
    if (video.vamps.empty() || video.at_end == at_end_ping_pong) return media_span(video);
    return media_span(video) + vamp_extra_time(vamp_plays(video));
}

double cue_length(const Video& video) {
    const double speed = video_speed(video);
    // Without keys the speed is constant and a division is enough: 10 seconds at speed 2 last 5.
    // With keys it varies, so the time has to be searched for through the keys.
    if (video.keys.empty()) return play_length(video) / speed;
    return cue_time_for_media(video.keys, play_length(video), speed);
}

double loop_crossfade(const Sound& sound) {
    if (!sound.loop) return 0.0;
    // The limit is half of the play length with its vamp repeats, not half of the bare media span.
    return crossfade_limit(sound.loop_crossfade, play_length(sound));
}

double loop_crossfade(const Video& video) {
    if (video.at_end != at_end_loop) return 0.0;
    return crossfade_limit(video.loop_crossfade, play_length(video));
}

// `sum` is the repeat time of the vamps before this one, which is how far play time has run ahead
// of media time. With in 1, a vamp from 2 to 6, crossfade 1 and times 3 gets start_at 1, loop_at
// 4, loop_length 3 and end_at 10, and moves later vamps by 6.
std::vector<VampSpan> vamp_spans(const std::vector<Vamp>& plays, double in) {
    std::vector<VampSpan> spans;
    spans.reserve(plays.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < plays.size(); ++i) {
        const Vamp& v = plays[i];
        const double span = vamp_span(v);
        const double cross = crossfade_limit(v.crossfade, span);
        VampSpan s;
        s.index = static_cast<std::int32_t>(i);
        s.from = v.from;
        s.to = v.to;
        s.times = v.times;
        // This is the crossfade as set; loop_at and loop_length use the limited one.
        s.crossfade = v.crossfade;
        s.start_at = v.from - in + sum;
        s.loop_at = v.to - cross - in + sum;
        s.loop_length = std::max(span - cross, 0.0);
        // A vamp until a devamp ends where its repeats would begin, so it adds no time here, in
        // step with vamp_extra_time.
        s.end_at = v.times >= 2 ? s.loop_at + (v.times - 1) * s.loop_length : s.loop_at;
        sum += s.end_at - s.loop_at;
        spans.push_back(s);
    }
    return spans;
}

// Using the numbers from vamp_spans: t 5 is inside the repeats and gives 2 + fmod(1, 3) = 3, while
// t 12 is past them and gives 1 + 12 - 6 = 7. The spans must be in play order, since the walk
// stops at the first one not yet reached.
double media_time_at(const std::vector<VampSpan>& spans, double in, double t) {
    double sum = 0.0;
    for (const VampSpan& s : spans) {
        if (s.loop_at > t) break;
        // The length test keeps fmod from dividing by 0, which would give NaN.
        if (t < s.end_at && s.loop_length > 0.0) return s.from + std::fmod(t - s.loop_at, s.loop_length);
        sum += s.end_at - s.loop_at;
    }
    return in + t - sum;
}

double fade_out_all_time(const Cue& cue, double show_time) {
    // A negative value means not set, so 0 counts as a real time and is not replaced by the
    // show's.
    if (cue.fade_out_all >= 0.0) return cue.fade_out_all;
    return show_time > 0.0 ? show_time : 0.0;
}

double fade_out_all_time(const Sound& sound, const Cue& cue, double show_time) {
    return sound.fade_out_all >= 0.0 ? sound.fade_out_all : fade_out_all_time(cue, show_time);
}

double fade_out_all_time(const Video& video, const Cue& cue, double show_time) {
    return video.fade_out_all >= 0.0 ? video.fade_out_all : fade_out_all_time(cue, show_time);
}

namespace {

// `keep` is called with each layer's length before its start is added, which lets both
// content_length overloads share this walk. An empty cue gives 0.
template <class Lengths>
double content_length_of(const Cue& cue, Lengths&& keep) {
    double end = 0.0;
    for (const Sound& s : cue.sounds) {
        const double length = s.length > 0.0 ? s.length : play_length(s);
        keep(length);
        end = std::max(end, s.start + length);
    }
    // A still with no length of its own is up for as long as its cue: to a typed length, when
    // nothing holds the cue open past it.
    const bool typed_end = !cue.length_follows_files && !cue.videos.empty() && !cue_is_open(cue);
    for (const Video& v : cue.videos) {
        const double length = v.length > 0.0 ? v.length : cue_length(v);
        keep(length);
        end = std::max(end, v.start + length);
        // The duration counts from the start of the cue, so v.start is not added, and `keep` has
        // already been given the layer's own length without it.
        if (typed_end && !(v.length > 0.0) && is_still(v)) end = std::max(end, cue.duration);
    }
    for (const DevampAction& d : cue.devamps) end = std::max(end, d.at);
    for (const FadeAction& f : cue.fades) end = std::max(end, f.at + f.duration);
    for (const TavikItem& item : cue.taviks) {
        // back() is the latest key only while the keys are in time order, as put_tavik_key keeps
        // them.
        const double last_key = item.keys.empty() ? 0.0 : item.keys.back().t;
        // The fade and the keys both run from the item's start, so the longer one counts, not
        // their sum.
        end = std::max(end, item.start + std::max(item.fade, last_key));
    }
    return end;
}

}  // namespace

double content_length(const Cue& cue) {
    return content_length_of(cue, [](double) {});
}

double content_length(const Cue& cue, std::vector<double>& layer_lengths) {
    return content_length_of(cue, [&](double length) { layer_lengths.push_back(length); });
}

double cue_length(const Cue& cue) {
    return cue.length_follows_files ? content_length(cue) : cue.duration;
}

bool has_vamp_until_devamp(const Video& video) { return plays_wait_for_devamp(video); }

bool video_has_vamps(const Video& video) { return !is_still(video) && !vamp_plays(video).empty(); }

bool has_vamp_until_devamp(const Cue& cue) {
    for (const Sound& s : cue.sounds)
        if (plays_wait_for_devamp(s)) return true;
    for (const Video& v : cue.videos)
        if (has_vamp_until_devamp(v)) return true;
    return false;
}

bool held_by_tavik_item(const Cue& cue) {
    if (cue.until_stopped || cue.follow == follow_auto_follow) return false;
    // An item counts only when it ends with the cue itself rather than a group and has levels.
    // Unlike the two checks below, this one also applies to a cue with a typed length.
    for (const TavikItem& item : cue.taviks)
        if (ends_with_cue(item.end) && !item.end.group && !item.levels.empty()) return true;
    return false;
}

bool held_by_video(const Cue& cue) {
    if (!cue.length_follows_files || cue.until_stopped) return false;
    for (const Video& v : cue.videos) {
        if (v.file.empty() || !ends_with_cue(v.end)) continue;
        // Holding at the end counts even with a set length; a still counts only without one.
        if (v.at_end == at_end_hold) return true;
        if (!(v.length > 0.0) && is_still(v)) return true;
    }
    return false;
}

bool held_by_loop(const Cue& cue) {
    if (!cue.length_follows_files || cue.until_stopped) return false;
    // One waiting vamp in any layer rules this out for the whole cue, even if another layer loops.
    if (has_vamp_until_devamp(cue)) return false;
    for (const Sound& s : cue.sounds)
        if (!s.file.empty() && s.loop && ends_with_cue(s.end) && !(s.length > 0.0)) return true;
    for (const Video& v : cue.videos) {
        // A set length ends the loop, so such a layer holds nothing. Stills are left out because
        // held_by_video covers them.
        if ((v.at_end == at_end_loop || v.at_end == at_end_ping_pong) && ends_with_cue(v.end) &&
            !(v.length > 0.0) && !v.file.empty() && !is_still(v))
            return true;
    }
    return false;
}

bool is_still(const Video& video) {
    return may_be_still(video.file) && media_kind_of(video.file) == MediaKind::still;
}

}  // namespace vh
