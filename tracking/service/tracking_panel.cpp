/*
 * Draws the tracking panel with Dear ImGui from one snapshot of the service, taken at the start of
 * each draw. The sections here read their values from that copy, so they agree with one another
 * within a frame, and a click shows its effect once a later snapshot carries it. Edits to the show
 * go through the controller as a label and a lambda that runs on the service, while start and
 * stop, calibration runs and the axis trace call the service directly. While drawing, the panel
 * also notes where its controls are and what text it showed, under names that are cleared before
 * the first section.
 */
#include "tracking/service/tracking_panel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include <imgui.h>

#include "app/log.h"
#include "app/texts.h"
#include "controller/show_controller.h"
#include "tracking/service/tracking_service.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace vh {

namespace {

// ASCII letters upper-cased; every other byte as it is.
std::string upper_ascii(const char* text) {
    std::string out(text);
    // Works on the copy, in place. The range test does not depend on the locale as std::toupper
    // does, so 0a1b becomes 0A1B everywhere.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A line formatted into a buffer of `size` bytes, cut at a character boundary when it is longer.
template <std::size_t size, typename... Args>
std::string bounded(const char* format, Args... args) {
    std::string text;
    append_format(text, format, args...);
    // The size counts a terminating zero, as a char array would, so bounded<64> keeps at most 63
    // bytes. The middle dot and the degree sign take two bytes each in UTF-8, and a cut between
    // the two would leave a broken character.
    text.resize(utf8_prefix(text, size - 1));
    return text;
}

// An item without width: it adds its height and the style's usual item spacing above a section's
// caption.
void small_space() { ImGui::Dummy(ImVec2(0, ui::scaled(6))); }

// Refers to the item submitted last, so it must follow its control before another item is drawn;
// place() may stand between them because it submits none. AllowWhenDisabled lets a greyed-out
// control still explain itself.
void tooltip_if_hovered(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip(text);
}

// A text centred on the height of the fields beside it.
void field_text(const std::string& text) {
    // Must come before the text: it moves the baseline of the current line down by the frame
    // padding, which lines the text up with input fields and buttons.
    ImGui::AlignTextToFramePadding();
    ui::text(text);
}

void field_text_coloured(std::uint32_t colour, const std::string& text) {
    ImGui::AlignTextToFramePadding();
    ui::text_coloured(colour, text);
}

}  // namespace

// Keeps plain pointers to both objects, so the controller and the service must outlive the panel.
// The follow section gets its snapshot at draw time instead.
TrackingPanel::TrackingPanel(ShowController& controller_ref, TrackingService& tracking)
    : controller(&controller_ref), service(&tracking), follow_section(controller_ref) {}

std::string TrackingPanel::position_text(float x, float y, float z, LengthUnits units) {
    return length_text(x, units) + ", " + length_text(y, units) + ", " + length_text(z, units);
}

// Stores the centre of the item submitted last, so call it straight after the control it names. An
// item from (10, 20) to (110, 40) is stored as (60, 30). A name used twice in one frame keeps the
// later position.
void TrackingPanel::place(const std::string& name) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    places[name] = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
}

// Records the text under its name before drawing it, so what is noted and what is on screen come
// from the same string.
void TrackingPanel::line(const std::string& name, std::uint32_t colour, const std::string& text) {
    shown[name] = text;
    ui::text_wrapped_colored(colour, text);
}

// The snapshot has to be taken first, since the sections below read it. Both maps are emptied
// before drawing, so a name missing from them afterwards was not drawn in this frame, and rows of
// removed devices leave nothing behind.
void TrackingPanel::draw_contents() {
    snapshot = service->snapshot();
    places.clear();
    shown.clear();
    draw_header();
    draw_heard();
    draw_anchors();
    draw_calibration();
    draw_heading();
    draw_axis_trace();
    draw_trackers();
    follow_section.draw(snapshot);
}

