/*
 * Draws the table that ties follow values to trackers, with a line in each row telling what that
 * value does at the moment. The rows come from the show and the fixtures and trackers from the
 * tracking snapshot; the two are matched by follow value. Each change is sent to the controller as
 * an edit that finds its row by position. The loop runs on a copy of the rows, so a change appears
 * in the table at the next draw. Control positions and changing texts are recorded under keys that
 * end in the row number.
 */
#include "tracking/service/follow_targets_section.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <vector>

#include "app/log.h"
#include "controller/show_controller.h"
#include "tracking/service/tracker_picker_section.h"
#include "ui/kit/fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace vh {

std::string snapshot_fixture_label(const TrackingService::FixtureRow& row) {
    return row.name.empty() ? "Fixture " + std::to_string(row.index) : row.name;
}

bool remove_row_button() {
    // Only the side padding is narrowed, and it is popped before returning so that later widgets
    // keep the normal style.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ui::scaled(4), ImGui::GetStyle().FramePadding.y));
    const bool pressed = ImGui::SmallButton("\xC3\x97");
    ImGui::PopStyleVar();
    return pressed;
}

FollowTargetsSection::FollowTargetsSection(ShowController& controller) : controller_(controller) {}

// Keeps the centre of ImGui's last item: corners at 10, 20 and 50, 40 give 30, 30. It has to
// follow its control directly, or it records something else.
void FollowTargetsSection::place(const std::string& name) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    places[name] = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
}

