// The 3D view's side column: the screens with the buttons that add them, the tracking objects,
// and the canvases with their Taviks. A row selects its thing; its eye hides it in this view.
#include "stage/stage_view.h"

#include "controller/show_controller.h"
#include "stage/canvas_surface.h"
#include "stage/screen_mesh.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vh {
namespace {

// IM_COL32 packs the channels in ImGui's own order, so a 0xRRGGBB number is taken apart first:
// 0x60C8BA gives 96, 200, 186, fully opaque.
ImU32 list_rgb(std::uint32_t hex) { return IM_COL32((hex >> 16) & 255u, (hex >> 8) & 255u, hex & 255u, 255); }

// Item colours are 0xRRGGBBAA.
ImU32 list_item_colour(std::uint32_t rgba) {
    // The low byte, the item's alpha, is dropped and 255 put in its place, so a half-transparent
    // item still gets a solid dot: 0xFF800080 gives 255, 128, 0.
    return IM_COL32((rgba >> 24) & 255u, (rgba >> 16) & 255u, (rgba >> 8) & 255u, 255);
}

void muted_wrapped(const std::string& text) { ui::text_wrapped_colored(ui::pal::muted, text); }

}  // namespace

bool draw_eye_toggle(const char* id, bool shown) {
    const float s = ui::ui_scale();
    const float f = ImGui::GetFontSize();
    const float e = 1.3f * f;
    // The invisible button takes the layout space and the click; the eye is painted over its
    // rectangle through the draw list, which takes no input. Hover and rectangle are read straight
    // after it, because those calls speak of the last item submitted.
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(e, f));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    const ImVec2 c((lo.x + hi.x) / 2, (lo.y + hi.y) / 2);
    const float hw = 0.42f * e, hh = 0.28f * f;
    const ImU32 colour = hovered ? list_rgb(0xF4F6FB) : shown ? list_rgb(0xB4BCCB) : list_rgb(0x8C95A6);
    ImVec2 upper[9], lower[9];
    // Nine points in steps of pi / 8 trace half an ellipse from the left corner (i = 0) through
    // the middle (i = 4, hh above or below the centre) to the right corner (i = 8). Both lids meet
    // at the corners, so two open lines make a closed outline.
    for (int i = 0; i < 9; ++i) {
        const float angle = static_cast<float>(i) * 3.14159265f / 8;
        upper[i] = ImVec2(c.x - std::cos(angle) * hw, c.y - std::sin(angle) * hh);
        lower[i] = ImVec2(c.x - std::cos(angle) * hw, c.y + std::sin(angle) * hh);
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddPolyline(upper, 9, colour, 0, 1.2f * s);
    dl->AddPolyline(lower, 9, colour, 0, 1.2f * s);
    if (shown)
        dl->AddCircleFilled(c, 0.75f * hh, colour);
    else
        dl->AddLine(ImVec2(c.x - 0.8f * hw, c.y + 1.3f * hh), ImVec2(c.x + 0.8f * hw, c.y - 1.3f * hh), colour,
                    1.2f * s);
    if (hovered) ImGui::SetTooltip("%s", shown ? "Hide in the 3D view (this computer only)" : "Show in the 3D view");
    return clicked;
}

// Draws two items side by side, the name and the eye, and returns 0 for no click, 1 for the name
// and 2 for the eye. A `dot` of 0 means no dot. `greyed` mutes the name alone: the eye and the
// dot's colour go by `shown`, so a thing that is not placed keeps its coloured dot.
int draw_stage_list_row(const std::string& id, const std::string& name, bool selected, bool shown, ImU32 dot,
                        bool* hovered, bool greyed) {
    // Each row uses the same labels, ##row and ##eye, so the pushed id is what tells rows apart.
    // Two rows with one id in the same window would clash. An early return between here and PopID
    // would leave the id on ImGui's stack.
    ImGui::PushID(id.c_str());
    const float f = ImGui::GetFontSize();
    const float e = 1.3f * f;
    // The name gets what the eye and the gap leave over. The floor of 20 matters in a very narrow
    // column, since a width of 0 would make the Selectable take all the space there is.
    const float row = std::max(ImGui::GetContentRegionAvail().x - e - ImGui::GetStyle().ItemSpacing.x, 20.0f);
    const bool muted = !shown || greyed;
    // The spaces leave room for the dot, which is painted over them and ends 0.88 of the font size
    // from the left (0.55 + 0.33).
    const std::string text = (dot ? "     " : "") + (name.empty() ? std::string("(unnamed)") : name);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The name is drawn over the row, not as its label: a name of the show is never an id, and
    // one too long for the column ends in "…" (whole in the tooltip, before the row's own).
    const bool clicked = ImGui::Selectable("##row", selected, 0, ImVec2(row, 0));
    ui::place_last_item("row:" + name);
    // Kept now, before the eye is submitted; after that IsItemHovered would answer for the eye.
    const bool over = ImGui::IsItemHovered();
    if (hovered) *hovered = over;
    // The braces pick the GetColorU32 overload that takes a ready colour, not the one that takes a
    // style index. Both apply the style's alpha, so the name fades with the rest of the window.
    const ImU32 colour = muted ? ImGui::GetColorU32(ImU32{ui::pal::muted}) : ImGui::GetColorU32(ImGuiCol_Text);
    ui::draw_fitted_text(ImGui::GetWindowDrawList(), nullptr, 0, top, colour, text, row, over);
    if (dot)
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(top.x + 0.55f * f, top.y + 0.5f * f), 0.33f * f,
                                                    shown ? dot : list_rgb(0x8C95A6));
    ImGui::SameLine();
    const bool eye = draw_eye_toggle("##eye", shown);
    ui::place_last_item("eye:" + name);
    ImGui::PopID();
    return eye ? 2 : clicked ? 1 : 0;
}

