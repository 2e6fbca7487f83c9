// The Cue List panel: one card per cue with its live state, cells edited in place, a menu,
// selection by mouse, cues moved by their grip and media dropped on rows, and a header of what
// plays now. It reads the show and the engine status through the controller and changes the
// show only through the controller's edits.
#pragma once

#include "ui/cues/cue_list_cells.h"
#include "ui/kit/panel.h"

#include <imgui.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vh {

class ShowController;
struct Cue;
struct CueList;
struct RunningCue;

class CueListPanel : public Panel {
public:
    // Media dropped on a row this frame, carried out after every row is drawn.
    struct PendingDrop {
        std::vector<std::string> paths;
        std::string cue_id;
        int index = -1;
        int zone = 0;  // -1 before the row, 0 on it, 1 after it
    };

    explicit CueListPanel(ShowController& controller);
    const char* window_name() const override { return "Cue List###cue_list"; }
    const char* title() const override { return "Cue List"; }
    void draw_contents() override;

    // The cell being edited (tests and the layout probe read them).
    const std::string& edit_id() const { return edit_id_; }
    int edit_column() const { return edit_column_; }
    const char* edit_text() const { return buffer_; }
    bool edit_read_only() const { return read_only_; }

    // Turns a typed text into an edit of the cue, as Enter in its cell does.
    void commit_edit(const std::string& cue_id, int column, const std::string& text);
    // Opens the in-place field of a cue's cell.
    void begin_edit(const std::string& cue_id, int column);

    // Where the last frame drew things, in screen pixels: each row (by index) with its card's
    // left edge and its GO TYPE chip, and the items of an open menu. Tests and the layout probe
    // find their targets here.
    struct RowPlace {
        ImVec2 min, max;
        float card_left = 0;
        ImVec2 chip_min, chip_max;
    };
    struct MenuPlace {
        std::string label;
        ImVec2 min, max;
        bool enabled = true;
    };
    const std::vector<RowPlace>& row_places() const;
    const std::vector<MenuPlace>& menu_places() const { return menu_places_; }

    // The drop zone of a height over a row: -1 upper quarter, 1 lower quarter, else 0.
    static int drop_zone(float mouse_y, float row_top, float row_height);

private:
    struct RowFrame;  // what draw_rows gathers while it draws the rows of one frame

    void draw_now_playing();
    void draw_rows();
    // The rows in view, and those a scroll or an edit aims at, each at its place in the list.
    void draw_visible_rows(const CueList& list, RowFrame& frame);
    void make_row_items(const CueList& list, float item_spacing);
    void draw_group_header(const CueList& list, int index, RowFrame& frame);
    void draw_cue_row(const CueList& list, int index, RowFrame& frame);
    void draw_value_cell(RowFrame& frame, int column, const CueCellText& cell, unsigned colour);
    void draw_cell(const std::string& cue_id, int column, float x, float y, float width);
    void draw_gotype_menu(const CueList& list, int index);
    void draw_context_menu(const std::string& menu_cue_id);
    void carry_out_drop(PendingDrop drop, int cue_count);

    // A new cue holding the files after index `after` (-1: at the top), and the files added to
    // a cue at its start, through the controller.
    void add_cue_with_media(const std::vector<std::string>& paths, int after);
    void add_media_to_cue(const std::vector<std::string>& paths, const std::string& cue_id);

    ShowController& controller_;
    std::string edit_id_;
    int edit_column_ = -1;
    char buffer_[256] = {};
    bool focus_request_ = false;
    bool read_only_ = false;        // the text did not fit the buffer: shown, never written back
    std::string opened_text_;       // what the cell opened with, or what a save last took from it
    std::size_t full_length_ = 0;   // characters of a text too long to edit here
    std::string scroll_to_;
    std::string last_standing_by_;
    std::string last_focus_;
    std::string menu_cue_id_;
    PendingDrop pending_drop_;
    mutable std::vector<RowPlace> row_places_;
    // The list's rows, worked out once per revision of the show (and UI scale): each cue's card,
    // after a group header when it starts a group, with its top from the list's top.
    struct RowItem {
        int cue = 0;
        bool header = false;
        bool indent = false;  // a card that follows on
        float top = 0;
    };
    std::vector<RowItem> row_items_;
    float rows_height_ = 0;  // to the end of the last row's spacing
    std::uint64_t items_revision_ = ~std::uint64_t{0};
    std::string items_show_;
    std::size_t items_cues_ = 0;
    float items_scale_ = 0, items_spacing_ = -1;
    // Where the last frame put the rows it did not draw, for row_places.
    struct PlacesLeft {
        bool pending = false;
        float x = 0, top = 0, avail = 0;
        std::vector<int> drawn;  // the cue indices drawn
    };
    mutable PlacesLeft places_left_;
    // Row details as of one version of the show, worked out when their row is first drawn.
    std::uint64_t details_revision_ = ~std::uint64_t{0};
    std::string details_show_;
    std::vector<std::pair<std::string, bool>> details_;
    std::vector<bool> details_known_;
    std::vector<MenuPlace> menu_places_;
};

}  // namespace vh
