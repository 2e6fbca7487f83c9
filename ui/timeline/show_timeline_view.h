// The whole show laid out on one line: sections, the waits between them, every layer as a bar
// in its output lane, the running cues' playheads and the editing playhead. The Timeline panel
// draws one instance in its Show view (following the running show, nothing on the lanes reacts)
// and one as "Whole show" in its Edit view, where the waits, bars, keys and drops edit the show.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "show/cue.h"

namespace vh {

class ShowController;
struct CueList;
struct CueListFacts;
struct ShowTimelineLayout;

class ShowTimelineView {
public:
    explicit ShowTimelineView(ShowController& controller_ref) : controller(controller_ref) {}
    // Draws into the current window; true when the operator asked to open a cue in its own
    // editor (that cue is already selected).
    bool draw(bool show_view);

    // Texts shared by the drawing and the tooltips.
    static std::string number_or_dash(const Cue& cue);
    static std::string section_title(const CueList& list, const ShowTimelineLayout& layout, int section);
    static std::string end_text(const CueList& list, const LayerEnd& end);
    static std::uint32_t playhead_colour(std::uint8_t cue_colour, bool paused);

    ShowController& controller;
    float zoom = 24.0f;  // px per second, 4 to 2000
    double edit_playhead = 0.0;
    std::string seen_selection;
    // 0 nothing, 1 a bar's end, 2 a bar, 3 a wait, 4 a fade out, 5 a key.
    std::int32_t drag = 0;
    std::int32_t drag_bar = -1;
    std::int32_t drag_section = -1;
    float drag_start_x = 0.0f;
    double drag_start_wait = 0.0;
    std::int32_t menu_wait = -1;
    std::int32_t menu_tail_bar = -1;
    double key_time = 0.0;
    std::int32_t key_bar = -1;
    double menu_wait_value = 0.0;
    float scroll_request = -1.0f;
    bool follow = true;
    bool held = false;
    std::string last_go;
    std::int32_t last_go_serial = 0;
    float last_scroll_x = -1.0f;
    bool scrolled_by_view = false;
    bool lanes_hidden = false;
    double show_clock = 0.0;
    double cue_clock = 0.0;

    // What the last frame drew, for tests and probes (screen pixels).
    struct LastFrame {
        bool drawn = false;        // a timeline was drawn (the list was not empty)
        float origin = 0.0f;       // x of compressed time 0
        float label_right = 0.0f;  // the label column's right edge (window x + L)
        float y0 = 0.0f, y_lanes = 0.0f, y_bottom = 0.0f;
        float scroll_x = 0.0f;
        float visible_width = 0.0f;  // window width less the label column
        std::int32_t bars_drawn = 0;  // bars inside the visible range
        std::vector<float> bar_x0, bar_xe, bar_xr;  // of each bar drawn, in layout order
        struct FadeLine {
            std::int32_t bar = 0;  // index in the layout
            float from_x = 0.0f, to_x = 0.0f;
        };
        std::vector<FadeLine> fade_ins;  // each fade-in line drawn
        std::string status;          // the show view's status text
        std::string title;           // the edit view's title
        std::vector<std::string> wait_labels;
        // Show view: each section title's text and each WAIT box drawn, as x0, y0, x1, y1.
        std::vector<std::array<float, 4>> title_boxes, wait_boxes;
        std::vector<std::string> tags;  // playhead tags in drawing order, with their y
        std::vector<float> tag_ys;
        std::string waiting_text;  // "Waiting for GO …" when drawn
        bool keyframe_enabled = false;
    } last;

private:
    struct Frame;
    struct Placing;
    // The placing of the last frames, while its layout, zoom, scale and lanes stay.
    std::shared_ptr<const Placing> place(const CueList& list, const CueListFacts& facts,
                                         std::shared_ptr<const ShowTimelineLayout> layout, float zoom, float scale,
                                         bool lanes);
    std::shared_ptr<const Placing> placing_;
    static int first_section_reaching(const Frame& f, float x);
    using Edit = std::function<void()>;
    // One edit per frame, run after the child window closes; a second one in the same frame is
    // refused and named in the log, so no edit vanishes without a word.
    void defer(Frame& f, const std::string& what, Edit edit);
    void header_show(Frame& f);
    void header_edit(Frame& f);
    void follow_and_scroll(Frame& f);
    void draw_groups(Frame& f);
    void draw_sections(Frame& f);
    void draw_section(Frame& f, int section);
    void draw_show_ruler(Frame& f);
    void draw_rulers(Frame& f);
    void draw_ruler(Frame& f, int section);
    void draw_lanes(Frame& f);
    void draw_bar(Frame& f, int index);
    void bar_handles(Frame& f, int index, float x0, float xe, float xr, float top, float bottom);
    void bar_keys(Frame& f, int index, float mid, float top, float bottom);
    void draw_cue_blocks(Frame& f);
    void draw_edit_playhead(Frame& f);
    void draw_playheads(Frame& f);
    void draw_label_column(Frame& f);
    // The buttons placed over the drawing.
    void section_head(Frame& f, int section, float x0, float x1);
    void wait_block(Frame& f, int section, float xa, float xb);
    void ruler_button(Frame& f);
    void cue_block_button(Frame& f, int cue, float xa, float r, float top, float bottom, const std::string& status);
    bool unfold_row(Frame& f);
    void drag_overlays(Frame& f);
    void popups(Frame& f);
    void drops(Frame& f);
    double snap(Frame& f, double t);

    Edit pending_;
    std::string pending_what_;
};

}  // namespace vh
