/*
 * Draws the inspector card of a selected Lucimesh canvas or Tavik, with the text and number
 * helpers it needs. `draw` chooses the card by the prefix of the id, and the canvas card goes on
 * to `draw_placement` only when the stage has a place for that canvas. The show is read through
 * the controller's history and changed through controller calls. An edit may replace the show
 * while a card is still being drawn, so the canvas card works on copies and looks things up again
 * by id.
 */
#include "ui/cues/lucimesh_item_card.h"

#include "app/lengths.h"
#include "controller/show_controller.h"
#include "devices/project/project.h"
#include "show/show.h"
#include "stage/canvas_surface.h"
#include "stage/stage.h"
#include "stage/stage_scene.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/fields.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace vh {

namespace {

constexpr float lu_label_x = 96.0f;  // where a label row's value starts
// Only quoted in the density notice of `draw_placement`. Changing it here alters that text, not
// how many pixels are drawn.
constexpr std::int32_t lu_view_pixel_limit = 20000;

// A label in muted text and its value at 96 px, wrapped, in the row's colour. Both are drawn as
// given: names, MACs and IPs are never a format.
void lu_label_row(const char* label, const std::string& value, std::uint32_t colour = ui::pal::text) {
    // Taken before the label is drawn, so the values of all rows line up whatever the length of
    // their labels. At a UI scale of 1.5 the value starts 144 px from the label's left edge.
    const float x = ImGui::GetCursorScreenPos().x;
    ui::text_coloured(ui::pal::muted, label);
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(x + lu_label_x * ui::ui_scale(), ImGui::GetCursorScreenPos().y));
    ui::text_wrapped_colored(colour, value);
}

void lu_title(const std::string& name) {
    const bool pushed = ui::push_font(ui::FontSlot::semibold, 16);
    ImGui::PushTextWrapPos(0);
    ui::text(name);
    ImGui::PopTextWrapPos();
    ui::pop_font(pushed);
    ImGui::Spacing();
}

// Row "x" of canvas "c1" gives "canvasplace:x:c1". Repeated edits of one field share a key, while
// another field or another canvas gets a different one.
std::string lu_merge_key(const char* row, const std::string& canvas_id) {
    return std::string("canvasplace:") + row + ":" + canvas_id;
}