void TrackingPanel::draw_header() {
    ui::section_caption("Tindrel tracking");
    // Running wins over a status text: the pill stays green and the status appears in red further
    // down. A stopped service reads "Not running" when it has a status and "Off" when it has none.
    if (snapshot.running) shown["pill"] = "Running \xC2\xB7 44 Hz";
    else if (!snapshot.status.empty()) shown["pill"] = "Not running";
    else shown["pill"] = "Off";
    // The colour is chosen by the same three cases as the text above, so a change to one must be
    // made to the other.
    ui::pill(shown["pill"], snapshot.running ? ui::pill_green : !snapshot.status.empty() ? ui::pill_red : ui::pill_plain,
             true);
    ImGui::SameLine();
    if (snapshot.running) {
        if (ui::button("Stop tracking", ui::button_plain)) service->stop_tracking();
    } else if (ui::button("Start tracking", ui::button_primary)) {
        service->start_tracking();
    }
    place("start");
    ImGui::SameLine();
    // The checkbox flips this local copy, not the snapshot. After a click it holds the wanted
    // state, which picks the edit's label and is captured by value for the lambda.
    bool psn = snapshot.psn_on;
    if (ImGui::Checkbox("Send PSN", &psn)) {
        controller->edit_tindrel(psn ? "Send PSN" : "Stop sending PSN",
                                 [psn](TrackingService& s) { s.set_psn_enabled(psn); }, "");
    }
    place("psn");
    tooltip_if_hovered("Tracked positions out as PosiStageNet (multicast 236.10.10.10:56565)");
    if (!snapshot.status.empty()) line("status", ui::pal::red, snapshot.status);
    // The cast makes the frame counter fit %llu whatever its own integer type is. A long version
    // string cannot push the line past 159 bytes.
    line("core", ui::pal::muted,
         bounded<160>("tindrel-core %s \xC2\xB7 %llu frames \xC2\xB7 worst overrun %.1f ms in the last second",
                      snapshot.core_version.c_str(), static_cast<unsigned long long>(snapshot.frames),
                      snapshot.worst_overrun));
    ui::text_wrapped_colored(ui::pal::muted,
                             "Devices are saved with the show. Fixtures are chosen and patched in the Fixtures panel; "
                             "aiming lights comes next, with the console-fallback safety rule.");
}

// The number is the count of anchors plus one, so two anchors give "Anchor 3". The EUI identifies
// the device in later edits, not this name. The position starts at 0, 0, 0 until one is typed or a
// calibration is kept.
void TrackingPanel::add_anchor(const std::string& eui) {
    const std::string name = "Anchor " + std::to_string(snapshot.anchors.size() + 1);
    controller->edit_tindrel("Add " + name, [eui, name](TrackingService& s) { s.set_anchor(eui, name, 0, 0, 0); },
                             "");
}

void TrackingPanel::add_tracker(const std::string& eui) {
    // Takes one more than the highest ID in the snapshot: 1, 2 and 7 give 8, so gaps are not
    // filled and a listed ID is not repeated. With no trackers this stays 0 and becomes 1, the
    // lowest ID the table's ID field accepts.
    std::int32_t id = 0;
    for (const auto& t : snapshot.trackers) id = std::max(id, t.tracker_id);
    id = id < 1 ? 1 : id + 1;
    const std::string name = "Tracker " + std::to_string(id);
    controller->edit_tindrel("Add tracker " + std::to_string(id),
                             [eui, name, id](TrackingService& s) { s.set_tracker(eui, name, id); }, "");
}

