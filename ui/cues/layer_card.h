// What the sound and video cards of the inspector have alike: the card's frame, drawn behind
// it, with its header (the layer's number and shown name, the file's name under a name of its
// own, the name field) and its remove button; and the timing rows over the fields every layer
// has (start, fade in, fade out and end, On Fade out all, two fields side by side).
#pragma once

#include "ui/cues/inspector_layer_end.h"

#include <cstdint>
#include <functional>
#include <string>

struct ImDrawList;

namespace vh {

class ShowController;
struct Cue;
namespace ui {
struct InheritTimeState;
}

class LayerCard {
public:
    // Starts a card at the cursor, as wide as the space left: the card goes on the window's draw
    // list's upper channel, its frame later on the lower one.
    LayerCard();
    LayerCard(const LayerCard&) = delete;
    LayerCard& operator=(const LayerCard&) = delete;

    float width() const { return width_; }

    // "2. Name" in semibold ("(no file)" while it has no file), the file's name under a name of
    // the layer's own, and the name field. True with *new_name when the field is left with one.
    bool header(int index, const std::string& file, const std::string& name, const std::string& shown_name,
                const std::string& layer_id, float name_width, std::string* new_name);
    // The bin button, disabled while `locked`, recorded under `place`.
    bool remove_button(const char* place, bool locked);
    // Asks whether to remove the layer (a `kind` of "sound", "video" or "picture", named by its own
    // name or else its file's) and closes the card: this frame it has no frame and no space after it.
    void ask_remove(ShowController& controller, const Cue& cue, const char* kind, const std::string& name,
                    const std::string& file, std::function<void()> remove);
    // Closes the card and draws its frame behind it: filled with `fill`, with a faint outline.
    void end(std::uint32_t fill);

private:
    ImDrawList* draw_list_;
    float left_;
    float top_;
    float width_;
    float scale_;
};

// One undoable edit of a layer of type Layer, with its undo label.
template <class Layer>
using LayerEdit = std::function<void(const std::string& label, std::function<void(Layer&)> change)>;

// The layer rows of draw_layer_end over a sound's or video's own start, fades, fade keys and end
// rule. The view and `in` come with what differs between the kinds (the kind word, the own length,
// the curves and their callbacks); `kind` begins the undo labels ("Sound start", "Video fade in").
template <class Layer>
void draw_layer_timing(ShowController& controller, const Cue& cue, const Layer& layer, LayerEndView view,
                       LayerInEdit in, const char* kind, float width, ui::InheritTimeState& times,
                       const LayerEdit<Layer>& edit, const std::function<void()>& loop,
                       const std::function<void()>& hold);

// Caption "On Fade out all" and its field over the layer's fade-out-all time (the cue's while it
// is below 0), recorded under `place` unless it is null; a change is the edit `label`.
template <class Layer>
void draw_fade_out_all(ShowController& controller, const Cue& cue, const Layer& layer, const char* label,
                       const char* place, float width, ui::InheritTimeState& times, const LayerEdit<Layer>& edit);

// Two groups on one line, top-aligned, 10 apart: the In point and Out point fields.
void side_by_side(const std::function<void()>& left, const std::function<void()>& right);

}  // namespace vh
