#include "ui/cues/inspector_panel.h"

#include "app/cue_texts.h"
#include "app/paths.h"
#include "app/size_text.h"
#include "app/texts.h"
#include "controller/show_controller.h"
#include "machine/cue_costing.h"
#include "show/references.h"
#include "show/show.h"
#include "ui/cues/fields.h"
#include "ui/kit/fields.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vh {

namespace {


// A face at a size; the current font when the face is missing.
struct Face {
    ImFont* font;
    float size;
};
Face face_at(ui::FontSlot slot, float px) {
    if (ImFont* font = ui::font_at(slot, px)) return {font, font->FontSize};
    return {ImGui::GetFont(), ImGui::GetFontSize()};
}

void draw_text_at(ImDrawList* dl, ui::FontSlot slot, float px, ImVec2 at, ImU32 colour, std::string_view text) {
    const Face face = face_at(slot, px);
    dl->AddText(face.font, face.size, at, colour, text.data(), text.data() + text.size());
}

ImVec2 text_size_at(ui::FontSlot slot, float px, std::string_view text) {
    ImFont* font = ui::font_at(slot, px);
    if (!font) font = ImGui::GetFont();
    return font->CalcTextSizeA(font->FontSize, std::numeric_limits<float>::max(), 0.0f, text.data(),
                               text.data() + text.size());
}

}  // namespace

std::optional<std::string> cue_number_entry(std::string_view typed) {
    if (!is_cue_number_or_blank(typed)) return std::nullopt;
    const std::optional<int64_t> n = parse_cue_number(typed);
    // A blank entry stores no number, whatever white space was typed.
    if (!n) return std::string();
    return cue_number_text(*n);
}

std::string notes_summary(std::string_view notes) {
    if (notes.empty()) return "none";
    std::string_view line = notes.substr(0, notes.find_first_of("\r\n"));
    if (line.size() >= 61) return std::string(line.substr(0, vh::utf8_prefix(line, 57))) + "\u2026";
    return std::string(line);
}

double common_value(const std::vector<double>& values) {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    const double first = values.front();
    for (double v : values)
        if (!(std::fabs(v - first) <= 1e-9)) return std::numeric_limits<double>::quiet_NaN();
    return first;
}

InspectorPanel::InspectorPanel(ShowController& controller)
    : controller_(controller),
      sound_section_(controller),
      video_section_(controller),
      devamp_section_(controller),
      fade_section_(controller),
      tavik_section_(controller),
      flatten_section_(controller),
      screen_section_(controller),
      tracking_card_(controller),
      lucimesh_card_(controller) {}

void InspectorPanel::place(const std::string& id) { ui::place_last_item(id); }

void InspectorPanel::request_renumber() {
    // The controller's dialogs open "Renumber cues" on the next frame.
    controller_.renumber_open = true;
}

void InspectorPanel::draw_contents() {
    if (end_step_next_frame_) {
        end_step_next_frame_ = false;
        controller_.end_typed_step();
    }
    const ui::PlaceScope places(placed);
    const Show& show = controller_.history.show();
    if (controller_.screen_selected) {
        for (const Screen& screen : show.stage.screens)
            if (screen.id == controller_.selected_screen) {
                shown_ = View::screen;
                const Screen copy = screen;
                screen_section_.draw(copy);
                return;
            }
    }
    if (controller_.stage_item_selected && !controller_.selected_stage_item.empty()) {
        const std::string id = controller_.selected_stage_item;
        if (tracking_card_.draw(id)) {
            shown_ = View::tracking_item;
            return;
        }
        if (lucimesh_card_.draw(id)) {
            shown_ = View::lucimesh_item;
            return;
        }
    }
    if (controller_.selection.size() == 1) {
        shown_ = View::none;
        draw_cue(*controller_.selection.begin());
    } else if (controller_.selection.size() > 1) {
        shown_ = View::many;
        draw_many();
    } else {
        shown_ = View::show;
        draw_show_settings();
    }
}

