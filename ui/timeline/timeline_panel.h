// The Timeline panel: the Show view (the whole show as it runs) and the Edit view, which shows
// either the per-cue editor of the selected cue or the whole show with its editing. The panel
// keeps the per-cue editor's state from frame to frame; every change goes through the controller.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "show/cue.h"
#include "ui/kit/panel.h"
#include "ui/timeline/ruler.h"
#include "ui/timeline/show_timeline_view.h"

namespace vh {

class ShowController;
struct CueList;
struct CueCost;
struct PlayedFadeIn;

class TimelinePanel : public Panel {
public:
    explicit TimelinePanel(ShowController& controller);
    const char* window_name() const override { return "Timeline###timeline"; }
    const char* title() const override { return "Timeline"; }
    void draw_contents() override;

    struct SnapTarget {
        double time = 0.0;  // cue time
        std::string owner;  // the layer it belongs to; empty for the cue's own times
    };

    // Layer commands of the bar menu and the F and M keys; each looks the cue and layer up again.
    void fill_cue(const std::string& cue_id, const std::string& layer_id);
    void fill_to(const std::string& cue_id, const std::string& layer_id, double seconds);
    void fill_media(const std::string& cue_id, const std::string& layer_id);
    void restack(const std::string& cue_id, int from, int to);
    // Opens or folds several layers' lanes and says so in the log.
    void set_layer_lanes_open(const std::string& cue_id, const std::vector<std::string>& layer_ids, bool open,
                              const std::string& label);
    // "Vamp here" on a video or sound at a cue time: whether it may be added there (else the cue
    // time before which to right-click) and the vamp it adds.
    struct VampChoice {
        bool allowed = false;
        double limit = 0.0;
        Vamp vamp;
        int delete_index = -1;  // the vamp whose first pass holds the time; -1: none
    };
    static VampChoice vamp_here(const Video* video, const Sound* sound, double menu_time);
    // The snapped time while Shift is held or `snap` is on; targets owned by own_id are skipped.
    double snap_time(double t, const std::string& own_id, double* distance = nullptr);

    ShowController& controller;
    ShowTimelineView show_view;
    ShowTimelineView whole_show_view;
    std::int32_t edit_view = 0;  // 0 Show view, 1 Edit view
    bool whole_show = false;
    bool snap = false;
    float zoom = 1.0f;
    float scroll_request = -1.0f;
    std::string show_item_id;

    // The per-cue editor's frame state.
    double drag_span = 0.0;
    double snap_guide = -1.0;
    std::string menu_layer_id;
    double menu_time = -1.0;
    std::int32_t menu_vamp = -1;
    std::string fade_layer_id;
    bool fade_is_video = false;
    std::int32_t fade_is_out = 0;
    char fade_text[32] = {};
    std::string rename_layer_id;
    char rename_text[256] = {};
    std::string fill_layer_id;
    bool fill_ask = false;
    char fill_text[32] = {};
    bool focus_text = false;
    std::string key_layer;
    std::int32_t key_value = 0;
    double key_time = 0.0;
    std::set<std::string> every_lane_layers;
    std::map<std::string, std::set<std::int32_t>> extra_lanes;
    std::vector<std::string> pending_drop;
    double pending_drop_time = 0.0;
    // The pointer gestures on the bars. A press on a bar zone or a vamp handle takes the next
    // serial, so each gesture merges into an undo step of its own.
    enum BarZone : std::int32_t { zone_none = 0, zone_body = 1, zone_start = 2, zone_end = 3 };
    struct BarDrag {
        std::string id;
        std::int32_t zone = zone_none;
        bool video = false;
        std::int32_t index = -1;
        std::int32_t target_index = -1;
        double grab_time = 0.0;
        float press_x = 0.0f, press_y = 0.0f;
        bool moved = false;
        double start = 0.0, end = 0.0, in = 0.0, out = 0.0, speed = 1.0, file_length = 0.0, length = 0.0;
        double first_vamp_from = -1.0;
        bool loops = false, holds = false, sound_loop = false, still = false, tavik = false;
        std::uint8_t at_end = 0;
        std::int32_t serial = 0;
    } bar_drag;
    std::int32_t drag_serial = 0;
    enum VampDragKind : std::int32_t { vamp_none = 0, vamp_from = 1, vamp_to = 2, vamp_slide = 3, vamp_ring = 4, vamp_draw = 5 };
    struct VampDrag {
        std::string id;
        bool video = false;
        std::int32_t index = -1;
        std::int32_t kind = vamp_none;
        double grab_time = 0.0;
        float press_x = 0.0f;
        bool moved = false;
        Vamp vamp_at_press;
        Vamp vamp_now;
        double from_time = 0.0, to_time = 0.0;
        double lo = 0.0, hi = 0.0;
        double draw_end = 0.0;
        std::int32_t serial = 0;
    } vamp_drag;
    std::string vamp_times_layer;
    bool vamp_times_video = false;
    std::int32_t vamp_times_index = -1;
    char vamp_times_text[32] = {};
    struct FadeKeyDrag {
        std::string id;
        std::int32_t key = -1;
        float press_x = 0.0f;
    } fade_key_drag;
    std::string fade_menu_layer;
    bool fade_menu_out = false;
    std::int32_t fade_menu_kind = 0;  // 0 video, 1 sound, 2 Tavik item
    struct KeyDrag {
        std::string layer;
        std::int32_t lane = 0;
        double time = 0.0;
        float press_x = 0.0f;
        bool active = false;
    } key_drag;
    std::string editor_layer;
    std::int32_t editor_value = 0;
    double editor_state = 0.0;
    ImVec2 editor_pos;
    bool editor_open = false;
    std::string lane_menu_layer;
    std::int32_t lane_menu_value = 0;

