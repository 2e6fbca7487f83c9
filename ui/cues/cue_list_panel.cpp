/*
 * Draws the cue list and turns gestures on it into calls on the ShowController. Each frame shows
 * the running cues, the captions, then a scrolling child where draw_visible_rows draws the rows in
 * or near view, plus those out of view that a scroll or an open field aims at. Moves and drops on
 * rows are noted while the rows are drawn and carried out afterwards. One field at a time can be
 * open, held in edit_id_, edit_column_ and buffer_, and it passes from begin_edit through
 * draw_cell to commit_edit. The row layout and the status details are cached by show id and
 * history revision, so a change that leaves both alone is not seen by them.
 */
#include "ui/cues/cue_list_panel.h"

#include "app/cue_texts.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/texts.h"
#include "controller/show_controller.h"
#include "engine/engine_status.h"
#include "machine/cue_costing.h"
#include "media/library/media_payload.h"
#include "show/cue_edits.h"
#include "show/layer_ends.h"
#include "show/lengths.h"
#include "show/show.h"
#include "ui/cues/fields.h"
#include "ui/kit/fonts.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

namespace vh {

namespace {

// Sizes in this file are written for UI scale 1 and become pixels here. The text helpers below
// scale their font size themselves, so they take it unscaled, while positions and widths are
// passed already scaled.
float list_px(float px) { return px * ui::ui_scale(); }

// Entry 0 stands for no tag; the card tests the colour for zero.
constexpr uint32_t list_tag_colours[7] = {0, 0xFF6B6B, 0xFF9646, 0xF2D650, 0x3DD68C, 0x4F8DF7, 0xB07CF2};
// Indexed by GO type: 0 GO, 1 With, 2 After. Each index is capped at 2 before it is used here.
constexpr uint32_t list_gotype_rgb[3] = {0xA6F2CB, 0x6FC8FF, 0xF078C8};
constexpr uint32_t list_orange = 0xFFB03A;
constexpr uint32_t list_green = 0x3DD68C;
constexpr uint32_t list_muted = 0x8C95A6;
constexpr uint32_t list_text_rgb = 0xF4F6FB;

ImU32 list_col(uint32_t rgb, uint32_t alpha = 255) { return ui::faded(ui::rgba(rgb, alpha)); }

// Text of a face at a size on a draw list; the current font when the face is absent.
ImVec2 list_text_size(ui::FontSlot slot, float px, std::string_view s) {
    // The same fallback as in list_text, so the width measured is the width drawn. The huge
    // maximum and the wrap width of 0 keep the text on one line.
    ImFont* font = ui::font_at(slot, px);
    if (!font) font = ImGui::GetFont();
    return font->CalcTextSizeA(list_px(px), 1e9f, 0.0f, s.data(), s.data() + s.size());
}
void list_text(ImDrawList* dl, ui::FontSlot slot, float px, ImVec2 at, ImU32 colour, std::string_view s) {
    ImFont* font = ui::font_at(slot, px);
    if (!font) font = ImGui::GetFont();
    dl->AddText(font, list_px(px), at, colour, s.data(), s.data() + s.size());
}
// The same through the one cut-text helper: cut with "…" to `width`, whole in a tooltip unless
// the caller's own tooltip shows it. Whether it was cut.
bool list_fitted_text(ImDrawList* dl, ui::FontSlot slot, float px, ImVec2 at, ImU32 colour, std::string_view s,
                      float width, bool tip = true) {
    ImFont* font = ui::font_at(slot, px);
    if (!font) font = ImGui::GetFont();
    return ui::draw_fitted_text(dl, font, list_px(px), at, colour, s, width, tip);
}

// A cue's status line in its room. One too long for it whose media warning follows the state
// words has those words cut first, so the warning reads whole; what follows the warning gets the
// room left. The whole line is in the tooltip.
void list_status_text(ImDrawList* dl, ui::FontSlot slot, ImVec2 at, ImU32 colour, const CueStatusLine& status,
                      float width) {
    ImFont* font = ui::font_at(slot, 12);
    if (!font) font = ImGui::GetFont();
    const float px = list_px(12);
    const auto measure = [&](std::string_view s) {
        return font->CalcTextSizeA(px, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
    };
    const std::string_view text = status.text;
    // The warning is searched for and not taken from a stored position, because words may have
    // been added on either side of it.
    const std::size_t from = status.kept.empty() ? std::string_view::npos : text.find(status.kept);
    // The plain cut from the end serves when there is no warning, when nothing stands before it,
    // when the whole line fits, and when the warning alone would fill the room.
    if (from == std::string_view::npos || from == 0 || measure(text) <= width || measure(status.kept) >= width) {
        ui::draw_fitted_text(dl, font, px, at, colour, text, width);
        return;
    }
    const std::string_view head = text.substr(0, from), kept = text.substr(from, status.kept.size()),
                           rest = text.substr(from + status.kept.size());
    const float kept_w = measure(kept);
    // Room for one "…" is held back when text follows the warning, so that a cut there still
    // shows. With a width of 200, a warning of 120 and an ellipsis of 8, the state words get 72.
    const float head_room = width - kept_w - (rest.empty() ? 0 : measure("\u2026"));
    ui::draw_fitted_text(dl, font, px, at, colour, head, head_room, false);
    // Measured from the state words as cut, not from the room they had, so the warning follows
    // them without a gap.
    float x = at.x + measure(ui::fit_text(font, px, head, head_room));
    dl->AddText(font, px, ImVec2(x, at.y), colour, kept.data(), kept.data() + kept.size());
    x += kept_w;
    if (!rest.empty()) ui::draw_fitted_text(dl, font, px, ImVec2(x, at.y), colour, rest, at.x + width - x, false);
    // The parts were drawn with their own tooltips off, so the one tooltip with the whole line has
    // to be raised here.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
        ImGui::IsMouseHoveringRect(at, ImVec2(at.x + width, at.y + px)))
        ui::tooltip(text);
}

// The false turns key repeat off: a Tab or arrow held down moves one cell and not a run of them.
bool list_key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// At most 40 bytes of what was typed, for a log line.
std::string list_quoted(const std::string& text) {
    const std::size_t n = vh::utf8_prefix(text, 40);
    return "\"" + text.substr(0, n) + (n < text.size() ? "…" : "") + "\"";
}

// A menu item whose place is kept for the layout probe.
bool list_menu_item(std::vector<CueListPanel::MenuPlace>& places, const char* label, const char* shortcut, bool selected,
               bool enabled) {
    const bool chosen = ImGui::MenuItem(label, shortcut, selected, enabled);
    // The rectangle is that of the last item submitted, so it has to be read before anything else
    // is drawn. Disabled items are recorded too, with their state.
    places.push_back({std::string(ui::visible_label(label)), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled});
    return chosen;
}

// A card's and a group header's height, and the spacer after each; the rows' places follow from them.
constexpr float list_card_height = 62, list_header_height = 24, list_row_gap = 2;
// The smallest size a cue number is drawn at before it is cut: the row's text size.
constexpr float list_number_min_px = 14;

const char* const list_column_words[6] = {"number", "name", "pre-wait", "length", "crossfade in", "crossfade out"};

// The text an in-place field of the column opens with: the value typed in the cue, or empty
// for a default.
std::string cell_start_text(const Cue& cue, int column) {
    // An empty start text matters for the time columns: Enter on an untouched default leaves it a
    // default, since nothing typed reads as -1.
    switch (column) {
    case 0: return cue.number;
    case 1: return cue.name;
    case 2: return cue.prewait > 0 ? time_text(cue.prewait) : "";
    // A cue that runs until stopped, or is held until GO, opens with its stored duration, although
    // its cell shows words.
    case 3: return cue.length_follows_files ? "" : time_text(cue.duration);
    case 4: return cue.crossfade_in >= 0 ? time_text(cue.crossfade_in) : "";
    case 5: return cue.crossfade_out >= 0 ? time_text(cue.crossfade_out) : "";
    default: return {};
    }
}

}  // namespace

// What draw_rows gathers for one frame, and the geometry of the row being drawn.
struct CueListPanel::RowFrame {
    const CueList* list = nullptr;
    const PlaybackStatus* playback = nullptr;
    int standing_by = -1;
    // The playback status names the cue by id; standing_by above is its index in the list, or -1
    // when there is none.
    std::string standing_by_id;
    const CueListFacts* facts = nullptr;
    // The place in the list where the selected cues go, counted before the move, or -1 for no move
    // this frame.
    int move_to = -1;
    // The id of the cue right-clicked in this frame, a single space for the empty part of the
    // list, or empty for no right click.
    std::string right_clicked;
    bool payload_carried = false;
    // The row being drawn.
    const Cue* cue = nullptr;
    // Screen positions. content_left is the left edge of the card, which the positions in columns
    // are counted from; cell_top is where the boxes of the value cells start.
    float content_left = 0;
    float cell_top = 0;
    float top = 0;
    float height = 0;
    bool hovered = false;
    // Above the standing-by cue and not running; such rows are drawn dimmed.
    bool past = false;
    CueListColumns columns;
};

CueListPanel::CueListPanel(ShowController& controller) : controller_(controller) {}

int CueListPanel::drop_zone(float mouse_y, float row_top, float row_height) {
    // The top and bottom quarters mean before and after, the middle half means the cue itself. On
    // a row 62 high, 10 below the top gives 0.16 and so -1, 30 gives 0.48 and so 0, and 50 gives
    // 0.81 and so 1. The lower bound of 1 keeps a row without height from dividing by zero.
    const float t = (mouse_y - row_top) / std::max(row_height, 1.0f);
    if (t < 0.25f) return -1;
    if (t > 0.75f) return 1;
    return 0;
}

void CueListPanel::draw_contents() {
    draw_now_playing();
    ImGui::Spacing();
    draw_rows();
}

// ----------------------------------------------------------------------------------------------
// Now playing

void CueListPanel::draw_now_playing() {
    const PlaybackStatus& playback = controller_.status.playback;
    if (playback.running.empty()) return;
    const CueList& list = controller_.history.show().main_list();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        list_text(dl, ui::FontSlot::condensed, 13, at, list_col(list_muted), "PLAYING");
        ImGui::Dummy(ImVec2(1, list_px(16)));
    }
    const CueListFacts& facts = controller_.list_facts.facts();
    for (const RunningCue& run : playback.running) {
        const int index = facts.index_of(run.cue_id);
        // A run can outlast its cue in the list; one whose cue is gone gets no line here.
        if (index < 0) continue;
        const Cue& cue = list.cues[static_cast<std::size_t>(index)];
        const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const std::string id = "playing/" + run.cue_id;
        ImGui::PushID(id.data(), id.data() + id.size());
        if (ImGui::InvisibleButton("row", ImVec2(w, list_px(26)))) {
            controller_.select_cue(cue.id);
            // The rows are drawn later in the same frame, and draw_cue_row answers and clears this
            // there.
            scroll_to_ = cue.id;
        }
        const bool hovered = ImGui::IsItemHovered();
        const bool prewait = run.state == run_waiting;
        const bool done = run.stopping;
        dl->AddRectFilled(p, ImVec2(p.x + w, p.y + list_px(26)),
                          hovered ? list_col(0xFFFFFF, 18) : list_col(list_green, done ? 10 : 20), list_px(6));
        // Paused is asked first, so a cue that is both paused and stopping shows orange.
        const uint32_t dot = run.paused ? list_orange : done ? list_muted : list_green;
        dl->AddCircleFilled(ImVec2(p.x + list_px(12), p.y + list_px(13)), list_px(4), list_col(dot));
        std::string left = cue_list_label(cue);
        if (!cue.name.empty()) left += "  " + cue.name;
        dl->PushClipRect(p, ImVec2(p.x + w, p.y + list_px(26)), true);
        const std::string right = now_playing_time_text(cue, run);
        const float rw = list_text_size(ui::FontSlot::regular, 14, right).x;
        // The cue ends 10 before its time on the right.
        list_fitted_text(dl, ui::FontSlot::semibold, 14, ImVec2(p.x + list_px(24), p.y + list_px(6)), list_col(list_text_rgb),
                         left, w - list_px(10) - rw - list_px(10) - list_px(24));
        list_text(dl, ui::FontSlot::regular, 14, ImVec2(p.x + w - list_px(10) - rw, p.y + list_px(6)),
                  list_col(run.paused ? list_orange : list_muted), right);
        dl->PopClipRect();
        // The same test stands at the row's progress bar below and in status_open_ended in
        // cue_list_cells.cpp. A new way to hold a cue open has to go into all three, or one place
        // would show a countdown that another does not.
        const bool ended_open = run.until_stopped || cue.until_stopped || held_by_video(cue) || held_by_loop(cue) ||
                                held_by_tavik_item(cue);
        // The bar needs an end that can be reached, so a waiting, stopping, open-ended or vamping
        // cue has none. The test of end_time also guards the division below.
        if (!prewait && !done && run.end_time > 0 && !ended_open && !held_by_vamp(cue)) {
            const float f = static_cast<float>(std::clamp(run.elapsed / run.end_time, 0.0, 1.0));
            dl->AddRectFilled(ImVec2(p.x + list_px(24), p.y + list_px(23)),
                              ImVec2(p.x + list_px(24) + f * std::max(w - list_px(34), 0.0f), p.y + list_px(25)), list_col(dot), list_px(1));
        }
        ImGui::PopID();
        ImGui::Dummy(ImVec2(1, list_px(2)));
    }
    ui::divider();
}