void InspectorPanel::draw_cue(const std::string& cue_id) {
    const CueList& list = controller_.history.show().main_list();
    const int index = controller_.list_facts.facts().index_of(cue_id);
    if (index < 0) return;
    // A copy: edits made while drawing may move the show's records.
    const Cue cue = list.cues[static_cast<std::size_t>(index)];
    if (cue_id != shown_cue_) {
        shown_cue_ = cue_id;
        end_visit();
        bad_time_.clear();
        times_.editing.clear();
        times_.failed.clear();
    }
    draw_header(cue);
    // Every field of the view lies under the cue's id: a field half typed in another cue is
    // no longer drawn, so its text is dropped, never applied to this cue.
    ImGui::PushID(cue.id.c_str());

    std::vector<std::string> layers;
    for (const Video& v : cue.videos)
        if (controller_.key_layers.count(v.id)) layers.push_back(v.id);
    for (const Sound& s : cue.sounds)
        if (controller_.key_layers.count(s.id)) layers.push_back(s.id);
    for (const TavikItem& t : cue.taviks)
        if (controller_.key_layers.count(t.id)) layers.push_back(t.id);
    // The layer selection belongs to the cue being edited.
    if (controller_.playhead_cue != cue.id) layers.clear();

    if (layers.empty()) {
        shown_ = View::cue;
        draw_cue_settings(cue);
        const std::size_t own = cue.videos.size() + cue.sounds.size() + cue.taviks.size();
        const ListFactsCache::CarriedIn& carried_layers = controller_.list_facts.carried_in(index);
        const std::size_t carried = carried_layers.layers.size() + carried_layers.items.size();
        std::string summary = std::to_string(own) + " in this cue";
        if (carried) summary += " \u00B7 " + std::to_string(carried) + " carried in";
        if (ui::begin_section(("layers/" + cue.id).c_str(), "Layers", summary, &layers_open)) {
            draw_layer_list(cue);
            draw_carried_in(cue);
            ui::end_section();
        }
        draw_cue_naming(cue);
        draw_cue_notes(cue);
        draw_cost(cue);
    } else {
        shown_ = View::layers;
        std::string title;
        if (layers.size() == 1) {
            const std::string& id = layers.front();
            for (const Video& v : cue.videos)
                if (v.id == id) title = v.name.empty() ? file_name_of(v.file) : v.name;
            for (const Sound& s : cue.sounds)
                if (s.id == id) title = s.name.empty() ? file_name_of(s.file) : s.name;
            for (const TavikItem& t : cue.taviks)
                if (t.id == id) title = tavik_item_name(controller_, t);
        } else {
            title = std::to_string(layers.size()) + " layers";
        }
        const std::string number = cue.number.empty() ? std::string("\u2014") : cue.number;
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ui::scaled(4), ImGui::GetStyle().ItemSpacing.y));
        bool back = ui::button("\u2039");
        if (ImGui::IsItemHovered()) ui::tooltip("Back to the cue");
        ImGui::SameLine(0, ui::scaled(8));
        ImGui::AlignTextToFramePadding();
        back |= ImGui::SmallButton(("Cue " + number + "###crumb_cue").c_str());
        ImGui::SameLine();
        ui::text_coloured(ui::pal::muted, "\u203A");
        ImGui::SameLine();
        const bool to_layers = ImGui::SmallButton("Layers###crumb_layers");
        place("crumb/layers");
        if (to_layers) {
            layers_open = true;
            back = true;
        }
        ImGui::SameLine();
        ui::text_coloured(ui::pal::muted, "\u203A");
        ImGui::SameLine();
        ui::text_fitted(title, 0, ui::pal::text);
        ImGui::PopStyleVar();
        ImGui::Spacing();
        if (back) {
            controller_.key_layers.clear();
        } else if (layers.size() > 1) {
            draw_layers_combined(cue, layers);
        } else {
            const std::string& id = layers.front();
            for (std::size_t k = 0; k < cue.videos.size(); ++k)
                if (cue.videos[k].id == id) video_section_.draw(cue, cue.videos[k], static_cast<int>(k));
            for (std::size_t k = 0; k < cue.sounds.size(); ++k)
                if (cue.sounds[k].id == id) sound_section_.draw(cue, cue.sounds[k], static_cast<int>(k));
            for (std::size_t k = 0; k < cue.taviks.size(); ++k)
                if (cue.taviks[k].id == id) tavik_section_.draw(cue, cue.taviks[k], static_cast<int>(k));
        }
    }
    draw_command_row(cue, shown_ == View::cue);
    ImGui::PopID();
}