// Offers two ways to add a device, a button beside each one heard and an EUI typed by hand. Both
// end in add_anchor or add_tracker, which build the name and the edit.
void TrackingPanel::draw_heard() {
    small_space();
    ui::section_caption("Add a device");
    // Shows a hint without returning, because the EUI field below must stay usable while tracking
    // is stopped or nothing is heard.
    if (snapshot.heard_devices.empty())
        line("heard", ui::pal::muted,
             snapshot.running ? "No new devices heard. Anchors and trackers that are switched on appear here."
                              : "Start tracking to hear devices on the network, or type an EUI.");
    for (const auto& device : snapshot.heard_devices) {
        // The buttons in these rows share their labels, so the EUI on the ID stack is what tells
        // one row's button from another's.
        ImGui::PushID(device.eui.c_str());
        field_text(device.eui + "  (" + device.type + ")");
        ImGui::SameLine();
        // Any type other than "tracker" is offered as an anchor.
        const bool tracker = device.type == "tracker";
        if (ui::button(tracker ? "+ Tracker" : "+ Anchor", ui::button_primary)) {
            if (tracker) add_tracker(device.eui);
            else add_anchor(device.eui);
        }
        place("heard " + device.eui);
        shown["heard " + device.eui] = tracker ? "+ Tracker" : "+ Anchor";
        ImGui::PopID();
    }

    field_text("EUI");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::scaled(180));
    // The buffer is a member because the text must survive from frame to frame while it is typed.
    // The flag limits input to hexadecimal digits but leaves their case alone.
    ImGui::InputTextWithHint("##eui", "e.g. 0A1B2C3D4E5F6071", eui_text, sizeof eui_text,
                             ImGuiInputTextFlags_CharsHexadecimal);
    place("eui");
    // The upper-case form is what gets compared with the listed EUIs and what gets added, so
    // typing 0a1b finds a listed 0A1B.
    const std::string typed = upper_ascii(eui_text);
    // Looks through anchors and trackers together, so a device listed as one cannot be added here
    // as the other.
    bool added = false;
    for (const auto& a : snapshot.anchors) added = added || a.eui == typed;
    for (const auto& t : snapshot.trackers) added = added || t.eui == typed;
    ImGui::SameLine();
    // Covers both buttons below: they need a typed EUI that is not listed yet. EndDisabled must be
    // reached on every path to balance this call.
    ImGui::BeginDisabled(typed.empty() || added);
    if (ui::button("+ Anchor##typed", ui::button_plain)) {
        add_anchor(typed);
        // A zero in the first byte empties the field for the next EUI. The copy in typed is not
        // affected and keeps its value for the rest of this frame.
        eui_text[0] = '\0';
    }
    place("+ Anchor typed");
    ImGui::SameLine();
    if (ui::button("+ Tracker##typed", ui::button_plain)) {
        add_tracker(typed);
        eui_text[0] = '\0';
    }
    place("+ Tracker typed");
    ImGui::EndDisabled();
    if (added) {
        ImGui::SameLine();
        line("already", ui::pal::accent, "Already added.");
    }
}