namespace {

// A row's result: select it, or flip whether the view shows it.
void handle_row(ShowController& c, int result, const std::string& stage_id, const std::string& message_name,
                bool shown, const std::string& screen_id = {}) {
    if (result == 1) {
        // Screens are selected by their bare id, other things by the prefixed stage id. A caller
        // that leaves out screen_id therefore gets the stage item selection.
        if (!screen_id.empty())
            c.select_screen(screen_id);
        else
            c.select_stage_item(stage_id);
    } else if (result == 2) {
        c.set_item_hidden(stage_id, message_name, !shown);
    }
}

std::string screen_size_text(const Screen& screen, LengthUnits units) {
    if (screen.shape != ScreenShape::mesh) return length_text(screen.width, units) + " x " + length_text(screen.height, units);
    // A mesh has no set size, so it is measured from its bounds on the stage: x for the width, z
    // for the height. These are taken after the rotation, so turning a mesh changes the size
    // shown, whereas a plane or curved screen shows its own width and height at any turn.
    std::array<double, 3> low{}, high{};
    const bool ok = screen_bounds(screen, low, high);
    const double across = ok ? high[0] - low[0] : 0, up = ok ? high[2] - low[2] : 0;
    // A mesh that is missing or unusable arrives here as 0, because its bounds fail.
    if (across == 0) return "not read";
    return length_text(across, units) + " x " + length_text(up, units);
}

}  // namespace

std::string screen_list_tip(const Screen& screen, LengthUnits units) {
    char pixels[64];
    // Two 32-bit numbers take at most 22 characters and the fixed text 12, so the buffer cannot
    // cut the line short.
    std::snprintf(pixels, sizeof pixels, ", %d x %d pixels", screen.pixels_across, screen.pixels_down);
    return std::string(screen_shape_label(screen.shape)) + ", " + screen_size_text(screen, units) + pixels;
}

std::string fixture_list_tip(const StageTracking& tracking, const StageTracking::Fixture& f) {
    if (!f.placed) return "Not placed: calibrate it in Tracking (six points fit its position).";
    // A fixture without a beam counts as following nothing, the same as a value of 0. The empty
    // text that results tells the list to show no tooltip.
    const std::int32_t value = fixture_has_beam(tracking, f) ? fixture_followed_tracker(f) : 0;
    if (value == 0) return {};
    // The number is read in two ways. In follow mode it is shown as the follow value, and the
    // tracker's name comes from follow_tracker; otherwise it is the tracker's number itself.
    if (f.follow_mode)
        return "Follow value " + std::to_string(value) + ": " + (f.holding ? "holding, " : "following ") +
               (f.follow_tracker.names_tracker() ? tracker_label(f.follow_tracker, f.follow_tracker_name)
                                                  : std::string("no tracker chosen"));
    return "Following tracker " + std::to_string(value) + (f.calibrating ? " (calibrating)" : "");
}

std::string canvas_list_tip(const lu::Canvas& canvas, bool placed, LengthUnits units) {
    if (!placed) return "Not placed: click it, then Place on the stage on its card.";
    return length_text(canvas_width_m(canvas), units) + " x " + length_text(canvas_height_m(canvas), units) +
           (canvas_has_mm_per_unit(canvas) ? "" : " (no mm a unit set: 1 cm a unit)");
}