void InspectorPanel::draw_header(const Cue& cue) {
    const PlaybackStatus& playback = controller_.status.playback;
    const RunningCue* running = find_running_cue(playback, cue.id);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float avail = ImGui::GetContentRegionAvail().x;

    const std::string number = cue.number.empty() ? std::string("\u2014") : cue.number;
    const ImVec2 number_size = text_size_at(ui::FontSlot::semibold, 20, number);
    const float badge_w = std::max(number_size.x + ui::scaled(18), ui::scaled(40)), badge_h = ui::scaled(40);
    const ImVec2 badge_max(at.x + badge_w, at.y + badge_h);
    dl->AddRectFilled(at, badge_max, ui::faded(ui::rgba(0xFFB03A, 30)), ui::scaled(8));
    dl->AddRect(at, badge_max, ui::faded(ui::rgba(0xFFB03A, 150)), ui::scaled(8), 0, 1.0f);
    draw_text_at(dl, ui::FontSlot::semibold, 20,
                 ImVec2(at.x + (badge_w - number_size.x) * 0.5f, at.y + (badge_h - number_size.y) * 0.5f),
                 ui::faded(ui::pal::accent), number);

    std::string state = "Cue";
    uint32_t state_colour = ui::pal::muted;
    if (running) {
        state = running->paused ? "Cue \u00B7 paused" : running->state == run_running ? "Cue \u00B7 running" : "Cue \u00B7 pre-wait";
        state_colour = ui::pal::green;
    } else if (!playback.standing_by.empty() && playback.standing_by == cue.id) {
        state = "Cue \u00B7 standing by";
        state_colour = ui::pal::accent;
    }
    for (char& c : state)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const float text_x = at.x + badge_w + ui::scaled(10);
    draw_text_at(dl, ui::FontSlot::condensed, 13, ImVec2(text_x, at.y + ui::scaled(2)), ui::faded(state_colour), state);
    // A name too long for the panel ends in "…" and reads whole in its tooltip.
    const Face name_face = face_at(ui::FontSlot::semibold, 17);
    ui::draw_fitted_text(dl, name_face.font, name_face.size, ImVec2(text_x, at.y + ui::scaled(17)),
                         ui::faded(ui::pal::text),
                         cue.name.empty() ? std::string_view("Untitled cue") : std::string_view(cue.name),
                         std::max(at.x + avail - text_x, 0.0f));
    ImGui::Dummy(ImVec2(std::max(avail, 1.0f), ui::scaled(46)));
}

void InspectorPanel::draw_command_row(const Cue& cue, bool cue_view) {
    const RunningCue* running = find_running_cue(controller_.status.playback, cue.id);
    ui::divider();
    if (ui::button("GO this cue", ui::button_go)) controller_.go_cue(cue.id);
    place("go_cue");
    ImGui::SameLine();
    if (ui::button("Stand by")) controller_.stand_by(cue.id);
    if (running) {
        ImGui::SameLine();
        if (ui::button("Stop")) controller_.stop_cue(cue.id);
        if (running->vamping && !running->devamped) {
            ImGui::SameLine();
            if (ui::button("Devamp", ui::button_primary)) controller_.devamp(cue.id, "Inspector", "");
            if (ImGui::IsItemHovered()) ui::tooltip("Its vamps play on to their out points at their next vamp end");
        }
    }
    if (cue_view) {
        ImGui::SameLine();
        if (ui::button("Delete", ui::button_danger)) controller_.delete_selected(true);
    }
}

bool InspectorPanel::colour_picker(int current, bool mixed, int* out) {
    static constexpr uint32_t colours[] = {0, 0xFF6B6B, 0xFF9646, 0xF2D650, 0x3DD68C, 0x4F8DF7, 0xB07CF2};
    static constexpr const char* names[] = {"No colour", "red", "orange", "yellow", "green", "blue", "purple"};
    bool clicked = false;
    const float size = ui::scaled(26);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int c = 0; c < 7; ++c) {
        if (c > 0) ImGui::SameLine(0, ui::scaled(4));
        ImGui::PushID(c);
        if (ImGui::InvisibleButton("sw", ImVec2(size, size))) {
            *out = c;
            clicked = true;
        }
        place("colour/" + std::to_string(c));
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) ui::tooltip(names[c]);
        const ImVec2 centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                                     (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f);
        const float r = 0.36f * size;
        if (c == 0) {
            const ImU32 grey = ui::faded(ui::pal::muted);
            dl->AddCircle(centre, r, grey, 0, 1.5f);
            const float d = 0.22f * size;
            dl->AddLine(ImVec2(centre.x - d, centre.y + d), ImVec2(centre.x + d, centre.y - d), grey, 1.5f);
        } else {
            dl->AddCircleFilled(centre, r, ui::faded(ui::rgba(colours[c])));
        }
        if (!mixed && c == current)
            dl->AddCircle(centre, 0.48f * size, ui::faded(ui::pal::accent), 0, 2.0f);
        else if (hovered)
            dl->AddCircle(centre, 0.48f * size, ui::faded(ui::rgba(0xFFFFFF, 33)), 0, 1.5f);
        ImGui::PopID();
    }
    return clicked;
}

