/*
 * Works out what each cue in a list asks of a show machine's drive, unpacking, upload, GPU memory
 * and drawing budgets, and names the moments that go over. Each cue's videos and sounds first
 * become loads timed from that cue's content start. cost_cues then shifts them to show time in
 * place and settles their ends from the later cues that replace or stop them. Last, it walks the
 * cues in order, carrying along earlier loads that may still play, and sums the needs at each
 * moment a load starts. Items point at the loads and format views at their texts, so the load
 * vectors must stay put once the items are made.
 */
#include "machine/cue_costing.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <string_view>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "app/cue_texts.h"
#include "app/paths.h"
#include "app/size_text.h"
#include "show/cue_times.h"
#include "show/layer_ends.h"
#include "show/lengths.h"
#include "show/references.h"

namespace vh {

namespace {

// Stands for an end that is not settled yet or never comes. Code below tests for it with ==, and
// std::min swaps it for a finite end as soon as one is known.
constexpr double inf = std::numeric_limits<double>::infinity();
// Times closer than this count as the same moment.
constexpr double tiny = 1e-9;

// An empty list on either side shares nothing. Callers for which an empty list means every output
// have to test for that themselves.
bool shares_value(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    for (int32_t x : a)
        if (std::find(b.begin(), b.end(), x) != b.end()) return true;
    return false;
}

bool holds_text(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// The fastest a video plays: its own speed or a keyed one, either direction. A value that is
// not a number plays no part.
double top_speed(const Video& v) {
    // Starting at 0 and keeping only larger values is what leaves a NaN out, as it fails every
    // comparison. A speed of -2 with a key at 1.5 gives 2. Keys whose mask lacks the speed bit are
    // passed over.
    double s = 0;
    if (std::fabs(v.speed) > s) s = std::fabs(v.speed);
    for (const VideoKey& k : v.keys)
        if ((k.mask & value_speed) && std::fabs(k.values.speed) > s) s = std::fabs(k.values.speed);
    return s;
}

// A negative fade on the end rule means it sets none, so the layer's own fade-out applies; a fade
// of 0 is a real value and gives a hard cut.
double end_fade(const LayerEnd& end, double own_fade_out) { return end.fade >= 0 ? end.fade : own_fade_out; }

// Sorting key for rows: a rate that is not a number sorts last instead of breaking the order.
double disk_key(double d) { return std::isnan(d) ? -inf : d; }

std::string percent_text(double v) {
    // The largest double takes 309 digits with "%.0f", so this size holds any value without
    // cutting the text.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

std::string billions_text(double v) {
    char text[400];
    std::snprintf(text, sizeof text, "%.1f", v / 1e9);
    return text;
}

}  // namespace

const char* budget_name(int budget) {
    switch (budget) {
        case budget_drive: return "Drive";
        case budget_unpacking: return "Unpacking";
        case budget_upload: return "Upload";
        case budget_gpu_memory: return "GPU memory";
        case budget_drawing: return "Drawing";
        default: return "?";
    }
}

std::string cost_cue_label(const CueList& list, int index) {
    if (index < 0 || index >= static_cast<int>(list.cues.size())) return "an unnumbered cue";
    const std::string& number = list.cues[static_cast<size_t>(index)].number;
    return number.empty() ? std::string("an unnumbered cue") : "cue " + number;
}

uint64_t hap_frame_bytes(const std::string& codec, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // Bytes for one block of 4 by 4 pixels. A codec that is not listed leaves it at 0, and the 0
    // returned tells layers_of that the video cannot be costed.
    uint64_t per_block = 0;
    if (codec == "HAP" || codec == "HAP Alpha-Only") per_block = 8;
    else if (codec == "HAP Alpha" || codec == "HAP Q" || codec == "HAP R") per_block = 16;
    else if (codec == "HAP Q Alpha") per_block = 24;
    // Sides round up to whole blocks, and widening comes before the addition so that no int can
    // overflow. 1920x1080 gives 480 * 270 = 129600 blocks, which is 1036800 bytes for "HAP".
    const uint64_t blocks = ((static_cast<uint64_t>(width) + 3) / 4) * ((static_cast<uint64_t>(height) + 3) / 4);
    return blocks * per_block;
}

std::string resolution_name(int width, int height) {
    // The tests run from large to small and the first match wins. 3840x1080 fails here on its
    // height and becomes "1080p"; 1920x800 does too by its width, while 1920x799 stays "1920x799".
    if (width >= 3800 && height >= 2000) return width >= 7600 ? "8K" : "4K";
    if (height == 1080 || (width == 1920 && height >= 800)) return "1080p";
    if (height == 720 || (width == 1280 && height >= 500)) return "720p";
    return std::to_string(width) + "x" + std::to_string(height);
}

double cue_cost_length(const Cue& cue) {
    double length;
    // Any of these lets the cue run on with no end of its own, so its length is infinite whatever
    // duration it carries.
    if (cue.until_stopped || (has_vamp_until_devamp(cue) && cue.length_follows_files) || held_by_video(cue) ||
        held_by_loop(cue) || held_by_tavik_item(cue))
        length = inf;
    else
        length = cue.length_follows_files ? content_length(cue) : cue.duration;
    // A stop fade aimed at this cue, by an empty target or by its own id, caps the length where
    // the fade finishes. A cue of 60 s with such a fade at 10 s lasting 3 s counts as 13 s, and an
    // endless cue becomes finite.
    for (const FadeAction& f : cue.fades)
        if (f.stop && (f.cue.empty() || f.cue == cue.id)) length = std::min(length, f.at + f.duration);
    return length;
}

// Gives pixels per second: screens count at the show's frame rate, outputs at their own refresh
// rate. The share is the part of the picture covered, so 0.25 of a 1920x1080 output at 60 Hz adds
// 31104000.
double layer_draw_pixels(const Video& video, const CostInputs& inputs, double share) {
    double pixels = 0;
    for (const std::string& id : video.screens)
        for (const CostInputs::Screen& s : inputs.screens)
            if (s.id == id) pixels += double(s.width) * s.height * inputs.frame_rate * share;
    // A layer with no screens goes to the outputs even when on_outputs is not set. With no outputs
    // known, one default Output stands in, so the drawing is still costed.
    if (video.on_outputs || video.screens.empty()) {
        static const std::vector<CostInputs::Output> one_default(1);
        const auto& outputs = inputs.outputs.empty() ? one_default : inputs.outputs;
        for (const CostInputs::Output& o : outputs) {
            // Reached through a screen's picture that this output shows.
            bool through_screen = false;
            // Such an output shows the layer as part of the screen's picture, which was counted
            // above; adding it again would charge the same drawing twice.
            for (const std::string& id : video.screens)
                if (holds_text(o.feeds, id)) through_screen = true;
            if (through_screen) continue;
            // An empty output list on the video means all outputs; otherwise only the listed ones
            // count.
            if (!video.outputs.empty() && std::find(video.outputs.begin(), video.outputs.end(), o.id) == video.outputs.end())
                continue;
            pixels += double(o.width) * o.height * o.refresh_hz * share;
        }
    }
    return pixels;
}

namespace {

// cost_cue_layers with the cue's costing length already known.
CueLoads layers_of(const Cue& cue, const CostInputs& inputs, double length) {
    CueLoads out;
    // Room for every layer up front, as each one adds at most one load.
    out.loads.reserve(cue.videos.size() + cue.sounds.size());
    bool any_solo = false;
    // Needs a pass of its own, because a solo further down the list also leaves out the videos
    // before it.
    for (const Video& v : cue.videos) any_solo = any_solo || v.solo;

    for (const Video& v : cue.videos) {
        if (v.mute || v.file.empty() || (any_solo && !v.solo)) continue;
        // Made in place; taken back when the layer turns out not to be costed.
        LayerLoad& s = out.loads.emplace_back();
        s.is_video = true;
        s.name = file_name_part(v.file);
        // The area covered grows with the square of the scale: 0.5 gives a share of 0.25. Above
        // full size the share stays at 1, since a layer cannot cover more than its whole target.
        const double scale = v.max_scale();
        const double square = scale * scale;
        const double share = square < 1 ? square : 1.0;
        if (is_still(v)) {
            s.start = v.start;
            s.end = v.length > 0 ? s.start + v.length : inf;
            // The order matters. The cue's length caps the layer first, then any rule other than
            // ending with the cue reopens the end to infinity, and cost_cues settles it once the
            // later cues are known.
            s.end = std::min(s.end, length);
            if (v.end.kind != end_with_cue) s.end = inf;
            s.format = resolution_name(v.width, v.height);
            s.format.append(" ").append(v.codec).append(v.codec.empty() ? "still" : " still");
            // Four bytes a pixel, held once. A side that is not known counts as 1 instead of
            // wiping out the product. A still gets no disk, unpacking or upload figure here, as it
            // is not read frame by frame.
            s.gpu_memory = double(std::max(v.width, 1)) * std::max(v.height, 1) * 4.0;
            s.draw = layer_draw_pixels(v, inputs, share);
        } else {
            const uint64_t frame = hap_frame_bytes(v.codec, v.width, v.height);
            // No frame size means nothing to multiply. The note has to be written before pop_back,
            // because s refers to the element being removed.
            if (frame == 0) {
                if (!v.codec.empty())
                    out.notes.push_back(s.name + " (" + v.codec + ") is not HAP: it plays once converted, so it is not costed.");
                out.loads.pop_back();
                continue;
            }
            const double fps = v.fps > 0 ? v.fps : 25.0;
            const double speed = top_speed(v);
            const bool loops = v.at_end == at_end_loop || v.at_end == at_end_ping_pong;
            // A loop that crossfades has its end and its beginning playing together at the seam,
            // so every rate and the memory are doubled. The doubled figure holds for the layer's
            // whole time.
            const double copies = loops && loop_crossfade(v) > 0 ? 2.0 : 1.0;
            s.start = v.start;
            // Loops, vamps and a held last frame have no end of their own, so only the cue's
            // length on the next line can bound them.
            s.end = (loops || !vamp_plays(v).empty() || v.at_end == at_end_hold) ? inf : s.start + cue_length(v);
            s.end = std::min(s.end, length);
            if (v.end.kind != end_with_cue) s.end = inf;
            s.format = resolution_name(v.width, v.height);
            s.format.append(" ").append(v.codec);
            // Every frame is unpacked and copied in full. 1920x1080 "HAP" at 25 fps and speed 2
            // gives 1036800 * 25 * 2 = 51840000 bytes a second for each copy.
            s.unpack = s.upload = fps * double(frame) * speed * copies;
            s.gpu_memory = copies * double(frame);
            const auto bytes = inputs.file_bytes.find(v.id);
            if (bytes != inputs.file_bytes.end() && v.file_length > 0) {
                // The average rate over the file: 600000000 bytes lasting 60 s is 10000000 a
                // second, or twice that at speed 2. The test on file_length above keeps the
                // division away from zero.
                s.disk = double(bytes->second) / v.file_length * speed * copies;
            } else {
                s.disk = s.unpack;
                out.notes.push_back(s.name + ": its size is not known yet, so its disk reading is costed as its unpacked size.");
            }
            s.draw = layer_draw_pixels(v, inputs, share) * copies;
        }
        s.layer_id = v.id;
        s.end_rule = v.end;
        s.fade_out = end_fade(v.end, v.fade_out);
        s.outputs = v.outputs;
        // Drops a layer that never plays, such as one starting at 12 s in a cue of 10 s. The
        // negated form also drops a load whose start or end is NaN, which would otherwise upset
        // the sums later on.
        if (!(s.end > s.start)) out.loads.pop_back();
    }

    for (const Sound& q : cue.sounds) {
        if (q.file.empty()) continue;
        const auto bytes = inputs.file_bytes.find(q.id);
        // A sound is costed by its read rate alone, so without a size and a positive length there
        // is nothing to cost and no load is made.
        if (bytes == inputs.file_bytes.end() || !(q.file_length > 0)) continue;
        LayerLoad& s = out.loads.emplace_back();
        s.start = q.start;
        s.end = (q.loop || !vamp_plays(q).empty()) ? inf : s.start + play_length(q);
        s.end = std::min(s.end, length);
        // As with videos, a sound that may outlast its cue stays open until cost_cues settles its
        // end.
        if (q.end.kind != end_with_cue) s.end = inf;
        s.disk = double(bytes->second) / q.file_length;
        s.layer_id = q.id;
        s.name = file_name_part(q.file);
        s.end_rule = q.end;
        s.fade_out = end_fade(q.end, q.fade_out);
        s.outputs = output_channels(q);
        if (!(s.end > s.start)) out.loads.pop_back();
    }
    return out;
}

}  // namespace

CueLoads cost_cue_layers(const Cue& cue, const CostInputs& inputs) {
    return layers_of(cue, inputs, cue_cost_length(cue));
}

// With no problems the text is one line about the busiest moment; otherwise it is each problem's
// sentence on a line of its own, in the order they were found.
std::string CueCost::summary() const {
    if (problems.empty())
        return "Busiest at " + time_text(std::max(busiest_at, 0.0)) + ": " + std::to_string(video_layers) +
               " video layer(s), disk " + rate_text(disk) + ", " + percent_text(tightest * 100) +
               "% of the tightest budget.";
    std::string text;
    for (const Problem& p : problems) {
        if (!text.empty()) text += '\n';
        text += p.text;
    }
    return text;
}

namespace {

// A layer that a later cue replaces: where its replacement starts, and on which outputs.
struct Replacer {
    double base = 0;  // content start of its cue + its start + its fade-in
    // Borrowed: points at a video's own list in the CueList or at an entry of sound_channels, so
    // both must outlive the replacers.
    const std::vector<int32_t>* outputs = nullptr;
};

// A timed fade that stops a cue's layers, or a devamp of a cue, in a later cue.
struct StopEvent {
    int cue = 0;
    double at = 0;  // show time
    // Null for a devamp, so look at devamp before following it. An empty text stands for all
    // layers of the cue.
    const std::string* layer = nullptr;
    bool devamp = false;
};

struct Item {
    // Points into the loads vectors of cost_cues, which own the load.
    LayerLoad* load = nullptr;
    int cue = 0;
    int end_state = 0;
    int format = -1;  // index in the sorted format texts; -1 for a sound
};

// The start is negative for a load that began before the costed cue: one from 5 s seen by a cue
// starting at 20 s has -15.
struct WindowEntry {
    int item = 0;
    double start = 0;  // from the costed cue's content start
    double end = 0;
};

// check_layer_end with the list's id index made once.
// CueList::index_of over an index made on first use (most shows have few ends at a cue).
class CueIndex {
public:
    explicit CueIndex(const CueList& list) : list_(list) {}
    int index_of(const std::string& id) {
        if (!made_) {
            made_ = true;
            first_.reserve(list_.cues.size());
            // The keys are views of the ids in the list, so the list must stay unchanged while the
            // index lives. emplace keeps the first entry, so a repeated id gives the lowest index.
            for (size_t i = 0; i < list_.cues.size(); ++i) first_.emplace(list_.cues[i].id, int(i));
        }
        const auto it = first_.find(id);
        return it == first_.end() ? -1 : it->second;
    }

private:
    const CueList& list_;
    bool made_ = false;
    std::unordered_map<std::string_view, int> first_;
};

// check_layer_end through the index.
int end_state_of(CueIndex& cues, int i, const LayerEnd& end) {
    if (end.kind == end_until_stopped) return end_state_until_stopped;
    if (end.kind != end_at_cue) return end_state_with_cue;
    const int k = cues.index_of(end.cue);
    if (k < 0) return end_state_cue_missing;
    // A cue that names itself or an earlier one is not later, and cost_cues then ends the layer
    // with its own cue.
    return i < k ? end_state_at_later_cue : end_state_cue_not_later;
}

void append_number(std::string& text, long long v) {
    // Enough for any 64-bit number, which takes at most 20 characters with its sign, so the
    // result's error code needs no check.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    text.append(digits, r.ptr);
}

// What plays at a moment: "2 × 1080p HAP Q, 1 × 4K HAP, 1 sound file", formats in byte order
// (their numbers are), or "nothing playing". Sorts `playing`.
std::string playing_text_of(std::vector<std::pair<int, int>>& playing, const std::vector<std::string_view>& formats,
                            int32_t sounds) {
    // The numbers were ranked by text beforehand, so sorting the pairs by number puts the formats
    // in byte order without comparing strings.
    std::sort(playing.begin(), playing.end());
    std::string text;
    for (const auto& [f, count] : playing) {
        if (!text.empty()) text += ", ";
        append_number(text, count);
        text.append(" \u00d7 ").append(formats[size_t(f)]);
    }
    if (sounds > 0) {
        if (!text.empty()) text += ", ";
        append_number(text, sounds);
        text.append(sounds == 1 ? " sound file" : " sound files");
    }
    // The result is never empty. The caller relies on that, taking an empty string to mean the
    // text has not been made yet.
    if (text.empty()) text = "nothing playing";
    return text;
}

}  // namespace

std::vector<CueCost> cost_cues(const CueList& list, const MachineProfile& profile, const CostInputs& inputs,
                               const CostModel& model) {
    const int n = static_cast<int>(list.cues.size());
    std::vector<CueCost> result;
    result.reserve(static_cast<size_t>(n));
    if (n == 0) return result;

    // 1. Layer loads, and each cue's length.
    std::vector<CueLoads> loads(static_cast<size_t>(n));
    std::vector<double> length(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The length is worked out once and handed on, and the later steps read it from here again
        // for windows and ends.
        length[size_t(i)] = cue_cost_length(list.cues[size_t(i)]);
        loads[size_t(i)] = layers_of(list.cues[size_t(i)], inputs, length[size_t(i)]);
    }

    // 2. Budgets.
    const MachineProfile::Gpu* gpu = profile.costing_gpu();
    const bool integrated = gpu && (gpu->type == "integrated" || gpu->type == "Integrated");
    // A budget left at 0, as the three GPU ones are when no GPU is known, is skipped in the
    // judging instead of being reported as exceeded.
    double budget[5];
    budget[budget_drive] = profile.drive_bytes_per_s * model.drive_share;
    budget[budget_unpacking] =
        std::max(profile.cpu_cores * model.unpack_core_share, 1.0) * profile.unpack_bytes_per_s_core;
    budget[budget_upload] = gpu ? (integrated ? model.upload_bytes_per_s_integrated : model.upload_bytes_per_s) : 0;
    budget[budget_gpu_memory] = gpu ? double(gpu->memory_bytes) * model.gpu_memory_share : 0;
    budget[budget_drawing] = gpu ? (integrated ? model.draw_pixels_per_s_integrated : model.draw_pixels_per_s) : 0;

    // 3. Base needs.
    static const std::vector<CostInputs::Output> one_default(1);
    const auto& outputs = inputs.outputs.empty() ? one_default : inputs.outputs;
    // What the outputs and screens need before any layer plays. A 1920x1080 output adds 1920 * 3 *
    // 1080 * 4 = 24883200 bytes. Converting the width to double first keeps the product out of int
    // range trouble.
    double base_memory = model.gpu_memory_base;
    double base_draw = 0;
    for (const CostInputs::Output& o : outputs) {
        base_memory += double(o.width) * 3 * o.height * 4;
        base_draw += (double(o.width) * o.height + o.feed_pixels) * o.refresh_hz;
    }
    for (const CostInputs::Screen& s : inputs.screens) {
        base_memory += double(s.width) * 2 * s.height * 4;
        base_draw += double(s.width) * s.height * inputs.frame_rate;
    }

    // 4. Timing pass.
    const CueTimes times = cue_times(list);
    std::vector<double> content_start(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) content_start[size_t(i)] = times.times[size_t(i)].content_start;

    CueIndex cue_index(list);

    std::vector<std::vector<Replacer>> video_replacers(static_cast<size_t>(n)), sound_replacers(static_cast<size_t>(n));
    // A deque because push_back leaves its existing elements where they are. A vector could move
    // them, and the pointers kept in sound_replacers would dangle.
    std::deque<std::vector<int32_t>> sound_channels;  // the replacing sounds' outputs
    // Filled by a loop that runs upwards, so the indices are in rising order, as the binary search
    // for later cues requires.
    std::vector<int> video_replacer_cues, sound_replacer_cues;
    // Each list is in rising cue order for the same reason, which the search by cue index below
    // depends on.
    std::unordered_map<std::string, std::vector<StopEvent>> stops;  // by the id of the cue they end
    std::vector<char> ends_at_devamp(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const Cue& cue = list.cues[size_t(k)];
        const double cs = content_start[size_t(k)];
        // A replacement takes over once it has fully faded in: content start 20, layer start 1 and
        // fade-in 2 give a base of 23.
        for (const Video& v : cue.videos)
            if (v.replace && !v.file.empty()) video_replacers[size_t(k)].push_back({cs + v.start + v.fade_in, &v.outputs});
        for (const Sound& q : cue.sounds)
            if (q.replace && !q.file.empty()) {
                sound_channels.push_back(output_channels(q));
                sound_replacers[size_t(k)].push_back({cs + q.start + q.fade_in, &sound_channels.back()});
            }
        if (!video_replacers[size_t(k)].empty()) video_replacer_cues.push_back(k);
        if (!sound_replacers[size_t(k)].empty()) sound_replacer_cues.push_back(k);
        for (const FadeAction& f : cue.fades)
            if (f.stop) stops[f.cue].push_back({k, cs + f.at + f.duration, &f.layer, false});
        // Only a devamp of the whole cue counts; one that names a layer is passed over.
        for (const DevampAction& d : cue.devamps)
            if (d.layer.empty()) stops[d.cue].push_back({k, cs + d.at, nullptr, true});
        // Marks cues whose endless length comes from a vamp that waits for a devamp. Only their
        // loads may be ended by a devamp event.
        ends_at_devamp[size_t(k)] = has_vamp_until_devamp(cue) && cue.length_follows_files && !cue.until_stopped;
    }

    std::vector<Item> items;
    {
        size_t total = 0;
        for (const CueLoads& l : loads) total += l.loads.size();
        items.reserve(total);
    }
    // Cue i owns the items from first_item[i] up to, not including, first_item[i + 1]. The extra
    // last entry closes the final cue's range.
    std::vector<size_t> first_item(static_cast<size_t>(n) + 1, 0);
    // Video formats numbered in byte order of their texts, for counting them per moment.
    std::unordered_map<std::string_view, int> format_ids;
    std::vector<std::string_view> formats;
    for (int i = 0; i < n; ++i) {
        const Cue& cue = list.cues[size_t(i)];
        const double cs = content_start[size_t(i)];
        first_item[size_t(i)] = items.size();
        for (LayerLoad& s : loads[size_t(i)].loads) {
            const int r = end_state_of(cue_index, i, s.end_rule);
            // From here on the load is in show time. The shift is made in place, so it must happen
            // exactly once for each load.
            s.start += cs;
            if (r == end_state_at_later_cue) {
                const int k = cue_index.index_of(s.end_rule.cue);
                double fade;
                // A fade set on the rule wins. Without one, a layer ending right at the cue takes
                // the crossfade out of the cue before it, and one ending later takes its own
                // fade-out. Content start 100, at 0 and a fade of 2 end the layer at 102.
                if (s.end_rule.fade >= 0) fade = s.end_rule.fade;
                else if (s.end_rule.at <= 0) fade = crossfade_out(list, k - 1, inputs.crossfade);
                else fade = s.fade_out;
                s.end = content_start[size_t(k)] + s.end_rule.at + fade;
            } else if (r == end_state_until_stopped) {
                s.end = inf;
            } else if (r == end_state_cue_missing || r == end_state_cue_not_later) {
                // The rule cannot be followed, so the layer ends with its cue. That can still be
                // infinity, which leaves it open to the stop events below.
                s.end = cs + length[size_t(i)];
            } else {
                s.end += cs;
            }

            if (r == end_state_at_later_cue || r == end_state_until_stopped) {
                const auto& cues = s.is_video ? video_replacer_cues : sound_replacer_cues;
                const auto& replacers = s.is_video ? video_replacers : sound_replacers;
                // Starts at the first replacing cue after this one and stops at the first whose
                // replacement shares an output, even if a cue further down would take over sooner
                // in show time.
                for (auto k = std::upper_bound(cues.begin(), cues.end(), i); k != cues.end(); ++k) {
                    double candidate = inf;
                    for (const Replacer& rep : replacers[size_t(*k)]) {
                        // For videos an empty output list on either side means everywhere and so
                        // always overlaps. Sounds must have a channel in common.
                        const bool shared = s.is_video ? rep.outputs->empty() || s.outputs.empty() ||
                                                             shares_value(*rep.outputs, s.outputs)
                                                       : shares_value(*rep.outputs, s.outputs);
                        // The replaced layer still fades out after the takeover, so a base of 23
                        // and a fade-out of 1.5 end it at 24.5. Among several replacers in one cue
                        // the earliest counts.
                        if (shared) candidate = std::min(candidate, rep.base + s.fade_out);
                    }
                    if (std::isfinite(candidate)) {
                        s.end = std::min(s.end, candidate);
                        break;
                    }
                }
            }

            // Only loads still without an end look for a stop; a finite end found above is kept as
            // it is.
            if (s.end == inf) {
                const auto found = stops.find(cue.id);
                if (found != stops.end()) {
                    const std::vector<StopEvent>& events = found->second;
                    auto e = std::upper_bound(events.begin(), events.end(), i,
                                              [](int cue_index, const StopEvent& ev) { return cue_index < ev.cue; });
                    // Takes the later cues one at a time and leaves after the first that ends the
                    // load. The inner loop uses up all events of that cue, so the earliest of them
                    // wins whatever their order.
                    while (e != events.end() && s.end == inf) {
                        const int j = e->cue;
                        for (; e != events.end() && e->cue == j; ++e) {
                            if (e->devamp) {
                                if (ends_at_devamp[size_t(i)]) s.end = std::min(s.end, e->at);
                            } else if (e->layer->empty() || *e->layer == s.layer_id) {
                                s.end = std::min(s.end, e->at);
                            }
                        }
                    }
                }
            }

            Item& item = items.emplace_back();
            item.load = &s;
            item.cue = i;
            item.end_state = r;
            if (s.is_video) {
                // Numbers formats in the order they are first seen. The view points at this load's
                // own text, one more reason the loads may not move.
                const auto [at, added] = format_ids.emplace(s.format, int(formats.size()));
                if (added) formats.push_back(s.format);
                item.format = at->second;
            }
        }
    }
    first_item[size_t(n)] = items.size();
    {
        std::vector<int> order(formats.size());
        for (size_t f = 0; f < order.size(); ++f) order[f] = int(f);
        // Renumbers the formats by text. If "4K HAP" was seen first and "1080p HAP Q" second,
        // order is {1, 0} and rank swaps the two, so number 0 becomes the text that sorts first.
        std::sort(order.begin(), order.end(), [&](int a, int b) { return formats[size_t(a)] < formats[size_t(b)]; });
        std::vector<int> rank(formats.size());
        std::vector<std::string_view> sorted(formats.size());
        for (size_t r = 0; r < order.size(); ++r) {
            rank[size_t(order[r])] = int(r);
            sorted[r] = formats[size_t(order[r])];
        }
        formats.swap(sorted);
        for (Item& item : items)
            if (item.format >= 0) item.format = rank[size_t(item.format)];
    }

    // The earliest content start of the cues from each index on: a load that ends by then is in
    // no later cue's window.
    std::vector<double> earliest_from(static_cast<size_t>(n) + 1, inf);
    // Runs backwards to carry the minimum along. Content starts of 0, 30 and 20 give 0, 20, 20 and
    // then infinity. Looking only at the next cue would drop loads too early when a later cue
    // starts sooner.
    for (int i = n - 1; i >= 0; --i) {
        const double cs = content_start[size_t(i)];
        earliest_from[size_t(i)] = cs < earliest_from[size_t(i) + 1] ? cs : earliest_from[size_t(i) + 1];
    }

    std::vector<int> alive;  // loads of earlier cues that may still play, in list order
    std::vector<WindowEntry> window;
    std::vector<double> moments;
    std::vector<int> format_count(formats.size(), 0);
    std::vector<int> formats_playing;
    std::vector<int> playing_now;
    std::vector<std::pair<int, int>> busy_formats, busiest_formats;  // format number, layers
    std::vector<std::string> labels(static_cast<size_t>(n));  // made when first needed

    for (int i = 0; i < n; ++i) {
        const Cue& cue = list.cues[size_t(i)];
        CueCost c;
        c.cue_id = cue.id;
        c.notes = loads[size_t(i)].notes;
        // 5. Tavik items.
        if (!cue.taviks.empty()) {
            const size_t count = cue.taviks.size();
            c.tavik_items = static_cast<int32_t>(std::min<size_t>(count, INT32_MAX));
            c.notes.push_back(std::to_string(count) + " Tavik item" + (count == 1 ? "" : "s") +
                              ": DMX levels sent through the sACN output, a few bytes a frame; nothing here limits them.");
        }

        // 6 and 7. The window.
        const double cs = content_start[size_t(i)];
        const double cue_length = length[size_t(i)];
        const double window_end = cue_length == inf ? inf : cs + cue_length;
        window.clear();
        for (int idx : alive) {
            const LayerLoad& s = *items[size_t(idx)].load;
            // An earlier load belongs to the window when it outlasts this cue's start and begins
            // before the window closes. One ending just as this cue starts is left out.
            if (s.end > cs + tiny && window_end > s.start) window.push_back({idx, s.start - cs, s.end - cs});
        }
        for (size_t idx = first_item[size_t(i)]; idx < first_item[size_t(i) + 1]; ++idx) {
            const LayerLoad& s = *items[idx].load;
            window.push_back({int(idx), s.start - cs, s.end - cs});
        }

        // 8. Moments.
        moments.assign(1, 0.0);
        for (const WindowEntry& w : window)
            if (w.start > 0 && w.start < cue_length) moments.push_back(w.start);
        std::sort(moments.begin(), moments.end());
        moments.erase(std::unique(moments.begin(), moments.end()), moments.end());

        bool have_busiest = false;
        bool has_problem[5] = {false, false, false, false, false};
        for (double at : moments) {
            double need[5] = {0, 0, 0, base_memory, base_draw};
            int32_t videos = 0, sounds = 0;
            formats_playing.clear();
            for (const WindowEntry& w : window) {
                // The end is exclusive, so of two layers back to back only the second counts at
                // the seam. The start has a small tolerance, so rounding cannot split layers that
                // begin together.
                if (!(w.start <= at + tiny && w.end > at)) continue;
                const Item& item = items[size_t(w.item)];
                const LayerLoad& s = *item.load;
                need[budget_drive] += s.disk;
                need[budget_unpacking] += s.unpack;
                need[budget_upload] += s.upload;
                need[budget_gpu_memory] += s.gpu_memory;
                if (s.is_video) {
                    need[budget_drawing] += s.draw;
                    ++videos;
                    // format_count is reused for every moment. Listing each format on its first
                    // layer lets the reset at the end of the loop touch only those entries.
                    if (format_count[size_t(item.format)]++ == 0) formats_playing.push_back(item.format);
                } else {
                    ++sounds;
                }
            }

            std::string playing;
            // Made at most once for a moment and only if a problem needs it, since most of the
            // work here is plain sums.
            auto playing_text = [&]() -> const std::string& {
                if (playing.empty()) {
                    busy_formats.clear();
                    for (int f : formats_playing) busy_formats.emplace_back(f, format_count[size_t(f)]);
                    playing = playing_text_of(busy_formats, formats, sounds);
                }
                return playing;
            };

            // 9. Judging.
            double tightest = 0;
            for (int k = 0; k < 5; ++k) {
                if (!(budget[k] > 0)) continue;
                const double ratio = need[k] / budget[k];
                tightest = std::max(tightest, ratio);
                // A need equal to its budget still fits. With no video playing only the drive is
                // judged, so the base needs alone raise no problem. Each budget is reported once
                // per cue, at the first moment it is exceeded, which need not be the worst.
                if (!(ratio > 1) || !(videos > 0 || k == budget_drive) || has_problem[k]) continue;
                has_problem[k] = true;
                std::string text = playing_text() + " at " + time_text(std::max(at, 0.0));
                switch (k) {
                    case budget_drive:
                        // The text quotes the measured speed, while the ratio used that speed
                        // times drive_share. The need shown can therefore be below the figure
                        // beside it.
                        text += " read about " + rate_text(need[k]) + "; this drive measured " +
                                rate_text(profile.drive_bytes_per_s) + ".";
                        break;
                    case budget_unpacking:
                        text += " unpack about " + rate_text(need[k]) + " on the CPU; this one does about " +
                                rate_text(budget[k]) + ".";
                        break;
                    case budget_upload:
                        text += " copy about " + rate_text(need[k]) + " to the GPU; about " + rate_text(budget[k]) +
                                " is expected (Q-005).";
                        break;
                    case budget_gpu_memory:
                        text += " need about " + size_text(need[k]) + " of GPU memory; " +
                                (gpu && !gpu->name.empty() ? gpu->name : std::string("the GPU")) + " has " +
                                size_text(gpu ? double(gpu->memory_bytes) : 0.0) + ".";
                        break;
                    default:
                        text += " draw about " + billions_text(need[k]) + " billion pixels a second; about " +
                                billions_text(budget[k]) + " is expected (Q-005).";
                        break;
                }
                c.problems.push_back({k, at, ratio, std::move(text)});
            }

            // 10. The busiest moment.
            if (!have_busiest || tightest > c.tightest || (c.tightest == 0 && need[budget_drive] > c.disk)) {
                have_busiest = true;
                c.busiest_at = at;
                c.video_layers = videos;
                c.sound_files = sounds;
                busiest_formats.clear();
                for (int f : formats_playing) busiest_formats.emplace_back(f, format_count[size_t(f)]);
                c.disk = need[budget_drive];
                c.unpack = need[budget_unpacking];
                c.upload = need[budget_upload];
                c.gpu_memory = need[budget_gpu_memory];
                c.draw = need[budget_drawing];
                c.tightest = tightest;
            }
            // Must run before the next moment, or its counts would start from this one's.
            for (int f : formats_playing) format_count[size_t(f)] = 0;
        }
        c.playing = playing_text_of(busiest_formats, formats, c.sound_files);

        // The rows of the busiest moment, in window order, then by disk.
        const int this_section = times.section_of(i);
        playing_now.clear();
        // The same test as in the summing loop, so the rows match the layer counts reported for
        // that moment.
        for (const WindowEntry& w : window)
            if (w.start <= c.busiest_at + tiny && w.end > c.busiest_at) playing_now.push_back(w.item);
        // Largest disk first; equal ones keep their window order. Few rows sort in place.
        const auto by_disk = [&](int a, int b) {
            return disk_key(items[size_t(a)].load->disk) > disk_key(items[size_t(b)].load->disk);
        };
        // Both ways are stable because by_disk is a strict comparison: equal rates never pass each
        // other. The insertion sort spares short lists the scratch memory stable_sort may ask for.
        if (playing_now.size() > 32) std::stable_sort(playing_now.begin(), playing_now.end(), by_disk);
        else for (size_t a = 1; a < playing_now.size(); ++a) {
            const int idx = playing_now[a];
            size_t b = a;
            for (; b > 0 && by_disk(idx, playing_now[b - 1]); --b)
                playing_now[b] = playing_now[b - 1];
            playing_now[b] = idx;
        }
        c.rows.reserve(playing_now.size());
        for (int idx : playing_now) {
            const Item& item = items[size_t(idx)];
            const LayerLoad& s = *item.load;
            CueCost::Row& row = c.rows.emplace_back();
            row.name = s.name;
            if (item.cue == i) {
                row.from = "this cue";
            } else {
                std::string& label = labels[size_t(item.cue)];
                // An empty label means not made yet, which works because cost_cue_label always
                // returns some text.
                if (label.empty()) label = cost_cue_label(list, item.cue);
                row.from.reserve(label.size() + 31);
                // The order of the cases decides the wording: a layer tracked by its end rule is
                // named so even within the same section, and "overlap" is left for finite loads
                // from another section.
                if (item.end_state == end_state_at_later_cue || item.end_state == end_state_until_stopped)
                    row.from.append("tracked from ").append(label);
                else if (times.section_of(item.cue) == this_section)
                    row.from.append("from ").append(label).append(" (it follows on into this one)");
                else if (s.end == inf)
                    row.from.append("still running from ").append(label);
                else
                    row.from.append("overlap with ").append(label).append(" (GO planned early)");
            }
            row.format = s.is_video ? s.format : "sound";
            row.disk = s.disk;
            row.unpack = s.unpack;
            row.upload = s.upload;
            row.gpu_memory = s.gpu_memory;
            row.draw = s.is_video ? s.draw : 0;
        }

        // 11. Notes.
        if (!(profile.drive_bytes_per_s > 0) && c.video_layers > 0)
            c.notes.push_back("The drive's read speed has not been measured, so disk reading is not judged.");
        // Two layers of the same file can give the same note. unique only drops neighbours, so the
        // notes are sorted first and come out in text order.
        std::sort(c.notes.begin(), c.notes.end());
        c.notes.erase(std::unique(c.notes.begin(), c.notes.end()), c.notes.end());
        result.push_back(std::move(c));

        // Loads that no later window can hold leave; this cue's join.
        const double later = earliest_from[size_t(i) + 1];
        alive.erase(std::remove_if(alive.begin(), alive.end(),
                                   [&](int idx) { return !(items[size_t(idx)].load->end > later + tiny); }),
                    alive.end());
        // This cue's loads join only now, after its own window was built, so they are not counted
        // twice. Appending them last keeps alive in list order, which decides between rows of
        // equal disk rate.
        for (size_t idx = first_item[size_t(i)]; idx < first_item[size_t(i) + 1]; ++idx)
            if (items[idx].load->end > later + tiny) alive.push_back(int(idx));
    }
    return result;
}

}  // namespace vh
