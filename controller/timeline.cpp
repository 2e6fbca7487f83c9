#include "controller/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "show/cue_edits.h"
#include "show/cue_wording.h"
#include "show/layer_ends.h"
#include "show/lengths.h"

namespace vh {

namespace {

constexpr double eps = 1e-6;

int n_cues(const CueList& list) { return static_cast<int>(list.cues.size()); }
int n_sections(const CueTimes& t) { return static_cast<int>(t.sections.size()); }
const CueSection& sec(const CueTimes& t, int k) { return t.sections[static_cast<std::size_t>(k)]; }
const CueTime& ctime(const CueTimes& t, int i) { return t.times[static_cast<std::size_t>(i)]; }
Cue& cue_ref(CueList& list, int i) { return list.cues[static_cast<std::size_t>(i)]; }

std::optional<double> known_length(const Video& v) {
    if (v.length > 0.0) return v.length;
    if (is_still(v) || v.at_end != at_end_stop || !vamp_plays(v).empty()) return std::nullopt;
    return cue_length(v);
}

std::optional<double> known_length(const Sound& s) {
    if (s.length > 0.0) return s.length;
    if (s.loop || !vamp_plays(s).empty()) return std::nullopt;
    return play_length(s);
}

// Left edge of each section on the compressed axis.
std::vector<double> section_xs(const CueTimes& t, double w) {
    std::vector<double> xs(t.sections.size(), 0.0);
    for (std::size_t k = 0; k + 1 < t.sections.size(); ++k) {
        const CueSection& a = t.sections[k];
        const CueSection& b = t.sections[k + 1];
        xs[k + 1] = b.planned_wait >= 0.0 ? xs[k] + (a.end - a.start) + w : xs[k] + b.start - a.start;
    }
    return xs;
}

LayerEnd default_end() { return LayerEnd{}; }

struct BarInput {
    bool is_video = false;
    bool is_item = false;
    std::string layer_id;
    std::string file;
    double start = 0.0;
    std::optional<double> length;
    double fade_in = 0.0;
    double fade_out = 0.0;
    const LayerEnd* end = nullptr;
    std::string lane;
    std::vector<double> keys;  // key times from the layer's start
};

struct Builder {
    const CueList& list;
    ShowTimelineLayout& out;
    std::vector<std::string> lane_of_bar;
    double latest = 0.0;

