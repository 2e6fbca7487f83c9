/*
 * Draws the fader panel and builds its two kinds of label, fixture titles and DMX patch texts.
 * fixture_key picks one canvas or Tavik of the show's project, and for a canvas section narrows
 * the rows to one group. Each frame reads the levels from the controller, and a moved fader is
 * written straight back to it, so the panel keeps no values itself. Screen positions of the switch
 * and faders are noted as they are drawn.
 */
#include "devices/project/virtual_console_panel.h"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "app/texts.h"
#include "controller/show_controller.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace vh {

namespace {

std::string console_patch_text(std::int32_t universe, std::int32_t address) {
    return " (" + std::to_string(universe) + "/" + std::to_string(address) + ")";
}

}  // namespace

std::string console_dmx_text(std::int32_t universe, std::int32_t address, const lu::FixtureRow& row) {
    // Counts slots from zero so that a row running past channel 512 carries into the next
    // universe. Universe 1, address 510 and row 5 give s = 509 + 4 = 513, shown as "2/2". Both
    // address and row.first count from 1.
    const std::int64_t s = static_cast<std::int64_t>(address) - 1 + (row.first - 1);
    std::string text;
    append_format(text, "%lld/%lld%s", static_cast<long long>(universe + s / 512), static_cast<long long>(s % 512 + 1),
                  row.width == 2 ? "\xE2\x80\x93+1" : "");
    if (row.reserved) text += " reserved";
    return text;
}

std::string console_fixture_title(const lu::Project& project, const std::string& key) {
    // rfind with position 0 can match only at the start, so this is a prefix test; substr(7) then
    // drops "canvas:" and leaves the id.
    if (key.rfind("canvas:", 0) == 0) {
        const lu::Canvas* canvas = project.find_canvas(key.substr(7));
        if (!canvas) return {};
        return "Canvas \xC2\xB7 " + canvas->name + console_patch_text(canvas->control_universe, canvas->control_address);
    }
    if (key.rfind("tavik:", 0) == 0) {
        const lu::Tavik* tavik = project.find_tavik(key.substr(6));
        if (!tavik) return {};
        return "Tavik \xC2\xB7 " + tavik->name + console_patch_text(tavik->control_universe, tavik->control_address);
    }
    return {};
}

VirtualConsolePanel::VirtualConsolePanel(ShowController& controller_) : controller(controller_) {}

