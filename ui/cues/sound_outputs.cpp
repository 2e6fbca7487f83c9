// The Outputs fold of the sound card: which file channels go to which outputs, how loud.
#include "ui/cues/sound_section.h"

#include "app/paths.h"
#include "controller/show_controller.h"
#include "media/sound_routes.h"
#include "show/cue.h"
#include "show/cue_wording.h"
#include "ui/cues/fade_section.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>

namespace vh {

// Every change to the routes goes through the controller, naming the cue and sound by id, because
// the sound drawn here is const. An empty route list stands for the default outputs and returns
// early, so the rows further down can count on at least one route.
void SoundSection::draw_routes(const Cue& cue, const Sound& sound) {
    const float s = ui::ui_scale();
    const std::string cue_id = cue.id;
    const std::string id = sound.id;
    const int device = static_cast<int>(controller_.status.audio.outputs);
    // At least two outputs are offered even when the status reports none or one, so a show can be
    // routed with no device open.
    const int shown_outputs = std::max(device, 2);
    const int channels = route_channels(sound);
    auto routes_edit = [&](const std::string& label, std::function<void(std::vector<SoundRoute>&)> change,
                           const std::string& merge = {}) {
        controller_.edit_sound(cue_id, id, label, [change](Sound& x) { change(x.routes); }, merge);
    };

    if (sound.routes.empty()) {
        ui::text_wrapped_colored(ui::pal::dim, channels == 1
                                                   ? "Default: the file's one channel to outputs 1 and 2."
                                                   : "Default: each channel of the file to the output of the same number.");
        // Writes the defaults out as real routes, one list entry each, which gives the rows below
        // something to edit.
        if (ui::button("Set outputs\u2026"))
            routes_edit("Sound outputs", [channels](std::vector<SoundRoute>& r) { r = default_routes(channels); });
        ui::place_last_item("route/set");
        return;
    }

    // The row to remove is only noted inside the loop and handled after it, outside any row's ID
    // scope.
    int remove = -1;
    for (std::size_t i = 0; i < sound.routes.size(); ++i) {
        const SoundRoute& route = sound.routes[i];
        ImGui::PushID(static_cast<int>(i));
        auto set = [&, i](std::function<void(SoundRoute&)> change, const std::string& label = "Sound outputs",
                          const std::string& merge = {}) {
            // The index is tested against the list the edit receives, which need not be as long as
            // the one drawn; a row that is gone changes nothing.
            routes_edit(label, [i, change](std::vector<SoundRoute>& r) {
                if (i < r.size()) change(r[i]);
            }, merge);
        };
        const std::string tag = "route/" + std::to_string(i);

        ImGui::SetNextItemWidth(70 * s);
        // Channels and outputs count from 0 in the route and from 1 on screen, so from 0 reads "Ch
        // 1".
        const std::string in_preview = "Ch " + std::to_string(route.from + 1);
        if (ImGui::BeginCombo("##in", in_preview.c_str())) {
            for (int j = 0; j < channels; ++j) {
                const std::string entry = "Ch " + std::to_string(j + 1);
                if (ImGui::Selectable(entry.c_str(), j == route.from)) set([j](SoundRoute& r) { r.from = j; });
            }
            ImGui::EndCombo();
        }
        ui::place_last_item(tag + "/in");
        ImGui::SameLine(0, 4 * s);
        ui::text("\u2192");
        ImGui::SameLine(0, 4 * s);
        ImGui::SetNextItemWidth(80 * s);
        const std::string out_preview = "Out " + std::to_string(route.to + 1);
        if (ImGui::BeginCombo("##out", out_preview.c_str())) {
            // The list reaches at least to the route's own output, so the current choice can be
            // seen and picked even when the device has fewer.
            const int entries = route_output_entries(device, route.to);
            for (int k = 0; k < entries; ++k) {
                const std::string entry = route_output_text(k, device);
                ImGui::PushID(k);
                if (ImGui::Selectable(entry.c_str(), k == route.to)) set([k](SoundRoute& r) { r.to = k; });
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ui::place_last_item(tag + "/out");
        ImGui::SameLine(0, 4 * s);
        ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 34 * s, 60 * s));
        // A level under -60 dB parks the handle at the left end. Nothing is stored until the
        // slider moves, and its text is made from the unclamped level.
        float db = static_cast<float>(std::max(route.db, -60.0));
        std::string format = fade_level_text(route.db);  // our own text: no '%' in it
        if (ImGui::SliderFloat("##db", &db, -60.0f, 12.0f, format.c_str())) {
            // The merge key holds the sound id and row number, so one drag shares a key and
            // another row's drag has a different one. Merging is stopped once the slider is left.
            const double level = fade_level_from_slider(db);
            set([level](SoundRoute& r) { r.db = level; }, "Output level", "route:" + id + std::to_string(i));
        }
        ui::place_last_item(tag + "/db");
        if (ui::left_after_edit()) controller_.stop_merging_edits();
        ImGui::SameLine(0, 4 * s);
        if (ImGui::SmallButton("\u00D7")) remove = static_cast<int>(i);
        ui::place_last_item(tag + "/remove");
        if (ImGui::IsItemHovered()) ui::tooltip("Remove this route");
        // With no outputs reported there is nothing to compare with, so no warning shows. On a
        // two-output device a route to index 2, shown as Out 3, gets it.
        if (device != 0 && route.to >= shown_outputs)
            ui::text_wrapped_colored(ui::pal::accent, "This device has no such output; the route is silent here.");
        ImGui::PopID();
    }

    if (remove >= 0) {
        const SoundRoute& r = sound.routes[static_cast<std::size_t>(remove)];
        const std::string phrase = "the route from channel " + std::to_string(r.from + 1) + " to output " +
                                   std::to_string(r.to + 1) + " of " +
                                   layer_phrase("sound", sound.name.empty() ? file_name_of(sound.file) : sound.name, cue);
        // The answer may come after this frame, so the callback holds copies of the ids and the
        // row number, and the number is checked again before erasing.
        ShowController* c = &controller_;
        const std::size_t k = static_cast<std::size_t>(remove);
        controller_.ask_delete(
            phrase,
            [c, cue_id, id, k] {
                c->edit_sound(cue_id, id, "Sound outputs", [k](Sound& x) {
                    if (k < x.routes.size()) x.routes.erase(x.routes.begin() + static_cast<std::ptrdiff_t>(k));
                });
            },
            true, {});
    }
    if (ui::button("+ Route"))
        routes_edit("Sound outputs", [](std::vector<SoundRoute>& r) {
            // back() needs a non-empty list. The new route keeps the last one's channel and takes
            // the next output at 0 dB: after Ch 2 to Out 2 comes Ch 2 to Out 3. Index 63, shown as
            // Out 64, is the ceiling and repeats.
            if (r.empty()) return;
            const SoundRoute last = r.back();
            r.push_back(SoundRoute{last.from, std::min(last.to + 1, 63), 0.0});
        });
    ui::place_last_item("route/add");
    ImGui::SameLine();
    // Clearing the list is what brings the default back; the early branch at the top then draws
    // it.
    if (ui::button("Default outputs")) routes_edit("Sound outputs", [](std::vector<SoundRoute>& r) { r.clear(); });
    ui::place_last_item("route/default");
}

}  // namespace vh