void StageView::draw_screen_list(float width, float height) {
    const float s = ui::ui_scale();
    // EndChild stands outside this block because ImGui needs it called even when BeginChild
    // returns false for a child that is clipped away.
    if (ImGui::BeginChild("##screens", ImVec2(width, height))) {
        ShowController& c = controller_;
        const StageViewSettings& settings = c.stage_view_settings();
        const Stage& stage = c.history.show().stage;
        ui::section_caption("Screens");
        for (const Screen& screen : stage.screens) {
            // The prefixed id serves as the row's ImGui id and as the key for whether the item is
            // shown, so both uses need the same spelling. Selecting a screen goes by screen.id
            // without the prefix.
            const std::string id = "screen:" + screen.id;
            const bool shown = settings.item_shown(id);
            bool hovered = false;
            const int r = draw_stage_list_row(id, screen.name, c.screen_selected && c.selected_screen == screen.id,
                                              shown, 0, &hovered, false);
            if (hovered) ui::tooltip(screen_list_tip(screen, c.length_units));
            // The row itself shows "(unnamed)" for an empty name; the text passed on here gets "A
            // screen" instead.
            handle_row(c, r, id, screen.name.empty() ? "A screen" : screen.name, shown, screen.id);
        }
        if (stage.screens.empty()) muted_wrapped("None yet. A screen is a surface on the stage that videos are drawn on.");
        ImGui::Dummy(ImVec2(0, 6 * s));
        // A column too narrow for the buttons side by side puts them one under the other, and
        // one too narrow for a button cuts its label (the whole of it in the tooltip).
        const bool plane = ui::button_fitted("+ Plane");
        ui::place_last_item("+ Plane");
        if (plane) c.add_screen(ScreenShape::plane);
        // IsItemHovered speaks of the last item submitted, so each of these tests has to stay
        // ahead of the next button.
        if (ImGui::IsItemHovered()) ui::tooltip("A flat screen, 4 x 2.25 m, 1920 x 1080, upstage centre.");
        ui::same_line_if_fits(ui::button_width("+ Curved"));
        const bool curved = ui::button_fitted("+ Curved");
        ui::place_last_item("+ Curved");
        if (curved) c.add_screen(ScreenShape::curved);
        if (ImGui::IsItemHovered()) ui::tooltip("A curved screen (a section of a cylinder), bent through 60\u00B0.");
        // Nothing asks for the same line before this button, so it starts a new one however wide
        // the column is.
        const bool mesh = ui::button_fitted("+ Mesh...");
        ui::place_last_item("+ Mesh...");
        if (mesh) c.choose_mesh_file({});
        if (ImGui::IsItemHovered())
            ui::tooltip("A screen shaped by a glTF, GLB, OBJ or STL file, with the file's own picture coordinates.");
        ImGui::Dummy(ImVec2(0, 10 * s));
        draw_tracking_list();
        ImGui::Dummy(ImVec2(0, 10 * s));
        draw_lucimesh_list();
    }
    ImGui::EndChild();
}

void StageView::draw_tracking_list() {
    ShowController& c = controller_;
    const StageViewSettings& settings = c.stage_view_settings();
    // Empty while no stage item is selected, which matches no row because each row id carries a
    // prefix. Being a copy, it also stays the same for the whole list when a click changes the
    // selection halfway through.
    const std::string selected = c.stage_item_selected ? c.selected_stage_item : std::string();
    ui::section_caption("Tindrel");
    if (!has_tracking) {
        muted_wrapped("This build has no Tindrel.");
        return;
    }
    if (tracking.anchors.empty() && tracking.trackers.empty() && tracking.fixtures.empty()) {
        ui::hint("No anchors, trackers or fixtures. Add them on the Tracking screen.");
        return;
    }
    if (!tracking.anchors.empty()) {
        ui::hint("Anchors");
        for (const StageTracking::Anchor& a : tracking.anchors) {
            const std::string id = "tindrel.anchor:" + a.id;
            const std::string name = a.name.empty() ? a.id : a.name;
            const bool shown = settings.item_shown(id);
            handle_row(c, draw_stage_list_row(id, name, selected == id, shown, 0, nullptr, false), id, "Anchor " + name,
                       shown);
        }
    }
    if (!tracking.trackers.empty()) {
        muted_wrapped("Trackers");
        for (const StageTracking::Tracker& t : tracking.trackers) {
            const std::string id = "tindrel.tracker:" + t.id;
            const std::string name = t.name.empty() ? "Tracker " + std::to_string(t.number) : t.name;
            const bool shown = settings.item_shown(id);
            // The dot's colour comes from the tracker's number, not its id, and a fixture
            // following that number directly gets the same colour below, so the two can be matched
            // by eye.
            const int r = draw_stage_list_row(id, name, selected == id, shown,
                                              list_item_colour(tracker_colour(t.number)), nullptr, false);
            handle_row(c, r, id, name, shown);
        }
        if (!tracking.running) muted_wrapped("Trackers are drawn while tracking runs.");
    }
    if (!tracking.fixtures.empty()) {
        muted_wrapped("Fixtures");
        bool any_unplaced = false;
        for (const StageTracking::Fixture& f : tracking.fixtures) {
            const std::string id = "tindrel.fixture:" + std::to_string(f.number);
            const std::string name = f.name.empty() ? "Fixture " + std::to_string(f.number) : f.name;
            const bool shown = settings.item_shown(id);
            // The same rule as in fixture_list_tip, so a placed fixture has a dot exactly when it
            // has a tip; change both together.
            const std::int32_t value = fixture_has_beam(tracking, f) ? fixture_followed_tracker(f) : 0;
            // Stays 0, no dot, for a fixture that follows nothing. In follow mode the colour tells
            // holding (grey) from following (light blue); outside it the dot takes the followed
            // tracker's colour.
            ImU32 dot = 0;
            if (value != 0)
                dot = f.follow_mode ? (f.holding ? list_rgb(0x78808C) : list_rgb(0x40D2EB))
                                    : list_item_colour(tracker_colour(value));
            bool hovered = false;
            const int r = draw_stage_list_row(id, name, selected == id, shown, dot, &hovered, !f.placed);
            // Gathered over the whole loop so that the note explaining the grey rows appears once,
            // below the list.
            any_unplaced |= !f.placed;
            if (hovered) {
                const std::string tip = fixture_list_tip(tracking, f);
                if (!tip.empty()) ui::tooltip(tip);
            }
            handle_row(c, r, id, name, shown);
        }
        if (any_unplaced) muted_wrapped("Greyed: not placed. Calibrate it in Tracking.");
    }
}

