/*
 * Turns a cue list into a timeline and back: build() lays every playable layer out as a bar with
 * lane, row and end, TimelineAxis maps time to a compressed x axis, and the timeline_ functions
 * edit the list at a time or section. Everything rests on CueTimes, the computed sections and cue
 * times. The edit functions read a CueTimes but change only the CueList, so the times and any
 * layout built from them no longer match after an edit and must be worked out again before the
 * next one. Sections, cues and bars refer to each other by index, so order matters throughout.
 */
#include "controller/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <queue>
#include <utility>

#include "show/cue_edits.h"
#include "show/cue_id_index.h"
#include "show/cue_wording.h"
#include "show/layer_ends.h"
#include "show/lengths.h"

namespace vh {

namespace {

// Tolerance for comparing times, and x positions too. Values this close count as equal, so
// rounding does not make touching bars overlap or a bar that ends on a section's start cross into
// it.
constexpr double eps = 1e-6;

int n_cues(const CueList& list) { return static_cast<int>(list.cues.size()); }
int n_sections(const CueTimes& t) { return static_cast<int>(t.sections.size()); }
const CueSection& sec(const CueTimes& t, int k) { return t.sections[static_cast<std::size_t>(k)]; }
const CueTime& ctime(const CueTimes& t, int i) { return t.times[static_cast<std::size_t>(i)]; }
Cue& cue_ref(CueList& list, int i) { return list.cues[static_cast<std::size_t>(i)]; }

// Left edge of each section on the compressed axis.
std::vector<double> section_xs(const CueTimes& t, double w) {
    std::vector<double> xs(t.sections.size(), 0.0);
    // Written as k + 1 < size because size - 1 would wrap around when there are no sections.
    for (std::size_t k = 0; k + 1 < t.sections.size(); ++k) {
        const CueSection& a = t.sections[k];
        const CueSection& b = t.sections[k + 1];
        // A wait that is planned takes the fixed width w, however long it lasts; otherwise the
        // distance is drawn to scale. With a section from 0 to 10, the next starting at 25 and w =
        // 4, the next left edge is 14 if the wait is planned and 25 if not.
        xs[k + 1] = b.planned_wait >= 0.0 ? xs[k] + (a.end - a.start) + w : xs[k] + b.start - a.start;
    }
    return xs;
}

LayerEnd default_end() { return LayerEnd{}; }

// Seconds of cue time a layer plays for, or none. `counted` is the length cue_times counted it
// with (its set length when above 0, else its play length in cue time).
std::optional<double> known_length(const Video& v, double counted) {
    // A set length wins even for stills, loops and vamps, which otherwise have no length of their
    // own.
    if (v.length > 0.0) return v.length;
    if (is_still(v) || v.at_end != at_end_stop || has_vamp_plays(v)) return std::nullopt;
    return counted;
}

std::optional<double> known_length(const Sound& s, double counted) {
    if (s.length > 0.0) return s.length;
    if (s.loop || has_vamp_plays(s)) return std::nullopt;
    return counted;
}

// For callers without the lengths that cue_times filled in, such as split_step; it works out the
// counted value here and then applies the same rules.
std::optional<double> known_length(const Video& v) {
    return known_length(v, v.length > 0.0 ? v.length : cue_length(v));
}

std::optional<double> known_length(const Sound& s) {
    return known_length(s, s.length > 0.0 ? s.length : play_length(s));
}

// What the lanes, rows and tracking counts need of a bar, kept apart from the bars so that those
// passes run over a small array.
struct PlacedBar {
    double start = 0.0;
    double end = 0.0;
    std::int32_t lane = 0;  // the lane name's number while building, then the lane
    std::int32_t section = 0;
    bool open = false;
};

// Sorts (start, bar) pairs. Bars come nearly in order of start, cue by cue, so an insertion sort
// is quick; a list far out of order goes to the general sort.
void sort_by_start(std::vector<std::pair<double, std::uint32_t>>& order) {
    std::size_t moves = 0;
    // Bounds the insertion sort's work in proportion to the list: 100 bars allow 864 moves before
    // the general sort takes over.
    const std::size_t budget = 8 * order.size() + 64;
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::pair<double, std::uint32_t> x = order[i];
        std::size_t j = i;
        // Pairs compare by start and then by bar number. No two are equal, so both sorts give the
        // same order and equal starts stay in build order.
        while (j > 0 && x < order[j - 1]) {
            order[j] = order[j - 1];
            --j;
            if (++moves > budget) {
                // The shifting has left a hole at j. The held pair must go back first, or it would
                // be lost and its neighbour sorted in twice.
                order[j] = x;
                std::sort(order.begin(), order.end());
                return;
            }
        }
        order[j] = x;
    }
}

// The first section from `lo` on for which `past` holds. Section starts never decrease, so it
// holds for every later one too; bars mostly end near their own section, so the search steps
// out from there in growing strides before it halves.
template <class Past>
std::size_t first_section_from(const std::vector<CueSection>& sections, std::size_t lo, Past past) {
    std::size_t hi = lo;
    std::size_t stride = 1;
    // Starting at lo = 3 this tests sections 3, 5, 8, 13 and so on. On leaving the loop,
    // everything before lo is known to fail and hi is either a section that holds or past the end,
    // so the answer lies in lo to hi. The result is the section count when none holds.
    while (hi < sections.size() && !past(sections[hi])) {
        lo = hi + 1;
        hi = lo + stride;
        stride *= 2;
    }
    hi = std::min(hi, sections.size());
    const auto it = std::partition_point(sections.begin() + static_cast<std::ptrdiff_t>(lo),
                                         sections.begin() + static_cast<std::ptrdiff_t>(hi),
                                         [&](const CueSection& x) { return !past(x); });
    return static_cast<std::size_t>(it - sections.begin());
}

// Lays the bars out cue by cue. Lane names are numbered in order of first use while building,
// so that a bar carries a small number rather than its own copy of the name.
struct LayoutBuilder {
    const CueList& list;
    ShowTimelineLayout& out;
    CueIdIndex cue_ids;
    std::vector<PlacedBar> placed;  // one per bar
    std::vector<std::string> names;
    // These three hold the numbers of the fixed lane names, or -1 until a bar first needs one, so
    // that a lane nobody uses is not made.
    std::int32_t every_output = -1;
    std::int32_t sound = -1;
    std::int32_t lucimesh = -1;
    std::vector<std::vector<std::int32_t>> output_sets;  // sorted; parallel to output_names
    std::vector<std::int32_t> output_names;
    // Latest end of any bar that is not open. build() starts it at the show's total, so it can
    // only grow from there.
    double latest = 0.0;