// ----------------------------------------------------------------------------------------------
// The table

void CueListPanel::draw_rows() {
    const CueList& list = controller_.history.show().main_list();
    RowFrame frame;
    frame.list = &list;
    frame.playback = &controller_.status.playback;
    frame.standing_by_id = frame.playback->standing_by;
    frame.facts = &controller_.list_facts.facts();
    frame.standing_by = frame.standing_by_id.empty() ? -1 : frame.facts->index_of(frame.standing_by_id);
    frame.payload_carried = ImGui::GetDragDropPayload() != nullptr;
    // Sized before the rows are drawn, because each row writes its place by its index.
    row_places_.resize(list.cues.size());
    // Drops what row_places() would need for the last frame; draw_visible_rows sets it again for
    // this one.
    places_left_ = {};
    menu_places_.clear();
    {
        const Show& show = controller_.history.show();
        // The details of a row depend on the cues before it, so one edit anywhere puts all of them
        // out of date. They are only marked unknown here, and each is worked out when its row next
        // asks for its status line, which spares the rows out of view.
        if (details_revision_ != controller_.history.revision() || details_show_ != show.id ||
            details_.size() != list.cues.size()) {
            details_revision_ = controller_.history.revision();
            details_show_ = show.id;
            details_.assign(list.cues.size(), {});
            details_known_.assign(list.cues.size(), false);
        }
    }

    // Captions over the columns.
    {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 cursor = ImGui::GetCursorScreenPos();
        // The same left room of 24 as a card without an indent has, so the captions stand over the
        // columns of such a card.
        const float w = ImGui::GetContentRegionAvail().x - list_px(24);
        const CueListColumns c = CueListColumns::make(w, ui::ui_scale());
        const float left = cursor.x + list_px(24);
        const float y = cursor.y + list_px(2);
        auto centred = [&](const char* caption, float a, float b) {
            const float tw = list_text_size(ui::FontSlot::condensed, 14, caption).x;
            // A caption wider than its box starts at the left edge of the box instead of spilling
            // out on both sides.
            const float x = tw > b - a ? a : a + (b - a - tw) * 0.5f;
            list_text(dl, ui::FontSlot::condensed, 14, ImVec2(left + x, y), list_col(0xB4BCCB), caption);
        };
        const auto number = c.cell_span(0);
        centred("CUE", number.first, number.second);
        list_text(dl, ui::FontSlot::condensed, 14, ImVec2(left + c.gotype_start, y), list_col(0xB4BCCB), "GO TYPE");
        list_text(dl, ui::FontSlot::condensed, 14, ImVec2(left + c.name_start, y), list_col(0xB4BCCB), "NAME");
        if (c.prewait_shown) centred("PRE-WAIT", c.cell_span(2).first, c.cell_span(2).second);
        centred("LENGTH", c.cell_span(3).first, c.cell_span(3).second);
        if (c.wide) centred("XFADE IN · OUT", c.cell_span(4).first, c.cell_span(5).second);
        ImGui::InvisibleButton("##captions", ImVec2(1, list_px(8 + 14)));
        if (ImGui::IsItemHovered())
            ui::tooltip("White, solid: typed in the cue.\nTeal, dashed: a default or worked out (double-click to type "
                        "over it).");
        ui::divider();
    }

    // A negative height leaves that much free below the child, which is where the + Cue button
    // goes.
    ImGui::BeginChild("rows", ImVec2(0, -(ImGui::GetFrameHeight() + list_px(14))), false);
    const int n = static_cast<int>(list.cues.size());
    draw_visible_rows(list, frame);

    // Moves and drops gathered while the rows were drawn. The list may change under them, so
    // nothing of it is read after.
    if (frame.move_to >= 0) controller_.move_selected(frame.move_to);
    if (!pending_drop_.paths.empty()) {
        PendingDrop drop = std::move(pending_drop_);
        // Reset before it is carried out: a moved-from vector may hold anything, and paths left
        // behind would repeat the drop in the next frame.
        pending_drop_ = {};
        carry_out_drop(std::move(drop), n);
    }
    // Set after the rows are drawn. They compare the current ids with these from the frame before,
    // so each change scrolls the list once and the user can then scroll away freely.
    last_standing_by_ = frame.standing_by_id;
    last_focus_ = controller_.focus_cue;

    if (n == 0) {
        ImGui::Spacing();
        ui::text_coloured(ui::pal::muted, "No cues yet.");
        ui::text_coloured(ui::pal::muted, "Add one with + Cue or Ctrl+N.");
    }

    // Gestures of the window itself.
    const bool window_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    // The rows had the first claim while they were drawn, so files still here were dropped in this
    // window but on no row, and they make a new cue at the end. The hover flag matters because
    // another item may hold the mouse during a drop.
    if (!controller_.dropped_files.empty() && window_hovered)
        add_cue_with_media(controller_.claim_dropped_files(), n - 1);
    if (ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered()) {
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) controller_.clear_selection();
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
            controller_.clear_selection();
            // A space and not an empty string, since empty means that no right click happened.
            frame.right_clicked = " ";
        }
    }
    if (!frame.right_clicked.empty()) {
        // Kept in a member because the popup stays open for many frames, while the frame's record
        // of the click lasts for one.
        menu_cue_id_ = frame.right_clicked == " " ? std::string() : frame.right_clicked;
        ImGui::OpenPopup("cue_menu");
    }
    // Called in the same child window that opened the popup, since ImGui ties a popup's id to the
    // window and id stack it was opened in.
    draw_context_menu(menu_cue_id_);
    ImGui::EndChild();

    if (ui::button("+ Cue", ui::button_subtle, ImGui::GetContentRegionAvail().x)) controller_.add_cue();
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("VH_MEDIA")) {
            // Placed after the last cue. The payload is decoded at once, as its bytes belong to
            // ImGui and do not outlast the drop.
            add_cue_with_media(decode_media_payload(payload->Data, payload->DataSize), static_cast<int>(list.cues.size()) - 1);
        }
        ImGui::EndDragDropTarget();
    }
    if (!controller_.dropped_files.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
        add_cue_with_media(controller_.claim_dropped_files(),
                           static_cast<int>(controller_.history.show().main_list().cues.size()) - 1);
}

