/*
 * Works out where a layer stops in a cue list, measured in sections: a GO cue plus the cues after
 * it that start by the follow of the cue before them. A section is known by the index of its first
 * cue, so comparing two sections is comparing two indices. section_start and next_go_index find
 * those bounds, end_section applies a LayerEnd to them, and layer_up_at and layer_end_text build
 * on its answer. Ends that carry an `after` id are derived data: resolve_layer_ends rebuilds them
 * through end_here, and they go stale when cues are inserted, moved or given another follow.
 */
#include "show/layer_ends.h"

#include <algorithm>

#include "show/cue_id_index.h"
#include "show/cue_times.h"

namespace vh {

namespace {

int list_length(const CueList& list) { return static_cast<int>(list.cues.size()); }

bool valid(const CueList& list, int i) { return i >= 0 && i < list_length(list); }

const Cue& cue_at(const CueList& list, int i) { return list.cues[static_cast<std::size_t>(i)]; }

// A cue's number for the "cues A to B" form.
std::string number_text(const CueList& list, int k) {
    if (!valid(list, k)) return "?";
    const std::string& n = cue_at(list, k).number;
    return n.empty() ? "an unnumbered cue" : n;
}

template <class Layer>
void resolve_end(const CueList& list, int i, Layer& layer) {
    LayerEnd& e = layer.end;
    // An end without `after` does not depend on a later GO, so it stays as it is.
    if (e.after.empty()) return;
    e.group = false;
    const int j = list.index_of(e.after);
    // The cue in `after` has to lie in a later section than the layer. When it is gone or has
    // moved up, the whole end returns to the default, fade included.
    if (j >= 0 && section_start(list, j) > section_start(list, i)) {
        // Both are copied out first because end_here returns a fresh record that would overwrite
        // them.
        const double fade = e.fade;
        const std::string after = e.after;
        e = end_here(list, i, j);
        e.fade = fade;
        e.after = after;
    } else {
        e = LayerEnd{};
    }
}

}  // namespace

int section_start(const CueList& list, int i) {
    if (!valid(list, i)) return -1;
    // Walks back while the cue before has a follow. If only cue 1 of cues 0 to 3 has one, cue 2
    // gives 1 and cue 3 gives 3.
    int n = i;
    while (n > 0 && cue_at(list, n - 1).follow != follow_none) --n;
    return n;
}

int next_go_index(const CueList& list, int a) {
    const int n = list_length(list);
    // Cue 0 has no cue before it to test, so the search starts at 1 at the earliest. An index past
    // the end skips the loop and gives -1.
    for (int k = a < 1 ? 1 : (a >= n ? n : a + 1); k < n; ++k)
        if (cue_at(list, k - 1).follow == follow_none) return k;
    return -1;
}

int end_section(const CueList& list, int i, const LayerEnd& end) {
    const int own = section_start(list, i);
    if (end.kind == end_until_stopped) return -1;
    if (end.kind != end_at_cue) return own;
    const int j = list.index_of(end.cue);
    // A missing end cue has index -1 and lands here too, so a broken end stops the layer with its
    // own section.
    if (j <= i) return own;
    const int r = section_start(list, j);
    // With a time into the end cue, or an end cue that a follow starts, the layer is still playing
    // in that cue's section, so that section is the answer. With sections at 0, 2 and 5, an end at
    // cue 5 gives 5 when `at` is 3 and 2 when `at` is 0.
    if (end.at > 0.0 || j != r) return r;
    // The end cue is a GO cue: the layer plays through the section before it.
    return std::max(section_start(list, r - 1), own);
}

bool layer_up_at(const CueList& list, int a, const LayerEnd& end, int b) {
    const int rc = end_section(list, a, end);
    if (rc < 0) return true;
    // Strictly greater: in the section where the layer ends it no longer counts as playing on.
    return rc > section_start(list, b);
}

namespace {

// Shared by both overloads, since it needs nothing of the list but index_of. It compares cue
// indices, not sections.
template <class Cues>
int check_layer_end_in(const Cues& cues, int i, const LayerEnd& end) {
    if (end.kind == end_until_stopped) return end_state_until_stopped;
    if (end.kind != end_at_cue) return end_state_with_cue;
    const int j = cues.index_of(end.cue);
    if (j < 0) return end_state_cue_missing;
    return i < j ? end_state_at_later_cue : end_state_cue_not_later;
}

}  // namespace

int check_layer_end(const CueList& list, int i, const LayerEnd& end) { return check_layer_end_in(list, i, end); }

int check_layer_end(const CueIdIndex& cues, int i, const LayerEnd& end) { return check_layer_end_in(cues, i, end); }

LayerEnd end_at_cue_start(const CueList& list, int i) {
    LayerEnd e;
    if (!valid(list, i)) return e;
    e.kind = end_at_cue;
    e.cue = cue_at(list, i).id;
    return e;
}

LayerEnd end_here(const CueList& list, int i, int j) {
    if (!valid(list, j)) return LayerEnd{};
    const int sj = section_start(list, j);
    const int si = section_start(list, i);
    if (si >= sj) return LayerEnd{};
    LayerEnd e;
    e.after = cue_at(list, j).id;
    const int g = next_go_index(list, j);
    if (g >= 0) {
        e.kind = end_at_cue;
        e.cue = cue_at(list, g).id;
    } else {
        // No GO follows yet. `after` stays set, so a later resolve_layer_ends can aim the end at a
        // GO cue added since.
        e.kind = end_until_stopped;
    }
    return e;
}

void resolve_layer_ends(CueList& list) {
    const int n = list_length(list);
    for (int i = 0; i < n; ++i) {
        Cue& c = list.cues[static_cast<std::size_t>(i)];
        for (Sound& s : c.sounds) resolve_end(list, i, s);
        for (Video& v : c.videos) resolve_end(list, i, v);
        for (TavikItem& t : c.taviks) resolve_end(list, i, t);
    }
}

std::string layer_end_text(const CueList& list, int i, const LayerEnd& end) {
    const int e = section_start(list, i);
    const int f = end_section(list, i, end);
    const int nx = next_go_index(list, i);
    if (f == e) {
        if (nx < 0) return "Ends with this cue.";
        return "Ends with this cue, when " + end_cue_phrase(list, nx) + " is taken.";
    }
    std::string text = "Plays on through ";
    if (f < 0) {
        if (!end.after.empty())
            return text + "to the end of the list; ends at the next GO after " +
                   end_cue_phrase(list, list.index_of(end.after)) + " once there is one.";
        return text + "to the end of the list: until Stop, or its own end.";
    }
    // The layer plays on through one further section, which is named by its GO cue alone instead
    // of as a range.
    if (f == nx) {
        text += end_cue_phrase(list, nx);
    } else {
        text += "cues " + number_text(list, nx) + " to " + number_text(list, f);
    }
    if (end.kind == end_at_cue && end.at > 0.0)
        return text + ", ending some seconds into " +
               end_cue_phrase(list, list.index_of(end.cue)) + ".";
    return text + "; ends when " + end_cue_phrase(list, next_go_index(list, f)) + " is taken.";
}

std::string end_cue_phrase(const CueList& list, int k) { return cue_label(list, k); }

}  // namespace vh