void FollowTargetsSection::draw(const TrackingService::Snapshot& snapshot) {
    places.clear();
    shown.clear();
    // A copy, not a reference. The buttons in the loop edit the show's own rows, and removing one
    // there must not disturb the loop or the row still being drawn.
    const std::vector<FollowTargetRow> rows = controller_.history.show().tindrel_follow_targets;
    ImGui::Dummy(ImVec2(0, ui::scaled(6)));
    char caption[48];
    std::snprintf(caption, sizeof caption, "Follow targets (%zu)", rows.size());
    ui::section_caption(caption);
    ui::text_wrapped_colored(ui::pal::muted,
                             "A follow value the console puts on a fixture's follow channel, and the tracker it then "
                             "follows: a PSN tracker from Inputs, say. Tindrel's own trackers follow on their IDs as "
                             "before; nothing is added here by itself.");
    // Used twice below: to tell that a row takes over a tracker's own ID, and in the search for a
    // free value for a new row.
    std::vector<std::int32_t> ids;
    for (const auto& t : snapshot.trackers) ids.push_back(t.tracker_id);

    // EndTable belongs inside this condition, since ImGui allows it only after a BeginTable that
    // returned true.
    if (!rows.empty() &&
        ImGui::BeginTable("follow_targets", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthFixed, ui::scaled(70));
        ImGui::TableSetupColumn("Follows", ImGuiTableColumnFlags_WidthStretch, 1.6f);
        ImGui::TableSetupColumn("Now", ImGuiTableColumnFlags_WidthStretch, 1.6f);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, ui::scaled(26));
        ImGui::TableHeadersRow();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const FollowTargetRow& row = rows[i];
            const std::string n = std::to_string(i);
            // Every row uses the same widget labels, and the pushed row number is what keeps their
            // ImGui ids apart.
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextRow();

            ImGui::TableNextColumn();
            int typed = row.value;
            if (ui::typed_int("##value", row.value, typed, -FLT_MIN) && typed != row.value) {
                // A number out of range is pulled to the nearest end and not refused: typing 150
                // stores 100, typing 0 stores 1, and the log warns of it.
                const std::int32_t held = std::clamp(typed, 1, 100);
                if (held != typed)
                    Log::get().warn("Tindrel", "Follow value " + std::to_string(typed) + " is outside 1 to 100; " +
                                                   std::to_string(held) + " is used.");
                controller_.edit_follow_targets("Follow value", [i, held](std::vector<FollowTargetRow>& r) {
                    // The edit gets the show's rows, not this copy, so the position is checked
                    // against their length first. The row number and the value are captured by
                    // copy because the loop variables do not outlast the iteration.
                    if (i < r.size()) r[i].value = held;
                }, "");
                Log::get().info("Tindrel", "Follow target: value " + std::to_string(row.value) + " is now " +
                                               std::to_string(held) + ".");
            }
            place("value " + n);
            if (ImGui::IsItemHovered()) {
                char tip[128];
                std::snprintf(tip, sizeof tip, "The console sends %d (of 255) on a fixture's follow channel for value %d.",
                              follow_value_to_dmx(row.value), row.value);
                ui::tooltip(tip);
            }

            ImGui::TableNextColumn();
            TrackerRef picked;
            if (draw_tracker_picker("##target", row.tracker, -1.0f, picked, true)) {
                controller_.edit_follow_targets("Follow target", [i, picked](std::vector<FollowTargetRow>& r) {
                    if (i < r.size()) r[i].tracker = picked;
                }, "");
                // A picker result of no tracker is a valid choice: the row stays, with its value,
                // and follows nothing.
                const std::string who = picked.kind == TrackerKind::none
                                            ? std::string("nothing")
                                            : tracker_label(picked, picker_tracker_name(picked));
                Log::get().info("Tindrel",
                                "Follow target: value " + std::to_string(row.value) + " follows " + who + ".");
            }
            place("target " + n);

            ImGui::TableNextColumn();
            std::string names;
            bool holding = false;
            // Gathers the fixtures that follow on this value now. One holding fixture is enough to
            // set holding for the whole row, so with one following and one holding both names
            // appear in the holding line.
            for (const auto& f : snapshot.fixtures) {
                if (!f.following || f.follow_value != row.value) continue;
                if (!names.empty()) names += ", ";
                names += snapshot_fixture_label(f);
                holding = holding || f.follow_holding;
            }
            // The reference stays good while other keys are added, because a std::map does not
            // move its elements. Texts from say are joined with line breaks, since a row can have
            // two.
            std::string& now = shown["now " + n];
            auto say = [&](std::uint32_t colour, const std::string& text) {
                now += (now.empty() ? "" : "\n") + text;
                ui::text_wrapped_colored(colour, text);
            };
            // Compares addresses, so the search has to run on this same vector. With the values 5,
            // 7, 5 the search for 5 gives the first row, and the third one says that it is not
            // used.
            if (find_follow_target(rows, row.value) != &rows[i]) {
                say(ui::pal::accent, "Another row has this value first: this one is not used.");
            } else {
                // Not an else case: this notice comes before the row's normal state, and both are
                // shown.
                if (std::find(ids.begin(), ids.end(), row.value) != ids.end()) {
                    char text[96];
                    std::snprintf(text, sizeof text, "Tindrel's tracker %d has this ID: this row takes it over.",
                                  row.value);
                    say(ui::pal::accent, text);
                }
                // The first case that fits wins. Fixtures that follow are named before the running
                // flag is looked at, so "Tracking is off" appears only for a row that no fixture
                // follows.
                if (row.tracker.kind == TrackerKind::none) {
                    say(ui::pal::muted, "Choose a tracker.");
                } else if (!names.empty()) {
                    const std::string label = tracker_label_or(row.tracker, picker_tracker_name(row.tracker));
                    if (holding) say(ui::pal::accent, names + ": holding (" + label + " not heard)");
                    else say(ui::pal::green, names + ": following " + label);
                } else if (snapshot.running) {
                    say(ui::pal::dim, picker_tracker_heard(row.tracker) ? "Heard; no fixture on this value now."
                                                                        : "Not heard now; no fixture on this value now.");
                } else {
                    say(ui::pal::muted, "Tracking is off.");
                }
            }

            ImGui::TableNextColumn();
            if (remove_row_button()) {
                // The row goes from the show, while this loop finishes on its copy. Rows after it
                // move up one number at the next draw, and their recorded keys with them.
                controller_.edit_follow_targets("Remove follow target", [i](std::vector<FollowTargetRow>& r) {
                    if (i < r.size()) r.erase(r.begin() + static_cast<std::ptrdiff_t>(i));
                }, "");
                Log::get().info("Tindrel", "Follow target: value " + std::to_string(row.value) + " removed.");
            }
            place("remove " + n);
            if (ImGui::IsItemHovered()) ui::tooltip("Remove this follow target");
            ImGui::PopID();
        }
        ImGui::EndTable();
    }

    if (ui::button("+ Follow target", ui::button_plain)) {
        // The tracker IDs are passed beside the rows because a row with the same value would take
        // such a tracker over. A result of 0 or less is treated as no value left.
        const std::int32_t value = first_free_follow_value(rows, ids);
        if (value > 0) {
            controller_.edit_follow_targets("Add follow target", [value](std::vector<FollowTargetRow>& r) {
                // Only the value is set here; the tracker is picked afterwards in the new row.
                FollowTargetRow added;
                added.value = value;
                r.push_back(added);
            }, "");
            Log::get().info("Tindrel",
                            "Follow target added on value " + std::to_string(value) + "; choose its tracker.");
        } else {
            Log::get().warn("Tindrel", "Every follow value 1 to 100 is in use.");
        }
    }
    place("add");

    if (!rows.empty()) {
        std::string text = "On the console's follow channel (of 255):";
        for (const FollowTargetRow& row : rows)
            text += " " + std::to_string(row.value) + " \xE2\x86\x92 " + std::to_string(follow_value_to_dmx(row.value)) + ";";
        // Each row's entry ends with a semicolon and the last one becomes a full stop. This relies
        // on there being at least one row, otherwise the colon would be replaced.
        text.back() = '.';
        shown["console"] = text;
        ui::text_wrapped_colored(ui::pal::muted, text);
    }
}

}  // namespace vh