// Lays out the whole list once, as headers and cards with their tops counted from the list's
// start, so that a frame can find the rows in view without walking them all. The result is kept
// until the revision, the show, the number of cues, the UI scale or the spacing changes. The items
// are in order of both top and cue index, which the binary searches in draw_visible_rows rely on.
void CueListPanel::make_row_items(const CueList& list, float item_spacing) {
    const Show& show = controller_.history.show();
    if (items_revision_ == controller_.history.revision() && items_show_ == show.id &&
        items_cues_ == list.cues.size() && items_scale_ == ui::ui_scale() && items_spacing_ == item_spacing)
        return;
    items_revision_ = controller_.history.revision();
    items_show_ = show.id;
    items_cues_ = list.cues.size();
    items_scale_ = ui::ui_scale();
    items_spacing_ = item_spacing;
    // Each header and card is followed by its spacer and the item spacing.
    const float header_pitch = list_px(list_header_height) + list_px(list_row_gap) + item_spacing;
    // At scale 1 with an item spacing of 4, a card takes 62 + 2 + 4 = 68 and a header 24 + 2 + 4 =
    // 30. If the first cue is in a group, its header is at 0, its card at 30 and the next card of
    // the group at 98. These must match the room the rows really take, or they would overlap or
    // leave gaps.
    const float card_pitch = list_px(list_card_height) + list_px(list_row_gap) + item_spacing;
    row_items_.clear();
    row_items_.reserve(list.cues.size() + list.groups.size());
    float y = 0;
    for (std::size_t i = 0; i < list.cues.size(); ++i) {
        const Cue& cue = list.cues[i];
        // A header stands where a run of neighbouring cues with the same group begins. If another
        // cue came between them, the group would have a second header.
        if (!cue.group.empty() && (i == 0 || list.cues[i - 1].group != cue.group)) {
            row_items_.push_back(RowItem{static_cast<int>(i), true, false, y});
            y += header_pitch;
        }
        // The same rule as follows_on in draw_cue_row; row_places() relies on the indent being
        // equal in both. The first cue is not indented, whatever GO type it holds.
        row_items_.push_back(RowItem{static_cast<int>(i), false, i > 0 && cue.starts != follow_none, y});
        y += card_pitch;
    }
    // Includes the item spacing after the last card, which draw_visible_rows takes off again.
    rows_height_ = y;
}

// Draws the slice of the list in view and places each item from the stored layout and not from
// where the last one ended, so the rows skipped cost nothing. The order drawn is the order of the
// list.
void CueListPanel::draw_visible_rows(const CueList& list, RowFrame& frame) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    make_row_items(list, spacing);
    if (row_items_.empty()) return;
    // This position moves with the scroll, so the clip rectangle less this gives the stretch of
    // the list in view, in the same measure as the tops of the items.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImRect clip = ImGui::GetCurrentWindowRead()->ClipRect;
    // A standing-by card draws rings that reach about 11 beyond its edges, so a card just out of
    // view may still show. draw_cue_row uses the same margin for its own test.
    const float margin = list_px(12);
    const float card_pitch = list_px(list_card_height) + list_px(list_row_gap) + spacing;
    // The items that can show: from the first whose bottom reaches the clip's top to the last
    // whose top lies above its bottom, one more on each side.
    const auto below = [](const RowItem& item, float y) { return item.top < y; };
    // Compares tops, so the search starts one card's height early to catch a row whose lower part
    // is in view. Scrolled down by 1000, with a card pitch of 68 and the margin of 12, it finds
    // the first item at 920 or below. Headers are shorter, which at worst draws an item more.
    const auto first_it = std::lower_bound(row_items_.begin(), row_items_.end(), clip.Min.y - start.y - card_pitch - margin, below);
    const auto last_it = std::lower_bound(first_it, row_items_.end(), clip.Max.y - start.y + margin, below);
    const int count = static_cast<int>(row_items_.size());
    const int lo = std::max(static_cast<int>(first_it - row_items_.begin()) - 1, 0);
    const int hi = std::min(static_cast<int>(last_it - row_items_.begin()) + 1, count);

    // Rows out of view that this frame aims at: the new focus cue, the scroll-to cue, a new
    // standing-by cue, and the row or group whose field is open (it keeps the keyboard).
    const CueListFacts& facts = *frame.facts;
    std::vector<int> aimed;
    const auto aim_at_card = [&](int cue) {
        if (cue < 0) return;
        // A group's header and its first card share one cue index, the header first. Counting the
        // header as less makes the search stop at the card.
        const auto it = std::lower_bound(row_items_.begin(), row_items_.end(), cue,
                                         [](const RowItem& item, int c) { return item.cue < c || (item.cue == c && item.header); });
        if (it != row_items_.end() && it->cue == cue) aimed.push_back(static_cast<int>(it - row_items_.begin()));
    };
    // A focus cue that has not changed is not aimed at, so a row scrolled out of view is not drawn
    // for it in each frame.
    if (controller_.focus_cue != last_focus_) aim_at_card(facts.index_of(controller_.focus_cue));
    if (!scroll_to_.empty()) {
        const int i = facts.index_of(scroll_to_);
        if (i < 0) scroll_to_.clear();  // no such cue any more: nothing to scroll to
        aim_at_card(i);
    }
    if (frame.standing_by_id != last_standing_by_) aim_at_card(frame.standing_by);
    // The prefix is what draw_group_header puts before the group's id when it opens a name field;
    // substr drops those same 6 characters.
    if (edit_id_.rfind("group:", 0) == 0) {
        if (const CueListFacts::Group* g = facts.group(edit_id_.substr(6)); g && g->first >= 0) {
            const std::size_t before = aimed.size();
            aim_at_card(g->first);
            // The group's header, just before its first card.
            if (aimed.size() > before && aimed.back() > 0 && row_items_[static_cast<std::size_t>(aimed.back() - 1)].header)
                aimed.back() -= 1;
        }
    } else if (!edit_id_.empty()) {
        // An InputText that is not submitted for a frame loses the keyboard, so the row with the
        // open cell is drawn even when it is scrolled away.
        aim_at_card(facts.index_of(edit_id_));
    }
    // One row may be aimed at for several reasons. Sorting puts its entries side by side, so the
    // loops below can skip the repeats; drawing a row twice would submit the same ImGui ids twice.
    std::sort(aimed.begin(), aimed.end());

    // Notes just enough for row_places() to work out the rows not drawn, if it is called.
    places_left_.pending = true;
    places_left_.x = start.x;
    places_left_.top = start.y;
    places_left_.avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    places_left_.drawn.clear();
    const auto draw_item = [&](int k) {
        const RowItem& item = row_items_[static_cast<std::size_t>(k)];
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + item.top));
        if (item.header) {
            draw_group_header(list, item.cue, frame);
            ImGui::Dummy(ImVec2(1, list_px(list_row_gap)));
        } else {
            draw_cue_row(list, item.cue, frame);
            places_left_.drawn.push_back(item.cue);
        }
    };
    // Three passes keep the list order: the aimed rows above the slice, the slice itself, then the
    // aimed rows below it. Those inside the slice are drawn by the middle pass and skipped by the
    // last.
    std::size_t a = 0;
    for (; a < aimed.size() && aimed[a] < lo; ++a)
        if (a == 0 || aimed[a] != aimed[a - 1]) draw_item(aimed[a]);
    for (int k = lo; k < hi; ++k) draw_item(k);
    for (; a < aimed.size(); ++a)
        if (aimed[a] >= hi && (a == 0 || aimed[a] != aimed[a - 1])) draw_item(aimed[a]);
    // The list keeps its whole height, as if every row had been drawn.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + rows_height_ - spacing));
    ImGui::Dummy(ImVec2(1, 0));
}

// Completes the places on the first call after a frame and returns the stored ones after that, so
// a frame in which nobody asks pays nothing for the rows out of view.
const std::vector<CueListPanel::RowPlace>& CueListPanel::row_places() const {
    if (!places_left_.pending) return row_places_;
    places_left_.pending = false;
    std::vector<bool> drawn(row_places_.size(), false);
    for (const int i : places_left_.drawn)
        if (i >= 0 && static_cast<std::size_t>(i) < drawn.size()) drawn[static_cast<std::size_t>(i)] = true;
    for (const RowItem& item : row_items_) {
        const auto i = static_cast<std::size_t>(item.cue);
        // Rows drawn this frame have written their own places, and headers have none.
        if (item.header || i >= row_places_.size() || drawn[i]) continue;
        const float x = places_left_.x, y = places_left_.top + item.top;
        // Must give the left edge that draw_cue_row gives: 24, and 26 more for an indented card.
        // The corners of the chip stay zero for a row that was not drawn.
        const float x0 = x + list_px(24) + (item.indent ? list_px(26) : 0);
        row_places_[i] =
            RowPlace{ImVec2(x, y), ImVec2(x + places_left_.avail, y + list_px(list_card_height)), x0, ImVec2(), ImVec2()};
    }
    return row_places_;
}