bool InspectorPanel::text_field(const char* id, char* buffer, std::size_t size, const std::string& value,
                                bool multiline, float height, float width) {
    const bool editing = editing_ == id;
    if (!editing && value.size() >= size) {
        ImGui::PushTextWrapPos(0);
        ui::text(value);
        ImGui::PopTextWrapPos();
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("Too long to edit here (%zu characters).", value.size());
        ImGui::PopStyleColor();
        return false;
    }
    if (!editing) ui::fill_buffer(buffer, size, value);
    ImGui::PushID(id);
    bool changed;
    if (multiline) {
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, ui::scaled(12));
        changed = ImGui::InputTextMultiline("##f", buffer, size, ImVec2(width, height));
        ImGui::PopStyleVar();
    } else {
        ImGui::SetNextItemWidth(width);
        changed = ImGui::InputText("##f", buffer, size);
    }
    ImGui::PopID();
    place(id);
    if (ImGui::IsItemActive()) {
        start_editing(id);
        visit_edited_ = visit_edited_ || changed;
    } else if (editing_ == id && !ui::field_comes_back()) {  // left for a save, its visit goes on
        if (changed) {
            // The caller's edit of this frame's text comes after: the step ends in the next frame.
            editing_.clear();
            visit_edited_ = false;
            end_step_next_frame_ = true;
        } else {
            end_visit();
        }
    }
    return changed;
}

void InspectorPanel::start_editing(const std::string& id) {
    if (editing_ == id) return;
    // The field that had the keyboard gave it to this one before it was drawn again (a Tab to a
    // field above it): its visit ends here, as when it sees itself left.
    end_visit();
    editing_ = id;
}

void InspectorPanel::end_visit() {
    if (editing_.empty()) return;
    editing_.clear();
    // The visit's edits are one step, and none when the text ends as it began: Esc puts it back,
    // and so may the typing.
    if (visit_edited_)
        controller_.end_typed_step();
    else
        controller_.stop_merging_edits();
    visit_edited_ = false;
}

bool InspectorPanel::short_text_field(const char* id, char* buffer, std::size_t size, const std::string& value,
                                      float width) {
    return text_field(id, buffer, size, value, false, 0, width);
}

void InspectorPanel::draw_cost(const Cue& cue) {
    devamp_section_.draw(cue);
    fade_section_.draw(cue);
    draw_cost_block(cue);
    flatten_section_.draw(cue);
    if (flatten_section_.lock_drawn)
        placed["flatten_lock"] = {ImVec2(flatten_section_.lock_min[0], flatten_section_.lock_min[1]),
                                  ImVec2(flatten_section_.lock_max[0], flatten_section_.lock_max[1])};
}

void InspectorPanel::draw_cost_block(const Cue& cue) {
    if (cue.videos.empty() && cue.sounds.empty()) return;
    const CueCost* cost = controller_.cue_cost(cue.id);
    if (!cost) return;
    const bool on_show_machine = controller_.costs_on_show_machine();
    ui::divider();
    ui::section_caption(on_show_machine ? "Cost on the show machine" : "Cost on this computer");
    ui::text_wrapped_colored(ui::pal::dim, format_line(200, "Busiest at %s: %s \u00b7 disk %s \u00b7 GPU memory %s",
                                                       time_text(cost->busiest_at).c_str(), cost->playing.c_str(),
                                                       rate_text(cost->disk).c_str(),
                                                       size_text(cost->gpu_memory).c_str()));
    if (cost->problems.empty()) {
        ui::text_wrapped_colored(ui::pal::muted,
                                 format_line(200, "Within budget (%.0f%% of the tightest).", cost->tightest * 100.0));
    } else {
        for (const CueCost::Problem& p : cost->problems)
            ui::text_wrapped_colored(ui::pal::accent, std::string(budget_name(p.budget)) + ": " + p.text);
        ui::text_wrapped_colored(ui::pal::muted, "Warned, not refused: the cue still saves and runs (D-031).");
    }
    for (const std::string& note : cost->notes) ui::text_wrapped_colored(ui::pal::muted, note);
    if (cost->rows.empty()) return;
    const std::string why = format_line(200, "Why: %zu layer%s at %s", cost->rows.size(),
                                        cost->rows.size() == 1 ? "" : "s", time_text(cost->busiest_at).c_str());
    const bool open = ImGui::TreeNode("##why", "%s", why.c_str());
    ui::place_last_item("cost_why");
    if (!open) return;
    for (const CueCost::Row& row : cost->rows) {
        ui::text_wrapped_colored(ui::pal::dim, row.name + "  \u00b7  " + row.format + "  \u00b7  " + row.from);
        std::string rates = "disk " + rate_text(row.disk);
        if (row.unpack > 0)
            rates += " \u00b7 unpack " + rate_text(row.unpack) + " \u00b7 GPU memory " + size_text(row.gpu_memory);
        if (row.draw > 0) append_format(rates, " \u00b7 %.2f billion pixels/s", row.draw / 1e9);
        ImGui::Indent(ui::scaled(12));
        ui::text_wrapped_colored(ui::pal::muted, rates);
        ImGui::Unindent(ui::scaled(12));
    }
    ui::text_wrapped_colored(ui::pal::muted, on_show_machine ? "All read from the show machine's media drive, as measured."
                                                             : "All read from this computer's media drive, as measured.");
    ImGui::TreePop();
}

}  // namespace vh