    void add_bar(int i, double next_go, BarInput in) {
        if (in.file.empty()) return;
        const CueTime& ct = ctime(out, i);
        ShowTimelineLayout::Bar bar;
        bar.cue = i;
        bar.layer_id = std::move(in.layer_id);
        bar.is_video = in.is_video;
        bar.is_item = in.is_item;
        bar.file = std::move(in.file);
        bar.start = ct.content_start + in.start;
        bar.fade_in = in.fade_in;
        std::optional<double> natural;
        if (in.length) natural = bar.start + *in.length;
        bar.end_check = static_cast<std::uint8_t>(check_layer_end(list, i, *in.end));
        const double rule_fade = in.end->fade >= 0.0 ? in.end->fade : in.fade_out;
        if (bar.end_check == end_state_at_later_cue) {
            const int k = list.index_of(in.end->cue);
            bar.end = ctime(out, k).content_start + in.end->at;
            bar.fade_out = rule_fade;
            if (natural && *natural < bar.end - 0.001) bar.runs_out = *natural;
        } else if (bar.end_check == end_state_until_stopped) {
            bar.fade_out = rule_fade;
            if (natural) {
                bar.end = *natural;
            } else {
                bar.end = out.total;
                bar.open = true;
            }
        } else {
            bar.fade_out = in.fade_out;
            if (ct.open) {
                bar.end = natural ? *natural : ct.end;
                bar.open = !natural;
            } else {
                bar.end = ct.end;
                if (natural && *natural < bar.end) bar.end = *natural;
            }
            if (next_go >= 0.0 && (bar.open || bar.end > next_go)) {
                bar.end = std::max(next_go, bar.start);
                bar.open = false;
            }
        }
        if (bar.end < bar.start) bar.end = bar.start;
        for (double k : in.keys) bar.keys.push_back(bar.start + k);
        if (!bar.open) latest = std::max(latest, bar.end);
        out.bars.push_back(std::move(bar));
        lane_of_bar.push_back(std::move(in.lane));
    }
};

std::string lane_name(const Video& v) {
    if (v.outputs.empty()) return "Every output";
    std::vector<std::int32_t> sorted = v.outputs;
    std::sort(sorted.begin(), sorted.end());
    return outputs_text(sorted);
}

}  // namespace

int lane_rank(std::string_view name) {
    if (name == "Every output") return 0;
    if (name == "Sound") return 2;
    if (name == "Lucimesh") return 3;
    return 1;
}

ShowTimelineLayout ShowTimelineLayout::build(const CueList& list, bool go_ends_previous) {
    ShowTimelineLayout out;
    static_cast<CueTimes&>(out) = cue_times(list);
    Builder b{list, out, {}, out.total};
    const int n = n_cues(list);
    out.bars.reserve(static_cast<std::size_t>(n) * 4);
    for (int i = 0; i < n; ++i) {
        const Cue& c = list.cues[static_cast<std::size_t>(i)];
        double next_go = -1.0;
        if (go_ends_previous)
            for (int k = ctime(out, i).section + 1; k < n_sections(out); ++k)
                if (sec(out, k).kind == section_after_go_wait) {
                    next_go = sec(out, k).start;
                    break;
                }
        for (const Video& v : c.videos) {
            BarInput in{true, false, v.id, v.file, v.start, known_length(v), v.fade_in, v.fade_out, &v.end,
                        lane_name(v), {}};
            for (const VideoKey& k : v.keys) in.keys.push_back(k.t);
            b.add_bar(i, next_go, std::move(in));
        }
        for (const Sound& s : c.sounds) {
            BarInput in{false, false, s.id, s.file, s.start, known_length(s), s.fade_in, s.fade_out, &s.end,
                        "Sound", {}};
            for (const SoundKey& k : s.keys) in.keys.push_back(k.t);
            b.add_bar(i, next_go, std::move(in));
        }
        for (const TavikItem& t : c.taviks) {
            BarInput in{false, true, t.id, t.fixture.empty() ? std::string("tavik:") : t.fixture, t.start,
                        std::nullopt, t.fade, t.fade_out, &t.end, "Lucimesh", {}};
            for (const TavikKey& k : t.keys) in.keys.push_back(k.t);
            b.add_bar(i, next_go, std::move(in));
        }
    }
    out.end = b.latest + 5.0;

    // Lanes in rank order, then byte order within a rank. A show has few distinct lanes, so the
    // names are gathered in a small list first rather than sorting one name per bar.
    std::vector<std::string> names;
    std::vector<std::int32_t> first_index(b.lane_of_bar.size());
    for (std::size_t j = 0; j < b.lane_of_bar.size(); ++j) {
        const auto it = std::find(names.begin(), names.end(), b.lane_of_bar[j]);
        first_index[j] = static_cast<std::int32_t>(it - names.begin());
        if (it == names.end()) names.push_back(b.lane_of_bar[j]);
    }
    std::vector<std::int32_t> order_of_names(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) order_of_names[k] = static_cast<std::int32_t>(k);
    std::sort(order_of_names.begin(), order_of_names.end(), [&](std::int32_t x, std::int32_t y) {
        const std::string& nx = names[static_cast<std::size_t>(x)];
        const std::string& ny = names[static_cast<std::size_t>(y)];
        const int rx = lane_rank(nx), ry = lane_rank(ny);
        return rx != ry ? rx < ry : nx < ny;
    });
    std::vector<std::int32_t> lane_of_name(names.size());
    for (std::size_t k = 0; k < order_of_names.size(); ++k) {
        lane_of_name[static_cast<std::size_t>(order_of_names[k])] = static_cast<std::int32_t>(k);
        out.lanes.push_back({names[static_cast<std::size_t>(order_of_names[k])], 0});
    }
    for (std::size_t j = 0; j < out.bars.size(); ++j) {
        out.bars[j].lane = lane_of_name[static_cast<std::size_t>(first_index[j])];
        if (out.bars[j].open) out.bars[j].end = out.end;
    }

    // Rows: first free row from the top, bars visited by start (stable).
    std::vector<std::size_t> order(out.bars.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return out.bars[x].start < out.bars[y].start; });
    std::vector<std::vector<double>> row_ends(out.lanes.size());
    for (std::size_t j : order) {
        Bar& bar = out.bars[j];
        std::vector<double>& ends = row_ends[static_cast<std::size_t>(bar.lane)];
        std::size_t r = 0;
        while (r < ends.size() && ends[r] > bar.start + eps) ++r;
        if (r == ends.size()) ends.push_back(0.0);
        ends[r] = bar.end;
        bar.row = static_cast<std::int32_t>(r);
        Lane& lane = out.lanes[static_cast<std::size_t>(bar.lane)];
        lane.rows = std::max(lane.rows, bar.row + 1);
    }