// Draws the bar above a group's first cue: a click selects the group's cues, a double-click opens
// its name in place. The open field uses the same edit_id_ and buffer_ as the cells, so opening
// one closes the other.
void CueListPanel::draw_group_header(const CueList& list, int index, RowFrame& frame) {
    const Cue& first = list.cues[static_cast<std::size_t>(index)];
    const std::string& gid = first.group;
    const CueListFacts::Group* group = frame.facts->group(gid);
    // With no such group in the facts both ends are -1; a click then selects nothing and the count
    // is 0.
    const int from = group ? group->first : -1, to = group ? group->last : -1;
    // record is the group's index in list.groups; below zero there is no record to take a name
    // from, and the word "Group" is shown.
    const std::string name = group && group->record >= 0 ? list.groups[static_cast<std::size_t>(group->record)].name
                                                         : std::string("Group");
    const std::string id = "group/" + gid;
    ImGui::PushID(id.data(), id.data() + id.size());
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float h = list_px(list_header_height);
    if (ImGui::InvisibleButton("header", ImVec2(w, h)) && from >= 0) {
        // Selecting the first cue alone sets where the range starts, and the second call extends
        // it to the last.
        controller_.select_cue(list.cues[static_cast<std::size_t>(from)].id);
        controller_.select_range_to(list.cues[static_cast<std::size_t>(to)].id);
    }
    // Lets the name field, drawn over this button, take the mouse.
    ImGui::SetItemAllowOverlap();
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), list_col(0xFFFFFF, hovered ? 18 : 9), list_px(6));
    dl->AddRectFilled(ImVec2(p.x + list_px(4), p.y + list_px(5)), ImVec2(p.x + list_px(7), p.y + list_px(19)), list_col(list_orange), list_px(1.5f));
    const std::string edit_key = "group:" + gid;
    const bool editing = edit_id_ == edit_key;
    // Both ends are included: from 3 to 7 is 5 cues.
    const int cues = from < 0 ? 0 : to - from + 1;
    char count_text[32];
    std::snprintf(count_text, sizeof count_text, "%d cue%s", cues, cues == 1 ? "" : "s");
    const ImVec2 cs = list_text_size(ui::FontSlot::regular, 13, count_text);
    // The name and its note end 10 before the count on the right.
    const float count_left = p.x + w - list_px(10) - cs.x;
    float name_width = 0;
    if (editing) {
        ImGui::SetCursorScreenPos(ImVec2(p.x + list_px(10), p.y + list_px(1)));
        ImGui::SetNextItemWidth(list_px(220));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0x0A / 255.0f, 0x0E / 255.0f, 0x18 / 255.0f, 0.85f));
        // Asked for once, in the first frame of the field. Asking again in each frame would keep
        // the keyboard from ever leaving it.
        if (focus_request_) {
            ImGui::SetKeyboardFocusHere();
            focus_request_ = false;
        }
        ImGuiInputTextFlags flags = ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue;
        if (read_only_) flags |= ImGuiInputTextFlags_ReadOnly;
        const bool enter = ImGui::InputText("##gname", buffer_, sizeof buffer_, flags);
        const bool active = ImGui::IsItemActive();
        const bool left = ImGui::IsItemDeactivated();
        ImGui::PopStyleColor();
        if (read_only_ && ImGui::IsItemHovered()) {
            char tip[96];
            std::snprintf(tip, sizeof tip, "Too long to edit here (%zu characters).", full_length_);
            ui::tooltip(tip);
        }
        // Escape is tested before the field is stored, because it also takes the keyboard off the
        // field. In the other order the text just given up would be saved as the new name.
        if ((active || left) && list_key_pressed(ImGuiKey_Escape)) {
            edit_id_.clear();
            edit_column_ = -1;
        } else if (enter || left) {
            // A name cut to fit the field is never written back, nor an unchanged one.
            if (!read_only_ && name != buffer_) controller_.rename_group(gid, buffer_);
            // Left for a save, which gives it the keyboard back, the field stays open.
            if (enter || !ui::field_comes_back()) {
                edit_id_.clear();
                edit_column_ = -1;
            }
        }
    } else {
        const float th = list_text_size(ui::FontSlot::semibold, 13, name).y;
        const float room = count_left - list_px(10) - (p.x + list_px(14));
        list_fitted_text(dl, ui::FontSlot::semibold, 13, ImVec2(p.x + list_px(14), p.y + (h - th) * 0.5f),
                         list_col(list_text_rgb), name, room);
        // Never more than the room, so the note about layers starts after the name as it is shown
        // and not as it would be in full.
        name_width = std::min(list_text_size(ui::FontSlot::semibold, 13, name).x, room);
        if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            edit_id_ = edit_key;
            // No column of a row has the value -2, so an open group name is not mistaken for a
            // cell; -1 means that nothing is open.
            edit_column_ = -2;
            read_only_ = !ui::fill_buffer(buffer_, sizeof buffer_, name);
            full_length_ = name.size();
            focus_request_ = true;
        }
    }
    // Layers that play on through the group.
    if (!editing && from >= 0) {
        // The counter goes up only for layers that play on for the group, and the first of them
        // gives its file name, a cue's sounds before its videos. One layer is shown by that name,
        // several by their number.
        int count = 0;
        std::string first_name;
        for (int i = from; i <= to; ++i) {
            const Cue& c = list.cues[static_cast<std::size_t>(i)];
            for (const Sound& s : c.sounds)
                if (s.end.group && count++ == 0) first_name = file_name_of(s.file);
            for (const Video& v : c.videos)
                if (v.end.group && count++ == 0) first_name = file_name_of(v.file);
        }
        if (count > 0) {
            const std::string note = (count == 1 ? first_name : std::to_string(count) + " layers") + " for the group";
            const float th = list_text_size(ui::FontSlot::semibold, 13, name).y;
            // The name starts at 14, so this leaves a gap of 10 after it. The note is dropped when
            // no room is left before the count.
            const float nx = p.x + list_px(24) + name_width;
            if (count_left - list_px(10) > nx)
                list_fitted_text(dl, ui::FontSlot::regular, 11, ImVec2(nx, p.y + (h - th) * 0.5f + list_px(1)),
                                 list_col(list_orange), note, count_left - list_px(10) - nx);
        }
    }
    list_text(dl, ui::FontSlot::regular, 13, ImVec2(count_left, p.y + (h - cs.y) * 0.5f), list_col(list_muted), count_text);
    if (hovered && !editing) ui::tooltip("Click: select the group. Double-click: rename it.");
    ImGui::PopID();
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + h));
}

