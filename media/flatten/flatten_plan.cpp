/*
 * Decides which layers of a cue can be merged into pictures rendered ahead, and words the reasons
 * for those that cannot. flatten_aimed_layers scans the show once for layers that something
 * addresses singly; plan_flatten takes that set, gives each playing layer a reason or none, then
 * walks the layers bottom to top and gathers neighbours without a reason into groups.
 * flatten_summary puts the resulting plan into one sentence.
 */
#include "media/flatten/flatten_plan.h"

#include "show/layer_values.h"
#include "show/lengths.h"
#include "show/show.h"

#include <cmath>
#include <cstdio>

namespace vh {

std::set<std::string> flatten_aimed_layers(const Show& show) {
    std::set<std::string> aimed;
    auto add = [&](const std::string& id) {
        if (!id.empty()) aimed.insert(id);
    };
    for (const CueList& list : show.cue_lists)
        for (const Cue& cue : list.cues) {
            for (const FadeAction& f : cue.fades) add(f.layer);
            for (const DevampAction& d : cue.devamps) add(d.layer);
            for (const LayerKeys& k : cue.layer_keys) add(k.layer);
        }
    for (const InputBinding& b : show.inputs.bindings) add(b.layer);
    return aimed;
}

namespace {

// Once a layer has keys its fixed speed is not looked at: only speed keys make it count as not
// normal.
bool normal_speed(const Video& v) {
    if (v.keys.empty()) return std::fabs(v.speed - 1.0) <= 1e-9;
    return !has_speed_keys(v.keys);
}

// An empty result means the layer can be merged. The first test that matches supplies the text,
// and why_not is asked last, so it runs only for layers that passed all the others.
std::string layer_reason(const Video& v, const std::set<std::string>& aimed, const FlattenWhyNot& why_not) {
    if (v.end.kind != end_with_cue || v.replace)
        return "It tracks into later cues or replaces what is up: it lives on the show's timeline.";
    if (v.sound_on && v.audio_channels != 0 && normal_speed(v))
        return "It plays its own sound, and its picture follows the sound.";
    if (!vamp_plays(v).empty()) return "It vamps: when it moves on is the operator's.";
    if (v.follow.tracker.names_tracker()) return "It follows a tracker, whose place is only known live.";
    if (aimed.count(v.id)) return "A fade, devamp, trigger or cue key aims at it by itself.";
    if (v.blend != blend_normal) return "Its blend mixes with whatever is beneath at that moment.";
    if (v.at_end == at_end_loop && v.loop_crossfade > 0) return "Its loop crossfades, which is drawn live.";
    return why_not ? why_not(v) : std::string();
}

}  // namespace

FlattenPlan plan_flatten(const Cue& cue, const std::set<std::string>& aimed, const FlattenWhyNot& why_not) {
    FlattenPlan plan;
    plan.length = cue_length(cue);
    if (cue.until_stopped)
        plan.reason = "It runs until stopped, so how long to render is not known.";
    else if (has_vamp_until_devamp(cue) && cue.length_follows_files)
        plan.reason = "It vamps until devamped, so how long to render is not known.";
    else if (!(plan.length > 0))
        plan.reason = "It has no length.";
    plan.ok = plan.reason.empty();

    // Found in a pass of its own because a solo layer further up also silences the layers below
    // it.
    bool any_solo = false;
    for (const Video& v : cue.videos) any_solo = any_solo || v.solo;
    for (size_t i = 0; i < cue.videos.size(); ++i) {
        const Video& v = cue.videos[i];
        FlattenPlan::Layer layer;
        layer.id = v.id;
        layer.index = int32_t(i);
        layer.plays = !v.file.empty() && !v.mute && (!any_solo || v.solo);
        if (layer.plays) {
            ++plan.playing;
            layer.reason = layer_reason(v, aimed, why_not);
        }
        plan.layers.push_back(std::move(layer));
    }

    if (plan.ok) {
        FlattenPlan::Group open;
        // Ends the open group. A group of one is dropped, since merging it would save no picture;
        // either way the next group starts empty.
        auto close = [&] {
            if (open.layer_ids.size() >= 2) {
                for (FlattenPlan::Layer& l : plan.layers)
                    for (const std::string& id : open.layer_ids)
                        if (l.id == id) l.merged = true;
                plan.groups.push_back(open);
            }
            open = FlattenPlan::Group{};
        };
        for (size_t i = 0; i < plan.layers.size(); ++i) {
            const FlattenPlan::Layer& l = plan.layers[i];
            // A layer that does not play is skipped without closing the group, so the layers on
            // both sides of a muted one still merge. A playing layer with a reason does close it:
            // it is drawn between its neighbours, and merging across it would change the stacking.
            if (!l.plays) continue;
            if (!l.reason.empty()) {
                close();
                continue;
            }
            const std::vector<int32_t>& outputs = cue.videos[i].outputs;
            // The lists are compared as they stand, order included, because a group has one output
            // list for all its layers.
            if (!open.layer_ids.empty() && open.outputs != outputs) close();
            if (open.layer_ids.empty()) {
                open.first = l.index;
                open.outputs = outputs;
            }
            open.layer_ids.push_back(l.id);
            open.last = l.index;
        }
        // The topmost group has nothing after it to close it.
        close();
    }
    plan.pictures = plan.playing;
    // Each group turns its layers into one picture: 5 playing layers with groups of 2 and 3 give 5
    // - 1 - 2 = 2.
    for (const FlattenPlan::Group& g : plan.groups) plan.pictures += 1 - int32_t(g.layer_ids.size());
    return plan;
}

std::string flatten_summary(const FlattenPlan& plan) {
    if (!plan.ok) return plan.reason;
    if (plan.groups.empty()) return "Nothing to merge: no two layers next to each other can be rendered together.";
    char text[200];
    std::snprintf(text, sizeof text, "%d picture%s at once instead of %d.", plan.pictures,
                  plan.pictures == 1 ? "" : "s", plan.playing);
    return text;
}

// Empty when the layer can be rendered here. The null test on media has to stay ahead of the codec
// test, which reads through it.
std::string flatten_why_not(const Video& video, const FlattenMedia* media, bool gpu_renders, size_t frame_times) {
    if (is_still(video)) return "A still image is drawn live (it costs only its picture's memory).";
    if (!media || media->state != flatten_media_ready) return "This computer can't play it yet.";
    if (media->codec == "HAP R" && !gpu_renders) return "HAP R is drawn off line by the GPU renderer only (it plays live).";
    // Without its frame times every output frame would show the file's first picture.
    if (frame_times == 0) return "Its frames could not be read here, so it plays live.";
    return {};
}

}  // namespace vh