    // Section starts never decrease, so the sections a bar runs across form one range: count
    // them with a difference array instead of testing every bar against every section.
    const std::size_t ns = out.sections.size();
    out.tracking_in.assign(ns, 0);
    std::vector<std::int32_t> diff(ns + 1, 0);
    const auto start_less = [](const CueSection& s, double v) { return s.start < v; };
    for (Bar& bar : out.bars) {
        const auto first_after = std::lower_bound(out.sections.begin(), out.sections.end(), bar.start + eps,
                                                  [](const CueSection& s, double v) { return s.start <= v; });
        const auto from = std::max(first_after, out.sections.begin() + (ctime(out, bar.cue).section + 1));
        const auto to = std::lower_bound(out.sections.begin(), out.sections.end(), bar.end - eps, start_less);
        if (from >= to) continue;
        bar.crosses = true;
        ++diff[static_cast<std::size_t>(from - out.sections.begin())];
        --diff[static_cast<std::size_t>(to - out.sections.begin())];
    }
    std::int32_t running = 0;
    for (std::size_t s = 0; s < ns; ++s) out.tracking_in[s] = running += diff[s];
    return out;
}

double time_to_x(const CueTimes& t, double time, double w, bool prefer_section_end) {
    const int n = n_sections(t);
    if (n == 0) return time;
    const std::vector<double> xs = section_xs(t, w);
    int k = 0;
    for (;; ++k) {
        if (k == n - 1) break;
        if (time < sec(t, k + 1).start - eps) break;
        if (prefer_section_end && sec(t, k + 1).planned_wait >= 0.0 && std::fabs(time - sec(t, k).end) <= eps) break;
    }
    const CueSection& s = sec(t, k);
    const double x = xs[static_cast<std::size_t>(k)];
    if (time <= s.end + eps || k == n - 1) return x + time - s.start;
    const double gap = sec(t, k + 1).start - s.end;
    const double f = std::clamp(gap > eps ? (time - s.end) / gap : 1.0, 0.0, 1.0);
    return x + (s.end - s.start) + w * f;
}

double section_time_to_x(const CueTimes& t, int section, double time, double w) {
    if (section < 0 || section >= n_sections(t)) return time_to_x(t, time, w, false);
    return section_xs(t, w)[static_cast<std::size_t>(section)] + time - sec(t, section).start;
}

double x_to_time(const CueTimes& t, double x, double w) {
    const int n = n_sections(t);
    if (n == 0) return x;
    const std::vector<double> xs = section_xs(t, w);
    for (int k = 0;; ++k) {
        const CueSection& s = sec(t, k);
        const double xk = xs[static_cast<std::size_t>(k)];
        if (k == n - 1) return s.start + x - xk;
        if (x < xs[static_cast<std::size_t>(k + 1)] - eps) {
            if (sec(t, k + 1).planned_wait >= 0.0 && x - xk > s.end - s.start) return sec(t, k + 1).start;
            return s.start + x - xk;
        }
    }
}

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
        if (!bar.open) points.push_back(bar.end);
        points.insert(points.end(), bar.keys.begin(), bar.keys.end());
    }
    std::sort(points.begin(), points.end());
    std::vector<double> kept;
    for (double p : points)
        if (kept.empty() || std::fabs(p - kept.back()) > eps) kept.push_back(p);
    return kept;
}

double ShowTimelineLayout::snap(const std::vector<double>& points, double value, double tolerance) {
    double best = tolerance;
    double result = value;
    for (double p : points) {
        const double d = std::fabs(p - value);
        if (d <= best) {
            best = d;
            result = p;
        }
    }
    return result;
}

LayerEnd preview_move(const CueList& list, const ShowTimelineLayout& layout, int i, const std::string& layer_id,
                      double t, double* out_point) {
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
        if (video && video->at_end == at_end_stop && vamp_plays(*video).empty() && video->keys.empty()) {
            out = video->in + d * (video->speed > 0.0 ? video->speed : 1.0);
            file_length = video->file_length;
        } else if (sound && !sound->loop && vamp_plays(*sound).empty()) {
            out = sound->in + d;
            file_length = sound->file_length;
        }
        if (file_length > 0.0 && out >= file_length - 0.001) out = 0.0;
    }
    if (out_point) *out_point = out;
    return result;
}