// Draws one card at the cursor, handles its gestures and leaves the cursor a gap below it. The
// frame brings in what the rows share, and takes out what has to wait until all are drawn: move_to
// and right_clicked. In this method the geometry for draw_value_cell is also put into it.
void CueListPanel::draw_cue_row(const CueList& list, int index, RowFrame& frame) {
    const Cue& cue = list.cues[static_cast<std::size_t>(index)];
    const RunningCue* run = find_running_cue(*frame.playback, cue.id);
    const bool running = run != nullptr;
    const bool standing = index == frame.standing_by;
    const bool past = !running && frame.standing_by >= 0 && index < frame.standing_by;
    const bool selected = controller_.is_selected(cue.id);
    const bool edited = edit_id_ == cue.id;
    const bool follows_on = index > 0 && cue.starts != follow_none;
    // The first cue has nothing before it to follow, so it counts as GO whatever it stores. The
    // cap at 2 keeps a larger value inside the three colours and labels.
    const int gotype = index == 0 ? 0 : std::min<int>(cue.starts, 2);
    const ImGuiIO& io = ImGui::GetIO();

    ImGui::PushID(cue.id.data(), cue.id.data() + cue.id.size());
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float H = list_px(list_card_height);
    const float indent = follows_on ? list_px(26) : 0;
    const float x0 = p.x + list_px(24) + indent;
    const float x1 = p.x + avail;
    const float y = p.y;
    // Made from the card's own width. An indented card is 26 narrower, so its right-hand columns
    // still line up with those of the other cards, while number, GO type and name move right by
    // 26. Near a threshold the two can differ: with 730 a plain card shows the crossfades, and an
    // indented one, with 704, does not.
    const CueListColumns c = CueListColumns::make(x1 - x0, ui::ui_scale());
    ImDrawList* dl = ImGui::GetWindowDrawList();

    // A row out of view only takes its room and answers the scrolls aimed at it: with thousands
    // of cues the frame stays as cheap as the rows on screen. An edited row is always drawn.
    if (!edited && !ImGui::IsRectVisible(ImVec2(p.x, y - list_px(12)), ImVec2(x1, y + H + list_px(12)))) {
        ImGui::Dummy(ImVec2(avail, H));
        RowPlace& place = row_places_[static_cast<std::size_t>(index)];
        place = RowPlace{p, ImVec2(x1, y + H), x0, ImVec2(), ImVec2()};
        // SetScrollHereY aims at the item just submitted, so it has to come after the Dummy that
        // takes the row's room. 0.5 brings the row to the middle of the list, 0.35 somewhat above
        // it.
        if (controller_.focus_cue != last_focus_ && controller_.focus_cue == cue.id) ImGui::SetScrollHereY(0.5f);
        if (scroll_to_ == cue.id) {
            ImGui::SetScrollHereY(0.35f);
            scroll_to_.clear();
        }
        if (standing && frame.standing_by_id != last_standing_by_) ImGui::SetScrollHereY(0.35f);
        ImGui::PopID();
        ImGui::SetCursorScreenPos(ImVec2(p.x, y + H));
        ImGui::Dummy(ImVec2(1, list_px(list_row_gap)));
        return;
    }

    if (!cue.group.empty()) dl->AddRectFilled(ImVec2(p.x + list_px(4), y), ImVec2(p.x + list_px(7), y + H + list_px(2)), list_col(list_orange, 70));

    // The row button; the chip, grip, cells and bin over it take their own clicks.
    ImGui::InvisibleButton("row", ImVec2(avail, H), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    ImGui::SetItemAllowOverlap();
    const bool hovered = ImGui::IsItemHovered();
    const bool shift = io.KeyShift, ctrl = io.KeyCtrl;
    // The selection changes on the press, except for a plain press on a card already selected:
    // that one leaves a selection of several cues alone until the button is released.
    if (ImGui::IsItemActivated() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        if (shift) controller_.select_range_to(cue.id);
        else if (ctrl) controller_.toggle_selected(cue.id);
        else if (!selected) controller_.select_cue(cue.id);
    }
    // The other half of that rule: released over the card without having moved at all, a plain
    // click narrows the selection to this cue.
    if (ImGui::IsItemDeactivated() && hovered && io.MouseReleased[0] && !shift && !ctrl && selected &&
        io.MouseDragMaxDistanceSqr[0] == 0.0f)
        controller_.select_cue(cue.id);
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        // Counted from the card's left edge. Over a column the double-click opens its cell;
        // elsewhere on the card, the cue stands by.
        const int column = c.column_at(io.MousePos.x - x0);
        if (column < 0) controller_.stand_by(cue.id);
        else begin_edit(cue.id, column);
    }
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        // A right click inside the selection keeps it, so the menu's commands act on all the
        // selected cues; one outside selects this cue first.
        if (!selected) controller_.select_cue(cue.id);
        frame.right_clicked = cue.id;
    }
    // Drops on the row: cues moved by their grip, media from the library.
    if (ImGui::BeginDragDropTarget()) {
        // Looks at what is being carried before it is released, so that the frame or line showing
        // where it would land can be drawn during the drag.
        const ImGuiPayload* carried = ImGui::GetDragDropPayload();
        if (carried && carried->IsDataType("VH_MEDIA")) {
            const int zone = drop_zone(io.MousePos.y, y, H);
            if (zone == 0) {
                dl->AddRect(ImVec2(x0 - 1, y - 1), ImVec2(x1 + 1, y + H + 1), list_col(list_orange), list_px(14), 0, list_px(2));
                ui::tooltip("Add to cue " + cue_list_label(cue));
            } else {
                const float ly = zone < 0 ? y - list_px(1) : y + H + list_px(1);
                dl->AddLine(ImVec2(p.x + list_px(6), ly), ImVec2(x1 - list_px(6), ly), list_col(list_orange), list_px(2.5f));
                ui::tooltip(zone < 0 ? "A new cue before this one" : "A new cue after this one");
            }
            // Gives a payload only in the frame the mouse is released over the row. The drop is
            // just noted here, since adding cues now would change the list that is being drawn.
            if (const ImGuiPayload* got = ImGui::AcceptDragDropPayload("VH_MEDIA", ImGuiDragDropFlags_AcceptNoDrawDefaultRect)) {
                pending_drop_ = PendingDrop{decode_media_payload(got->Data, got->DataSize), cue.id, index, zone};
            }
        } else if (carried) {
            // The halves of the card decide the place: over row 4 the upper half gives 4 and the
            // lower half 5, so the cues land before or after it.
            const bool lower = io.MousePos.y > y + H * 0.5f;
            const float ly = lower ? y + H : y;
            dl->AddLine(ImVec2(p.x + list_px(6), ly), ImVec2(x1 - list_px(6), ly), list_col(list_orange), list_px(2));
            if (ImGui::AcceptDragDropPayload("VH_CUES", ImGuiDragDropFlags_AcceptNoDrawDefaultRect))
                frame.move_to = index + (lower ? 1 : 0);
        }
        ImGui::EndDragDropTarget();
    }
    // Files dropped on the window, claimed by the row under the mouse.
    if (!controller_.dropped_files.empty() && io.MousePos.x >= p.x && io.MousePos.x < x1 && io.MousePos.y >= y &&
        io.MousePos.y < y + H && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
        pending_drop_ = PendingDrop{controller_.claim_dropped_files(), cue.id, index, drop_zone(io.MousePos.y, y, H)};

    // Scrolling: to the focus cue when it changed and is out of view, to the scroll-to cue.
    if (controller_.focus_cue != last_focus_ && controller_.focus_cue == cue.id &&
        !ImGui::IsRectVisible(ImVec2(p.x, y), ImVec2(x1, y + H)))
        ImGui::SetScrollHereY(0.5f);
    // Cleared by the row that answers it, so the list scrolls once and does not hold the user
    // there.
    if (scroll_to_ == cue.id) {
        ImGui::SetScrollHereY(0.35f);
        scroll_to_.clear();
    }

    // The card.
    const uint32_t tag = cue.colour < 7 ? list_tag_colours[cue.colour] : 0;
    // A colour number outside the table counts as no tag, like 0, and gives a plain white card.
    // Tagged cards get a stronger fill in each state.
    uint32_t fill_alpha = tag ? (selected ? 56 : hovered ? 40 : 31) : (selected ? 22 : hovered ? 14 : 8);
    if (past) fill_alpha /= 2;
    const ImVec2 a(x0, y), b(x1, y + H);
    dl->AddRectFilled(a, b, list_col(tag ? tag : 0xFFFFFF, fill_alpha), list_px(12));
    // Five rings, each 2 further out and fainter: the first has an alpha of 91, the last 18.
    if (standing)
        for (int i = 1; i <= 5; ++i) {
            const float g = list_px(2.0f * static_cast<float>(i));
            dl->AddRect(ImVec2(a.x - g, a.y - g), ImVec2(b.x + g, b.y + g),
                        list_col(list_orange, static_cast<uint32_t>((1.0 - i / 6.0) * 110)), list_px(12) + g, 0, list_px(2));
        }
    dl->AddRect(a, b, tag ? list_col(tag, past ? 90 : 255) : list_col(0xFFFFFF, past ? 90 : 36), list_px(12), 0, list_px(1.5f));
    if (selected) dl->AddRect(ImVec2(a.x - list_px(4), a.y - list_px(4)), ImVec2(b.x + list_px(4), b.y + list_px(4)), list_col(list_text_rgb), list_px(16), 0, list_px(2));
    dl->AddRectFilled(ImVec2(x0 + list_px(1), y + list_px(1)), ImVec2(x0 + c.strip_end, y + H - list_px(1)),
                      list_col(list_gotype_rgb[gotype], past ? 120 : 255), list_px(11), ImDrawFlags_RoundCornersLeft);
    if (standing)
        dl->AddTriangleFilled(ImVec2(p.x + list_px(8), y + H / 2 - list_px(9)), ImVec2(p.x + list_px(21), y + H / 2),
                              ImVec2(p.x + list_px(8), y + H / 2 + list_px(9)), list_col(list_orange));
    auto separator = [&](float at) {
        dl->AddLine(ImVec2(x0 + at - list_px(6), y + list_px(10)), ImVec2(x0 + at - list_px(6), y + H - list_px(10)), list_col(0xFFFFFF, 16));
    };
    separator(c.name_start);
    if (c.prewait_shown) separator(c.prewait_start);
    separator(c.length_start);
    if (c.wide) separator(c.crossfade_start);

    // Status line and LENGTH note, worked out first: they decide the row's two-line mode.
    CueStatusInputs status_in;
    status_in.list = &list;
    status_in.playback = frame.playback;
    status_in.standing_by = frame.standing_by;
    status_in.duplicates = &frame.facts->duplicates;
    // The callbacks are called only inside cue_status_line, before this method returns, so what
    // they capture stays alive.
    status_in.file_missing = [this](const std::string& id) { return controller_.layer_file_missing(id); };
    status_in.file_unplayable = [this](const std::string& id) { return controller_.layer_file_unplayable(id); };
    status_in.tavik_name = [this](const TavikItem& item) { return tavik_item_name(controller_, item); };
    status_in.cost = [this](const Cue& costed) { return controller_.cue_cost(costed.id); };
    // Returns a reference into details_, which is resized only in draw_rows before any row is
    // drawn, so it stays valid while the status line is built.
    status_in.details = [this, &list](int i) -> const std::pair<std::string, bool>& {
        const auto k = static_cast<std::size_t>(i);
        if (!details_known_[k]) {
            details_[k] = row_details(list, i);
            details_known_[k] = true;
        }
        return details_[k];
    };
    const CueStatusLine status = cue_status_line(status_in, index);
    const std::string note = length_note(cue);
    const bool prewait_below = !c.prewait_shown && cue.prewait > 0;
    // A second line under the LENGTH cell, for the note or for a pre-wait without a column of its
    // own, lifts the value cells to make room.
    const bool two_lines = !note.empty() || prewait_below;
    const bool content_runs = run && run->state == run_running && !run->paused && !run->stopping;

    // Number.
    if (edited && edit_column_ == 0) {
        // The open field is wider than the number's cell and spreads over the GO type chip: at
        // scale 1 it has 148 - 18 - 4 = 126.
        draw_cell(cue.id, 0, x0 + c.number_start - list_px(4), y + (H - ImGui::GetFrameHeight()) * 0.5f,
                  c.name_start - c.number_start - list_px(4));
    } else {
        const std::string label = cue_list_label(cue);
        const auto span = c.cell_span(0);
        const float span_width = span.second - span.first;
        // A number too wide for its cell is drawn smaller, down to the row's text size, before
        // it is cut (its whole text in the tooltip): 1997 cut to "19…" reads as 1999. It keeps
        // 2 off the GO type strip; on its pill, a long one takes the pill's own padding too.
        float room = std::max(span_width - list_px(standing ? 14 : 4), list_px(8));
        // These sizes are for UI scale 1, while room is in pixels already. On the pill the number
        // starts smaller, at 20.3 instead of 25.9.
        const float px = standing ? 14 * 1.45f : 14 * 1.85f;
        float size = ui::size_to_fit(ui::FontSlot::bold, px, list_number_min_px, label, room);
        // At scale 1 the cell is 44 wide, which leaves 40 for a plain number and 30 on the pill.
        // When even the smallest size does not fit into 30, the second try allows 38.
        if (standing && list_text_size(ui::FontSlot::bold, size, label).x > room) {
            room = std::max(span_width - list_px(6), list_px(8));
            size = ui::size_to_fit(ui::FontSlot::bold, px, list_number_min_px, label, room);
        }
        const ImVec2 full = list_text_size(ui::FontSlot::bold, size, label);
        const ImVec2 ts(std::min(full.x, room), full.y);
        const float mid = x0 + (span.first + span.second) * 0.5f;
        const float tx = std::max(mid - ts.x * 0.5f, x0 + span.first);
        uint32_t number_colour = past ? list_muted : list_text_rgb;
        if (running && !run->stopping) number_colour = list_green;
        if (standing) {
            // The pill is 34 high, so the lower bound of 17 keeps it at least as wide as it is
            // high, and the bound of half the cell keeps it off its neighbour. It is applied last,
            // so it wins in a very narrow cell.
            const float half = std::max(std::min(list_px(7) + ts.x * 0.5f, span_width * 0.5f), list_px(17));
            dl->AddRectFilled(ImVec2(mid - half, y + H / 2 - list_px(17)), ImVec2(mid + half, y + H / 2 + list_px(17)),
                              list_col(list_orange), list_px(17));
            number_colour = 0x2A1A00;
        }
        list_fitted_text(dl, ui::FontSlot::bold, size, ImVec2(tx, y + (H - ts.y) * 0.5f), list_col(number_colour), label,
                         room);
    }

    // Name and status line.
    {
        // The name ends 10 before the first value column that is shown.
        const float clip_right = x0 + (c.prewait_shown ? c.prewait_start : c.length_start) - list_px(10);
        if (edited && edit_column_ == 1) {
            draw_cell(cue.id, 1, x0 + c.name_start - list_px(4), y + list_px(8), clip_right - (x0 + c.name_start));
        } else {
            dl->PushClipRect(ImVec2(x0 + c.name_start, y), ImVec2(std::max(clip_right, x0 + c.name_start), y + H), true);
            const bool unnamed = cue.name.empty();
            list_fitted_text(dl, ui::FontSlot::semibold, 14 * 1.2f, ImVec2(x0 + c.name_start, y + list_px(11)),
                             list_col(past || unnamed ? list_muted : list_text_rgb),
                             unnamed ? std::string_view("Untitled cue") : std::string_view(cue.name),
                             clip_right - (x0 + c.name_start));
            if (!status.text.empty()) {
                float sx = x0 + c.name_start;
                const float sy = y + list_px(31.8f);
                if (content_runs) {
                    dl->AddTriangleFilled(ImVec2(sx, sy + list_px(2)), ImVec2(sx + list_px(8), sy + list_px(7)), ImVec2(sx, sy + list_px(12)),
                                          list_col(list_green));
                    sx += list_px(12);
                }
                const bool is_muted = status.colour == ui::pal::muted;
                list_status_text(dl, is_muted ? ui::FontSlot::regular : ui::FontSlot::semibold, ImVec2(sx, sy),
                                 ui::faded(status.colour), status, clip_right - sx);
            }
            dl->PopClipRect();
        }
    }

    if (hovered) {
        // The status line names only the kinds of problem; this tooltip gives the full summary and
        // the machine it was worked out for.
        if (const CueCost* cost = controller_.cue_cost(cue.id); cost && !cost->problems.empty())
            ui::tooltip(cost->summary() + "\n\nCosted against " +
                        (controller_.costs_on_show_machine() ? "the show machine" : "this computer") +
                        ". The cue still saves and runs.");
    }

    // Value cells.
    frame.cue = &cue;
    frame.content_left = x0;
    // With one line the cell, 20 high, sits at 21 and is centred in the 62 of the card. With two
    // it runs from 8 to 28, and the second line starts right below it.
    frame.cell_top = two_lines ? y + list_px(8) : y + list_px(21);
    frame.top = y;
    frame.height = H;
    frame.hovered = hovered;
    frame.past = past;
    frame.columns = c;
    const double show_crossfade = controller_.history.show().crossfade;
    if (c.prewait_shown) {
        const CueCellText cell = prewait_cell(cue);
        draw_value_cell(frame, 2, cell, ui::pal::text);
    }
    {
        CueCellText cell;
        bool follows = false;
        cell.text = cue_length_text(cue, &follows);
        // A length taken from the files is drawn like a default, teal and dashed.
        cell.is_default = follows;
        if (follows) cell.tooltip = "Follows its files. Double-click to type a length.";
        draw_value_cell(frame, 3, cell, note.empty() ? ui::pal::text : ui::pal::accent);
        if (!note.empty() && !(edited && edit_column_ == 3)) {
            // Cut with "…" to the cells' end; the row's tooltip below holds the whole note.
            const float right = std::max(x0 + c.end - list_px(8), x0 + c.length_start);
            dl->PushClipRect(ImVec2(x0 + c.length_start, y), ImVec2(right, y + H), true);
            list_fitted_text(dl, ui::FontSlot::regular, 11, ImVec2(x0 + c.length_start, y + list_px(29)), list_col(list_orange),
                             "! " + note, right - (x0 + c.length_start), false);
            dl->PopClipRect();
        } else if (note.empty() && prewait_below) {
            // A note takes this place before the pre-wait does; the pre-wait is shown here only
            // when its column is hidden and the length has no note.
            list_text(dl, ui::FontSlot::regular, 13, ImVec2(x0 + c.length_start, y + list_px(28)), list_col(list_muted),
                      "+" + time_text(cue.prewait));
        }
        if (!note.empty() && hovered && io.MousePos.x >= x0 + c.length_start && io.MousePos.x < x0 + c.end)
            ui::tooltip("Typed length " + time_text(cue.duration) + "; " + note + ".");
    }
    if (c.wide) {
        draw_value_cell(frame, 4, crossfade_in_cell(list, index, show_crossfade), ui::pal::text);
        draw_value_cell(frame, 5, crossfade_out_cell(list, index, show_crossfade), ui::pal::text);
    }

    // GO TYPE chip.
    {
        std::string label = "GO";
        if (gotype > 0) {
            const std::string before = cue_list_label(list.cues[static_cast<std::size_t>(index - 1)]);
            label = (gotype == 1 ? "With " : "After ") + before;
        }
        const float lw = list_text_size(ui::FontSlot::semibold, 13, label).x;
        // At scale 1 the chip may be up to 148 - 64 - 10 = 74 wide. A label of 40 gives a chip of
        // 62; one of 60 would need 82 and is held to 74, with its text cut.
        const float cw = std::min(c.name_start - c.gotype_start - list_px(10), list_px(22) + lw);
        const ImVec2 cp(x0 + c.gotype_start, y + (H - list_px(26)) * 0.5f);
        ImGui::SetCursorScreenPos(cp);
        // Opened under the row's own id, and draw_gotype_menu below runs under the same one, so
        // each row has a menu of its own and only the row clicked shows it.
        if (ImGui::InvisibleButton("gotype", ImVec2(std::max(cw, 1.0f), list_px(26)))) ImGui::OpenPopup("gotype_menu");
        RowPlace& place = row_places_[static_cast<std::size_t>(index)];
        place.min = p;
        place.max = ImVec2(x1, y + H);
        place.card_left = x0;
        place.chip_min = cp;
        place.chip_max = ImVec2(cp.x + cw, cp.y + list_px(26));
        const bool chip_hovered = ImGui::IsItemHovered();
        const ImVec2 ce(cp.x + cw, cp.y + list_px(26));
        const uint32_t rgb = list_gotype_rgb[gotype];
        dl->AddRectFilled(cp, ce, chip_hovered ? list_col(rgb, 40) : list_col(0x0A0E18, 90), list_px(13));
        dl->AddRect(cp, ce, list_col(rgb, past ? 130 : 255), list_px(13), 0, list_px(2));
        dl->PushClipRect(cp, ce, true);
        const ImVec2 ls = list_text_size(ui::FontSlot::semibold, 13, label);
        const float label_room = cw - list_px(8);
        const float lx = ls.x <= label_room ? cp.x + (cw - ls.x) * 0.5f : cp.x + list_px(4);
        const bool label_cut = list_fitted_text(dl, ui::FontSlot::semibold, 13, ImVec2(lx, cp.y + (list_px(26) - ls.y) * 0.5f),
                                                list_col(rgb, past ? 150 : 255), label, label_room, false);
        dl->PopClipRect();
        if (chip_hovered) ui::tooltip(label_cut ? label + "\nHow this cue starts. Click to change."
                                                : std::string("How this cue starts. Click to change."));
        draw_gotype_menu(list, index);
    }

    // The grip.
    {
        ImGui::SetCursorScreenPos(ImVec2(x0 - list_px(4), y));
        ImGui::InvisibleButton("grip", ImVec2(list_px(24), H));
        const bool grip_hovered = ImGui::IsItemHovered();
        if (ImGui::IsItemActivated()) {
            // A plain press on the grip of a selected card changes nothing, so that a drag can
            // take the whole selection along. Any other press follows the same rules as the card.
            if (!(selected && !shift && !ctrl)) {
                if (shift) controller_.select_range_to(cue.id);
                else if (ctrl) controller_.toggle_selected(cue.id);
                else controller_.select_cue(cue.id);
            }
        }
        if (grip_hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) controller_.stand_by(cue.id);
        // The threshold of 3 pixels keeps a slightly shaky click from showing as a drag.
        const bool dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 3.0f);
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
            // move_selected moves the selection, so the card being dragged must be in it. A press
            // with Ctrl may just have taken it out.
            if (!controller_.is_selected(cue.id)) controller_.select_cue(cue.id);
            // The byte carries no meaning; the type name tells the rows that cues are being moved,
            // and which ones is read from the selection on the drop.
            ImGui::SetDragDropPayload("VH_CUES", "x", 1);
            ImGui::EndDragDropSource();
        }
        if (grip_hovered || dragged) {
            for (int k = -1; k <= 1; ++k)
                dl->AddCircleFilled(ImVec2(x0 + list_px(7.5f), y + H * 0.5f + list_px(6) * static_cast<float>(k)), list_px(1.8f),
                                    list_col(0x0A0E18, 220));
            if (!dragged)
                ui::tooltip(standing ? "Standing by. Drag to move." : "Double-click: stand by. Drag: move.");
            ImGui::SetMouseCursor(dragged ? ImGuiMouseCursor_ResizeAll : ImGuiMouseCursor_Hand);
        }
    }

    // The bin, on a hovered card.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && io.MousePos.x >= x0 &&
        io.MousePos.x < x1 && io.MousePos.y >= y && io.MousePos.y < y + H && !frame.payload_carried && !edited) {
        // The test around this goes by the mouse position and not by hovered, which can turn false
        // as soon as an item over the card has the mouse; the bin would then vanish under the
        // pointer.
        const float size = ImGui::GetFrameHeight() + list_px(6);
        ImGui::SetCursorScreenPos(ImVec2(x0 + c.bin_start + (list_px(32) - size) * 0.5f - list_px(3), y + (H - size) * 0.5f));
        if (ui::icon_button("##bin", ui::icon_bin, false)) {
            // delete_selected works on the selection, so it is narrowed to this cue first and the
            // other selected cues stay.
            controller_.select_cue(cue.id);
            controller_.delete_selected(true);
        }
        if (ImGui::IsItemHovered()) ui::tooltip("Delete this cue (asks first).");
    }

    // Progress along the card's bottom.
    {
        const float L = x0 + list_px(16), R = x1 - list_px(7.2f);
        const float by = y + H - list_px(5);
        const bool vamp = held_by_vamp(cue);
        const bool ended_open = run && (run->until_stopped || cue.until_stopped || held_by_video(cue) ||
                                        held_by_loop(cue) || held_by_tavik_item(cue));
        // A vamp is let through without an end time, since its bar shows movement and not
        // progress.
        if (run && run->state == run_running && !ended_open && !run->stopping && (run->end_time > 0 || vamp)) {
            if (vamp) {
                const float seg = 0.15f * (R - L);
                // The block is 15% of the track and crosses it in 2.5 s, then starts again. At 3
                // s, t is 1.2 and its fraction 0.2 puts the block a fifth of the way along.
                const double t = run->elapsed * 0.4;
                const float left = L + static_cast<float>(t - std::floor(t)) * (R - L - seg);
                dl->AddRectFilled(ImVec2(left, by), ImVec2(left + seg, by + list_px(4)),
                                  list_col(run->devamped ? list_green : list_orange), list_px(2));
            } else {
                // The end time is above zero here: the test above lets only a vamp through without
                // one.
                const float f = static_cast<float>(std::clamp(run->elapsed / run->end_time, 0.0, 1.0));
                dl->AddRectFilled(ImVec2(L, by), ImVec2(L + f * (R - L), by + list_px(4)),
                                  list_col(run->paused ? list_orange : list_green), list_px(2));
            }
        } else if (status.waiting) {
            // Dashes of 6 with a gap of 3, the last cut at the end point. On a track of 600 with a
            // third of the wait gone, they stop at 200.
            const float stop = L + *status.waiting * (R - L);
            for (float dx = L; dx < stop; dx += list_px(9))
                dl->AddRectFilled(ImVec2(dx, by), ImVec2(std::min(dx + list_px(6), stop), by + list_px(4)), list_col(0xF078C8), list_px(1));
        }
    }

    // Comes after the scrolls for the focus cue and the scroll-to cue, so when they fall in one
    // frame the new standing-by cue wins.
    if (standing && frame.standing_by_id != last_standing_by_) ImGui::SetScrollHereY(0.35f);

    ImGui::PopID();
    // The cells, the chip and the grip have moved the cursor about, so it is set to the card's
    // bottom before the gap is added.
    ImGui::SetCursorScreenPos(ImVec2(p.x, y + H));
    ImGui::Dummy(ImVec2(1, list_px(list_row_gap)));
}