// The caller decides `greyed` and words `problem`, since both depend on the canvas. An empty
// `problem` means there is nothing to report, and the tooltip then gives the pixel count.
void StageView::draw_tavik_row(const lu::Tavik& tavik, bool greyed, const std::string& problem) {
    ShowController& c = controller_;
    const std::string id = "lu.tavik:" + tavik.id;
    const std::string name = tavik.name.empty() ? "Tavik" : tavik.name;
    const bool shown = c.stage_view_settings().item_shown(id);
    bool hovered = false;
    const int r = draw_stage_list_row(id, name, c.stage_item_selected && c.selected_stage_item == id, shown, 0,
                                      &hovered, greyed);
    if (hovered) {
        if (!problem.empty()) {
            ui::tooltip("Not drawn. " + problem);
        } else {
            const std::int32_t n = tavik.layout.pixel_count();
            ui::tooltip(std::to_string(n) + " pixel" + (n == 1 ? "" : "s"));
        }
    }
    handle_row(c, r, id, name, shown);
}

void StageView::draw_lucimesh_list() {
    ShowController& c = controller_;
    const float s = ui::ui_scale();
    const Show& show = c.history.show();
    const lu::Project& project = show.lucimesh;
    const StageViewSettings& settings = c.stage_view_settings();
    ui::section_caption("Lucimesh");
    // Both have to be empty to stop here: Taviks without any canvas in the project are still
    // listed at the end.
    if (project.canvases.empty() && project.taviks.empty()) {
        muted_wrapped("No canvases or Taviks. Add them on the Lucimesh screen.");
        return;
    }
    bool any_unplaced = false;
    for (const lu::Canvas& canvas : project.canvases) {
        const std::string id = "lu.canvas:" + canvas.id;
        const std::string name = canvas.name.empty() ? "Canvas" : canvas.name;
        const bool shown = settings.item_shown(id);
        const bool placed = show.stage.find_canvas_place(canvas.id) != nullptr;
        any_unplaced |= !placed;
        bool hovered = false;
        const int r = draw_stage_list_row(id, name, c.stage_item_selected && c.selected_stage_item == id, shown,
                                          list_rgb(0x60C8BA), &hovered, !placed);
        if (hovered) ui::tooltip(canvas_list_tip(canvas, placed, c.length_units));
        handle_row(c, r, id, name, shown);
        ImGui::Indent(12 * s);
        // Goes through all Taviks for each canvas, which keeps them in project order under their
        // own canvas. They are greyed when the canvas is not placed and also when it is hidden,
        // even if their own eye is open.
        for (const lu::Tavik& t : project.taviks)
            if (t.canvas_id == canvas.id)
                draw_tavik_row(t, !(placed && shown), tavik_stage_problem(project, show.stage, t));
        ImGui::Unindent(12 * s);
    }
    bool header = false;
    for (const lu::Tavik& t : project.taviks) {
        // Keeps the Taviks the loop above could not reach: those with an empty canvas id and those
        // whose id no longer finds a canvas. The caption waits for the first of them, so it does
        // not appear over an empty list.
        if (!t.canvas_id.empty() && project.find_canvas(t.canvas_id)) continue;
        if (!header) ui::text_coloured(ui::pal::muted, "On no canvas");
        header = true;
        draw_tavik_row(t, true, tavik_stage_problem(project, show.stage, t));
    }
    if (any_unplaced) muted_wrapped("Greyed: not placed. Click a canvas and Place it on the stage.");
}

}  // namespace vh