    std::int32_t name_index(std::int32_t& cached, const char* name) {
        if (cached < 0) {
            cached = static_cast<std::int32_t>(names.size());
            names.emplace_back(name);
        }
        return cached;
    }

    // Videos share a lane when they play on the same outputs in whatever order: {2, 1} and {1, 2}
    // give the same key. The list is copied and sorted only when it is out of order.
    std::int32_t lane_of(const Video& v) {
        if (v.outputs.empty()) return name_index(every_output, "Every output");
        std::vector<std::int32_t> sorted;
        const bool in_order = std::is_sorted(v.outputs.begin(), v.outputs.end());
        if (!in_order) {
            sorted = v.outputs;
            std::sort(sorted.begin(), sorted.end());
        }
        const std::vector<std::int32_t>& key = in_order ? v.outputs : sorted;
        for (std::size_t k = 0; k < output_sets.size(); ++k)
            if (output_sets[k] == key) return output_names[k];
        const auto index = static_cast<std::int32_t>(names.size());
        names.push_back(outputs_text(key));
        output_sets.push_back(key);
        output_names.push_back(index);
        return index;
    }

    // Appends one bar and its PlacedBar, which must stay at the same index in both lists because
    // build() later pairs them by number. The end comes from one of three cases: a rule naming a
    // later cue, a rule to play until stopped, or the cue's own end. Only the last is cut short by
    // the next GO.
    template <class Keys>
    void add_bar(int i, double next_go, const std::string& layer_id, const std::string& file, bool is_video,
                 bool is_item, double start, std::optional<double> length, PlayedFadeIn fade_in, double fade_out,
                 const LayerEnd& end, std::int32_t lane, const Keys& keys) {
        const CueTime& ct = ctime(out, i);
        // The bar's key list takes its memory from key_memory, so build() must set that up before
        // the first bar is added.
        ShowTimelineLayout::Bar& bar = out.bars.emplace_back(out.key_memory.get());
        bar.cue = i;
        bar.layer_id = layer_id;
        bar.is_video = is_video;
        bar.is_item = is_item;
        bar.file = file;
        bar.start = ct.content_start + start;
        bar.fade_in = fade_in;
        // Show time at which the layer would run out by itself; empty when it has no known length.
        std::optional<double> natural;
        if (length) natural = bar.start + *length;
        bar.end_check = static_cast<std::uint8_t>(check_layer_end(cue_ids, i, end));
        // A negative fade in the end rule means the layer's own fade out is used.
        const double rule_fade = end.fade >= 0.0 ? end.fade : fade_out;
        if (bar.end_check == end_state_at_later_cue) {
            const int k = cue_ids.index_of(end.cue);
            bar.end = ctime(out, k).content_start + end.at;
            bar.fade_out = rule_fade;
            // The bar still reaches to where the rule ends it, and runs_out marks where the
            // material stops. A 5 s layer starting at 10 with its end at 20 gets runs_out = 15.
            if (natural && *natural < bar.end - 0.001) bar.runs_out = *natural;
        } else if (bar.end_check == end_state_until_stopped) {
            bar.fade_out = rule_fade;
            if (natural) {
                bar.end = *natural;
            } else {
                // A provisional end: build() moves every open bar to the layout's end once that is
                // known.
                bar.end = out.total;
                bar.open = true;
            }
        } else {
            // Also reached when the check gave some other state, such as a missing end cue. The
            // rule's fade is then ignored along with the rule.
            bar.fade_out = fade_out;
            // In an open cue a layer of known length plays out in full, even past ct.end. In a
            // closed cue the earlier of the two ends counts.
            if (ct.open) {
                bar.end = natural ? *natural : ct.end;
                bar.open = !natural;
            } else {
                bar.end = ct.end;
                if (natural && *natural < bar.end) bar.end = *natural;
            }
            // A negative next_go means no GO follows, or that a GO does not end earlier cues. The
            // end is held at the bar's start, so a layer starting at 12 with the next GO at 10
            // becomes an empty bar at 12 rather than a backward one.
            if (next_go >= 0.0 && (bar.open || bar.end > next_go)) {
                bar.end = std::max(next_go, bar.start);
                bar.open = false;
            }
        }
        // A rule can name a point before the layer starts; the bar then has no length. The lane
        // rows and the crossing counts rely on end not being below start.
        if (bar.end < bar.start) bar.end = bar.start;
        bar.keys.reserve(keys.size());
        // Layer keys count from the layer's start; bars hold them in show time, as snap_points
        // needs.
        for (const auto& k : keys) bar.keys.push_back(bar.start + k.t);
        // Open bars are left out because their end is derived from this value.
        if (!bar.open) latest = std::max(latest, bar.end);
        placed.push_back({bar.start, bar.end, lane, ct.section, bar.open});
    }
};

// First-fit rows of one lane: a bar takes the top row that is free at its start. A lane of a few
// rows is scanned. Past that, since bars come in order of start, a row once free stays free until
// it is taken again: busy rows wait in a heap by their end and free ones in a heap by number.
struct LaneRows {
    static constexpr std::size_t scanned_rows = 16;
    using Busy = std::pair<double, std::int32_t>;  // end, row
    std::vector<double> ends;                      // while scanned
    std::priority_queue<Busy, std::vector<Busy>, std::greater<Busy>> busy;
    std::priority_queue<std::int32_t, std::vector<std::int32_t>, std::greater<std::int32_t>> free;
    std::int32_t count = 0;
    bool heaped = false;