// ----------------------------------------------------------------------------------------------
// Cells

void CueListPanel::draw_value_cell(RowFrame& frame, int column, const CueCellText& cell, unsigned colour) {
    // A closed cell is only painted and is no ImGui item, so a double-click on it reaches the
    // row's button below, which opens it through column_at and begin_edit.
    const CueListColumns& c = frame.columns;
    const auto [left, right] = c.cell_span(column);
    if (edit_id_ == frame.cue->id && edit_column_ == column) {
        // The field replaces the cell. It is centred on the height of 20 the cell would have,
        // since the height of an ImGui frame follows the font.
        draw_cell(frame.cue->id, column, frame.content_left + left,
                  frame.cell_top + (list_px(20) - ImGui::GetFrameHeight()) * 0.5f, right - left);
        return;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a(frame.content_left + left, frame.cell_top), b(frame.content_left + right, frame.cell_top + list_px(20));
    const ImVec2 m = ImGui::GetIO().MousePos;
    // Starts from the row's hover, so a cell covered by another window, or by an item over the
    // card, does not light up.
    const bool hovered = frame.hovered && m.x >= a.x && m.x < b.x && m.y >= a.y && m.y < b.y;
    dl->AddRectFilled(a, b, list_col(0x000000, hovered ? 70 : 45), list_px(4));
    if (hovered)
        dl->AddRect(a, b, list_col(list_orange, 140), list_px(4), 0, 1);
    else if (cell.is_default)
        ui::dashed_rect(dl, ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), list_col(0x40C9C4, 176), list_px(3));
    else
        dl->AddRect(a, b, list_col(0xFFFFFF, 46), list_px(4), 0, 1);
    const ImVec2 ts = list_text_size(ui::FontSlot::regular, 13, cell.text);
    const bool fits = ts.x <= (right - left) - list_px(6);
    ImU32 text_colour = ui::faded(colour);
    // The teal of a default goes before the colour the caller chose, so a dimmed row still shows
    // which values were not typed.
    if (cell.is_default) text_colour = list_col(0x40C9C4, frame.past ? 144 : 255);
    else if (frame.past) text_colour = list_col(list_muted);
    if (fits) {
        list_text(dl, ui::FontSlot::regular, 13, ImVec2(a.x + ((b.x - a.x) - ts.x) * 0.5f, a.y + list_px(4)), text_colour,
                  cell.text);
    } else {
        // The cell's own tooltip below shows the whole text.
        list_fitted_text(dl, ui::FontSlot::regular, 13, ImVec2(a.x + list_px(3), a.y + list_px(4)), text_colour, cell.text,
                         (b.x - list_px(2)) - (a.x + list_px(3)), false);
    }
    if (hovered) {
        const std::string tip = cell.tooltip.empty() ? std::string("Double-click to type.") : cell.tooltip;
        // A text that was cut stands in full above the usual hint.
        ui::tooltip(fits ? tip : cell.text + "\n" + tip);
    }
}

