/*
 * Draws the PSN part of the input settings from two inputs: the live status reported by the input
 * service and the settings kept in the show. The top part turns listening on or off and sums up
 * what is heard; below it come a table of sources with their offset and turn, then one line per
 * tracker. Saved changes go through the controller's edit_inputs as small functions applied to the
 * config, while the status is only read. Offset and turn edits share edit_source, which also
 * spaces out the log lines.
 */
#include "ui/setup/psn_section.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/log.h"
#include "app/platform/clock.h"
#include "controller/show_controller.h"
#include "io/input_texts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace vh {

namespace {

constexpr uint32_t psn_green = ui::pal::green;
constexpr uint32_t psn_muted = ui::pal::muted;
constexpr uint32_t psn_red = ui::pal::red;
constexpr uint32_t psn_orange = ui::pal::accent;
constexpr uint32_t psn_dim = ui::pal::dim;
// Two seconds in nanoseconds. It serves both as the age at which a tracker turns stale and as the
// pause after which another edit of the same value is logged again.
constexpr std::int64_t stale_ns = 2'000'000'000;

void psn_log(const std::string& text) { Log::get().info("Input", text); }

// Zero takes the plural too, so the pill reads "0 sources" and "1 source".
const char* plural(std::size_t n) { return n == 1 ? "" : "s"; }

// One line of the source table, merged from live and kept sources. When heard is false the row
// comes from the settings alone, and the tracker count and time stay 0 and are not shown.
struct SourceRow {
    std::string address;
    std::string name;
    bool heard = false;
    std::int32_t trackers = 0;
    std::int64_t last_heard = 0;
};

}  // namespace

// A tracker that has sent no position counts as stale however recently it was heard. With a
// position, exactly 2 s of age is still fresh and anything above is stale.
bool psn_tracker_stale(const PsnTrackerRow& tracker, std::int64_t now_ns) {
    return !tracker.has_position || now_ns - tracker.last_heard > stale_ns;
}

PsnSection::PsnSection(ShowController& controller) : controller_(controller) {}

// Status and settings can disagree, for instance when PSN is switched on but the service is not
// listening, so the setting is tested first and the live state after it.
void PsnSection::draw(const InputService::Status& status, const InputsConfig& settings) {
    ImGui::Spacing();
    ui::section_caption("PSN");
    // The checkbox works on a local copy, and the setting itself changes only through the edit,
    // which carries the new value by copy.
    bool on = settings.psn_on;
    if (ImGui::Checkbox("Listen for PSN", &on))
        controller_.edit_inputs(on ? "Listen for PSN" : "Stop listening for PSN",
                                [on](InputsConfig& c) { c.psn_on = on; });
    if (settings.psn_on) {
        ImGui::SameLine();
        // This switch is read from the service's status and set on the service directly, not
        // through edit_inputs, so it does not become part of the show's settings.
        bool own = status.psn_show_own;
        if (ImGui::Checkbox("Show this computer's own PSN", &own)) {
            if (InputService* service = controller_.input_service()) service->set_show_own_psn(own);
            psn_log(own ? "PSN: this computer's own Tindrel is listed as a PSN source (for testing)."
                        : "PSN: this computer's own Tindrel is no longer listed as a PSN source.");
        }
        if (ImGui::IsItemHovered())
            ui::tooltip("The Tindrel inside Cuevane sends PSN on the same group when Send PSN is on. Its trackers are\n"
                        "Tindrel trackers already, so it is not listed here unless this is ticked (for testing). Not "
                        "saved.");
    }

    if (!settings.psn_on) {
        ui::pill("Off", ui::pill_plain, true);
    } else if (status.psn_listening) {
        const std::size_t sources = status.psn_sources.size(), trackers = status.psn_trackers.size();
        // The time of the last packet is used only once something has been counted; before that
        // the pill says "never".
        const std::string last = status.psn_count == 0 ? std::string("never") : psn_age_text(status.psn_last);
        char text[200];
        std::snprintf(text, sizeof text, "236.10.10.10:56565 \u00b7 %zu source%s \u00b7 %zu tracker%s \u00b7 last %s",
                      sources, plural(sources), trackers, plural(trackers), last.c_str());
        ui::pill(text, ui::pill_green, true);
    } else {
        ui::pill("Not listening", ui::pill_red, true);
    }
    if (settings.psn_on && !status.psn_problem.empty()) ui::text_wrapped_colored(psn_red, status.psn_problem);
    if (settings.psn_on && status.psn_own_hidden > 0 && !status.psn_show_own)
        ui::text_wrapped_colored(psn_muted, "This computer's own Tindrel is sending PSN too; it is not listed, as its "
                                            "trackers are Tindrel's already.");
    // With listening off, the table still appears if line-ups are kept, so they can be viewed and
    // edited. The tracker list needs listening to be on.
    if (settings.psn_on || !settings.psn_sources.empty()) draw_sources(status, settings);
    if (settings.psn_on) draw_trackers(status, settings);
    ui::text_wrapped_colored(
        psn_muted,
        "Trackers from any PSN source (Tindrel, a console, another tracking system) are listed here and drawn on "
        "the Stage view. Each source's positions are turned, then offset, onto the stage (X stage left, Y "
        "upstage, Z up). Lining up by hand: put the performer (or a tracker) at downstage centre and type the "
        "offset that brings its diamond to the stage's origin; walk it upstage and turn until the diamond runs up "
        "the green line (then the offset again, if the turn moved it). What trackers drive is still to come.");
}