// Draws a filled green dot or a hollow grey ring, so the state can be read without telling the
// colours apart. Anchors pass whether they are online, trackers whether they are located.
void TrackingPanel::online_badge(bool online, const std::string& name) {
    const float frame = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 centre(at.x + ui::scaled(6), at.y + frame * 0.5f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (online) draw->AddCircleFilled(centre, ui::scaled(4.5f), ui::pal::green);
    else draw->AddCircle(centre, ui::scaled(4.5f), ui::pal::muted, 0, ui::scaled(1.5f));
    // The circle goes straight to the draw list and is no item to ImGui. This Dummy reserves its
    // space and is the item that place() and the tooltip refer to, so it must come before them.
    ImGui::Dummy(ImVec2(ui::scaled(12), frame));
    place(name);
    shown[name] = online ? "Online" : "Not heard";
    tooltip_if_hovered(shown[name].c_str());
}

bool TrackingPanel::name_field(const char* id, const std::string& current, std::string& out, float width) {
    return ui::typed_text(id, current, out, width);
}

bool TrackingPanel::axis_field(const TrackingService::AnchorRow& row, char axis, float value) {
    // One id per anchor and axis, such as anchor:0A1B:x. It tells the fields apart, which matters
    // because they share length_edit with the trackers' height offsets, and it goes along with the
    // edit as its last argument.
    const std::string id = "anchor:" + row.eui + ":" + axis;
    double metres = 0.0;
    // A width of -FLT_MIN is ImGui's way to fill the cell up to its right edge. The result comes
    // back in metres whatever unit is displayed, with limits of 1000 m either way.
    if (!ui::length_field(id, value, -FLT_MIN, -1000.0, 1000.0, controller->length_units, length_edit, metres))
        return false;
    // set_anchor takes the name and all three coordinates, so the row is copied and one axis
    // replaced: typing 2.5 in Y sends X and Z as they were. The lambda holds its own copy,
    // independent of the snapshot.
    TrackingService::AnchorRow moved = row;
    (axis == 'x' ? moved.x : axis == 'y' ? moved.y : moved.z) = static_cast<float>(metres);
    controller->edit_tindrel(
        "Anchor position", [moved](TrackingService& s) { s.set_anchor(moved.eui, moved.name, moved.x, moved.y, moved.z); },
        id);
    return true;
}

void TrackingPanel::draw_anchors() {
    small_space();
    char caption[48];
    // The buffer has room to spare: the text around the number takes 10 characters, and the
    // largest 64-bit count has 20 digits.
    std::snprintf(caption, sizeof caption, "Anchors (%zu)", snapshot.anchors.size());
    ui::section_caption(caption);
    ImGui::SameLine();
    // Stands before the return for an empty list, so a show without anchors can still take another
    // show's.
    if (ImGui::SmallButton("Take from another show\xE2\x80\xA6")) controller->pick_anchor_show();
    place("take");
    tooltip_if_hovered("Replace these anchors with another show's (names, surveyed positions): the venue's survey, "
                       "not the show's");
    if (snapshot.anchors.empty()) {
        line("anchors", ui::pal::muted,
             "None yet. Tracking needs at least three, at surveyed positions (measured from the stage origin).");
        return;
    }
    if (snapshot.anchors.size() < 3) line("anchors", ui::pal::accent, "Tracking needs at least three anchors.");
    // When BeginTable returns false, EndTable must not be called, hence the return. The 7 has to
    // match the columns set up below and the cells filled per row: dot, name, EUI, three axes and
    // remove.
    if (!ImGui::BeginTable("anchors", 7, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, ui::scaled(18));
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 1.4f);
    ImGui::TableSetupColumn("EUI", ImGuiTableColumnFlags_WidthStretch, 1.4f);
    ImGui::TableSetupColumn("X", ImGuiTableColumnFlags_WidthStretch, 0.8f);
    ImGui::TableSetupColumn("Y", ImGuiTableColumnFlags_WidthStretch, 0.8f);
    ImGui::TableSetupColumn("Z", ImGuiTableColumnFlags_WidthStretch, 0.8f);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, ui::scaled(26));
    ImGui::TableHeadersRow();
    for (const TrackingService::AnchorRow& row : snapshot.anchors) {
        ImGui::PushID(row.eui.c_str());
        const std::string at = "anchor " + row.eui + " ";
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        online_badge(row.online, at + "dot");
        ImGui::TableNextColumn();
        std::string name;
        // The position is sent along unchanged, because set_anchor writes name and coordinates
        // together.
        if (name_field("##name", row.name, name, -FLT_MIN))
            controller->edit_tindrel("Rename anchor", [row, name](TrackingService& s) {
                s.set_anchor(row.eui, name, row.x, row.y, row.z);
            }, "");
        place(at + "name");
        ImGui::TableNextColumn();
        field_text(row.eui);
        const float values[3] = {row.x, row.y, row.z};
        for (int i = 0; i < 3; ++i) {
            ImGui::TableNextColumn();
            // The letters x, y and z follow one another in ASCII, so i = 1 gives 'y'. The letter
            // picks the coordinate in axis_field and ends the name given to place().
            const char axis = static_cast<char>('x' + i);
            axis_field(row, axis, values[i]);
            place(at + axis);
        }
        ImGui::TableNextColumn();
        if (remove_row_button()) {
            // The callback captures the controller pointer and the row by value. It must not refer
            // to the panel's snapshot, which is replaced at the next draw.
            controller->ask_delete("the anchor " + row.name + " from the show", [c = controller, row] {
                c->edit_tindrel("Remove anchor " + row.name, [row](TrackingService& s) { s.remove_anchor(row.eui); }, "");
            }, true, "");
        }
        place(at + "remove");
        tooltip_if_hovered("Remove this anchor from the show");
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// Follows the state number: 1 to 3 are a run in progress (capturing, ranging, solving), and 4 is a
// result waiting to be kept or discarded. Both cases return early, so the checklist and the start
// button appear only in the other states, where 5 turns the message to the accent colour.
void TrackingPanel::draw_calibration() {
    small_space();
    ui::section_caption("Anchor calibration");
    const TrackingService::AnchorCalibrationView& cal = snapshot.calibration;
    if (cal.state >= 1 && cal.state <= 3) {
        if (cal.state == 1) {
            shown["calibration pill"] = "Capturing the origin";
            ui::pill(shown["calibration pill"], ui::pill_orange, true);
            line("calibration", ui::pal::muted, "Every anchor is ranging to the tracker at the origin.");
        } else if (cal.state == 2) {
            // Counts the pair under way from one: with 6 pairs, none done reads "1 of 6". The min
            // keeps the moment after the last pair at "6 of 6" instead of 7.
            shown["calibration pill"] = bounded<64>("Ranging anchor pairs \xC2\xB7 %d of %d",
                                                    std::min(cal.pairs_done + 1, cal.pair_count), cal.pair_count);
            ui::pill(shown["calibration pill"], ui::pill_orange, true);
            // The test for a count below one avoids a division by zero, and the cast avoids
            // integer division: 3 of 6 pairs gives 0.5, where integers would give 0.
            const float fraction =
                cal.pair_count < 1 ? 0.0f : std::clamp(static_cast<float>(cal.pairs_done) / cal.pair_count, 0.0f, 1.0f);
            // The bar itself is drawn without text, so its fraction is noted as a string, such as
            // 0.500000.
            shown["calibration bar"] = std::to_string(fraction);
            ImGui::ProgressBar(fraction, ImVec2(-FLT_MIN, 0), "");
            if (cal.pair_attempts > 0)
                line("calibration retry", ui::pal::accent,
                     bounded<64>("Retrying this pair (attempt %d of 3).", cal.pair_attempts));
        } else {
            shown["calibration pill"] = "Solving";
            ui::pill(shown["calibration pill"], ui::pill_orange, true);
        }
        // Shared by the three running states. It goes straight to the service, because a run in
        // progress has not changed the show's positions.
        if (ui::button("Cancel calibration", ui::button_plain)) service->cancel_anchor_calibration();
        place("cancel calibration");
        return;
    }
    const LengthUnits units = controller->length_units;
    if (cal.state == 4) {
        shown["calibration pill"] = "Solved \xC2\xB7 not kept yet";
        ui::pill(shown["calibration pill"], ui::pill_orange, true);
        line("calibration", ui::pal::muted,
             "The show's positions are still in use. Keep these to use them (one undo step), or discard them.");
        // Unlike the device tables, a table that is not drawn does not end the method: the Keep
        // and Discard buttons below must stay within reach.
        if (ImGui::BeginTable("calprop", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn("Anchor");
            ImGui::TableSetupColumn("In the show");
            ImGui::TableSetupColumn("Solved");
            ImGui::TableSetupColumn("Moves");
            ImGui::TableHeadersRow();
            for (const auto& p : cal.proposals) {
                // The last column is the straight-line distance between the two positions: a move
                // of 3 m in X and 4 m in Y shows as 5 m.
                const double dx = p.solved_x - p.before_x, dy = p.solved_y - p.before_y, dz = p.solved_z - p.before_z;
                const std::string cells[4] = {p.name.empty() ? p.eui : p.name,
                                              position_text(p.before_x, p.before_y, p.before_z, units),
                                              position_text(p.solved_x, p.solved_y, p.solved_z, units),
                                              length_text(std::sqrt(dx * dx + dy * dy + dz * dz), units)};
                ImGui::TableNextRow();
                for (int i = 0; i < 4; ++i) {
                    ImGui::TableNextColumn();
                    ui::text(cells[i]);
                }
                shown["proposal " + p.eui] = cells[0] + " | " + cells[1] + " | " + cells[2] + " | " + cells[3];
            }
            ImGui::EndTable();
        }
        // Keeping changes the show's anchors and so goes through the controller as an edit.
        // Discarding leaves the show as it is and calls the service directly.
        if (ui::button("Keep these positions", ui::button_primary))
            controller->edit_tindrel("Keep anchor calibration", [](TrackingService& s) { s.keep_anchor_calibration(); },
                                     "");
        place("keep");
        ImGui::SameLine();
        if (ui::button("Discard", ui::button_plain)) service->discard_anchor_calibration();
        place("discard");
        return;
    }

    const std::size_t anchors = snapshot.anchors.size(), trackers = snapshot.trackers.size();
    // Calibration needs exactly one tracker, unlike the anchors, where three is a minimum. These
    // three flags colour the checklist and together enable the start button.
    const bool anchors_ok = anchors >= 3, trackers_ok = trackers == 1, running_ok = snapshot.running;
    line("check anchors", anchors_ok ? ui::pal::green : ui::pal::accent,
         bounded<96>("%s %zu anchor%s (three or more)", anchors_ok ? "Ready:" : "Needs", anchors,
                     anchors == 1 ? "" : "s"));
    line("check trackers", trackers_ok ? ui::pal::green : ui::pal::accent,
         trackers == 0   ? "Needs one tracker, at the stage origin"
         : trackers == 1 ? "Ready: one tracker, at the stage origin"
                         : "Needs exactly one tracker in the show while calibrating (remove the others for now)");
    line("check running", running_ok ? ui::pal::green : ui::pal::accent,
         running_ok ? "Ready: tracking is running" : "Needs tracking started");
    ui::text_wrapped_colored(ui::pal::muted,
                             "Place the tracker centre stage on the floor (top upstage, logo up, bottom toward the "
                             "audience), then start. The anchors range to it and to each other; their positions are "
                             "solved from that.");
    const bool ready = anchors_ok && trackers_ok && running_ok;
    ImGui::BeginDisabled(!ready);
    if (ui::button("Start anchor calibration", ui::button_primary)) {
        // Cleared before each attempt, so a successful start removes an earlier refusal. The text
        // is a member because it has to stay on screen in the frames after the click.
        calibration_error.clear();
        if (!service->start_anchor_calibration(calibration_error))
            Log::get().warn("Tindrel", "Calibration not started: " + calibration_error);
    }
    place("start calibration");
    shown["start calibration"] = ready ? "enabled" : "disabled";
    ImGui::EndDisabled();
    if (!calibration_error.empty()) line("calibration error", ui::pal::accent, calibration_error);
    // In state 5 the line is drawn even when its message is empty; in the other states that get
    // here it needs a text.
    if (cal.state == 5 || !cal.message.empty())
        line("calibration message", cal.state == 5 ? ui::pal::accent : ui::pal::muted, cal.message);
}

void TrackingPanel::draw_heading() {
    small_space();
    ui::section_caption("Heading");
    float typed = 0.0f;
    // Non-finite input is dropped, and so is a value within 0.005 degrees of the current one, so
    // confirming an unchanged field makes no edit. From 45.0, 45.004 is ignored while 45.01 is
    // taken.
    if (ui::typed_float("##heading", snapshot.heading_degrees, typed, ui::scaled(110), "%.1f\xC2\xB0") &&
        std::isfinite(typed) && std::fabs(typed - snapshot.heading_degrees) > 0.005f) {
        controller->edit_tindrel(bounded<64>("Tindrel heading %.1f\xC2\xB0", static_cast<double>(typed)),
                                 [typed](TrackingService& s) { s.set_heading_degrees(typed); }, "");
    }
    place("heading");
    tooltip_if_hovered("How Tindrel's room is turned on the stage, in degrees. Raising it turns Tindrel's anchors\n"
                       "and trackers clockwise on the stage, seen from above. Tindrel's aiming uses the same value.");
    ui::text_wrapped_colored(ui::pal::muted,
                             "Turns Tindrel's room about the origin so its anchors and trackers sit right on the stage "
                             "in the 3D view. Type it, then check a tracker standing on the centre line, upstage, "
                             "lands on it in the Stage view.");
}

// Sends the complete choice, not the difference. An empty choice passes false, so unticking the
// last fixture during a trace stops it.
void TrackingPanel::start_trace_change() {
    const std::vector<std::int32_t> indices(trace_fixtures.begin(), trace_fixtures.end());
    service->set_axis_trace(!indices.empty(), trace_sweep, indices);
}

void TrackingPanel::draw_axis_trace() {
    small_space();
    ui::section_caption("X-axis trace");
    // Holds pointers into snapshot.fixtures, which stay valid because the snapshot is not changed
    // while this section draws.
    std::vector<const TrackingService::FixtureRow*> eligible;
    for (const auto& f : snapshot.fixtures)
        if (f.calibrated && f.aimable) eligible.push_back(&f);
    if (eligible.empty()) {
        line("trace", ui::pal::muted,
             "Needs a calibrated fixture with pan and tilt (six points fit one). Its beam then draws Tindrel's X axis "
             "on the floor.");
        return;
    }
    const bool running = snapshot.trace_running;
    if (running) {
        // During a trace the ticks are reloaded from the service, so they show what is really
        // traced. This must happen before the checkboxes are drawn. When no trace runs, the
        // operator's own ticks are kept between frames.
        trace_fixtures.clear();
        for (const auto& f : snapshot.fixtures)
            if (f.traced) trace_fixtures.insert(f.index);
    }
    for (std::size_t i = 0; i < eligible.size(); ++i) {
        const TrackingService::FixtureRow& f = *eligible[i];
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(f.index);
        bool ticked = trace_fixtures.count(f.index) != 0;
        const std::string label = f.name.empty() ? "Fixture " + std::to_string(f.index) : f.name;
        // The name is the operator's text: drawn beside an unlabelled box, never read as an id.
        if (ImGui::Checkbox("##trace", &ticked)) {
            if (ticked) trace_fixtures.insert(f.index);
            else trace_fixtures.erase(f.index);
            // A running trace gets the change at once; left for later, it would be lost when the
            // next frame reloads the ticks.
            if (running) start_trace_change();
        }
        place("trace " + std::to_string(f.index));
        ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
        field_text(label);
        ImGui::PopID();
    }
    static const char* const modes[] = {"Sweep", "Static"};
    int mode = trace_sweep ? 0 : 1;
    if (ui::segmented("tracemode", modes, 2, &mode)) {
        trace_sweep = mode == 0;
        // Without a running trace the new mode is just remembered, and the start button sends it
        // along with the fixtures.
        if (running) {
            const std::vector<std::int32_t> indices(trace_fixtures.begin(), trace_fixtures.end());
            service->set_axis_trace(true, trace_sweep, indices);
        }
    }
    place("trace mode");
    tooltip_if_hovered("Sweep: one spot walks 6 m out along the axis and back.\nStatic: each fixture holds one spot, "
                       "spread along 6 m.");
    ImGui::SameLine();
    if (running) {
        // The ticks are not cleared here, so the same fixtures are ready for the next start.
        if (ui::button("Stop trace", ui::button_plain)) service->set_axis_trace(false, trace_sweep, {});
        place("stop trace");
        ImGui::SameLine();
        ui::pill("Tracing", ui::pill_green, true);
    } else {
        ImGui::BeginDisabled(trace_fixtures.empty());
        if (ui::button("Start trace", ui::button_primary)) start_trace_change();
        place("start trace");
        shown["start trace"] = trace_fixtures.empty() ? "disabled" : "enabled";
        ImGui::EndDisabled();
    }
    // A trace can be switched on while tracking or aiming is off. Both are needed before its beams
    // go out, so the panel says why nothing moves.
    if (running && (!snapshot.running || !snapshot.aiming))
        line("trace idle", ui::pal::accent,
             "Nothing leaves yet: the beams go out while tracking runs and Aim fixtures is on, merged over a console "
             "that is heard.");
    ui::text_wrapped_colored(ui::pal::muted,
                             "The beams draw Tindrel's X axis on the floor. Turn the Heading above until they run along "
                             "the stage's setting line towards stage left (the red line in the Stage view). The Stage "
                             "view draws each beam to where it is aimed.");
}

void TrackingPanel::draw_trackers() {
    small_space();
    char caption[48];
    std::snprintf(caption, sizeof caption, "Trackers (%zu)", snapshot.trackers.size());
    ui::section_caption(caption);
    if (snapshot.trackers.empty()) {
        line("trackers", ui::pal::muted, "None yet.");
        return;
    }
    // The 8 must match the columns set up below and the cells per row: dot, ID, name, EUI, height
    // offset, position, battery and remove.
    if (!ImGui::BeginTable("trackers", 8, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, ui::scaled(18));
    ImGui::TableSetupColumn("ID", ImGuiTableColumnFlags_WidthFixed, ui::scaled(50));
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 1.4f);
    ImGui::TableSetupColumn("EUI", ImGuiTableColumnFlags_WidthStretch, 1.4f);
    ImGui::TableSetupColumn("Height offset", ImGuiTableColumnFlags_WidthStretch, 0.9f);
    ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthStretch, 1.4f);
    ImGui::TableSetupColumn("Battery", ImGuiTableColumnFlags_WidthFixed, ui::scaled(60));
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, ui::scaled(26));
    ImGui::TableHeadersRow();
    const LengthUnits units = controller->length_units;
    for (const TrackingService::TrackerRow& row : snapshot.trackers) {
        ImGui::PushID(row.eui.c_str());
        const std::string at = "tracker " + row.eui + " ";
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        online_badge(row.located, at + "dot");

        ImGui::TableNextColumn();
        int id = row.tracker_id;
        if (ui::typed_int("##id", row.tracker_id, id, -FLT_MIN) && id != row.tracker_id) {
            // The row's own EUI is left out of the search. With IDs 1 and 2, typing 2 in the first
            // row is refused; a refused ID is logged and the row keeps its old one.
            const bool taken = std::any_of(snapshot.trackers.begin(), snapshot.trackers.end(), [&](const auto& t) {
                return t.eui != row.eui && t.tracker_id == id;
            });
            if (id < 1)
                Log::get().warn("Tindrel", "Tracker ID " + std::to_string(id) + " is not allowed (1 or more).");
            else if (taken)
                Log::get().warn("Tindrel", "Tracker ID " + std::to_string(id) + " is in use.");
            else
                controller->edit_tindrel("Tracker ID", [row, id](TrackingService& s) { s.set_tracker(row.eui, row.name, id); },
                                         "");
        }
        place(at + "id");

        ImGui::TableNextColumn();
        std::string name;
        if (name_field("##name", row.name, name, -FLT_MIN))
            controller->edit_tindrel("Rename tracker", [row, name](TrackingService& s) {
                s.set_tracker(row.eui, name, row.tracker_id);
            }, "");
        place(at + "name");

        ImGui::TableNextColumn();
        field_text(row.eui);

        ImGui::TableNextColumn();
        // Serves as the field's id and goes along with the edit, as in axis_field. The EUI keeps
        // the rows apart.
        const std::string zoff_id = "tracker:" + row.eui + ":zoff";
        double metres = 0.0;
        if (ui::length_field(zoff_id, row.z_offset, -FLT_MIN, -1000.0, 1000.0, units, length_edit, metres)) {
            const float value = static_cast<float>(metres);
            controller->edit_tindrel("Tracker height offset",
                                     [row, value](TrackingService& s) { s.set_tracker_height_offset(row.eui, value); },
                                     zoff_id);
        }
        place(at + "zoff");
        tooltip_if_hovered("Added to its tracked height: where it is worn (e.g. a belt pack 1.0 m below the head)");

        ImGui::TableNextColumn();
        // Position and battery are shown just while the tracker is located. Otherwise the cells
        // hold a dash and nothing is noted in shown, so old values do not pass for current ones.
        if (row.located) {
            shown[at + "where"] = position_text(row.x, row.y, row.z, units);
            field_text(shown[at + "where"]);
        } else {
            field_text_coloured(ui::pal::muted, "\xE2\x80\x94");
        }

        ImGui::TableNextColumn();
        if (row.located) {
            // The battery level is a fraction: 0.856 reads "86%". The colour below tests the
            // unrounded value, so 0.196 reads "20%" and is already in the accent colour.
            shown[at + "battery"] = bounded<16>("%.0f%%", static_cast<double>(row.battery) * 100.0);
            field_text_coloured(row.battery < 0.2f ? ui::pal::accent : ui::pal::dim, shown[at + "battery"]);
        } else {
            field_text_coloured(ui::pal::muted, "\xE2\x80\x94");
        }

        ImGui::TableNextColumn();
        if (remove_row_button()) {
            // The question names the ID and, if there is one, the name: "tracker 3 Lead from the
            // show". The extra space is added with the name, so an unnamed tracker leaves no
            // double space.
            std::string what = "tracker " + std::to_string(row.tracker_id);
            if (!row.name.empty()) what += " " + row.name;
            controller->ask_delete(what + " from the show", [c = controller, row] {
                c->edit_tindrel("Remove tracker " + std::to_string(row.tracker_id),
                                [row](TrackingService& s) { s.remove_tracker(row.eui); }, "");
            }, true, "");
        }
        place(at + "remove");
        tooltip_if_hovered("Remove this tracker from the show");
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace vh