void VirtualConsolePanel::draw_contents() {
    const Show& show = controller.history.show();
    const lu::Project& project = show.lucimesh;

    ui::section_caption("Virtual console");
    // The checkbox edits a copy; the change reaches the controller only through
    // set_console_sending.
    bool sending = controller.console_sending;
    if (ImGui::Checkbox("Send from the virtual console", &sending)) controller.set_console_sending(sending);
    {
        // The item rectangle also covers the label, so the middle of the square is taken as half
        // the height in from the left. A rectangle from (10, 20) to (210, 40) gives (20, 30). This
        // must come before the next item is drawn, which would replace the rectangle.
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        send_switch_centre = ImVec2(min.x + (max.y - min.y) * 0.5f, (min.y + max.y) * 0.5f);
    }
    ImGui::SameLine();
    // Not sending is tested first, so the red pill appears only when the console wants to send but
    // the show's DMX output is off.
    if (!controller.console_sending)
        ui::pill("Not sending", ui::pill_plain, true);
    else if (show.dmx_out.on)
        ui::pill("Sending above the console", ui::pill_green, true);
    else
        ui::pill("sACN output off", ui::pill_red, true);
    ui::text_wrapped_colored(
        ui::pal::muted,
        "Every control is a DMX value, so anything set here can be reproduced on a real desk. While sending, every "
        "canvas and Tavik fixture in the project goes out through the sACN output (DMX Out) above your console, which "
        "takes them back when this stops. Not saved.");

    if (project.canvases.empty() && project.taviks.empty()) {
        ui::text_wrapped_colored(ui::pal::muted,
                                 "The show's Lucimesh project has no canvases or Taviks yet (Lucimesh panel).");
        return;
    }
    // An empty title means the key is unset or its object has left the project. The choice then
    // falls to the first canvas, or the first Tavik if there are no canvases; the return above
    // guarantees that one of them exists. The lookups dereferenced further down rely on this.
    if (console_fixture_title(project, fixture_key).empty())
        fixture_key = !project.canvases.empty() ? "canvas:" + project.canvases.front().id
                                                : "tavik:" + project.taviks.front().id;

    // The fixture.
    ImGui::SetNextItemWidth(ui::scaled(320));
    const std::string preview = console_fixture_title(project, fixture_key);
    if (ui::begin_combo_fitted("Fixture", preview)) {
        auto item = [&](const std::string& key) {
            const std::string title = console_fixture_title(project, key);
            // Two fixtures can have the same title, so the key is pushed as the ID to keep their
            // entries apart in ImGui.
            ImGui::PushID(key.c_str());
            if (ImGui::Selectable(title.c_str(), key == fixture_key)) fixture_key = key;
            ImGui::PopID();
        };
        for (const lu::Canvas& canvas : project.canvases) item("canvas:" + canvas.id);
        for (const lu::Tavik& tavik : project.taviks) item("tavik:" + tavik.id);
        ImGui::EndCombo();
    }

    // Its rows, patch and the channels shown.
    std::vector<lu::FixtureRow> rows;
    std::int32_t universe = 1, address = 1, first = 1, last = 3;
    if (fixture_key.rfind("canvas:", 0) == 0) {
        const lu::Canvas& canvas = *project.find_canvas(fixture_key.substr(7));
        rows = lu::canvas_rows(canvas);
        universe = canvas.control_universe;
        address = canvas.control_address;
        // labels points into these strings, so they have to stay alive and unchanged until the
        // segmented control is drawn. A missing or empty layer name shows as "Layer".
        std::string names[5];
        const char* labels[5];
        for (std::size_t i = 0; i < 4; ++i) {
            names[i] = i < canvas.layers.size() && !canvas.layers[i].empty() ? canvas.layers[i] : "Layer";
            labels[i] = names[i].c_str();
        }
        labels[4] = "Canvas";
        // section is a public field and may hold any number, so a clamped copy is drawn and
        // section changes only when the control reports a choice.
        int shown = std::clamp(section, 0, 4);
        if (ui::segmented("layer", labels, 5, &shown)) section = shown;
        const std::int32_t group = std::clamp(section, 0, 4);
        // Layers take 18 channels each and the canvas-wide group follows them: group 2 shows
        // channels 37 to 54, group 4 shows 73 to 84.
        first = group < 4 ? 18 * group + 1 : 73;
        last = group < 4 ? 18 * group + 18 : 84;
    } else {
        const lu::Tavik& tavik = *project.find_tavik(fixture_key.substr(6));
        rows = lu::tavik_rows();
        universe = tavik.control_universe;
        address = tavik.control_address;
    }
    // A copy taken once for the whole table, so a fader moved below shows its stored level from
    // the next frame on.
    const std::vector<std::int32_t> values = controller.console_levels(fixture_key, rows);
    auto value_at = [&](std::int32_t slot) {
        // Slots count from 0 while row channels count from 1; a slot outside the list reads as 0.
        return slot >= 0 && static_cast<std::size_t>(slot) < values.size() ? values[static_cast<std::size_t>(slot)] : 0;
    };

    // The faders.
    fader_centres.clear();
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp;
    // ImGui wants EndTable only after a BeginTable that returned true, hence the plain return.
    if (!ImGui::BeginTable("faders", 3, flags)) return;
    ImGui::TableSetupColumn("Parameter", ImGuiTableColumnFlags_WidthStretch, 0.32f);
    ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch, 0.48f);
    ImGui::TableSetupColumn("DMX", ImGuiTableColumnFlags_WidthStretch, 0.20f);
    ImGui::TableHeadersRow();
    for (const lu::FixtureRow& row : rows) {
        const std::int32_t n = row.first;
        if (n < first || n > last) continue;
        // All sliders share the label "##v"; the channel number as ID tells them apart.
        ImGui::PushID(n);
        ImGui::TableNextRow();

        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ui::text(row.name);
        if (row.snaps) {
            ImGui::SameLine();
            ui::text_coloured(ui::pal::muted, "snap");
        }
        if (!row.note.empty() && ImGui::IsItemHovered()) ui::tooltip(row.note);

        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        if (row.reserved) ImGui::BeginDisabled();
        if (row.width == 2) {
            // A 16-bit row holds its high byte in slot n - 1 and its low byte in slot n: levels 1
            // and 44 read as 1 * 256 + 44 = 300, and 300 is written back as 1 and 44.
            int v = value_at(n - 1) * 256 + value_at(n);
            if (ImGui::SliderInt("##v", &v, 0, 65535, "%d")) {
                // A value typed into an ImGui slider can lie outside its range, so it is clamped
                // before being split into bytes.
                v = std::clamp(v, 0, 65535);
                controller.set_console_level(fixture_key, rows, n - 1, v >> 8);
                controller.set_console_level(fixture_key, rows, n, v & 0xFF);
            }
        } else {
            int v = value_at(n - 1);
            if (ImGui::SliderInt("##v", &v, 0, 255, "%d"))
                controller.set_console_level(fixture_key, rows, n - 1, std::clamp(v, 0, 255));
        }
        if (row.reserved) ImGui::EndDisabled();
        {
            const ImVec2 min = ImGui::GetItemRectMin();
            const ImVec2 max = ImGui::GetItemRectMax();
            fader_centres[n] = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        }

        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ui::text_coloured(ui::pal::muted, console_dmx_text(universe, address, row));
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace vh