    // Returns the lowest row whose last bar has ended by start, or a new row. With rows ending at
    // 5 and 3, a bar from 4 goes to row 1. Calls must come in order of start, because a row found
    // free by the heaps is not tested again.
    std::int32_t take(double start, double end) {
        if (!heaped) {
            // A bar may begin exactly where another ends and share its row, and so may an empty
            // bar and whatever begins at the same time.
            for (std::size_t r = 0; r < ends.size(); ++r)
                if (!(ends[r] > start + eps)) {
                    ends[r] = end;
                    return static_cast<std::int32_t>(r);
                }
            if (ends.size() < scanned_rows) {
                ends.push_back(end);
                return count++;
            }
            // Happens once, when all 16 scanned rows are busy. From here on `ends` is no longer
            // kept up to date and the heaps hold the state.
            heaped = true;
            for (std::size_t r = 0; r < ends.size(); ++r) busy.emplace(ends[r], static_cast<std::int32_t>(r));
        }
        // Every row that has come free must be moved over before one is picked, or a higher row
        // could be taken while a lower one is free.
        while (!busy.empty() && !(busy.top().first > start + eps)) {
            free.push(busy.top().second);
            busy.pop();
        }
        std::int32_t row = count;
        if (!free.empty()) {
            row = free.top();
            free.pop();
        } else {
            ++count;
        }
        busy.emplace(end, row);
        return row;
    }
};

}  // namespace

// Matches the exact names that LayoutBuilder gives its fixed lanes, so the two must change
// together. Any other name is a set of outputs and ranks between "Every output" and "Sound".
int lane_rank(std::string_view name) {
    if (name == "Every output") return 0;
    if (name == "Sound") return 2;
    if (name == "Lucimesh") return 3;
    return 1;
}

