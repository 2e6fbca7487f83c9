#include "ui/setup/canvas_card.h"

#include "app/log.h"
#include "controller/show_controller.h"
#include "devices/project/follow.h"
#include "engine/engine.h"
#include "engine/engine_status.h"
#include "output/output_host.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/setup/output_feeds.h"
#include "ui/setup/outputs_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace vh {

int pixel_block_size(int width, int height) { return std::max(1, std::max(width, height) / 96); }

std::string card_name(const std::string& name) { return name.substr(0, ui::utf8_prefix(name, 63)); }

PixelPatch clamp_pixel_patch(PixelPatch typed) {
    typed.width = std::clamp(typed.width, 1, 512);
    typed.height = std::clamp(typed.height, 1, 512);
    typed.universe = std::clamp(typed.universe, 1, 63999);
    typed.address = std::clamp(typed.address, 1, 510);
    return typed;
}

bool too_many_cells(int width, int height) { return int64_t(width) * int64_t(height) > 10880; }

// For now the card shows its name, follow choice, size and patch fields, state and screens; its
// picture, the sending state, Take from a Tavik and timing come next.
void draw_canvas_card(Engine& engine, OutputHost& host, ShowController& controller, TavikService*,
                      const EngineStatus& status, int32_t number, CanvasCardState& state) {
    const OutputHost::Output* found = host.find_output(number);
    if (!found) return;
    const OutputHost::Output output = *found;  // a commit below may change the host's list
    static bool said = false;
    if (!said) {
        said = true;
        Log::get().info("Outputs",
                        "The pixel-output card does not show its picture or sending state in this version.");
    }
    OutputStatus own;
    own.number = number;
    for (const OutputStatus& s : status.outputs)
        if (s.number == number) own = s;
    const bool black = own.blackout || status.blackout_all;
    if (state.loaded_for != number) {
        state.width = output.pixel_width;
        state.height = output.pixel_height;
        state.universe = output.universe;
        state.address = output.address;
        const std::string name = card_name(output.pixel_name);
        std::memcpy(state.name, name.c_str(), name.size() + 1);
        state.loaded_for = number;
    }
    const uint32_t amber = ui::rgba(0xFFB03A);
    ImGui::PushID(number);
    {
        GrowingCard card("canvas", black ? ui::rgba(0xFFFFFF, 0x0C) : ui::rgba(0xB0CEFF, 0x16),
                         ui::rgba(0xFFFFFF, 0x21), false);
        ui::section_caption("Output " + std::to_string(number) + " \u00b7 Pixel output");
        ui::text(output.pixel_name.empty() ? std::string("Pixel output") : output.pixel_name);
        ImGui::SameLine();
        if (black)
            ui::pill("Blackout", ui::pill_dark);
        else if (own.showing)
            ui::pill("Live", ui::pill_green, true);
        else
            ui::pill("Opening", ui::pill_orange);
        ui::divider();

        ui::section_caption("Name");
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputTextWithHint("##cname", "e.g. Upstage LED wall", state.name, sizeof state.name);
        if (ImGui::IsItemDeactivatedAfterEdit()) {
            // The buffer may end in a character cut by the field's limit: keep whole characters only.
            const std::string typed = card_name(state.name);
            if (typed != output.pixel_name) host.set_pixel_name(number, typed);
            state.loaded_for = 0;
        }

        ui::section_caption("Size and patch");
        const lu::Project& project = controller.history.show().lucimesh;
        const bool following = !output.follows.empty();
        const lu::FollowInfo info = following ? lu::describe_follow(project, output.follows) : lu::FollowInfo{};
        const std::string closed = !following ? std::string("Set by hand")
                                   : info.ok  ? "Follow " + info.label
                                              : std::string("Follow (no longer in the show)");
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (ImGui::BeginCombo("##follows", closed.c_str())) {
            if (ImGui::Selectable("Set by hand", !following)) controller.set_output_follows(number, "");
            const std::vector<lu::FollowChoice> choices = lu::follow_choices(project);
            if (choices.empty())
                ImGui::TextDisabled("The show's Lucimesh project has no canvases or Taviks yet (Lucimesh panel).");
            for (const lu::FollowChoice& c : choices) {
                const std::string label = "Follow " + c.label + "##" + c.key;
                if (ImGui::Selectable(label.c_str(), c.key == output.follows)) {
                    controller.set_output_follows(number, c.key);
                    state.loaded_for = 0;
                }
            }
            ImGui::EndCombo();
        }
        if (following) {
            if (!info.note.empty())
                ui::text_wrapped_colored(amber, info.note);
            else
                ui::text_wrapped_colored(ui::pal::muted, "Follows the Lucimesh project: change the size and patch there.");
            if (output.pixel_width != state.width || output.pixel_height != state.height ||
                output.universe != state.universe || output.address != state.address)
                state.loaded_for = 0;
        }
        ImGui::BeginDisabled(following);
        ui::section_caption("Size in cells (one cell, one LED pixel)");
        ImGui::SetNextItemWidth(90 * ui::ui_scale());
        ImGui::InputInt("##cw", &state.width, 0, 0);
        bool size_left = ImGui::IsItemDeactivatedAfterEdit();
        ImGui::SameLine();
        ui::text("\u00d7");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(90 * ui::ui_scale());
        ImGui::InputInt("##ch", &state.height, 0, 0);
        size_left = size_left || ImGui::IsItemDeactivatedAfterEdit();
        if (size_left) {
            const PixelPatch p = clamp_pixel_patch({state.width, state.height, state.universe, state.address});
            state.width = p.width;
            state.height = p.height;
            if (p.width != output.pixel_width || p.height != output.pixel_height)
                host.resize_pixel_output(number, p.width, p.height);
        }
        ImGui::EndDisabled();
        if (too_many_cells(state.width, state.height))
            ui::text_wrapped_colored(amber, "More than 64 universes of pixels: Lucimesh would refuse a matrix this "
                                            "large (Lucimesh D-134).");

        ui::section_caption("Lucimesh");
        bool send = output.send;
        if (ImGui::Checkbox("Send these cells to Lucimesh", &send))
            host.set_pixel_send(number, send, output.universe, output.address);
        if (!output.send)
            ui::text_wrapped_colored(amber, following ? "Not sending: the pixels it follows get nothing from it. Tick "
                                                        "Send these cells to Lucimesh."
                                                      : "Not sending to Lucimesh.");
        ImGui::BeginDisabled(following);
        ImGui::AlignTextToFramePadding();
        ui::text("from universe");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(80 * ui::ui_scale());
        ImGui::InputInt("##pju", &state.universe, 0, 0);
        bool patch_left = ImGui::IsItemDeactivatedAfterEdit();
        ImGui::SameLine();
        ui::text("address");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(70 * ui::ui_scale());
        ImGui::InputInt("##pja", &state.address, 0, 0);
        patch_left = patch_left || ImGui::IsItemDeactivatedAfterEdit();
        if (patch_left) {
            const PixelPatch p = clamp_pixel_patch({state.width, state.height, state.universe, state.address});
            state.universe = p.universe;
            state.address = p.address;
            if (p.universe != output.universe || p.address != output.address)
                host.set_pixel_send(number, output.send, p.universe, p.address);
        }
        ImGui::EndDisabled();

        draw_output_screens(host, controller.history.show().stage, number);

        if (own.blackout) {
            if (ui::button("Release", ui::button_primary)) engine.post(cmd::BlackoutOutput{number, false});
        } else if (ui::button("Blackout", ui::button_dark)) {
            engine.post(cmd::BlackoutOutput{number, true});
        }
        ImGui::SameLine();
        const float width = ImGui::CalcTextSize("Remove").x + ImGui::GetStyle().FramePadding.x * 2 + 6 * ui::ui_scale();
        ImGui::SetCursorPosX(std::max(ImGui::GetWindowContentRegionMax().x - width, ImGui::GetCursorPosX()));
        if (ui::button("Remove", ui::button_danger)) {
            std::string what = "Output " + std::to_string(number);
            if (!output.pixel_name.empty()) what += " \"" + output.pixel_name + "\"";
            OutputHost* h = &host;
            controller.ask_delete(what, [h, number] { h->remove_output(number); }, false, "");
        }
    }
    ImGui::PopID();
}

}  // namespace vh
