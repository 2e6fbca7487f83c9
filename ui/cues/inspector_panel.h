// The Inspector panel: edits what is selected. A screen or stage item of the stage, one cue
// (its settings, layers, carried-in layers, devamps and fades), several cues at once, or with
// nothing selected the show's own settings. Every change goes through the controller's
// labelled edits.
#pragma once

#include "media/flatten/flatten_section.h"
#include "ui/cues/devamp_section.h"
#include "ui/cues/fade_section.h"
#include "ui/cues/inspector_rows.h"
#include "ui/cues/lucimesh_item_card.h"
#include "ui/cues/screen_section.h"
#include "ui/cues/sound_section.h"
#include "ui/cues/tavik_section.h"
#include "ui/cues/tracking_item_card.h"
#include "ui/cues/video_section.h"
#include "ui/kit/fields.h"
#include "ui/kit/panel.h"

#include <imgui.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

class ShowController;
struct Cue;
struct CueList;
struct UpLayer;

// What a typed cue number stores: the normalised number, or empty for a blank entry; none when
// the text is no cue number.
std::optional<std::string> cue_number_entry(std::string_view typed);
// The notes' first line, cut to 57 bytes (on a character boundary) and "…" from 61 bytes on;
// "none" when empty.
std::string notes_summary(std::string_view notes);
// The common value of numbers within 1e-9 of the first; NaN when they differ or there are none.
double common_value(const std::vector<double>& values);

class InspectorPanel : public Panel {
public:
    // What the panel showed on its last frame.
    enum class View : std::uint8_t { none, screen, tracking_item, lucimesh_item, cue, layers, many, show };

    explicit InspectorPanel(ShowController& controller);
    const char* window_name() const override { return "Inspector###inspector"; }
    const char* title() const override { return "Inspector"; }
    void draw_contents() override;

    View shown() const { return shown_; }
    // Where the labelled fields of the last frame stood (screen rectangles by field id), for
    // tests and the layout probe.
    ui::ItemPlaces placed;

    // Fold flags of the panel, shared by every cue.
    bool timing_open = true;
    bool layers_open = true;
    bool naming_open = false;
    bool notes_open = false;

private:
    void draw_cue(const std::string& cue_id);
    void draw_header(const Cue& cue);
    void draw_command_row(const Cue& cue, bool cue_view);
    void draw_cue_settings(const Cue& cue);
    void draw_timing(const Cue& cue);
    void draw_cue_naming(const Cue& cue);
    void draw_cue_notes(const Cue& cue);
    void draw_layer_list(const Cue& cue);
    void draw_layer_row(const std::string& layer_id, int kind, const std::string& name, double start, double length,
                        const std::string& tag, bool missing, bool open_end);
    void draw_layers_combined(const Cue& cue, const std::vector<std::string>& ids);
    bool drag_many(const char* id, const char* caption, double value, float speed, double min, double max,
                   const char* format, float width, double* out);
    void draw_many();
    void draw_show_settings();
    void draw_carried_in(const Cue& cue);
    void draw_carried_layer(const UpLayer& layer, bool ends_here, const CueList& list, int index, const Cue& cue);
    void draw_cost(const Cue& cue);
    void draw_cost_block(const Cue& cue);

    bool colour_picker(int current, bool mixed, int* out);
    bool text_field(const char* id, char* buffer, std::size_t size, const std::string& value, bool multiline,
                    float height, float width);
    // A fixed-buffer single-line field that shows a value too long for it as text instead.
    bool short_text_field(const char* id, char* buffer, std::size_t size, const std::string& value, float width);
    // The pre-wait and length fields: stored when left; an unreadable text sets the bad-time mark.
    // A length that the cue's files hold up until GO shows `held` in place of its value.
    void labelled_time_field(const char* id, const char* label, char* buffer, std::size_t size, double value,
                             bool is_default, bool is_length, float width, const Cue& cue,
                             const std::string& held = {});
    void place(const std::string& id);
    void request_renumber();

    ShowController& controller_;
    SoundSection sound_section_;
    VideoSection video_section_;
    DevampSection devamp_section_;
    FadeSection fade_section_;
    TavikSection tavik_section_;
    FlattenSection flatten_section_;
    ScreenSection screen_section_;
    TrackingItemCard tracking_card_;
    LucimeshItemCard lucimesh_card_;

    // The field that has the keyboard takes it, and the one that had it ends its visit.
    void start_editing(const std::string& id);
    void end_visit();

    std::string editing_;
    // A field left in the frame it changed (Esc restores its text): its last edit is applied
    // after text_field returns, so the step ends at the next frame, not before that edit.
    bool end_step_next_frame_ = false;
    bool visit_edited_ = false;  // the field being edited has changed the show in this visit
    std::string shown_cue_;
    std::string bad_time_;
    char number_[32] = {};
    char name_[256] = {};
    char group_name_[256] = {};
    char notes_[16384] = {};
    char prewait_[32] = {};
    char length_[32] = {};
    char show_name_[256] = {};
    ui::InheritTimeState times_;
    std::string combined_cue_;
    std::uint64_t combined_counter_ = 0;
    View shown_ = View::none;
    std::uint64_t outside_revision_ = ~std::uint64_t{0};
    std::string outside_folder_;
    int outside_count_ = 0;
};

}  // namespace vh