    // What the last frame drew, for tests and probes: the cue shown, where its times lie and the
    // lanes' labels.
    struct LastFrame {
        std::string cue_id;
        double view_start = 0.0;
        double span = 0.0;
        float track_left = 0.0f;
        float track_width = 0.0f;
        float origin_y = 0.0f;
        float ruler_height = 0.0f;
        float content_bottom = 0.0f;
        float pixels_per_second = 0.0f;
        std::vector<std::pair<float, std::string>> ruler_labels;  // x, text
        std::vector<std::string> kind_labels;
        std::vector<std::string> name_labels;
        std::vector<std::string> bar_texts;
        std::vector<std::pair<std::string, float>> lane_tops;  // layer id, lane top y
        int waveforms = 0;
        bool drop_zone_hovered = false;
        bool copy_preview = false;
        // What the per-bar calls drew: "pass:" + number, badge texts, vamp reasons, "chip:" +
        // text (+ " lit"), "fadekey:" + id + ":" + key (+ " ring"), "lane:" + id + ":" + name.
        std::vector<std::string> marks;
        // Lines drawn across the lanes: "fade in:" or "fade out:" + layer id, "reorder".
        struct Line {
            std::string what;
            ImVec2 from, to;
        };
        std::vector<Line> lines;
        float x(double t) const { return track_left + static_cast<float>((t - view_start) / span) * track_width; }
    } last;
    // Where the panel's buttons and bars were drawn (centres, screen pixels), for the layout
    // probe: "Show", "Edit", "Snap", "Unfold all", "Fold all", "bar:" + layer id; and where each
    // bar's text begins (its left, top): "bartext:" + layer id.
    std::map<std::string, ImVec2> placed;

    // What draw_cue_view tells the bar handles about one bar.
    struct BarInfo {
        bool video = false;
        std::string id;
        std::int32_t index = -1;
        double start = 0.0;
        double end = 0.0;
        double in = 0.0;
        double out = 0.0;
        double speed = 1.0;
        double file_length = 0.0;
        double length = 0.0;
        double first_vamp_from = -1.0;
        bool loops = false;
        bool holds = false;
        bool sound_loop = false;
        bool still = false;
        bool tavik = false;
        std::uint8_t at_end = 0;
        float y = 0.0f;
    };
    // What it tells the level line.
    struct BarControls {
        bool video = false;
        std::string id;
        double start = 0.0;
        double length = 0.0;
        double fade_in = 0.0;
        double fade_out = 0.0;
        bool fixed_end = true;
        double value = 0.0;
        LayerEnd end;
    };

    // One key as a row draws it: its time from the layer's start and its curve.
    struct KeyMark {
        double time = 0.0;
        KeyCurve curve = curve_linear;
    };
    using KeyText = std::function<std::string(int)>;
    // One value lane of a video or Tavik item, built afresh each frame.
    struct ValueLane {
        std::int32_t id = 0;
        std::string name;
        std::vector<KeyMark> keys;
        // The lane's value at each of the ascending times (from the layer's start).
        std::function<std::vector<double>(const std::vector<double>&)> values_along;
        double lo = 0.0, hi = 1.0;
        std::string suffix;
        KeyText key_text;
    };
    // The lane menu's items for one layer (also inside a video's bar menu).
    void draw_lane_menu(const std::string& cue_id, const std::string& layer_id);

private:
    struct Frame;
    struct LaneLabel {
        float x = 0, y = 0;
        std::string text;
        ImU32 colour = 0;
    };
    struct FoldArrow {
        float x = 0, y = 0;
        bool open = false;
        ImU32 colour = 0;
    };

