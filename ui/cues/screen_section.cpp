/*
 * Draws the inspector section of one stage screen, from its name and shape to its pixels,
 * position, angles and removal. Each widget shows a value of the const Screen passed in and sends
 * a change to the controller as a labelled function that sets the field on the stored screen. The
 * row helpers take a pointer to member, so one function serves many fields, and a merge key of row
 * and screen id ties repeated edits of a field together. The rename buffer, the id it was filled
 * for and the length field state carry over from one frame to the next.
 */
#include "ui/cues/screen_section.h"

#include "app/folders.h"
#include "app/paths.h"
#include "controller/show_controller.h"
#include "stage/mesh_files.h"
#include "stage/screen_mesh.h"
#include "stage/stage.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/setup/output_feeds.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vh {
namespace {

struct UnitsPreset {
    const char* name;
    double metres;
};
// Serves both to name a stored unit and to fill the unit list, so a preset added here appears in
// both.
constexpr UnitsPreset kUnitPresets[] = {
    {"Metres", 1}, {"Centimetres", 0.01}, {"Millimetres", 0.001}, {"Inches", 0.0254}, {"Feet", 0.3048}};

// Row "w" of screen "s1" gives "screen:w:s1", so edits of the width don't merge with those of the
// height or of another screen.
std::string merge_key(const char* row, const std::string& screen_id) {
    return std::string("screen:") + row + ":" + screen_id;
}

}  // namespace

// 1920 across on a screen 16 wide and 9 high gives 1920 / 1.7778, or 1080. Without a height the
// result would be 0 or NaN.
std::int32_t matching_pixels_down(std::int32_t across, double width, double height) {
    const double r = width / height;
    const double h = std::round(static_cast<double>(across) / r);
    // Written as a negated test so that NaN, which fails every comparison, also ends at 16.
    if (!(h >= 16)) return 16;
    // The upper limit is applied while the value is still a double, because converting a huge or
    // infinite double to an integer is undefined.
    return static_cast<std::int32_t>(std::min(h, 16384.0));
}

bool picture_shape_differs(const Screen& screen) {
    // A mesh takes its form from its file, so width and height say nothing about it. The other two
    // tests guard the divisions below.
    if (screen.shape == ScreenShape::mesh || screen.height <= 0 || screen.pixels_down <= 0) return false;
    const double r = screen.width / screen.height;
    const double p = static_cast<double>(screen.pixels_across) / screen.pixels_down;
    // Differences up to 2 % are let through, which covers rounding to whole pixels. On a 16:9
    // screen, 1920 x 1088 is off by about 0.7 % and passes, while 1920 x 1200 is off by about 11 %
    // and counts as different.
    return std::abs(r / p - 1) > 0.02;
}

std::string mesh_units_text(double metres_per_unit) {
    for (const UnitsPreset& p : kUnitPresets)
        if (std::abs(p.metres - metres_per_unit) <= 1e-9) return p.name;
    char text[64];
    std::snprintf(text, sizeof text, "%.6g m a unit", metres_per_unit);
    return text;
}

ScreenSection::ScreenSection(ShowController& controller) : controller_(controller) {}

void ScreenSection::length_row(const Screen& screen, const char* caption, const char* id, double value, float width,
                               double minimum, double maximum, double Screen::*field, const char* hint) {
    ImGui::BeginGroup();
    ui::section_caption(caption);
    double out = 0;
    const bool changed = ui::length_field(id, value, width, minimum, maximum, controller_.length_units, lengths_, out);
    // Recorded before EndGroup, so the place is that of the field alone. The hover test comes
    // after it, so the tip also appears over the caption.
    ui::place_last_item(std::string("screen/") + id);
    ImGui::EndGroup();
    // The text goes through "%s", so a percent sign in a hint is not read as a format. A null hint
    // means no tip.
    if (hint && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hint);
    if (changed)
        controller_.edit_screen(screen.id, std::string("Screen ") + caption, [field, out](Screen& s) { s.*field = out; },
                                merge_key(id, screen.id));
}