// %g drops trailing zeros and keeps six significant digits: 1920 gives "1920" and 0.5 gives "0.5",
// but 1234567 gives "1.23457e+06".
std::string lu_number(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

std::string count_with_separators(std::int64_t n) {
    const bool negative = n < 0;
    // Through unsigned, so the lowest number has a magnitude too.
    std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::string digits = std::to_string(m);
    std::string out;
    // The length of the short first group, or 0 when the digits divide evenly. "45000" has a lead
    // of 2, so the comma falls before index 2 and gives "45,000".
    const std::size_t lead = digits.size() % 3;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The + 3 keeps the unsigned subtraction from wrapping. With a lead of 2 and i at 1, i -
        // lead would become the largest value of the type, which is divisible by 3 and would put a
        // comma after the first digit. The i > 0 test stops a leading comma when the lead is 0, as
        // in "123,456".
        if (i > 0 && (i + 3 - lead) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

// Only the pixel count gets separators. Each plural is decided by its own count, so zero reads "0
// Taviks, 0 pixels".
std::string taviks_on_canvas_text(std::int64_t taviks, std::int64_t pixels) {
    return std::to_string(taviks) + " Tavik" + (taviks == 1 ? "" : "s") + ", " + count_with_separators(pixels) +
           " pixel" + (pixels == 1 ? "" : "s");
}

std::string tavik_pixels_text(const lu::Tavik& tavik) {
    const lu::Layout& l = tavik.layout;
    const std::string count = std::to_string(l.pixel_count());
    if (l.kind == lu::layout_strip) return count + " (strip)";
    if (l.kind == lu::layout_points) return count + " (points)";
    // A kind that is none of the three known ones is also called a grid, but without columns and
    // rows, since those are read only for a real grid.
    if (l.kind != lu::layout_grid) return count + " (grid)";
    return count + " (grid " + std::to_string(l.cols) + " x " + std::to_string(l.rows) +
           (l.serpentine ? ", serpentine" : "") + ")";
}

float safe_mm_per_unit(double typed) {
    // Tested before the clamp because clamp passes NaN through, all comparisons with it being
    // false. It also turns infinity into 0 instead of 10000. Finite values go to the nearer limit:
    // -5 gives 0 and 25000 gives 10000.
    if (!std::isfinite(typed)) return 0.0f;
    return static_cast<float>(std::clamp(typed, 0.0, 10000.0));
}

LucimeshItemCard::LucimeshItemCard(ShowController& controller) : controller_(controller) {}

// compare stops at the end of a short id, so an id shorter than the prefix simply doesn't match. A
// bare prefix leaves an empty id, which both card functions refuse by returning false.
bool LucimeshItemCard::draw(const std::string& stage_id) {
    static const std::string canvas = "lu.canvas:", tavik = "lu.tavik:";
    if (stage_id.compare(0, canvas.size(), canvas) == 0) return draw_canvas(stage_id.substr(canvas.size()));
    if (stage_id.compare(0, tavik.size(), tavik) == 0) return draw_tavik(stage_id.substr(tavik.size()));
    return false;
}

bool LucimeshItemCard::draw_canvas(const std::string& canvas_id) {
    ShowController& c = controller_;
    const Show& show = c.history.show();
    const lu::Canvas* found = canvas_id.empty() ? nullptr : show.lucimesh.find_canvas(canvas_id);
    if (!found) return false;
    const lu::Canvas canvas = *found;  // edits below may replace the show
    const float s = ui::ui_scale();
    // Pushed only after the early return above, so each path through the function leaves the ID
    // stack balanced.
    ImGui::PushID(canvas_id.c_str());

    ui::section_caption("Lucimesh canvas");
    lu_title(canvas.name.empty() ? std::string("Canvas") : canvas.name);
    lu_label_row("Canvas", lu_number(canvas.width) + " x " + lu_number(canvas.height) + " units");
    // Also decides the colour of the stage size, the content of the field and whether the note
    // below appears. The accent colour marks a size that doesn't rest on a scale someone has set.
    const bool scaled = canvas_has_mm_per_unit(canvas);
    lu_label_row("On the stage",
                 length_text(canvas_width_m(canvas), c.length_units) + " x " +
                     length_text(canvas_height_m(canvas), c.length_units),
                 scaled ? ui::pal::text : ui::pal::accent);

    ui::section_caption("Millimetres a canvas unit");
    {
        float typed = 0;
        // The second format has no number in it, so an unset scale shows as words instead of 0.
        const bool left = ui::typed_float("##mmpu", scaled ? canvas.mm_per_unit : 0.0f, typed, 120 * s,
                                          scaled ? "%g" : "not set");
        ui::place_last_item("lucanvas/mmpu");
        if (ImGui::IsItemHovered())
            ui::tooltip("How many millimetres one canvas unit (one content pixel) is on the real rig. Saved in the "
                        "Lucimesh project, so Velloria sees it too.");
        if (left) {
            const float safe = safe_mm_per_unit(typed);
            // Compared after the clamp, so leaving the field with an unchanged value makes no
            // edit. Typing 20000 over a stored 10000 makes none either.
            if (safe != canvas.mm_per_unit) {
                c.edit_lucimesh("Canvas millimetres a unit", [canvas_id, safe](lu::Project& p) {
                    // The canvas is looked up in the project that is being edited, because the
                    // copy above is not part of it. If the id is gone, the project stays as it is.
                    if (lu::Canvas* cv = p.find_canvas(canvas_id)) cv->mm_per_unit = safe;
                });
            }
        }
    }
    if (!scaled)
        ui::text_wrapped_colored(ui::pal::accent, "No millimetres a unit are set for this canvas, so it is drawn at 1 cm "
                                                  "a unit. Set them to draw it at its real size.");

    // Read afresh from the history instead of through `show`, since the edit above may have
    // replaced what that reference pointed to. The sum is 64-bit to leave room for many large
    // layouts.
    std::int64_t taviks = 0, pixels = 0;
    for (const lu::Tavik& t : c.history.show().lucimesh.taviks)
        if (t.canvas_id == canvas_id) {
            ++taviks;
            pixels += t.layout.pixel_count();
        }
    lu_label_row("Taviks on it", taviks_on_canvas_text(taviks, pixels));

    ui::divider();
    if (!c.history.show().stage.find_canvas_place(canvas_id)) {
        ui::text_wrapped_colored(ui::pal::muted, "Not on the stage: it and its Taviks are not drawn in the 3D view.");
        // The place record and the hover test both speak of the last item drawn, so they follow
        // the button directly and the click is acted on after them.
        const bool place = ui::button("Place on the stage");
        ui::place_last_item("lucanvas/place");
        if (ImGui::IsItemHovered())
            ui::tooltip("Stands it on the floor beside what is on the stage, facing the audience; then set where it "
                        "is here.");
        if (place) c.place_canvas(canvas_id);
    } else {
        draw_placement(canvas);
    }
    ImGui::PopID();
    return true;
}

void LucimeshItemCard::draw_placement(const lu::Canvas& canvas) {
    ShowController& c = controller_;
    const std::string canvas_id = canvas.id;
    const float s = ui::ui_scale();
    const float g = 10 * s;
    // Three columns with two gaps: 320 px at scale 1 gives (320 - 20) / 3 = 100 px each. The lower
    // limit of 20 scaled px keeps the fields from reaching zero or negative width in a very narrow
    // panel.
    const float third = std::max(20.0f * s, (ImGui::GetContentRegionAvail().x - 2 * g) / 3);

    for (const StageCanvasCount& count : c.view_canvas_counts) {
        // Nothing is said when every pixel of the canvas is drawn.
        if (count.canvas != canvas_id || count.drawn >= count.pixels) continue;
        // 60,000 pixels with 20,000 drawn gives 3.0, one in about three. The test on `drawn`
        // avoids a division by zero.
        const double ratio = count.drawn > 0 ? static_cast<double>(count.pixels) / count.drawn : 0.0;
        char line[320];
        // The temporary strings live until the end of this statement, so their c_str pointers are
        // valid for the call. snprintf cuts the text to fit the buffer.
        std::snprintf(line, sizeof line,
                      "The 3D view draws %s of its %s pixels (one in about %.1f): the whole stage has %s, and the "
                      "view draws at most %s.",
                      count_with_separators(count.drawn).c_str(), count_with_separators(count.pixels).c_str(), ratio,
                      count_with_separators(c.view_total_pixels).c_str(),
                      count_with_separators(lu_view_pixel_limit).c_str());
        ui::text_wrapped_colored(ui::pal::accent, line);
        ui::place_last_item("lucanvas/density");
    }

    // A copy: the edits below replace the show's stage.
    const CanvasPlace* found = c.history.show().stage.find_canvas_place(canvas_id);
    if (!found) return;
    const CanvasPlace place = *found;

    // The pointer to member chooses which coordinate is written, so one lambda serves all three.
    // The value shown comes from the copy of the place, and the edit function captures `field` and
    // `out` by value.
    auto length_row = [&](const char* caption, const char* id, double value, double CanvasPlace::*field,
                          const char* hint) {
        ImGui::BeginGroup();
        ui::section_caption(caption);
        double out = 0;
        const bool changed = ui::length_field(id, value, third, -1000, 1000, c.length_units, lengths_, out);
        ImGui::EndGroup();
        // Recorded after EndGroup, so the place and the hint cover the caption together with the
        // field. `angle_row` records its drag box alone.
        ui::place_last_item(std::string("lucanvas/") + id);
        if (ImGui::IsItemHovered()) ui::tooltip(hint);
        if (changed)
            c.edit_canvas_place(canvas_id, std::string("Canvas ") + caption,
                                [field, out](CanvasPlace& p) { p.*field = out; }, lu_merge_key(id, canvas_id));
    };
    auto angle_row = [&](const char* caption, const char* id, double value, double CanvasPlace::*field,
                         const char* hint) {
        ImGui::BeginGroup();
        ui::section_caption(caption);
        // All the angle rows use the label "##v"; the row's id on the stack is what keeps them
        // apart for ImGui.
        ImGui::PushID(id);
        // A stored angle beyond a full turn is shown at the limit, but nothing is written back
        // until the user changes it.
        float v = static_cast<float>(std::clamp(value, -360.0, 360.0));
        ImGui::SetNextItemWidth(third);
        const bool changed = ImGui::DragFloat("##v", &v, 0.5f, -360.0f, 360.0f, "%.1f\u00B0", ImGuiSliderFlags_AlwaysClamp);
        ui::place_last_item(std::string("lucanvas/") + id);
        // Asked while the drag box is still the last item; EndGroup below makes the whole group
        // the last one.
        const bool released = ui::left_after_edit();
        if (ImGui::IsItemHovered()) ui::tooltip("Drag, or click to type.");
        ImGui::PopID();
        ImGui::EndGroup();
        // Belongs to the group, caption included, and is held back while any item is active, as
        // during a drag.
        if (ImGui::IsItemHovered() && !ImGui::IsAnyItemActive()) ui::tooltip(hint);
        if (changed) {
            const double d = static_cast<double>(std::clamp(v, -360.0f, 360.0f));
            c.edit_canvas_place(canvas_id, std::string("Canvas ") + caption, [field, d](CanvasPlace& p) { p.*field = d; },
                                lu_merge_key(id, canvas_id));
        }
        // A drag sends an edit on each frame in which the value moves, all with the same merge
        // key. Ending the merge on release makes the next drag of the same angle a step of its
        // own.
        if (released) c.stop_merging_edits();
    };

    ui::section_caption("Where (centre)");
    length_row("Across", "x", place.x, &CanvasPlace::x, "From the centre line; + is stage left (house right).");
    ImGui::SameLine(0, g);
    length_row("Upstage", "y", place.y, &CanvasPlace::y, "Upstage of the setting line (the downstage edge).");
    ImGui::SameLine(0, g);
    length_row("Up", "z", place.z, &CanvasPlace::z, "Above the stage floor.");
    const bool floor = ui::button("Stand it on the floor");
    ui::place_last_item("lucanvas/floor");
    if (floor) {
        std::array<double, 3> low{}, high{};
        canvas_place_bounds(canvas, place, low, high);
        // Moves the canvas by the height of its lowest point once turned and tilted. A lowest
        // point at 0.4 gives -0.4 and lowers it, and one at -0.4 raises it. Adding to z instead of
        // setting it works for any rotation, and the finite test keeps a bad bound out of the
        // stored position.
        const double d = -low[2];
        if (std::isfinite(d))
            c.edit_canvas_place(canvas_id, "Canvas on the floor", [d](CanvasPlace& p) { p.z += d; });
    }

    ui::section_caption("Turned");
    angle_row("Turn", "yaw", place.turn, &CanvasPlace::turn,
              "+ turns its front towards stage left (anticlockwise seen from above).");
    ImGui::SameLine(0, g);
    angle_row("Tilt", "pitch", place.tilt, &CanvasPlace::tilt, "+ tips its top upstage.");
    ImGui::SameLine(0, g);
    angle_row("Roll", "roll", place.roll, &CanvasPlace::roll, "+ turns it anticlockwise as the audience sees it.");
    ui::text_wrapped_colored(ui::pal::muted, "Its top-left corner is the canvas's 0, 0, as the audience sees it; a "
                                             "pixel's own Z stands it out toward the audience.");
    ImGui::Spacing();
    const bool unplace = ui::button("Unplace");
    ui::place_last_item("lucanvas/unplace");
    if (ImGui::IsItemHovered())
        ui::tooltip("Takes it off the stage (one undo step). Its Taviks carry on; only the view changes.");
    if (unplace) c.unplace_canvas(canvas_id);
}

bool LucimeshItemCard::draw_tavik(const std::string& tavik_id) {
    ShowController& c = controller_;
    const Show& show = c.history.show();
    const lu::Tavik* found = tavik_id.empty() ? nullptr : show.lucimesh.find_tavik(tavik_id);
    if (!found) return false;
    // The Tavik is copied, but `show` and the canvas pointer below lead into the live show and are
    // used down to the last button. That holds because nothing before that point edits the show;
    // an edit added in between would call for copies.
    const lu::Tavik tavik = *found;
    ImGui::PushID(tavik_id.c_str());

    ui::section_caption("Lucimesh");
    lu_title(tavik.name.empty() ? std::string("Tavik") : tavik.name);
    const lu::Canvas* canvas = show.lucimesh.find_canvas(tavik.canvas_id);
    if (canvas)
        lu_label_row("Canvas", canvas->name.empty() ? std::string("Canvas") : canvas->name);
    else
        lu_label_row("Canvas", tavik.canvas_id.empty() ? "None" : "Not in the project", ui::pal::accent);
    // An empty string means there is nothing to report, and the line is left out.
    const std::string problem = tavik_stage_problem(show.lucimesh, show.stage, tavik);
    if (!problem.empty()) ui::text_wrapped_colored(ui::pal::accent, "Not drawn. " + problem);
    lu_label_row("Pixels", tavik_pixels_text(tavik));
    // Universe 3 and address 17 read "U3.17"; the row for its own pixels uses the same form.
    lu_label_row("Fixture", "U" + std::to_string(tavik.control_universe) + "." +
                                std::to_string(tavik.control_address) + ", 3 channels");
    const std::int32_t universes = tavik.universe_count();
    lu_label_row("Own pixels", "U" + std::to_string(tavik.pt_universe) + "." + std::to_string(tavik.pt_address) +
                                   ", " + std::to_string(universes) + " universe" + (universes == 1 ? "" : "s"));
    if (tavik.bound)
        lu_label_row("Bound to", tavik.device.mac + (tavik.device.ip.empty() ? "" : " (" + tavik.device.ip + ")"));
    else
        lu_label_row("Bound to", "No Tavik yet", ui::pal::dim);
    if (tavik.controller) lu_label_row("Controller", "Cuevane (saved with the show)", ui::pal::green);

    ImGui::Spacing();
    const bool open = ui::button("Open in Lucimesh");
    ui::place_last_item("lutavik/open");
    if (ImGui::IsItemHovered())
        ui::tooltip("Taviks are set up on the Lucimesh screen (Ctrl+3): its layout, patch and where it sits on its "
                    "canvas.");
    if (open) {
        // The card only leaves a request in the controller, naming the screen to show and the
        // device to show on it.
        c.show_lucimesh_screen = true;
        c.show_lucimesh_device = tavik_id;
    }
    // Offered only when the canvas stands on the stage, as there is otherwise no stage item to
    // select. The id carries the prefix that `draw` looks for, so selecting it leads to the canvas
    // card.
    if (canvas && show.stage.find_canvas_place(canvas->id)) {
        ImGui::SameLine();
        const std::string canvas_stage = "lu.canvas:" + canvas->id;
        const bool jump = ui::button("Its canvas");
        ui::place_last_item("lutavik/canvas");
        if (jump) c.select_stage_item(canvas_stage);
    }
    ImGui::PopID();
    return true;
}

}  // namespace vh