    static ImVec2 item_centre();
    void draw_toolbar();
    void draw_cue_view();
    // Finds the frame's cue again after an edit; false when it has gone.
    bool refresh(Frame& f);
    void draw_header(Frame& f);
    void draw_ruler(Frame& f, bool labels, bool grid);
    void build_snap_targets(Frame& f);
    void draw_cue_row(Frame& f);
    void draw_carried_lanes(Frame& f);
    void draw_video_lane(Frame& f, int i);
    void draw_sound_lane(Frame& f, int i);
    void draw_tavik_lane(Frame& f, int i);
    void draw_cost_warnings(Frame& f, const CueCost& cost);
    void draw_playheads(Frame& f);
    void draw_popups(Frame& f);
    void draw_bar_menu(Frame& f);
    void draw_fade_popup(Frame& f);
    void draw_rename_popup(Frame& f);
    void draw_fill_popup(Frame& f);
    void draw_key_menu(Frame& f);
    void take_drop(Frame& f);
    void draw_label_column(Frame& f);
    void editor_keys(Frame& f);

    // Per-bar calls of the bar gestures, vamps, fades, keys and lanes.
    void draw_bar_zones(Frame& f, const BarInfo& bar);
    void bar_zone(Frame& f, const BarInfo& bar, const char* id, float xa, float xb, BarZone zone, int cursor);
    void drag_bar(Frame& f, BarZone zone);
    void begin_vamp_drag(Frame& f, std::int32_t kind, const std::string& id, bool video, std::int32_t index,
                         const Vamp& vamp, double from_time, double to_time, double lo, double hi);
    void edit_vamps(Frame& f, const std::string& id, bool video, const std::string& label,
                    const std::function<void(std::vector<Vamp>&)>& change, const std::string& merge_key);
    void set_vamp_times(Frame& f, std::int32_t times);
    void draw_vamp_times_popup(Frame& f);
    void edit_fades(Frame& f, int kind, const std::string& id, const std::string& label,
                    const std::function<void(LayerFades&, double&, double&)>& change);
    void set_fade_curve(Frame& f, KeyCurve curve);
    void draw_fade_key_menu(Frame& f);
    void draw_end_chip(Frame& f, float y, float x0, float x1, const BarControls& bar);
    void set_layer_end(Frame& f, const std::string& id, bool video, const std::string& label, const LayerEnd& end);
    void draw_key_editor_popup(Frame& f);
    void draw_vamp_lane(Frame& f, float y, const std::string& id, bool video, double start, double in, double speed,
                        double media_span, const std::vector<Vamp>& vamps, const std::vector<Vamp>& plays,
                        double bar_end);
    double cue_crossfade_in(const Frame& f) const;
    double draw_fade_lines(Frame& f, const std::string& id, float y, double start, const PlayedFadeIn& in,
                           double drawn_end, double fade_out, double end);
    void draw_fade_keys(Frame& f, int kind, const std::string& id, float y, float height, double start, double end,
                        bool fixed_end);
    void draw_level_line(Frame& f, float y, float a, float b, const BarControls& bar);
    void draw_key_marks(Frame& f, const std::string& id, float y, double start, const std::vector<KeyMark>& keys,
                        const BarInfo* bar, std::int32_t lane, float height, const KeyText& key_text, bool lane_menu);
    void draw_fold_header(Frame& f, const std::string& id, float y, int keyed);
    void draw_key_lanes(Frame& f, const std::string& id, double start, double end, const std::vector<ValueLane>& lanes,
                        ImU32 colour);
    std::vector<ValueLane> video_lanes(const Video& video);
    std::vector<ValueLane> tavik_lanes(const TavikItem& item);

    std::vector<SnapTarget> snap_targets_;
    float snap_pps_ = 0.0f;
    std::vector<std::pair<float, std::string>> ruler_labels_;
    WheelInput ui_wheel_;
    std::vector<LaneLabel> kind_labels_;
    std::vector<LaneLabel> name_labels_;
    std::vector<FoldArrow> fold_arrows_;
    bool open_bar_menu_ = false;
    bool open_fade_popup_ = false;
    bool open_rename_popup_ = false;
    std::string reveal_layer_;  // a layer to scroll to once drawn
    // Edits asked for while the rows draw run once the rows are drawn, so no row reads a layer
    // an edit has moved.
    void defer(std::function<void()> edit) { deferred_.push_back(std::move(edit)); }
    void run_deferred();
    std::vector<std::function<void()>> deferred_;
    std::vector<std::pair<int, float>> video_tops_;       // video index, row top: last frame's
    std::vector<std::pair<int, float>> video_tops_next_;  // this frame's, as drawn
    std::string opening_popup_;   // a popup a per-bar call asked for this frame
    bool double_click_taken_ = false;
    std::vector<ImVec2> lane_points_;
    std::vector<double> lane_times_;
};

}  // namespace vh