// The steps depend on each other: cue times first, then bars, then the layout's end, then lanes,
// then rows, then crossings. Each pass reads what the one before has filled in.
ShowTimelineLayout ShowTimelineLayout::build(const CueList& list, bool go_ends_previous, double show_crossfade) {
    ShowTimelineLayout out;
    // An upper bound used for reserving: layers without a file are counted here but get no bar.
    std::size_t layers = 0;
    for (const Cue& c : list.cues) layers += c.videos.size() + c.sounds.size() + c.taviks.size();
    std::vector<double> lengths;
    lengths.reserve(layers);
    // Fills the CueTimes part of the layout and the per-layer lengths. It must come before the
    // builder is made, which copies out.total and looks up cue times in `out`.
    static_cast<CueTimes&>(out) = cue_times(list, lengths);
    LayoutBuilder b{list, out, CueIdIndex(list), {}, {}, -1, -1, -1, {}, {}, out.total};
    const int n = n_cues(list);
    out.bars.reserve(layers);
    b.placed.reserve(layers);
    // Counted first, so that all key times fit in one block.
    std::size_t keys = 0;
    for (const Cue& c : list.cues) {
        for (const Video& v : c.videos) keys += v.keys.size();
        for (const Sound& s : c.sounds) keys += s.keys.size();
        for (const TavikItem& t : c.taviks) keys += t.keys.size();
    }
    // Such a resource hands out memory without reusing it, so the size is taken from the exact
    // number of keys, with 64 bytes to spare.
    out.key_memory = std::make_shared<std::pmr::monotonic_buffer_resource>(keys * sizeof(double) + 64);

    // Start of the first section after each one that is started by a GO; -1 when none.
    std::vector<double> next_go_after(out.sections.size(), -1.0);
    // Runs backward so that a section not followed by a GO takes over the answer of the next one.
    // If section 1 follows by itself and section 2 waits for a GO at 30, both 0 and 1 get 30, and
    // 2 keeps -1 when it is the last.
    if (go_ends_previous)
        for (int k = n_sections(out) - 2; k >= 0; --k) {
            const CueSection& next = sec(out, k + 1);
            next_go_after[static_cast<std::size_t>(k)] =
                next.kind == section_after_go_wait ? next.start : next_go_after[static_cast<std::size_t>(k + 1)];
        }

    // Stands in for an empty fixture; kept as one string so that no new one is made for each item.
    static const std::string no_fixture = "tavik:";
    std::size_t counted = 0;  // this cue's first entry in `lengths`: its sounds, then its videos
    for (int i = 0; i < n; ++i) {
        const Cue& c = list.cues[static_cast<std::size_t>(i)];
        const double next_go = next_go_after[static_cast<std::size_t>(ctime(out, i).section)];
        const double xin = crossfade_in(list, i, show_crossfade);
        // Bars are added videos first, but the lengths hold a cue's sounds first, so the videos'
        // entries begin after them.
        const std::size_t video_lengths = counted + c.sounds.size();
        for (std::size_t k = 0; k < c.videos.size(); ++k) {
            const Video& v = c.videos[k];
            // The skipped layer still has its entry in `lengths`; indexing by k rather than by
            // bars added keeps the rest aligned.
            if (v.file.empty()) continue;
            b.add_bar(i, next_go, v.id, v.file, true, false, v.start, known_length(v, lengths[video_lengths + k]),
                      played_fade_in(v, xin), v.fade_out, v.end, b.lane_of(v), v.keys);
        }
        for (std::size_t k = 0; k < c.sounds.size(); ++k) {
            const Sound& s = c.sounds[k];
            if (s.file.empty()) continue;
            b.add_bar(i, next_go, s.id, s.file, false, false, s.start, known_length(s, lengths[counted + k]),
                      played_fade_in(s, xin), s.fade_out, s.end, b.name_index(b.sound, "Sound"), s.keys);
        }
        // These items have no length of their own and no entry in `lengths`, so `counted` steps
        // over sounds and videos only. Their bars end by rule, with the cue or at the next GO.
        for (const TavikItem& t : c.taviks)
            b.add_bar(i, next_go, t.id, t.fixture.empty() ? no_fixture : t.fixture, false, true, t.start,
                      std::nullopt, played_fade_in(t, xin), t.fade_out, t.end, b.name_index(b.lucimesh, "Lucimesh"),
                      t.keys);
        counted = video_lengths + c.videos.size();
    }
    // Leaves 5 s after the last fixed end, so open bars visibly run on past it: a latest end of 42
    // gives 47.
    out.end = b.latest + 5.0;

    // Lanes in rank order, then byte order within a rank.
    std::vector<std::int32_t> order_of_names(b.names.size());
    for (std::size_t k = 0; k < b.names.size(); ++k) order_of_names[k] = static_cast<std::int32_t>(k);
    std::sort(order_of_names.begin(), order_of_names.end(), [&](std::int32_t x, std::int32_t y) {
        const std::string& nx = b.names[static_cast<std::size_t>(x)];
        const std::string& ny = b.names[static_cast<std::size_t>(y)];
        const int rx = lane_rank(nx), ry = lane_rank(ny);
        return rx != ry ? rx < ry : nx < ny;
    });
    // The reverse of order_of_names: from a name's number to its lane. If the sorted order is {2,
    // 0, 1}, name 2 becomes lane 0, name 0 lane 1 and name 1 lane 2.
    std::vector<std::int32_t> lane_of_name(b.names.size());
    out.lanes.reserve(b.names.size());
    for (std::size_t k = 0; k < order_of_names.size(); ++k) {
        lane_of_name[static_cast<std::size_t>(order_of_names[k])] = static_cast<std::int32_t>(k);
        out.lanes.push_back({b.names[static_cast<std::size_t>(order_of_names[k])], 0});
    }
    for (PlacedBar& p : b.placed) {
        // From here on `lane` is an index into out.lanes. Open ends are set in the same pass,
        // before rows are given out, so that an open bar keeps its row to the end of the layout.
        p.lane = lane_of_name[static_cast<std::size_t>(p.lane)];
        if (p.open) p.end = out.end;
    }

    // Rows: bars visited by start, equal starts in build order.
    const std::size_t nb = b.placed.size();
    std::vector<std::pair<double, std::uint32_t>> order(nb);
    for (std::size_t j = 0; j < nb; ++j) order[j] = {b.placed[j].start, static_cast<std::uint32_t>(j)};
    sort_by_start(order);
    std::vector<LaneRows> rows(out.lanes.size());
    std::vector<std::int32_t> row_of(nb);
    for (const auto& [start, j] : order) {
        const PlacedBar& p = b.placed[j];
        LaneRows& lane = rows[static_cast<std::size_t>(p.lane)];
        row_of[j] = lane.take(start, p.end);
        // The row count of a lane only grows, so the last bar placed in it leaves the final
        // number.
        out.lanes[static_cast<std::size_t>(p.lane)].rows = lane.count;
    }

    // Section starts never decrease, so the sections a bar runs across form one range, from the
    // first after its own that starts after it to the last that starts before its end: count
    // them with a difference array instead of testing every bar against every section.
    const std::size_t ns = out.sections.size();
    out.tracking_in.assign(ns, 0);
    // One entry more than there are sections, so that a bar running past the last section has a
    // place for its -1.
    std::vector<std::int32_t> diff(ns + 1, 0);
    for (std::size_t j = 0; j < nb; ++j) {
        const PlacedBar& p = b.placed[j];
        Bar& bar = out.bars[j];
        bar.lane = p.lane;
        bar.row = row_of[j];
        bar.end = p.end;
        // Both edges are drawn in by the tolerance: a bar that only touches a section's start, at
        // either end, does not cross into it.
        const double after = p.start + eps;
        const double before = p.end - eps;
        const std::size_t from = first_section_from(out.sections, static_cast<std::size_t>(p.section) + 1,
                                                    [after](const CueSection& x) { return !(x.start <= after); });
        const std::size_t to =
            first_section_from(out.sections, from, [before](const CueSection& x) { return !(x.start < before); });
        if (from >= to) continue;
        bar.crosses = true;
        // A bar crossing sections 2 to 4 has from = 2 and to = 5: +1 at 2 and -1 at 5, so the
        // running sum counts it in 2, 3 and 4.
        ++diff[from];
        --diff[to];
    }
    std::int32_t running = 0;
    for (std::size_t s = 0; s < ns; ++s) out.tracking_in[s] = running += diff[s];
    return out;
}