// Heard sources come first, in the order of the status, followed by kept ones that are not heard.
// With A and B heard and B and C kept, the rows are A, B and C, and only C is marked as not heard.
void PsnSection::draw_sources(const InputService::Status& status, const InputsConfig& settings) {
    std::vector<SourceRow> rows;
    for (const PsnSourceRow& s : status.psn_sources)
        rows.push_back({s.address, s.system_name, true, s.tracker_count, s.last_heard});
    for (const PsnSource& kept : settings.psn_sources) {
        // The address alone decides whether a kept source is heard; a different name does not
        // matter. This check keeps a source that is both heard and kept from getting two rows.
        const bool heard = std::any_of(status.psn_sources.begin(), status.psn_sources.end(),
                                       [&](const PsnSourceRow& s) { return s.address == kept.address; });
        if (!heard) rows.push_back({kept.address, kept.name, false, 0, 0});
    }
    if (rows.empty()) {
        ui::text_wrapped_colored(psn_muted, "No PSN sources heard yet.");
        return;
    }
    // Sources heard now that have no line-up yet, offered as the new address for a row not heard.
    // Those with their own entry are left out, so a line-up is not moved onto an address that
    // already has one. The pointers refer into the status and are valid only for this call.
    std::vector<const PsnSourceRow*> others;
    for (const PsnSourceRow& s : status.psn_sources)
        if (!find_psn_source(settings.psn_sources, s.address)) others.push_back(&s);

    const float scale = ui::ui_scale();
    if (!ImGui::BeginTable("psnsources", 8, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableSetupColumn("##dot", ImGuiTableColumnFlags_WidthFixed, 18 * scale);
    ImGui::TableSetupColumn("Source", ImGuiTableColumnFlags_WidthStretch, 2.0f);
    ImGui::TableSetupColumn("Trackers", ImGuiTableColumnFlags_WidthStretch, 0.6f);
    ImGui::TableSetupColumn("Offset X", ImGuiTableColumnFlags_WidthStretch, 0.9f);
    ImGui::TableSetupColumn("Offset Y", ImGuiTableColumnFlags_WidthStretch, 0.9f);
    ImGui::TableSetupColumn("Offset Z", ImGuiTableColumnFlags_WidthStretch, 0.9f);
    ImGui::TableSetupColumn("Turn", ImGuiTableColumnFlags_WidthStretch, 0.7f);
    ImGui::TableSetupColumn("##forget", ImGuiTableColumnFlags_WidthFixed, 26 * scale);
    ImGui::TableHeadersRow();
    const LengthUnits units = controller_.length_units;
    for (const SourceRow& row : rows) {
        // The address makes the widget ids of each row distinct; without it "##turn" and "##addr"
        // would clash between rows.
        ImGui::PushID(row.address.c_str());
        const PsnSource* kept_entry = find_psn_source(settings.psn_sources, row.address);
        // A source without a kept entry shows zeros for offset and turn. Nothing is stored for it
        // until a value is edited.
        const PsnSource kept = kept_entry ? *kept_entry : PsnSource{row.address, "", 0, 0, 0, 0};
        const std::string label = psn_source_label(row.address, row.name);
        ImGui::TableNextRow();

        ImGui::TableNextColumn();
        {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float frame = ImGui::GetFrameHeight();
            const ImVec2 centre(at.x + 6 * scale, at.y + frame * 0.5f);
            ImDrawList* draw = ImGui::GetWindowDrawList();
            if (row.heard)
                draw->AddCircleFilled(centre, 4.5f * scale, psn_green, 16);
            else
                draw->AddCircle(centre, 4.5f * scale, psn_muted, 16, 1.5f * scale);
            // Shapes on the draw list take up no room in the layout, so this empty item reserves
            // the cell and gives the tooltip something to hover.
            ImGui::Dummy(ImVec2(12 * scale, frame));
            if (ImGui::IsItemHovered()) ui::tooltip(row.heard ? "Heard" : "Not heard");
        }
        // Fades the rest of a row that is not heard, starting after the dot so that the dot keeps
        // its full strength. The matching pop below must keep the same condition, or the style
        // stack goes out of balance.
        if (!row.heard) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.55f);

        ImGui::TableNextColumn();
        if (row.heard) {
            ImGui::AlignTextToFramePadding();
            ui::text(label);
            if (ImGui::IsItemHovered()) ui::tooltip("Last heard " + psn_age_text(row.last_heard) + ".");
        } else {
            ImGui::SetNextItemWidth(-1);
            const std::string face = label + "  \u00b7  Not heard";
            if (ImGui::BeginCombo("##addr", face.c_str())) {
                if (others.empty()) {
                    ImGui::BeginDisabled();
                    ImGui::Selectable("No other source heard now", false);
                    ImGui::EndDisabled();
                }
                for (const PsnSourceRow* other : others) {
                    const std::string other_label = psn_source_label(other->address, other->system_name);
                    if (ImGui::Selectable(other_label.c_str(), false)) {
                        // Copies of the strings, so that the edit function does not hold
                        // references to the row or the status.
                        const std::string old_address = row.address, address = other->address,
                                          name = other->system_name;
                        controller_.edit_inputs("PSN source address", [old_address, address, name](InputsConfig& c) {
                            rename_psn_source(c.psn_sources, old_address, address, name);
                        });
                        psn_log("PSN: the line-up for " + old_address + " now belongs to " + other_label + ".");
                    }
                }
                ImGui::EndCombo();
            } else if (ImGui::IsItemHovered()) {
                ui::tooltip("Address: this source's line-up is kept in the show, but nothing is heard from it on this "
                            "network.\nIf its address has changed, pick the source heard now to give it this line-up.");
            }
        }

        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ui::text(row.heard ? std::to_string(row.trackers) : std::string("\u2014"));

        const char* axes[3] = {"x", "y", "z"};
        const double values[3] = {kept.offset_x, kept.offset_y, kept.offset_z};
        for (int axis = 0; axis < 3; ++axis) {
            ImGui::TableNextColumn();
            // The same key identifies the field being typed in and the edit to merge with, so it
            // holds both the address and the axis: for source A the Y offset gives "psnsrc:A:y".
            const std::string key = "psnsrc:" + row.address + ":" + axes[axis];
            double out = 0;
            if (ui::length_field(key, values[axis], -1, -1000, 1000, units, length_typing_, out))
                edit_source(settings, row.address, row.name, "offset", key, [axis, out](PsnSource& s) {
                    (axis == 0 ? s.offset_x : axis == 1 ? s.offset_y : s.offset_z) = out;
                });
        }

        ImGui::TableNextColumn();
        {
            // The drag widget needs a float while the kept turn is a double, so the value is
            // narrowed here and widened again when compared.
            float turn = static_cast<float>(kept.turn);
            ImGui::SetNextItemWidth(-1);
            const bool changed =
                ImGui::DragFloat("##turn", &turn, 0.25f, -360.0f, 360.0f, "%.1f\u00b0", ImGuiSliderFlags_AlwaysClamp);
            if (ImGui::IsItemHovered())
                ui::tooltip("Turn about the vertical, in degrees: + turns this source's trackers anticlockwise on the "
                            "stage, seen from above.\nDrag, or click to type. Applied before the offset.");
            // Narrowing to float shifts a value within ±360 by far less than 0.0001, so the
            // conversion alone does not cause an edit. The finite test keeps a NaN or infinity out
            // of the settings.
            if (changed && std::isfinite(turn) && std::fabs(double(turn) - kept.turn) > 0.0001) {
                // Rounds to hundredths of a degree, which removes the float's noise: 45.3 arrives
                // as about 45.299999, becomes 4530 after scaling and rounding, and is stored as
                // 45.3.
                const double rounded = std::round(double(turn) * 100.0) / 100.0;
                edit_source(settings, row.address, row.name, "turn", "psnsrc:" + row.address + ":turn",
                            [rounded](PsnSource& s) { s.turn = rounded; });
            }
        }
        // Ends the fading before the last column, so the clear button is drawn at full strength
        // even in a row that is not heard.
        if (!row.heard) ImGui::PopStyleVar();

        ImGui::TableNextColumn();
        // Only a source with a kept entry has anything to clear; for others the cell stays empty.
        if (kept_entry) {
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4 * scale, ImGui::GetStyle().FramePadding.y));
            const bool forget = ImGui::SmallButton("\u00d7");
            ImGui::PopStyleVar();
            if (forget) {
                const std::string address = row.address;
                controller_.edit_inputs("Forget PSN source line-up", [address](InputsConfig& c) {
                    // Hands over an entry with an empty name and all values zero. A row that is
                    // not heard exists only through its kept entry, which is why the log words the
                    // two cases differently.
                    set_psn_source(c.psn_sources, PsnSource{address, "", 0, 0, 0, 0});
                });
                psn_log("PSN: source " + address + "'s offset and turn cleared" +
                        (row.heard ? "." : "; its row is gone, as it is not heard."));
            }
            if (ImGui::IsItemHovered())
                ui::tooltip("Clear this source's offset and turn (its trackers read as stage metres again).");
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void PsnSection::draw_trackers(const InputService::Status& status, const InputsConfig& settings) {
    // Read once, so that all trackers in the list are judged against the same moment.
    const std::int64_t now = steady_now_ns();
    const LengthUnits units = controller_.length_units;
    for (const PsnTrackerRow& t : status.psn_trackers) {
        const bool stale = psn_tracker_stale(t, now);
        std::string line = std::to_string(t.id);
        if (!t.name.empty()) line += "  " + t.name;
        line += "  \u00b7  ";
        // The line shows the position after the source's offset and turn; the position as sent
        // appears only in the tooltip, and only when the source has a kept entry.
        if (t.has_position)
            line += length_text(t.aligned[0], units) + ", " + length_text(t.aligned[1], units) + ", " +
                    length_text(t.aligned[2], units);
        else
            line += "no position yet";
        line += "  \u00b7  " + psn_source_label(t.source, t.system_name);
        ui::text_wrapped_colored(stale ? psn_orange : psn_dim, line);
        if (ImGui::IsItemHovered()) {
            std::string tip = stale ? "Nothing new from it for 2 s; dropped after 10 s.\n" : "";
            tip += "On the stage (X, Y, Z), as drawn on the Stage view.";
            if (t.has_position && find_psn_source(settings.psn_sources, t.source))
                tip += "\nAs sent: " + length_text(t.raw[0], units) + ", " + length_text(t.raw[1], units) + ", " +
                       length_text(t.raw[2], units) + " (through its source's offset and turn).";
            ui::tooltip(tip);
        }
    }
}

// Changes one value of a source's line-up while keeping the rest. With offset 1, 2, 0 and turn 90
// kept, setting Y to 3 stores 1, 3, 0 and 90. A source without an entry starts from a default one.
void PsnSection::edit_source(const InputsConfig& settings, const std::string& address, const std::string& name,
                             const std::string& word, const std::string& merge_key,
                             const std::function<void(PsnSource&)>& change) {
    const PsnSource* kept = find_psn_source(settings.psn_sources, address);
    PsnSource copy = kept ? *kept : PsnSource{};
    copy.address = address;
    // An empty name does not overwrite a kept one, so a source that sends no name keeps the name
    // known before.
    if (!name.empty()) copy.name = name;
    change(copy);
    // The finished entry is captured by value and replaces the kept one whole. The merge key is
    // passed along so that the steps of one drag can be told from edits of other values.
    controller_.edit_inputs("PSN source " + word, [copy](InputsConfig& c) { set_psn_source(c.psn_sources, copy); },
                            merge_key);
    const std::int64_t now = steady_now_ns();
    // Logs the first change of a value, then stays quiet while edits with the same key follow
    // within 2 s of each other. Edits at 0, 1.5 and 3 s give one line, since each edit restarts
    // the wait; switching to another field logs at once.
    if (merge_key != last_log_key_ || now - last_log_time_ > stale_ns) {
        const LengthUnits units = controller_.length_units;
        char turn[32];
        std::snprintf(turn, sizeof turn, "%.1f\u00b0", copy.turn);
        psn_log("PSN: source " + psn_source_label(copy.address, copy.name) + " lined up: offset " +
                length_text(copy.offset_x, units) + ", " + length_text(copy.offset_y, units) + ", " +
                length_text(copy.offset_z, units) + ", turn " + turn + ".");
    }
    last_log_key_ = merge_key;
    last_log_time_ = now;
}

}  // namespace vh
