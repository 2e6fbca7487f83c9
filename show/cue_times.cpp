/*
 * Lays a cue list out on one time line and answers questions about it: when each cue starts and
 * ends, how long its crossfades and layer fades last, and which cue the next GO plays. One forward
 * pass places each cue from the one before it and cuts the list into sections wherever the start
 * cannot be known in advance, at a GO or after an open cue. The resulting CueTimes then turns a
 * time within a cue into a show time. The crossfade functions work straight from the list and hand
 * their length on to the layer fades. Nothing here changes the list, so times must be worked out
 * again after an edit.
 */
#include "show/cue_times.h"

#include <algorithm>

#include "show/layer_values.h"
#include "show/lengths.h"

namespace vh {

namespace {

// Seconds a still picture that would keep an open cue up forever is drawn for.
constexpr double open_still_length = 5.0;

bool waits_for_devamp_test(const Cue& c) {
    return c.length_follows_files && has_vamp_until_devamp(c);
}

int count(const CueList& list) { return static_cast<int>(list.cues.size()); }

}  // namespace

// One reason is enough. The end worked out for an open cue is just a drawn length, so nothing may
// be timed from it.
bool cue_is_open(const Cue& c) {
    return c.until_stopped || waits_for_devamp_test(c) || held_by_video(c) || held_by_loop(c) ||
           held_by_tavik_item(c);
}

// until_stopped wins: a cue with both is open but does not count as waiting for a devamp.
bool cue_waits_for_devamp(const Cue& c) { return !c.until_stopped && waits_for_devamp_test(c); }

namespace {

CueTimes cue_times_of(const CueList& list, std::vector<double>* layer_lengths) {
    CueTimes out;
    const int n = count(list);
    out.times.resize(static_cast<std::size_t>(n));
    if (n == 0) return out;

    CueSection open_section;
    // Runs over the whole list and is not reset at a section. A long cue early on thus still holds
    // back the start of later sections.
    double max_end = 0.0;
    for (int i = 0; i < n; ++i) {
        const Cue& c = list.cues[static_cast<std::size_t>(i)];
        double s = 0.0;
        if (i > 0) {
            const Cue& p = list.cues[static_cast<std::size_t>(i - 1)];
            const CueTime& pt = out.times[static_cast<std::size_t>(i - 1)];
            // Auto-continue counts from the content, after the wait: a cue at 10 with a prewait of
            // 2 starts the next one at 12.
            if (p.follow == follow_auto_continue) {
                s = pt.content_start;
            } else if (p.follow == follow_auto_follow && !pt.open) {
                s = pt.end;
            } else {
                std::uint8_t kind = section_after_go_wait;
                if (p.follow != follow_none)
                    kind = cue_waits_for_devamp(p) ? section_after_devamp : section_after_open;
                // The section is stored when the cue after it is reached, because its end is not
                // known sooner.
                open_section.last = i - 1;
                open_section.end = max_end;
                out.sections.push_back(open_section);
                const double w = c.has_planned_wait ? c.planned_wait : 0.0;
                CueSection next;
                next.first = i;
                // A negative wait may overlap the section before, but not start ahead of it. With
                // that section at 10 and an end of 30, a wait of -5 gives 25 and one of -50 gives
                // 10.
                next.start = std::max(max_end + w, out.sections.back().start);
                next.planned_wait = w;
                next.kind = kind;
                open_section = next;
                s = open_section.start;
            }
        }
        CueTime& t = out.times[static_cast<std::size_t>(i)];
        // The section being filled is not in the list yet, so the list's size is the index it will
        // get.
        t.section = static_cast<std::int32_t>(out.sections.size());
        t.start = s;
        t.content_start = s + std::max(c.prewait, 0.0);
        t.open = cue_is_open(c);

        double length = 0.0;
        if (layer_lengths) {
            // Called even where the typed duration wins, since the call is also given the vector
            // of layer lengths.
            const double content = content_length(c, *layer_lengths);
            length = (t.open || c.length_follows_files) ? content : c.duration;
        } else {
            length = (t.open || c.length_follows_files) ? content_length(c) : c.duration;
        }
        if (t.open) {
            // A still without a length would give an open cue nothing to draw. One that starts at
            // 2 makes the cue at least 7 seconds long.
            for (const Video& v : c.videos)
                if (!(v.length > 0.0) && v.end.kind == end_with_cue && is_still(v))
                    length = std::max(length, v.start + open_still_length);
        }
        length = std::max(length, 0.0);
        t.end = t.content_start + length;
        max_end = std::max(max_end, t.end);
    }
    // The last section has no cue after it to close it, so it is stored here.
    open_section.last = n - 1;
    open_section.end = max_end;
    out.sections.push_back(open_section);
    out.total = max_end;
    return out;
}

}  // namespace

CueTimes cue_times(const CueList& list) { return cue_times_of(list, nullptr); }

CueTimes cue_times(const CueList& list, std::vector<double>& layer_lengths) {
    layer_lengths.clear();
    return cue_times_of(list, &layer_lengths);
}

double CueTimes::show_time(int i, bool at_cue_start, double t, bool* limited) const {
    if (limited) *limited = false;
    if (i < 0 || i >= static_cast<int>(times.size())) return 0.0;
    const CueTime& ct = times[static_cast<std::size_t>(i)];
    if (at_cue_start) return ct.start;
    const double x = ct.content_start + std::max(t, 0.0);
    if (ct.section < 0 || ct.section >= static_cast<int>(sections.size())) return x;
    // Times stop at the end of the section, not of the cue. With content at 10 and a section end
    // of 30, a t of 25 gives 35, which becomes 29.9999 and sets `limited`. The small step back
    // keeps the time inside the section, and the max below keeps it from falling before the
    // content.
    const double limit = std::max(ct.content_start, sections[static_cast<std::size_t>(ct.section)].end);
    if (x > limit) {
        if (limited) *limited = true;
        return std::max(limit - 0.0001, ct.content_start);
    }
    return x;
}

std::int32_t CueTimes::section_of(int i) const {
    if (i < 0 || i >= static_cast<int>(times.size())) return -1;
    return times[static_cast<std::size_t>(i)].section;
}

double crossfade_in(const CueList& list, int i, double show_crossfade) {
    if (i >= 0 && i < count(list)) {
        const double own = list.cues[static_cast<std::size_t>(i)].crossfade_in;
        // 0 counts as the cue's own choice; a negative value or an index outside the list falls
        // back to the show's.
        if (own >= 0.0) return own;
    }
    return std::max(show_crossfade, 0.0);
}

// The fade ends with the cue's crossfade: for a crossfade of 3, a layer starting at 1 fades for 2
// seconds and one starting at 5 not at all.
double automatic_fade_in(double crossfade_in, double start) { return std::max(crossfade_in - start, 0.0); }

double fade_in_length(bool typed, double own, double crossfade_in, double start) {
    return typed ? own : automatic_fade_in(crossfade_in, start);
}

// Cuts the fade at the first key in the list that lies strictly inside it, so the keys must be in
// time order. A fade at 1 of length 4 with keys at 1 and 3 becomes 2 long; a key on either edge
// cuts nothing.
double cut_at_level_key(const std::vector<SoundKey>& keys, double in_at, double length) {
    constexpr double tolerance = 1e-9;
    for (const SoundKey& k : keys)
        if (in_at + tolerance < k.t && k.t < in_at + length - tolerance) return k.t - in_at;
    return length;
}

PlayedFadeIn played_fade_in(const Video& v, double crossfade_in) {
    const double at = v.fade_keys.in_at;
    const double length = fade_in_length(v.fade_keys.in_typed, v.fade_in, crossfade_in, v.start);
    return {at, next_opacity_key_time(v.keys, at, length) - at};
}

PlayedFadeIn played_fade_in(const Sound& s, double crossfade_in) {
    const double at = s.fade_keys.in_at;
    return {at, cut_at_level_key(s.keys, at, fade_in_length(s.fade_keys.in_typed, s.fade_in, crossfade_in, s.start))};
}

// Unlike a video's or a sound's, this fade is not cut short by the item's keys.
PlayedFadeIn played_fade_in(const TavikItem& t, double crossfade_in) {
    return {t.fade_keys.in_at, fade_in_length(t.fade_keys.in_typed, t.fade, crossfade_in, t.start)};
}

double crossfade_out(const CueList& list, int i, double show_crossfade) {
    const int n = count(list);
    if (i < 0 || i >= n) return std::max(show_crossfade, 0.0);
    const Cue& c = list.cues[static_cast<std::size_t>(i)];
    if (c.crossfade_out >= 0.0) return c.crossfade_out;
    // Without a value of its own, the cue fades out as the next one fades in. The last cue has no
    // next one, so its own crossfade_in is used.
    const int j = i + 1 < n ? i + 1 : i;
    const double next_in = list.cues[static_cast<std::size_t>(j)].crossfade_in;
    if (next_in >= 0.0) return next_in;
    return std::max(show_crossfade, 0.0);
}

std::string next_go_cue_id(const CueList& list, int a) {
    const int n = count(list);
    // A cue is started by GO when the one before it has no follow, so the search begins at 1 and
    // the first cue is never the answer. From a = 2 it looks at cue 3 first; an index past the end
    // gives an empty id.
    for (int k = a < 1 ? 1 : (a >= n ? n : a + 1); k < n; ++k)
        if (list.cues[static_cast<std::size_t>(k - 1)].follow == follow_none)
            return list.cues[static_cast<std::size_t>(k)].id;
    return {};
}

std::string cue_label(const CueList& list, int i) {
    if (i < 0 || i >= count(list)) return "a cue";
    const std::string& number = list.cues[static_cast<std::size_t>(i)].number;
    if (number.empty()) return "an unnumbered cue";
    return "cue " + number;
}

// An id that is not in the list gives the index -1, and so "a cue".
std::string cue_label_by_id(const CueList& list, const std::string& id) {
    return cue_label(list, list.index_of(id));
}

std::string cue_log_label(const Cue& cue) {
    std::string label = cue.number.empty() ? "unnumbered cue" : "cue " + cue.number;
    if (!cue.name.empty()) label += " (" + cue.name + ")";
    return label;
}

}  // namespace vh