TimelineAxis::TimelineAxis(const CueTimes& times, double wait_width)
    : times_(times), w_(wait_width), lefts_(section_xs(times, wait_width)) {
    // Notes whether section ends ever fall, since time_to_x may stop its backward search early
    // only when they do not.
    for (std::size_t k = 1; k < times.sections.size(); ++k)
        if (times.sections[k].end < times.sections[k - 1].end) ends_in_order_ = false;
}

double TimelineAxis::time_to_x(double time, bool prefer_section_end) const {
    const CueTimes& t = times_;
    const int n = n_sections(t);
    if (n == 0) return time;
    // The first section whose successor starts after the time (the last when none does).
    const auto after = std::partition_point(t.sections.begin() + 1, t.sections.end(),
                                            [&](const CueSection& x) { return !(time < x.start - eps); });
    // The search begins at the second section, so k is at least 0: a time before the first start
    // belongs to section 0 and lands left of its edge.
    int k = static_cast<int>(after - t.sections.begin()) - 1;
    if (prefer_section_end) {
        // An earlier section ending at the time wins; ends never fall, so look back only while
        // they are not below it (all the way when they are out of order).
        int found = -1;
        for (int j = k - 1; j >= 0; --j) {
            if (ends_in_order_ && sec(t, j).end < time - eps) break;
            // Matters when a planned wait lasts 0 s, as one time then has two positions. With a
            // section from 0 to 10, the next starting at 10 and a width of 4, time 10 maps to 14,
            // or to 10 if the section end is preferred. The loop runs on after a match, so the
            // earliest such section wins.
            if (sec(t, j + 1).planned_wait >= 0.0 && std::fabs(time - sec(t, j).end) <= eps) found = j;
        }
        if (found >= 0) k = found;
    }
    const CueSection& s = sec(t, k);
    const double x = lefts_[static_cast<std::size_t>(k)];
    // The last section has no wait after it, so later times simply continue to scale.
    if (time <= s.end + eps || k == n - 1) return x + time - s.start;
    const double gap = sec(t, k + 1).start - s.end;
    // Time inside a wait is spread evenly over its fixed width. If the section ends at x = 10 and
    // time 10, the next starts at 30 and the width is 4, time 15 gives f = 0.25 and x = 11. The
    // test on gap avoids dividing by nearly zero.
    const double f = std::clamp(gap > eps ? (time - s.end) / gap : 1.0, 0.0, 1.0);
    return x + (s.end - s.start) + w_ * f;
}

// Places a time on the scale of a given section, without clamping it to that section's ends. A
// section out of range falls back to the ordinary mapping.
double TimelineAxis::section_time_to_x(int section, double time) const {
    if (section < 0 || section >= n_sections(times_)) return time_to_x(time, false);
    return lefts_[static_cast<std::size_t>(section)] + time - sec(times_, section).start;
}

double TimelineAxis::x_to_time(double x) const {
    const CueTimes& t = times_;
    const int n = n_sections(t);
    if (n == 0) return x;
    const auto after = std::partition_point(lefts_.begin() + 1, lefts_.end(), [&](double left) { return !(x < left - eps); });
    const int k = static_cast<int>(after - lefts_.begin()) - 1;
    const CueSection& s = sec(t, k);
    const double xk = lefts_[static_cast<std::size_t>(k)];
    // Every x inside a planned wait gives the start of the next section, so this does not exactly
    // undo time_to_x: in a wait from 10 to 30 drawn 4 wide, time 15 maps to x = 11, which maps
    // back to 30.
    if (k < n - 1 && sec(t, k + 1).planned_wait >= 0.0 && x - xk > s.end - s.start) return sec(t, k + 1).start;
    return s.start + x - xk;
}

// Each of these three functions builds a whole axis, walking all sections, for one answer. For
// many lookups keep one TimelineAxis instead.
double time_to_x(const CueTimes& t, double time, double w, bool prefer_section_end) {
    return TimelineAxis(t, w).time_to_x(time, prefer_section_end);
}

double section_time_to_x(const CueTimes& t, int section, double time, double w) {
    return TimelineAxis(t, w).section_time_to_x(section, time);
}

double x_to_time(const CueTimes& t, double x, double w) { return TimelineAxis(t, w).x_to_time(x); }

// Gives the last section started by the time, section 0 for a time before the first start, and -1
// when there are none. In a gap between sections it gives the section after the gap and sets
// in_wait, so callers must check the flag before treating the time as inside that section.
std::int32_t section_at(const CueTimes& t, double time, bool* in_wait) {
    if (in_wait) *in_wait = false;
    const int n = n_sections(t);
    if (n == 0) return -1;
    int k = 0;
    for (int j = 0; j < n; ++j)
        if (sec(t, j).start <= time + eps) k = j;
    if (k < n - 1 && time > sec(t, k).end + eps) {
        if (in_wait) *in_wait = true;
        return k + 1;
    }
    return k;
}

std::int32_t cue_at(const CueTimes& t, int section, double time) {
    if (section < 0 || section >= n_sections(t)) return -1;
    const CueSection& s = sec(t, section);
    // The section's first cue is the answer while no content has started yet. After that the
    // latest content start not after the time wins, and among equal starts the later cue: starts
    // of 0, 4 and 4 at time 5 give the third.
    int answer = s.first;
    for (int i = s.first; i <= s.last && i < static_cast<int>(t.times.size()); ++i) {
        const double cs = ctime(t, i).content_start;
        if (cs <= time + eps && cs >= ctime(t, answer).content_start - eps) answer = i;
    }
    return answer;
}