void ScreenSection::angle_row(const Screen& screen, const char* caption, const char* id, double value, float width,
                              double limit, double Screen::*field, const char* hint) {
    ImGui::BeginGroup();
    ui::section_caption(caption);
    // Each angle row labels its drag box "##v", so the row's id has to be on the stack to tell
    // them apart.
    ImGui::PushID(id);
    float v = static_cast<float>(value);
    ImGui::SetNextItemWidth(width);
    // The flag makes ImGui apply the limits to typed values as well as dragged ones. Dragging
    // reports a change on each frame the value moves, and the merge key below ties those edits
    // together.
    const bool changed = ImGui::DragFloat("##v", &v, 0.5f, static_cast<float>(-limit), static_cast<float>(limit),
                                          "%.1f°", ImGuiSliderFlags_AlwaysClamp);
    ui::place_last_item(std::string("screen/") + id);
    ImGui::PopID();
    ImGui::EndGroup();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hint ? hint : "Drag, or click to type.");
    if (changed) {
        const double d = static_cast<double>(v);
        controller_.edit_screen(screen.id, std::string("Screen ") + caption, [field, d](Screen& s) { s.*field = d; },
                                merge_key(id, screen.id));
    }
}

void ScreenSection::draw(const Screen& screen) {
    ImGui::PushID(screen.id.c_str());
    const float s = ui::ui_scale();
    const float g = 10 * s;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float half = (avail - g) / 2, third = (avail - 2 * g) / 3;
    ShowController& c = controller_;
    // A copy, because the functions handed to the controller carry the id with them, and the
    // removal waits for an answer to its question.
    const std::string id = screen.id;

    ui::section_caption("Screen");
    // The buffer is filled only when a different screen is shown. Filling it every frame would
    // overwrite what the user is typing.
    if (id != shown_id_) {
        ui::fill_buffer(rename_, sizeof rename_, screen.name);
        shown_id_ = id;
    }
    ImGui::SetNextItemWidth(-1);
    const bool renamed = ImGui::InputText("##screenname", rename_, sizeof rename_);
    ui::place_last_item("screen/name");
    if (renamed) {
        // Each keystroke is an edit under the same merge key. The text is copied into a string, so
        // the edit function doesn't refer to the buffer, which goes on changing.
        const std::string name = rename_;
        c.edit_screen(id, "Rename screen", [name](Screen& sc) { sc.name = name; }, merge_key("name", id));
    }
    // Left with the name it had (Esc puts it back, above), the typing leaves no step; a later
    // rename is a step of its own.
    if (ui::left_after_edit()) c.end_typed_step();

    ui::section_caption("Shape");
    static const char* const shapes[] = {"Plane", "Curved", "Mesh"};
    // The enum's value serves as the index into `shapes` and is cast back below, so the two must
    // stay in the same order.
    int shape = static_cast<int>(screen.shape);
    const bool reshaped = ui::segmented("screenshape", shapes, 3, &shape);
    ui::place_last_item("screen/shape");
    // Choosing the shape the screen already has makes no edit.
    if (reshaped && shape != static_cast<int>(screen.shape)) {
        // Without a file there is nothing to show as a mesh, so this opens the file choice and
        // makes no shape edit here.
        if (shape == 2 && screen.mesh_path.empty()) {
            c.choose_mesh_file(id);
        } else {
            const auto to = static_cast<ScreenShape>(shape);
            c.edit_screen(id, "Screen shape", [to](Screen& sc) {
                sc.shape = to;
                // A curve of 0 would look like a plane, so a screen without a bend starts at 60.
                // One that had 30 before it was made a plane gets its 30 back.
                if (to == ScreenShape::curved && std::abs(sc.curve) <= 1e-9) sc.curve = 60;
            });
        }
    }

    if (screen.shape == ScreenShape::mesh) {
        draw_mesh(screen);
    } else {
        // The minimum above 0 keeps a size entered here from making the width to height ratio
        // further down divide by zero.
        length_row(screen, "Width", "w", screen.width, half, 0.01, 200, &Screen::width, nullptr);
        ImGui::SameLine(0, g);
        length_row(screen, "Height", "h", screen.height, half, 0.01, 200, &Screen::height, nullptr);
        if (screen.shape == ScreenShape::curved) ui::text_coloured(ui::pal::muted, "Width is measured along the curve.");
    }

    // Pixels: applied when typing ends, not on every keystroke.
    bool typing = false;
    // `across` chooses both the stored field and the name the place is recorded under. An entry of
    // 0 or less is dropped without an edit.
    const auto pixel_field = [&](const char* caption, const char* field_id, std::int32_t current, bool across) {
        ImGui::BeginGroup();
        ui::section_caption(caption);
        int to = 0;
        const bool typed = ui::typed_int(field_id, current, to, half);
        ui::place_last_item(std::string("screen/") + (across ? "pw" : "ph"));
        // Either field can set this, so the reminder below shows while one of them is being typed
        // in. It quotes the stored size, which stays in force until the entry is applied.
        typing |= ImGui::IsItemActive();
        if (typed && to > 0)
            c.edit_screen(id, "Screen pixels", [to, across](Screen& sc) { (across ? sc.pixels_across : sc.pixels_down) = to; });
        ImGui::EndGroup();
    };
    pixel_field("Pixels across", "##pw", screen.pixels_across, true);
    ImGui::SameLine(0, g);
    pixel_field("Pixels down", "##ph", screen.pixels_down, false);
    if (typing) {
        char line[128];
        std::snprintf(line, sizeof line, "Typing · Enter or Tab applies it (now %d × %d)", screen.pixels_across,
                      screen.pixels_down);
        ui::text_coloured(ui::pal::accent, line);
    }

    // Outputs whose size the picture could take.
    const std::vector<OutputConfig> configs = c.output_host.configs();
    // When at least one output shows this screen, only such outputs are offered. When none does,
    // every output with a usable size is a candidate.
    const bool shown_anywhere = !list_outputs(configs, id).empty();
    bool first_candidate = true;
    for (const OutputStatus& out : c.status.outputs) {
        // Leaves out outputs that report no size and those in canvas mode. The next test leaves
        // out those whose size the screen already has, where the button would change nothing.
        if (out.width == 0 || out.height == 0 || out.present_mode == "canvas") continue;
        if (static_cast<std::int32_t>(out.width) == screen.pixels_across &&
            static_cast<std::int32_t>(out.height) == screen.pixels_down)
            continue;
        bool shows_it = false;
        for (const OutputConfig& config : configs)
            if (config.id == out.number)
                for (const OutputFeed& feed : config.feeds) shows_it |= feed.screen == id;
        // `shows_it` was gathered from the feeds of the configuration with this output's number.
        if (shown_anywhere && !shows_it) continue;
        char label[96];
        std::snprintf(label, sizeof label, "Output %d · %u × %u", out.number, out.width, out.height);
        // The caption waits for the first output that passes the tests, so it doesn't stand alone
        // when there are none.
        if (first_candidate) {
            ImGui::AlignTextToFramePadding();
            ui::text_coloured(ui::pal::muted, "Match an output:");
        }
        first_candidate = false;
        const float label_width = ImGui::CalcTextSize(label).x;
        // SameLine comes first so that the space left beside the previous item can be measured. If
        // the label and 30 scaled px of margin don't fit, NewLine moves the button to the next
        // row.
        ImGui::SameLine();
        if (ImGui::GetContentRegionAvail().x < label_width + 30 * s) ImGui::NewLine();
        ImGui::PushID(out.number);
        const bool match = ui::button(label);
        ui::place_last_item("screen/output" + std::to_string(out.number));
        if (match) {
            const auto w = static_cast<std::int32_t>(out.width), h = static_cast<std::int32_t>(out.height);
            c.edit_screen(id, "Screen pixels (match output)", [w, h](Screen& sc) {
                sc.pixels_across = w;
                sc.pixels_down = h;
            });
        }
        ImGui::PopID();
    }

    if (picture_shape_differs(screen)) {
        const double r = screen.width / screen.height;
        const double p = static_cast<double>(screen.pixels_across) / screen.pixels_down;
        char line[200];
        std::snprintf(line, sizeof line,
                      "Its picture (%.3g:1) is not the shape of the screen (%.3g:1), so what is drawn on it looks "
                      "stretched.",
                      p, r);
        ui::text_wrapped_colored(ui::pal::accent, line);
        // Keeps the pixels across and changes only those down: 1920 across on a screen 4 wide and
        // 3 high offers "Make it 1920 x 1440".
        const std::int32_t down = matching_pixels_down(screen.pixels_across, screen.width, screen.height);
        char label[64];
        std::snprintf(label, sizeof label, "Make it %d x %d", screen.pixels_across, down);
        const bool make = ui::button(label);
        ui::place_last_item("screen/makeit");
        if (make) c.edit_screen(id, "Screen pixels", [down](Screen& sc) { sc.pixels_down = down; });
    }

    ui::section_caption("Where (centre)");
    length_row(screen, "Across", "x", screen.x, third, -1000, 1000, &Screen::x,
               "From the centre line; + is stage left (house right).");
    ImGui::SameLine(0, g);
    length_row(screen, "Upstage", "y", screen.y, third, -1000, 1000, &Screen::y,
               "Upstage of the setting line (the downstage edge).");
    ImGui::SameLine(0, g);
    length_row(screen, "Up", "z", screen.z, third, -1000, 1000, &Screen::z, "Above the stage floor.");
    const bool floor = ui::button("Stand it on the floor");
    ui::place_last_item("screen/floor");
    if (floor) {
        std::array<double, 3> low{}, high{};
        // Nothing happens when the screen has no bounds to measure.
        if (screen_bounds(screen, low, high)) {
            // The shift that brings the lowest point to height 0: at -0.3 it is +0.3. It is added
            // to z, since the distance from centre to lowest point depends on shape and angles.
            const double d = -low[2];
            c.edit_screen(id, "Screen on the floor", [d](Screen& sc) { sc.z += d; });
        }
    }

    ui::section_caption("Turned");
    angle_row(screen, "Turn", "yaw", screen.turn, third, 360, &Screen::turn,
              "+ turns its front towards stage left (anticlockwise seen from above).");
    ImGui::SameLine(0, g);
    angle_row(screen, "Tilt", "pitch", screen.tilt, third, 360, &Screen::tilt, "+ tips its top upstage.");
    ImGui::SameLine(0, g);
    angle_row(screen, "Roll", "roll", screen.roll, third, 360, &Screen::roll,
              "+ turns it anticlockwise as the audience sees it.");
    // The limit of 350 keeps the bend short of a full circle. The row is left out for the other
    // shapes, and their stored curve is untouched.
    if (screen.shape == ScreenShape::curved)
        angle_row(screen, "Curve", "curve", screen.curve, half, 350, &Screen::curve,
                  "How far it bends. + brings its edges towards the audience (a cyclorama); - away.");

    ui::divider();
    const int videos = c.count_videos_on_screen(id);
    char line[64];
    std::snprintf(line, sizeof line, "%d video%s drawn on it.", videos, videos == 1 ? "" : "s");
    ui::text_wrapped_colored(ui::pal::muted, line);
    draw_shown_by(c.output_host, c.history.show().stage, id);

    ui::divider();
    const bool remove = ui::button("Remove screen", ui::button_danger);
    ui::place_last_item("screen/remove");
    if (remove) {
        // Looked up again because an edit earlier in this frame may have changed the stage. The
        // question mark stands in if the screen is gone.
        const Screen* found = c.history.show().stage.find_screen(id);
        const std::string name = found ? found->name : "?";
        // The removal function keeps its own copy of the id but only a reference to the
        // controller, so the controller must still exist when the question is answered.
        c.ask_delete("the screen \"" + name + "\" from the stage (videos on it are no longer drawn there)",
                     [&c, id] { c.remove_screen(id); }, true, "");
    }
    ImGui::PopID();
}