// Opens one cell: loads its text into the shared buffer_, notes that text so that leaving it
// unchanged makes no edit, and selects the cue. The field itself appears when the row is next
// drawn, and takes the keyboard then through focus_request_. An unknown cue or a column outside 0
// to 5 leaves everything as it was.
void CueListPanel::begin_edit(const std::string& cue_id, int column) {
    const CueList& list = controller_.history.show().main_list();
    const int index = list.index_of(cue_id);
    if (index < 0 || column < 0 || column > 5) return;
    const std::string start = cell_start_text(list.cues[static_cast<std::size_t>(index)], column);
    edit_id_ = cue_id;
    edit_column_ = column;
    // A text longer than the field is shown whole in a tooltip and never written back cut.
    read_only_ = !ui::fill_buffer(buffer_, sizeof buffer_, start);
    full_length_ = start.size();
    opened_text_ = start;
    focus_request_ = true;
    controller_.select_cue(cue_id);
}

// Draws the open field and decides in each frame whether it stays open, is given up or is stored.
// The row calls it for the number and the name, draw_value_cell for the times. x and y are screen
// positions. The order of the tests matters: Escape first, then closing, storing, and opening the
// next cell.
void CueListPanel::draw_cell(const std::string& cue_id, int column, float x, float y, float width) {
    const CueList& list = controller_.history.show().main_list();
    const int index = list.index_of(cue_id);
    std::string hint;
    const double show_crossfade = controller_.history.show().crossfade;
    // The hint shows in an empty field what leaving it empty will mean.
    if (column == 2) hint = "0:00";
    else if (column == 3) hint = "files";
    else if (column == 4 && index >= 0) hint = crossfade_in_cell(list, index, show_crossfade).hint;
    else if (column == 5 && index >= 0) hint = crossfade_out_cell(list, index, show_crossfade).hint;

    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::SetNextItemWidth(std::max(width, list_px(40)));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(list_px(4), list_px(2)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0x0A / 255.0f, 0x0E / 255.0f, 0x18 / 255.0f, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Border, ui::colour(ui::pal::accent));
    if (focus_request_) {
        ImGui::SetKeyboardFocusHere();
        focus_request_ = false;
    }
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue;
    if (read_only_) flags |= ImGuiInputTextFlags_ReadOnly;
    // Gives the field of each column an id of its own. With one shared id, a cell reached by Tab
    // would pass for the field just left, and ImGui would keep the old text and cursor.
    ImGui::PushID(column);
    const bool enter = ImGui::InputTextWithHint("##cell", hint.c_str(), buffer_, sizeof buffer_, flags);
    const bool active = ImGui::IsItemActive();
    const bool left = ImGui::IsItemDeactivated();
    const bool field_hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
    if (read_only_ && field_hovered) {
        char tip[96];
        std::snprintf(tip, sizeof tip, "Too long to edit here (%zu characters).", full_length_);
        ui::tooltip(tip);
    }

    // Tab goes to the cell after, Shift+Tab to the cell before.
    int nav = 0;
    if (active) {
        if (list_key_pressed(ImGuiKey_Tab)) nav = ImGui::GetIO().KeyShift ? -2 : 2;
        else if (list_key_pressed(ImGuiKey_UpArrow)) nav = -1;
        else if (list_key_pressed(ImGuiKey_DownArrow)) nav = 1;
    }
    // Escape also ends the field's activity, so without this test coming first the text given up
    // would be stored as if the field had been left.
    if ((active || left) && list_key_pressed(ImGuiKey_Escape)) {
        edit_id_.clear();
        edit_column_ = -1;
        return;
    }
    if (!(enter || left || nav != 0)) return;
    // Copied because begin_edit, further down, loads the text of the next cell into buffer_.
    const std::string text = buffer_;
    // Read before it is cleared below; otherwise a text cut to fit the field would be written back
    // over the whole one.
    const bool was_read_only = read_only_;
    // Left for a save, which gives it the keyboard back: the text is taken and the cell stays open.
    const bool stays = left && !enter && nav == 0 && ui::field_comes_back();
    if (!stays) {
        // Closed before begin_edit opens the next cell, which sets the same members again;
        // clearing them later would close that one.
        edit_id_.clear();
        edit_column_ = -1;
        read_only_ = false;
    }
    // Left with the text it opened with, or with the text a save took from it, the cell makes no
    // edit (a time typed again differently still does).
    const bool as_opened = text == opened_text_;
    if (!was_read_only && !as_opened) commit_edit(cue_id, column, text);
    if (stays) {
        opened_text_ = text;
        return;
    }
    if (nav == 2 || nav == -2) {
        const float avail = ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x;
        // Which columns Tab may stop at depends on the width, so the layout is worked out again
        // from the window that holds the rows.
        const CueListColumns cols = CueListColumns::make(avail - list_px(24), ui::ui_scale());
        begin_edit(cue_id, cols.next_column(column, nav / 2));
    } else if (nav != 0) {
        // Looked up again, because commit_edit may have changed the show since the method began.
        const CueList& now = controller_.history.show().main_list();
        const int at = now.index_of(cue_id);
        const int to = at + nav;
        // Above the first cue or below the last there is nothing to open: the text has been stored
        // and the field simply closes.
        if (at >= 0 && to >= 0 && to < static_cast<int>(now.cues.size())) {
            const std::string next = now.cues[static_cast<std::size_t>(to)].id;
            begin_edit(next, column);
            // The next row may be out of view; draw_visible_rows then draws it all the same, and
            // it scrolls itself into view.
            scroll_to_ = next;
        }
    }
}