std::vector<double> ShowTimelineLayout::snap_points() const {
    std::vector<double> points;
    for (const CueSection& s : sections) {
        points.push_back(s.start);
        points.push_back(s.end);
    }
    for (const CueTime& c : times) points.push_back(c.content_start);
    for (const Bar& bar : bars) {
        points.push_back(bar.start);
        // An open bar's end is only the edge of the layout, not a time in the show to snap to.
        if (!bar.open) points.push_back(bar.end);
    }
    for (const Bar& bar : bars) points.insert(points.end(), bar.keys.begin(), bar.keys.end());
    std::sort(points.begin(), points.end());
    std::vector<double> kept;
    // Measures against the last point kept, so of a cluster of equal times the first remains.
    for (double p : points)
        if (kept.empty() || std::fabs(p - kept.back()) > eps) kept.push_back(p);
    return kept;
}

double ShowTimelineLayout::snap(const std::vector<double>& points, double value, double tolerance) {
    double best = tolerance;
    double result = value;
    for (double p : points) {
        const double d = std::fabs(p - value);
        // The tolerance itself still counts, and of two equally near points the later in the list
        // wins: 2 between 1 and 3 with tolerance 1 gives 3. With nothing in reach the value comes
        // back unchanged.
        if (d <= best) {
            best = d;
            result = p;
        }
    }
    return result;
}

LayerEnd preview_move(const CueList& list, const ShowTimelineLayout& layout, int i, const std::string& layer_id,
                      double t, double* out_point) {
    // Works out the end rule and out point the layer would get if its end were put at t, changing
    // nothing. A time in a later section gives a rule naming a cue there; otherwise the rule is
    // the default and an out point may apply. An unknown cue or layer gives the default rule and
    // 0.
    double out = 0.0;
    LayerEnd result = default_end();
    if (out_point) *out_point = 0.0;
    if (i < 0 || i >= n_cues(list) || i >= static_cast<int>(layout.times.size())) return result;
    const Cue& c = list.cues[static_cast<std::size_t>(i)];
    const Video* video = nullptr;
    const Sound* sound = nullptr;
    const TavikItem* item = nullptr;
    for (const Video& v : c.videos)
        if (!video && v.id == layer_id) video = &v;
    if (!video)
        for (const Sound& s : c.sounds)
            if (!sound && s.id == layer_id) sound = &s;
    if (!video && !sound)
        for (const TavikItem& it : c.taviks)
            if (!item && it.id == layer_id) item = &it;
    if (!video && !sound && !item) return result;

    const int m = ctime(layout, i).section;
    bool in_wait = false;
    const int o = section_at(layout, t, &in_wait);
    if (m < o) {
        result.kind = end_at_cue;
        result.fade = -1;
        if (in_wait) {
            // Within a wait the layer ends as the first cue after it begins, wherever in the wait
            // t lies.
            result.cue = list.cues[static_cast<std::size_t>(sec(layout, o).first)].id;
            result.at = 0.0;
        } else {
            const int k = cue_at(layout, o, t);
            result.cue = list.cues[static_cast<std::size_t>(k)].id;
            result.at = std::max(t - ctime(layout, k).content_start, 0.0);
        }
        return result;
    }
    const double layer_start = video ? video->start : sound ? sound->start : item->start;
    const double d = t - (ctime(layout, i).content_start + layer_start);
    if (d > 0.0) {
        double file_length = 0.0;
        // File position follows from play time only when the video plays straight through, so
        // looping, vamped and keyed videos get no out point. With in = 2 and speed 2, ending 3 s
        // after the start gives 2 + 3 * 2 = 8.
        if (video && video->at_end == at_end_stop && vamp_plays(*video).empty() && video->keys.empty()) {
            out = video->in + d * (video->speed > 0.0 ? video->speed : 1.0);
            file_length = video->file_length;
        } else if (sound && !sound->loop && vamp_plays(*sound).empty()) {
            out = sound->in + d;
            file_length = sound->file_length;
        }
        // Reaching the file's end needs no out point, so the value goes back to 0.
        if (file_length > 0.0 && out >= file_length - 0.001) out = 0.0;
    }
    if (out_point) *out_point = out;
    return result;
}

// --- edits ------------------------------------------------------------------------------------

std::string timeline_add_go_cue(CueList& list, const CueTimes& times, int s) {
    const int n = n_sections(times);
    // A section index at or past the end, or an empty list, appends a cue. Otherwise the new cue
    // goes in just before section s, provided a GO starts that section. An empty id means the list
    // was not changed.
    if (s >= n || list.cues.empty()) {
        const int last = n_cues(list) - 1;
        // The cue that was last must not run on into the new one, which is to wait for its own GO.
        if (last >= 0) cue_ref(list, last).follow = follow_none;
        const std::string id = insert_new_cue(list, last, "");
        list.cues.back().starts = follow_none;
        list.cues.back().follow = follow_none;
        return id;
    }
    if (s <= 0) return {};
    if (sec(times, s).kind != section_after_go_wait) return {};
    const int first = sec(times, s).first;
    const std::string id = insert_new_cue(list, first - 1, "");
    // Taken only after the insertion, which can move the cues in memory. The new cue sits at
    // `first` and the section's old first cue at first + 1, which goes on waiting for a GO of its
    // own.
    Cue& made = cue_ref(list, first);
    made.starts = follow_none;
    made.follow = follow_none;
    cue_ref(list, first + 1).starts = follow_none;
    return id;
}