void ScreenSection::draw_mesh(const Screen& screen) {
    ShowController& c = controller_;
    const float s = ui::ui_scale();
    const float g = 10 * s;
    const float half = (ImGui::GetContentRegionAvail().x - g) / 2;
    const std::string id = screen.id;
    const ShowController::MeshStatus status = c.mesh_status(id);
    const bool has_path = !screen.mesh_path.empty();

    ui::section_caption("Mesh file");
    std::string line = has_path ? file_name_of(screen.mesh_path) : std::string("(none)");
    std::uint32_t colour = ui::pal::text;
    // A missing file takes precedence over one outside the show folder. The folder test is skipped
    // while there is no show folder to compare with.
    if (status.missing) {
        line += " (missing)";
        colour = 0xFF6B6BFFu;
    } else if (has_path && !c.show_folder().empty() && !is_inside_folder(screen.mesh_path, c.show_folder())) {
        line += " (outside the show folder)";
        colour = ui::pal::accent;
    }
    ui::text_wrapped_colored(colour, line);
    if (has_path && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", path_to_utf8(c.screen_mesh_path(screen)).c_str());

    const bool choose = ui::button(has_path ? "Choose another file..." : "Choose mesh file...");
    ui::place_last_item("screen/choosemesh");
    if (choose) c.choose_mesh_file(id);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("glTF, GLB, OBJ or STL. The file is read as it is; nothing is copied.");
    if (has_path) {
        ImGui::SameLine(0, g);
        if (ui::button("Reload")) c.reload_mesh(id);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Read the file again (it is also re-read by itself when it changes on disk).");
    }

    ImGui::BeginGroup();
    ui::section_caption("Units in the file");
    ImGui::SetNextItemWidth(half);
    // The preview can show a unit that is not in the list, such as "0.5 m a unit"; then no entry
    // is marked. The marking uses the same tolerance as the name.
    if (ImGui::BeginCombo("##meshunits", mesh_units_text(screen.mesh_units).c_str())) {
        for (const UnitsPreset& p : kUnitPresets)
            if (ImGui::Selectable(p.name, std::abs(p.metres - screen.mesh_units) <= 1e-9)) {
                const double m = p.metres;
                c.edit_screen(id, "Mesh units", [m](Screen& sc) { sc.mesh_units = m; });
            }
        ImGui::EndCombo();
    }
    ImGui::EndGroup();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("What one unit in the file is. OBJ and STL files do not say; glTF files are metres.");
    ImGui::SameLine(0, g);
    ImGui::BeginGroup();
    ui::section_caption("Up axis in the file");
    static const char* const ups[] = {"Y up", "Z up"};
    // The index runs opposite to the flag: 0 is Y up, which is stored as true.
    int up = screen.mesh_y_up ? 0 : 1;
    if (ui::segmented("meshup", ups, 2, &up)) {
        const bool y_up = up == 0;
        c.edit_screen(id, "Mesh up axis", [y_up](Screen& sc) { sc.mesh_y_up = y_up; });
    }
    // Closing the group first makes the caption and the choice one item, so the tip appears over
    // either of them.
    ImGui::EndGroup();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Y up: most modelling tools and every glTF. Z up: CAD and most STL. A wrong choice shows the "
                          "mesh on its side.");

    const LoadedMesh* mesh = screen.loaded_mesh.get();
    // The order matters: a message is shown first, whatever mesh is loaded. Then comes a mesh that
    // was read, and a path with neither counts as still being read.
    if (!status.message.empty()) {
        if (!has_path)
            ui::text_wrapped_colored(ui::pal::muted, "Choose a file to give this screen its shape.");
        else
            ui::text_wrapped_colored(0xFF6B6BFFu, "Could not read it: " + status.message + ".");
    } else if (mesh && mesh->ok) {
        const LengthUnits u = c.length_units;
        // Three indices make a triangle, so 36 indices read as 12. Height is taken from the third
        // coordinate and depth from the second, because the loaded mesh is measured with Z up.
        ui::text_wrapped_colored(ui::pal::muted,
                                 std::to_string(mesh->indices.size() / 3) + " triangles; " +
                                     length_text(mesh->max[0] - mesh->min[0], u) + " wide, " +
                                     length_text(mesh->max[2] - mesh->min[2], u) + " high, " +
                                     length_text(mesh->max[1] - mesh->min[1], u) + " deep.");
        const UvRange range = mesh_uv_range(*mesh);
        // The range is used only when the mesh has coordinates of its own, so this case has to
        // come before the test on `inside`.
        if (!mesh->has_uvs) {
            ui::text_wrapped_colored(ui::pal::accent,
                                     "No picture coordinates in the file: the picture is projected onto it from the "
                                     "front (its width across, its height down). Give the file UVs in a modelling "
                                     "tool for anything else.");
        } else if (!range.inside) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "The file's picture coordinates run outside the picture (u %.2f to %.2f, v %.2f to %.2f); "
                          "past its edge the picture's edge pixels are stretched.",
                          range.u_min, range.u_max, range.v_min, range.v_max);
            ui::text_wrapped_colored(ui::pal::accent, text);
        } else {
            ui::text_wrapped_colored(ui::pal::muted, "The file's picture coordinates are used.");
        }
    } else if (has_path) {
        ui::text_wrapped_colored(ui::pal::muted, "Reading...");
    }
}

}  // namespace vh