// Checks a typed text and stores it through one named edit_cue call. A text that cannot be read
// leaves the cue unchanged and writes a warning to the log. The edits capture their values by
// copy, so they do not depend on locals of this method.
void CueListPanel::commit_edit(const std::string& cue_id, int column, const std::string& text) {
    const CueList& list = controller_.history.show().main_list();
    const int index = list.index_of(cue_id);
    if (index < 0) return;
    const Cue& cue = list.cues[static_cast<std::size_t>(index)];
    const std::string what = std::string(column >= 0 && column < 6 ? list_column_words[column] : "cell") + " of cue " +
                             cue_list_label(cue);
    auto refuse = [&](const std::string& why) { Log::get().warn("Cues", "Not taken for the " + what + ": " + why); };

    if (column == 0) {
        if (!is_cue_number_or_blank(text)) {
            refuse(list_quoted(text) + " is not a cue number.");
            return;
        }
        const auto parsed = parse_cue_number(text);
        // A blank number is stored empty, never as the spaces typed.
        const std::string stored = parsed ? cue_number_text(*parsed) : std::string();
        // Makes no edit when the number is the same, or when blanks were typed into a cue that has
        // none.
        if (text == cue.number || (!parsed && cue.number.empty())) return;
        controller_.edit_cue(cue_id, "Cue number", [stored](Cue& c) { c.number = stored; });
        return;
    }
    if (column == 1) {
        if (text != cue.name) controller_.edit_cue(cue_id, "Cue name", [text](Cue& c) { c.name = text; });
        return;
    }
    if (column < 2 || column > 5) return;
    const std::optional<double> value = parse_time_or_default(text);
    if (!value) {
        refuse(list_quoted(text) + " is not a time.");
        return;
    }
    // Below zero means "back to the default" in each of the cases below; zero is a value like any
    // other.
    const double v = *value;
    if (column == 2 || column == 3) {
        if (v > longest_typed_time) {
            refuse(list_quoted(text) + " is longer than the longest time a cue keeps (" + time_text(longest_typed_time) + ").");
            return;
        }
    }
    switch (column) {
    // A pre-wait has no default elsewhere to fall back on, so a default word stores 0, which its
    // cell shows as none.
    case 2: controller_.edit_cue(cue_id, "Pre-wait", [v](Cue& c) { c.prewait = v > 0 ? v : 0; }); break;
    case 3:
        // The typed duration is left as it was; only the flag decides which of the two counts. A
        // typed 0 goes to the other branch and gives an instant cue.
        if (v < 0)
            controller_.edit_cue(cue_id, "Length follows files", [](Cue& c) { c.length_follows_files = true; });
        else
            controller_.edit_cue(cue_id, "Cue length", [v](Cue& c) {
                c.length_follows_files = false;
                c.duration = v;
            });
        break;
    case 4:
        // A crossfade beyond the limit is shortened and not refused, unlike the times above: 900 s
        // typed is stored as 600.
        controller_.edit_cue(cue_id, "Crossfade in",
                             [v](Cue& c) { c.crossfade_in = v < 0 ? -1 : std::min(v, longest_typed_crossfade); });
        break;
    case 5:
        controller_.edit_cue(cue_id, "Crossfade out",
                             [v](Cue& c) { c.crossfade_out = v < 0 ? -1 : std::min(v, longest_typed_crossfade); });
        break;
    default: break;
    }
}

// ----------------------------------------------------------------------------------------------
// Menus

void CueListPanel::draw_gotype_menu(const CueList& list, int index) {
    if (!ImGui::BeginPopup("gotype_menu")) return;
    const Cue& cue = list.cues[static_cast<std::size_t>(index)];
    // Copied, since it is needed after the popup has ended and is handed to an edit of the very
    // cue it comes from.
    const std::string cue_id = cue.id;
    const bool first = index == 0;
    const std::string before = first ? std::string() : cue_list_label(list.cues[static_cast<std::size_t>(index - 1)]);
    // The same rule as for the chip on the card, so the ticked entry is the one the chip shows.
    const int current = first ? 0 : std::min<int>(cue.starts, 2);
    const std::string labels[3] = {"GO", first ? "With" : "With " + before, first ? "After" : "After " + before};
    const std::string shortcuts[3] = {"waits for GO", first ? "not on the first cue" : "starts with " + before,
                                      first ? "not on the first cue" : "when " + before + " ends, then its pre-wait"};
    static const char* const undo_labels[3] = {"GO type: GO", "GO type: With", "GO type: After"};
    int chosen = -1;
    for (int v = 0; v < 3; ++v) {
        const std::string id = labels[v] + "##t" + std::to_string(v);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::rgba(list_gotype_rgb[v])));
        // On the first cue With and After are listed but cannot be picked, as there is no cue
        // before it.
        if (list_menu_item(menu_places_, id.c_str(), shortcuts[v].c_str(), v == current, v == 0 || !first)) chosen = v;
        ImGui::PopStyleColor();
    }
    ImGui::EndPopup();
    // Picking the type the cue already has makes no edit.
    if (chosen >= 0 && chosen != current) {
        // The entries are in the order of the values stored in starts, so the position in the menu
        // is the value.
        const auto starts = static_cast<std::uint8_t>(chosen);
        controller_.edit_cue(cue_id, undo_labels[chosen], [starts](Cue& c) { c.starts = starts; });
    }
}

// Draws the popup opened by a right click. An empty id means the click fell on the empty part of
// the list, and the commands for a single cue are then left out. The other commands work on the
// selection, which the right click has already set.
void CueListPanel::draw_context_menu(const std::string& menu_cue_id) {
    if (!ImGui::BeginPopup("cue_menu")) return;
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::pal::text));
    const bool has_selection = !controller_.selection.empty();
    // The actions run after the popup is closed: each may change the list drawn above.
    std::function<void()> action;
    if (!menu_cue_id.empty()) {
        // The actions take copies of this id, so they do not depend on menu_cue_id_, which the
        // parameter refers to.
        const std::string id = menu_cue_id;
        if (list_menu_item(menu_places_, "Stand by", nullptr, false, true)) action = [this, id] { controller_.stand_by(id); };
        if (list_menu_item(menu_places_, "GO this cue", nullptr, false, true)) action = [this, id] { controller_.go_cue(id); };
        // Offered only while the cue runs, which is asked again in each frame the menu is open.
        if (find_running_cue(controller_.status.playback, id) && list_menu_item(menu_places_, "Stop this cue", nullptr, false, true))
            action = [this, id] { controller_.stop_cue(id); };
        ImGui::Separator();
    }
    if (list_menu_item(menu_places_, "Add cue", "Ctrl+N", false, true)) action = [this] { controller_.add_cue(); };
    if (list_menu_item(menu_places_, "Duplicate", "Ctrl+D", false, has_selection)) action = [this] { controller_.duplicate_selected(); };
    // Cut asks before it removes running cues, as Delete does.
    if (list_menu_item(menu_places_, "Cut", "Ctrl+X", false, has_selection)) action = [this] { controller_.cut_selected(); };
    if (list_menu_item(menu_places_, "Copy", "Ctrl+C", false, has_selection)) action = [this] { controller_.copy_selected(); };
    if (list_menu_item(menu_places_, "Paste", "Ctrl+V", false, true)) action = [this] { controller_.paste(); };
    if (list_menu_item(menu_places_, "Renumber…", nullptr, false, true)) action = [this] { controller_.renumber_open = true; };
    ImGui::Separator();
    if (list_menu_item(menu_places_, "Group", "Ctrl+G", false, controller_.can_group_selected()))
        action = [this] { controller_.group_selected(); };
    if (list_menu_item(menu_places_, "Ungroup", "Ctrl+Shift+G", false, controller_.can_ungroup_selected()))
        action = [this] { controller_.ungroup_selected(); };
    ImGui::Separator();
    if (list_menu_item(menu_places_, "Delete…", "Del", false, has_selection)) action = [this] { controller_.delete_selected(true); };
    ImGui::PopStyleColor();
    ImGui::EndPopup();
    // Empty unless an item was picked in this frame.
    if (action) action();
}

}  // namespace vh