DropTarget timeline_drop_files(CueList& list, const CueTimes& times, double t) {
    DropTarget out;
    if (list.cues.empty() || t > times.total + eps) {
        // Returns at once after making a cue, since `times` no longer matches the list. out.time
        // is left as it was made.
        out.new_cue = true;
        out.cue_id = timeline_add_go_cue(list, times, n_sections(times));
        return out;
    }
    bool in_wait = false;
    int s = section_at(times, t, &in_wait);
    if (in_wait) {
        // This makes no cue when the wait does not end with a GO. The drop then falls through to
        // the section after the wait, at time 0 of its cue if that has not started.
        std::string id = timeline_add_go_cue(list, times, s);
        if (!id.empty()) {
            out.new_cue = true;
            out.cue_id = std::move(id);
            return out;
        }
    }
    if (s < 0) s = 0;
    const int k = cue_at(times, s, t);
    if (k < 0) return out;
    out.cue_id = list.cues[static_cast<std::size_t>(k)].id;
    out.time = std::max(t - ctime(times, k).content_start, 0.0);
    return out;
}

namespace {

// Looks for the layer in one list and returns false if it is not there, so the caller can try the
// next kind. Within the same cue only the start changes, and the layer keeps its place in the
// list.
template <class Layer>
bool move_between(std::vector<Layer>& from, std::vector<Layer>& to, const std::string& layer_id, double start,
                  bool same, CueList& list, int dest) {
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (it->id != layer_id) continue;
        if (same) {
            it->start = start;
            return true;
        }
        // The layer is moved out before the erase, which would destroy it and make `it` invalid.
        Layer layer = std::move(*it);
        from.erase(it);
        layer.start = start;
        // The end rule is tested against the new cue. A layer that ends at cue 3 and is moved to
        // cue 4 can no longer use that rule, so it goes back to the default with a note.
        const int check = check_layer_end(list, dest, layer.end);
        if (check == end_state_cue_missing || check == end_state_cue_not_later) {
            layer.end = LayerEnd{};
            layer.end_note = "Moved to a cue its end cue is not after; it now ends with its cue.";
        }
        to.push_back(std::move(layer));
        return true;
    }
    return false;
}

}  // namespace

std::string timeline_move_layer(CueList& list, const CueTimes& times, const std::string& cue_id,
                                const std::string& layer_id, double t) {
    const int src = list.index_of(cue_id);
    if (src < 0 || n_sections(times) == 0) return {};
    bool in_wait = false;
    int d = section_at(times, t, &in_wait);
    if (d < 0) d = 0;
    // A drop in the wait counts as a drop at the start of the section after it.
    if (in_wait) t = sec(times, d).start;
    // Raised to the first cue's content start, so that a time in its prewait selects that cue.
    const int dest = cue_at(times, d, std::max(t, ctime(times, sec(times, d).first).content_start));
    if (dest < 0 || dest >= n_cues(list)) return {};
    const double start = std::max(t - ctime(times, dest).content_start, 0.0);
    const bool same = dest == src;
    Cue& from = cue_ref(list, src);
    Cue& to = cue_ref(list, dest);
    if (move_between(from.videos, to.videos, layer_id, start, same, list, dest) ||
        move_between(from.sounds, to.sounds, layer_id, start, same, list, dest) ||
        move_between(from.taviks, to.taviks, layer_id, start, same, list, dest))
        return list.cues[static_cast<std::size_t>(dest)].id;
    return {};
}

bool timeline_set_wait(CueList& list, const CueTimes& times, int s, double seconds) {
    // A wait that is not a number would make every later section's times meaningless.
    if (s < 1 || s >= n_sections(times) || !std::isfinite(seconds)) return false;
    const int first = sec(times, s).first;
    if (first < 0 || first >= n_cues(list)) return false;
    Cue& c = cue_ref(list, first);
    c.planned_wait = seconds;
    c.has_planned_wait = true;
    return true;
}

std::string timeline_add_cue_here(CueList& list, const CueTimes& times, int s, double t) {
    if (s < 0 || s >= n_sections(times)) return {};
    const int b = sec(times, s).last;
    // Only a section whose last cue ends the chain can be extended; any other `follow` would have
    // to be broken up.
    if (b < 0 || b >= n_cues(list) || list.cues[static_cast<std::size_t>(b)].follow != follow_none) return {};
    const double content_start = ctime(times, b).content_start;
    const std::string id = insert_new_cue(list, b, "");
    // `follow` on one cue and `starts` on the next describe the same link, so both are set, here
    // and for the cue after the new one.
    cue_ref(list, b).follow = follow_auto_continue;
    Cue& made = cue_ref(list, b + 1);
    made.starts = follow_auto_continue;
    made.follow = follow_none;
    // The prewait counts from the previous cue's content start: content from 20 and t = 26 give 6
    // s. An earlier time gives 0.
    made.prewait = std::max(t - content_start, 0.0);
    if (b + 2 < n_cues(list)) cue_ref(list, b + 2).starts = follow_none;
    return id;
}

// --- split ------------------------------------------------------------------------------------