// --- edits ------------------------------------------------------------------------------------

std::string timeline_add_go_cue(CueList& list, const CueTimes& times, int s) {
    const int n = n_sections(times);
    if (s >= n || list.cues.empty()) {
        const int last = n_cues(list) - 1;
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
    Cue& made = cue_ref(list, first);
    made.starts = follow_none;
    made.follow = follow_none;
    cue_ref(list, first + 1).starts = follow_none;
    return id;
}

DropTarget timeline_drop_files(CueList& list, const CueTimes& times, double t) {
    DropTarget out;
    if (list.cues.empty() || t > times.total + eps) {
        out.new_cue = true;
        out.cue_id = timeline_add_go_cue(list, times, n_sections(times));
        return out;
    }
    bool in_wait = false;
    int s = section_at(times, t, &in_wait);
    if (in_wait) {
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

template <class Layer>
bool move_between(std::vector<Layer>& from, std::vector<Layer>& to, const std::string& layer_id, double start,
                  bool same, CueList& list, int dest) {
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (it->id != layer_id) continue;
        if (same) {
            it->start = start;
            return true;
        }
        Layer layer = std::move(*it);
        from.erase(it);
        layer.start = start;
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
    if (in_wait) t = sec(times, d).start;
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
    if (b < 0 || b >= n_cues(list) || list.cues[static_cast<std::size_t>(b)].follow != follow_none) return {};
    const double content_start = ctime(times, b).content_start;
    const std::string id = insert_new_cue(list, b, "");
    cue_ref(list, b).follow = follow_auto_continue;
    Cue& made = cue_ref(list, b + 1);
    made.starts = follow_auto_continue;
    made.follow = follow_none;
    made.prewait = std::max(t - content_start, 0.0);
    if (b + 2 < n_cues(list)) cue_ref(list, b + 2).starts = follow_none;
    return id;
}

// --- split ------------------------------------------------------------------------------------

namespace {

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
        const double e = length ? std::min(sp.old_length, layer.start + *length) : sp.old_length;
        if (layer.end.kind == end_with_cue && (e > sp.cut + eps || (sp.open && !length))) {
            LayerEnd end;
            if (!length && sp.open) {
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
    const int c = sec(times, s).last;
    if (c < 0 || c >= n_cues(list) || c >= static_cast<int>(times.times.size())) return {};
    const CueTime& ct = ctime(times, c);
    const double d = t - ct.content_start;
    if (!(d > eps && d < (ct.end - ct.content_start) - eps)) return {};

    SplitValues sp;
    sp.cut = d;
    sp.open = ct.open;
    sp.messages = messages;
    {
        const Cue& old = list.cues[static_cast<std::size_t>(c)];
        sp.old_length = old.length_follows_files ? content_length(old) : old.duration;
    }
    const std::string name = list.cues[static_cast<std::size_t>(c)].name;
    sp.new_cue = insert_new_cue(list, c, name);
    Cue& cut = cue_ref(list, c);
    Cue& made = cue_ref(list, c + 1);
    made.follow = cut.follow;
    made.until_stopped = cut.until_stopped;
    cut.follow = follow_none;
    cut.until_stopped = false;
    made.starts = follow_none;
    sp.held = held_by_video(cut) || held_by_loop(cut) || held_by_tavik_item(cut);
    if (c + 2 < n_cues(list)) sp.next_cue = list.cues[static_cast<std::size_t>(c + 2)].id;
    sp.new_label = cue_label(list, c + 1);
    sp.cue_label = cue_label(list, c);

    split_videos(sp, cut.videos, made.videos);
    split_sounds(sp, cut.sounds, made.sounds);
    move_actions(sp, cut.id, cut.devamps, made.devamps);
    move_actions(sp, cut.id, cut.fades, made.fades);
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

bool is_sound_file(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string ext(name.substr(dot));
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    static const char* const sounds[] = {".wav", ".wave", ".aif", ".aiff", ".aifc",
                                         ".flac", ".mp3", ".ogg", ".m4a", ".caf"};
    for (const char* s : sounds)
        if (ext == s) return true;
    return false;
}

}  // namespace vh
