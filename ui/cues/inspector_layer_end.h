// The timing rows every layer of a cue shares in the inspector (In, Out, Plays until, the
// release, More ways to end, When it starts), and the short texts that name GOs and layer ends.
// The rows read the layer through a view and change it only through the caller's callbacks.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vh {

class ShowController;
struct Cue;
struct CueList;
struct LayerEnd;
struct LayerFades;
namespace ui {
struct InheritTimeState;
}

// What the rows read of one layer; all read only.
struct LayerEndView {
    const LayerEnd* end = nullptr;
    bool replace = false;
    bool can_replace = false;                 // draw "When it starts" (videos and sounds)
    const std::string* end_note = nullptr;    // may be null
    double own_fade_out = 0.0;
    bool is_video = false;
    double length = -1.0;                     // -1: none or loops (no "May run out" check)
    double start = 0.0;
    const LayerFades* fade_keys = nullptr;    // null: no "In" rows and no release row
    double fade_in = 0.0;
    double fade_out = 0.0;
    int curve = 0;
    const char* const* curve_names = nullptr;
    int curve_count = 0;
    int out_curve = -1;                       // -1: no "Curve at the GO" row
    std::string release_label = "Release";
    std::string kind_word;                    // "video", "sound", "Tavik item" in log lines
};

// The start, fade-in, curve and release changes; an empty callback is not offered.
struct LayerInEdit {
    std::function<void(double)> on_start;
    std::function<void(double)> on_fade_in;   // -1: the default
    std::function<void(int)> on_curve;
    std::function<void(double)> on_release;   // -1: the default
    std::function<void(int)> on_out_curve;
};

// One change of a layer's end: its end rule, its "Replace" flag and its end note.
using EndChange = std::function<void(LayerEnd& end, bool& replace, std::string& end_note)>;
// The caller applies the change as one undoable edit with that label.
using EndEdit = std::function<void(const std::string& label, const EndChange& change)>;

// "GO " and the cue's number, "an unnumbered GO", or "a GO" for an index outside the list.
std::string go_label(const CueList& list, int index);
// The GO cues after the next GO after cue i, in list order.
std::vector<int> later_go_indices(const CueList& list, int i);
// 0 the next GO, n the n-th later GO (from 1), -2 Stop, -1 set under "More ways to end".
int plays_until_index(const CueList& list, int i, const LayerEnd& end, const std::vector<int>& later);
// The moment a layer of cue i with this end ends, in words.
std::string layer_end_when_text(const CueList& list, int i, const LayerEnd& end);
// The number (or "—"), then two blanks and the name when it has one.
std::string cue_title(const Cue& cue);

void draw_layer_start(ShowController& controller, const Cue& cue, const LayerEndView& view,
                      const std::string& layer_id, float width, ui::InheritTimeState& state, const LayerInEdit& in);
void draw_layer_end(ShowController& controller, const Cue& cue, const LayerEndView& view, const std::string& layer_id,
                    float width, ui::InheritTimeState& state, const EndEdit& edit, const std::function<void()>& loop,
                    const std::function<void()>& hold, const LayerInEdit& in);
void draw_when_it_starts(const LayerEndView& view, float width, const EndEdit& edit);

}  // namespace vh