namespace {

// Divides one kind of layer at sp.cut. Layers that start at or after the cut move to the new cue,
// with their start counted from there. Earlier ones stay, and if they would still be playing at
// the cut they get a rule that carries them over it.
template <class Layer>
void split_step(SplitValues& sp, std::vector<Layer>& from, std::vector<Layer>& to) {
    std::vector<Layer> kept;
    for (Layer& layer : from) {
        if (layer.start >= sp.cut - eps) {
            layer.start -= sp.cut;
            to.push_back(std::move(layer));
            ++sp.moved;
            continue;
        }
        const std::optional<double> length = known_length(layer);
        // Where the layer stops, counted from the cue's content start and capped by the length the
        // cue had before the split.
        const double e = length ? std::min(sp.old_length, layer.start + *length) : sp.old_length;
        // A layer with an end rule of its own keeps it; only those that ended with the cue would
        // be cut off by its new, shorter length.
        if (layer.end.kind == end_with_cue && (e > sp.cut + eps || (sp.open && !length))) {
            LayerEnd end;
            if (!length && sp.open) {
                // With no known end in an open cue, the layer runs to the cue after the new one if
                // the cut cue was held and such a cue exists; otherwise it plays until stopped.
                if (sp.held && !sp.next_cue.empty()) {
                    end.kind = end_at_cue;
                    end.cue = sp.next_cue;
                    end.at = 0.0;
                } else {
                    end.kind = end_until_stopped;
                }
            } else {
                end.kind = end_at_cue;
                end.cue = sp.new_cue;
                // With the cut at 4, a 6 s layer from 1 in a 10 s cue stops at 7, so it ends 3 s
                // into the new cue.
                end.at = std::max(e - sp.cut, 0.0);
            }
            end.fade = -1;
            layer.end = end;
            layer.end_note = "Split: it tracks into " + sp.new_label + ".";
            if (sp.messages)
                sp.messages->push_back(sp.cue_label + ": " + layer_display_name(layer.file) +
                                       " crosses the split and tracks into " + sp.new_label + ".");
            ++sp.tracking;
        }
        kept.push_back(std::move(layer));
    }
    from = std::move(kept);
}

template <class Action>
void move_actions(SplitValues& sp, const std::string& cue_id, std::vector<Action>& from, std::vector<Action>& to) {
    std::vector<Action> kept;
    for (Action& a : from) {
        if (a.at >= sp.cut - eps) {
            a.at -= sp.cut;
            // An action that names no cue is given the id of the cue it came from, so the move to
            // another cue does not change which one it refers to.
            if (a.cue.empty()) a.cue = cue_id;
            to.push_back(std::move(a));
            ++sp.moved;
        } else {
            kept.push_back(std::move(a));
        }
    }
    from = std::move(kept);
}

}  // namespace

void split_videos(SplitValues& split, std::vector<Video>& from, std::vector<Video>& to) { split_step(split, from, to); }
void split_sounds(SplitValues& split, std::vector<Sound>& from, std::vector<Sound>& to) { split_step(split, from, to); }

std::string timeline_split_cue(CueList& list, const CueTimes& times, int s, double t, EditMessages* messages) {
    if (s < 0 || s >= n_sections(times)) return {};
    // It is the section's last cue that is split, so t must fall within that cue's content.
    const int c = sec(times, s).last;
    if (c < 0 || c >= n_cues(list) || c >= static_cast<int>(times.times.size())) return {};
    const CueTime& ct = ctime(times, c);
    const double d = t - ct.content_start;
    // The cut must lie inside the cue by more than the tolerance, so neither part is empty.
    // Written as a negation, the test also turns away a time that is not a number.
    if (!(d > eps && d < (ct.end - ct.content_start) - eps)) return {};

    SplitValues sp;
    sp.cut = d;
    sp.open = ct.open;
    sp.messages = messages;
    {
        const Cue& old = list.cues[static_cast<std::size_t>(c)];
        // Read before any layer moves and before the duration is overwritten, as both would change
        // the result.
        sp.old_length = old.length_follows_files ? content_length(old) : old.duration;
    }
    // Copied, because inserting a cue can move the existing ones in memory and leave a reference
    // to the name dangling.
    const std::string name = list.cues[static_cast<std::size_t>(c)].name;
    sp.new_cue = insert_new_cue(list, c, name);
    Cue& cut = cue_ref(list, c);
    Cue& made = cue_ref(list, c + 1);
    // The new cue takes over how the old one led on, so whatever came next still follows the pair.
    // The old cue is then set to wait, and the new one starts on a GO.
    made.follow = cut.follow;
    made.until_stopped = cut.until_stopped;
    cut.follow = follow_none;
    cut.until_stopped = false;
    made.starts = follow_none;
    // Must be asked while the cue still has all its layers; after the moves below, the layer that
    // held it may be gone.
    sp.held = held_by_video(cut) || held_by_loop(cut) || held_by_tavik_item(cut);
    if (c + 2 < n_cues(list)) sp.next_cue = list.cues[static_cast<std::size_t>(c + 2)].id;
    sp.new_label = cue_label(list, c + 1);
    sp.cue_label = cue_label(list, c);

    split_videos(sp, cut.videos, made.videos);
    split_sounds(sp, cut.sounds, made.sounds);
    move_actions(sp, cut.id, cut.devamps, made.devamps);
    move_actions(sp, cut.id, cut.fades, made.fades);
    // From now on the cue's length is fixed at the cut. Otherwise the files of the layers that
    // stay could stretch it past the new cue's start.
    cut.length_follows_files = false;
    cut.duration = d;
    if (messages) {
        char middle[96];
        std::snprintf(middle, sizeof middle, " at %.2f s: %d moved to ", d, sp.moved);
        messages->push_back("Split " + sp.cue_label + middle + sp.new_label + ", " + std::to_string(sp.tracking) +
                            " tracking into it.");
    }
    return sp.new_cue;
}

// Goes by the file's extension alone, without opening the file: "Hit.WAV" counts, "wav" does not.
bool is_sound_file(std::string_view path) {
    // The folder part is cut off first, so that the dot in "take.wav/hit" is not taken for an
    // extension. Both kinds of slash are recognised.
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A name that only begins with a dot, such as ".wav", has no extension.
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string ext(name.substr(dot));
    // Lowers only A to Z, so the result does not depend on the locale.
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    static const char* const sounds[] = {".wav", ".wave", ".aif", ".aiff", ".aifc",
                                         ".flac", ".mp3", ".ogg", ".m4a", ".caf"};
    for (const char* s : sounds)
        if (ext == s) return true;
    return false;
}

}  // namespace vh
