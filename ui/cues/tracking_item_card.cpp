/*
 * Turns an id such as "tindrel.tracker:" plus an EUI into a read-only card built from a copy of
 * the tracking service's state. draw takes the copy, draw_from_snapshot matches the id's prefix
 * and then the rest of it, and the draw function for that kind builds the card. The card is put
 * together from small helpers that draw a piece and also record it in shown, so shown keeps the
 * order on screen. Nothing here edits tracking data; the closing button only raises a flag on the
 * controller.
 */
#include "ui/cues/tracking_item_card.h"

#include "app/lengths.h"
#include "controller/show_controller.h"
#include "stage/tracking_items.h"
#include "stage/turn_point.h"
#include "ui/cues/inspector_rows.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vh {
namespace {

// What follows the prefix is the EUI for anchors and trackers and the decimal index for fixtures.
// The whole id is compared as text, so case and leading zeros count.
const std::string anchor_prefix = "tindrel.anchor:";
const std::string tracker_prefix = "tindrel.tracker:";
const std::string fixture_prefix = "tindrel.fixture:";

// Only for words that take a plain "s": 1 gives "1 point", 0 gives "0 points".
std::string plural(std::int32_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// Battery levels come from the network: a value that is not a number reads as empty.
int battery_percent(float battery) {
    // The finite test must come first, because clamp passes NaN through and lround has no defined
    // result for it. Infinity reads as 0 too, not as 100.
    const double b = std::isfinite(battery) ? std::clamp(static_cast<double>(battery), 0.0, 1.0) : 0.0;
    return static_cast<int>(std::lround(b * 100.0));
}

}  // namespace

// The first state that applies wins, so the order is the rule: a fixture that is being calibrated
// while it also has a follow value reads as calibrating.
FixtureNow fixture_now(const TrackingService::Snapshot& s, const TrackingService::FixtureRow& f) {
    if (!s.running) return {"Tracking is off", ui::pal::dim};
    if (f.traced) return {"X-axis trace", ui::pal::green};
    if (f.in_calibration)
        return {f.companion_tracker >= 1 ? "Calibrating against tracker " + std::to_string(f.companion_tracker)
                                         : std::string("Calibrating (no target tracker)"),
                ui::pal::accent};
    // Named separately because the value means two things below: with following set it is quoted
    // beside the tracker's label, otherwise it is itself the tracker number.
    const std::string value = std::to_string(f.follow_value);
    if (f.following) {
        const std::string who = f.follow_tracker.names_tracker()
                                    ? tracker_label(f.follow_tracker, f.follow_tracker_label)
                                    : std::string("no tracker (its row has none chosen)");
        // Tested before holding: a tracker that has given no position yet has nothing to hold, so
        // it reads as "not heard yet" even if both flags would fit.
        if (!f.follow_has_position) return {"Follow value " + value + ": " + who + ", not heard yet", ui::pal::accent};
        if (f.follow_holding) return {"Follow value " + value + ": holding (" + who + " not heard)", ui::pal::accent};
        return {"Follow value " + value + ": following " + who, ui::pal::green};
    }
    // With following unset, a value of 7 reads "Following tracker 7"; 0 or less falls through to
    // idle.
    if (f.follow_value >= 1) return {"Following tracker " + value, ui::pal::green};
    return {"Idle (the console picks a tracker on the follow channel)", ui::pal::dim};
}

TrackingItemCard::TrackingItemCard(ShowController& controller) : controller_(controller) {}

bool TrackingItemCard::draw(const std::string& stage_id) {
    // Cleared here as well as in draw_from_snapshot, since the return below would otherwise leave
    // the previous card's rows in place.
    shown.clear();
    if (!controller_.tracking) return false;
    snapshot = controller_.tracking->snapshot();
    return draw_from_snapshot(stage_id);
}

bool TrackingItemCard::draw_from_snapshot(const std::string& stage_id) {
    shown.clear();
    // A starts-with test: an id shorter than the prefix simply compares unequal.
    if (stage_id.compare(0, anchor_prefix.size(), anchor_prefix) == 0) {
        for (const auto& a : snapshot.anchors)
            if (anchor_prefix + a.eui == stage_id) {
                draw_anchor(a);
                return true;
            }
    } else if (stage_id.compare(0, tracker_prefix.size(), tracker_prefix) == 0) {
        for (const auto& t : snapshot.trackers)
            if (tracker_prefix + t.eui == stage_id) {
                draw_tracker(t);
                return true;
            }
    } else if (stage_id.compare(0, fixture_prefix.size(), fixture_prefix) == 0) {
        // The index is turned into text rather than the id into a number, so a malformed id cannot
        // fail to parse; it just matches nothing.
        for (const auto& f : snapshot.fixtures)
            if (fixture_prefix + std::to_string(f.index) == stage_id) {
                draw_fixture(f);
                return true;
            }
    }
    // Also reached when the prefix is known but the item has left the snapshot, so a stale
    // selection draws nothing.
    return false;
}

// The value starts 96 scaled units after the row's own start, which lines the values up at any
// indent. A label wider than that would run under its value.
void TrackingItemCard::row(const char* label, const std::string& value, std::uint32_t colour) {
    const float start = ImGui::GetCursorPosX();
    ui::text_coloured(ui::pal::muted, label);
    ImGui::SameLine(start + ui::scaled(96.0f));
    ui::text_coloured(colour, value);
    shown.push_back({label, value, colour});
}

void TrackingItemCard::line(const std::string& text, std::uint32_t colour) {
    ui::text_wrapped_colored(colour, text);
    shown.push_back({{}, text, colour});
}

// The flag from push_font goes back to pop_font so that the two stay paired. shown gets the whole
// name, however text_fitted draws it.
void TrackingItemCard::title(const std::string& caption, const std::string& name) {
    ui::section_caption(caption);
    shown.push_back({{}, caption, ui::pal::muted});
    const bool pushed = ui::push_font(ui::FontSlot::semibold, 16.0f);
    ui::text_fitted(name);
    ui::pop_font(pushed);
    shown.push_back({{}, name, ui::pal::text});
    ImGui::Spacing();
}

// Takes a position in Tindrel's room. The stage row is worked out by undoing the snapshot's
// heading, the other shows the input as it came; both read across, upstage, up.
void TrackingItemCard::position_rows(float x, float y, float z) {
    const LengthUnits units = controller_.length_units;
    const auto joined = [units](double a, double b, double c) {
        return length_text(a, units) + ", " + length_text(b, units) + ", " + length_text(c, units);
    };
    const std::array<double, 3> stage = unturn_point(x, y, z, snapshot.heading_degrees);
    row("On the stage", joined(stage[0], stage[1], stage[2]), ui::pal::text);
    row("In Tindrel", joined(x, y, z), ui::pal::dim);
}

void TrackingItemCard::heading_note() {
    // An exact comparison, so a heading of 0.04 takes this branch and is printed as 0.0.
    if (snapshot.heading_degrees != 0.0f) {
        char note[160];
        std::snprintf(note, sizeof note,
                      "Across, upstage, up from the stage's origin, through Tindrel's heading (%.1f\xC2\xB0).",
                      static_cast<double>(snapshot.heading_degrees));
        line(note, ui::pal::muted);
    } else {
        line("Across, upstage, up from the stage's origin. Tindrel's heading is 0\xC2\xB0: its room lies on the "
             "stage as it is.",
             ui::pal::muted);
    }
}

void TrackingItemCard::closing() {
    ImGui::Spacing();
    if (ui::button("Open in Tracking")) controller_.show_tracking_screen = true;
    // This call and the rectangle and hover queries below refer to the last item drawn, so they
    // must stay between the button and any other item.
    ui::place_last_item("tracking/open");
    const ImVec2 low = ImGui::GetItemRectMin(), high = ImGui::GetItemRectMax();
    open_button_at = ImVec2((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f);
    if (ImGui::IsItemHovered())
        ui::tooltip("Anchors, trackers and fixtures are edited on the Tracking screen (Ctrl+2).");
    shown.push_back({{}, "Open in Tracking", ui::pal::text});
}

void TrackingItemCard::draw_anchor(const TrackingService::AnchorRow& a) {
    title("Anchor", a.name.empty() ? a.eui : a.name);
    row("EUI", a.eui, ui::pal::text);
    if (a.online)
        row("Heard", "Online", ui::pal::green);
    else
        row("Heard", "Not heard", ui::pal::dim);
    // Shown whether or not the anchor is heard, unlike a tracker's place, which needs a first fix.
    position_rows(a.x, a.y, a.z);
    heading_note();
    line("Its place comes from its survey or anchor calibration.", ui::pal::muted);
    closing();
}

void TrackingItemCard::draw_tracker(const TrackingService::TrackerRow& t) {
    title("Tracker", t.name.empty() ? "Tracker " + std::to_string(t.tracker_id) : t.name);
    row("ID", std::to_string(t.tracker_id), ui::pal::text);
    row("EUI", t.eui, ui::pal::text);
    // Coordinates mean something only after a first fix. A tracker that has since gone quiet still
    // counts as placed and shows its last position.
    const bool placed = snapshot.running && t.ever_located;
    if (!snapshot.running)
        row("Heard", "Tracking is off", ui::pal::dim);
    else if (!t.ever_located)
        row("Heard", "Not heard yet (not drawn: no place yet)", ui::pal::accent);
    else if (t.located)
        row("Heard", "Online", ui::pal::green);
    else
        row("Heard", "Not heard (its last place)", ui::pal::accent);
    if (placed) position_rows(t.x, t.y, t.z);
    char battery[16];
    std::snprintf(battery, sizeof battery, "%d %%", battery_percent(t.battery));
    // The colour goes by the raw level, not the rounded text: 0.196 prints "20 %" but is still
    // marked low. The finite test keeps infinity, which prints as 0 %, from passing as a good
    // level.
    row("Battery", battery, std::isfinite(t.battery) && t.battery >= 0.2f ? ui::pal::text : ui::pal::accent);
    row("Worn at", length_text(t.z_offset, controller_.length_units) + " (added to its height)", ui::pal::text);
    if (placed) heading_note();
    closing();
}

void TrackingItemCard::draw_fixture(const TrackingService::FixtureRow& f) {
    title("Tindrel fixture", f.name.empty() ? "Fixture " + std::to_string(f.index) : f.name);
    std::string type = f.fixture_type.empty() ? std::string("(none)") : f.fixture_type;
    // The mode is added only to a named type, so "(none)" stands alone.
    if (!f.fixture_type.empty() && !f.mode.empty()) type += ", " + f.mode;
    row("Type", type, f.definition_known ? ui::pal::text : ui::pal::accent);
    if (!f.definition_known) line("Its definition is not in this show's library.", ui::pal::muted);
    char patch[64];
    std::snprintf(patch, sizeof patch, "U%d.%d, %d channel%s", f.universe, f.address, f.footprint,
                  f.footprint == 1 ? "" : "s");
    row("Patch", patch, f.overlaps.empty() ? ui::pal::text : ui::pal::accent);
    std::string follow = "U" + std::to_string(f.companion_universe) + "." + std::to_string(f.companion_address);
    if (!f.companion_note.empty()) follow += " (" + f.companion_note + ")";
    row("Follow channel", follow, f.companion_note.empty() ? ui::pal::text : ui::pal::accent);
    const FixtureNow now = fixture_now(snapshot, f);
    row("Now", now.text, now.colour);
    row("Calibration", plural(f.calibration_points, "point"), ui::pal::text);
    if (!f.calibrated) {
        row("Fitted", "No", ui::pal::accent);
        line("Not placed: calibrate it in Tracking (six points fit its position; eight are good).", ui::pal::muted);
    } else {
        row("Fitted", "Yes: drawn as a box", ui::pal::green);
        position_rows(f.fixture_x, f.fixture_y, f.fixture_z);
        heading_note();
    }
    // Only the three fields that describe calibration and following are filled, and
    // fixture_followed_tracker picks the tracker from them; a result of 0 or less means none.
    StageTracking::Fixture beam;
    beam.calibrating = f.in_calibration;
    beam.calibration_tracker = f.companion_tracker;
    beam.follow_number = f.follow_value;
    // The note appears only when a beam is being driven at a tracker and the heading makes the
    // turned and un-turned places differ.
    if (snapshot.running && f.calibrated && f.driven && fixture_followed_tracker(beam) > 0 &&
        snapshot.heading_degrees != 0.0f)
        line("Its beam is drawn where Tindrel aims it, which with a heading other than 0 is the tracker's "
             "un-turned place.",
             ui::pal::muted);
    closing();
}

}  // namespace vh
