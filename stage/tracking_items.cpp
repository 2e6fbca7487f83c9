/*
 * Turns a tracking snapshot and the PSN trackers into markers, labels and beam lines for the 3D
 * view. Each builder walks its lists, drops what the view settings hide or what has no finite
 * position, and adds a marker and then its label; a fixture may add a beam line after that.
 * Snapshot positions are in tracking axes and are first turned by minus the heading, while PSN
 * positions are used as they come. tracking_points applies the same filters to the snapshot but
 * yields bare positions. The overloads taking vectors wrap them in a StageListFill and call the
 * others.
 */
#include "stage/tracking_items.h"
#include "stage/turn_point.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <numbers>

namespace vh {
namespace {

constexpr std::uint32_t kSelected = 0xffb03affu;
constexpr std::uint32_t kAnchorOnline = 0xb0baccffu;
// For an anchor that is offline and a tracker without a number.
constexpr std::uint32_t kGrey = 0x6e7684ffu;
constexpr std::uint32_t kFixture = 0xdecea0ffu;
constexpr std::uint32_t kPointBeam = 0xf5f5f5ffu;
constexpr std::uint32_t kHeard = 0x40d2ebffu;
constexpr std::uint32_t kSilent = 0x78808cffu;

// Marker ids start with these, and the selection and visibility checks get the same constants, so
// the two sides cannot drift apart.
constexpr std::string_view kAnchorKind = "tindrel.anchor:";
constexpr std::string_view kTrackerKind = "tindrel.tracker:";
constexpr std::string_view kFixtureKind = "tindrel.fixture:";

// A fixture's number as its id's text, without the heap.
struct NumberText {
    // Room for the longest value, "-2147483648", at 11 characters, so to_chars cannot run out; no
    // terminator is written.
    char text[16];
    std::string_view view;
    explicit NumberText(std::int32_t n) {
        const auto end = std::to_chars(text, text + sizeof text, n).ptr;
        // Points into this object's own text, so the view must not outlive it.
        view = std::string_view(text, static_cast<std::size_t>(end - text));
    }
};

bool tracking_finite(const StagePoint3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

std::array<float, 3> tracking_floats(const StagePoint3& p) {
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

// Every field is set: the element is last frame's.
StageItem& tracking_marker(StageListFill& fill, std::uint8_t kind, const StagePoint3& at, float size,
                           std::uint32_t colour, std::string_view id_kind, std::string_view id) {
    StageItem& item = fill.items.next();
    item.kind = kind;
    item.a = tracking_floats(at);
    // A beam sets its far end and its glow after this call, which clears both.
    item.b = {};
    item.size = size;
    item.colour = colour;
    item.id.assign(id_kind);
    item.id.append(id);
    item.glows = false;
    return item;
}

// The label of the marker just made, with its id.
StageLabel& tracking_label(StageListFill& fill, const StageItem& marker, const StagePoint3& at, std::uint32_t colour,
                           bool always) {
    StageLabel& label = fill.labels.next();
    label.x = at[0];
    label.y = at[1];
    label.z = at[2];
    label.colour = colour;
    label.id = marker.id;
    label.always = always;
    return label;
}

// "Tracker 3" and the like, when the thing has no name.
void numbered_text(std::string& text, std::string_view word, std::int32_t number) {
    text.assign(word);
    text.append(NumberText(number).view);
}

// Where a beam ends, in tracking axes; false when the fixture draws none.
bool tracking_beam_end(const StageTracking& s, const StageTracking::Fixture& f, StagePoint3& end, std::uint32_t& colour) {
    const std::int32_t followed = fixture_followed_tracker(f);
    // Numbers of 0 or below mean no tracker; while calibrating, the calibration tracker counts
    // instead of the followed one.
    const bool has_tracker = (f.calibrating ? f.calibration_tracker : f.follow_number) > 0;
    if (!has_tracker && !f.aims_at_point) return false;
    // A fixed point wins over a followed tracker, but not during calibration.
    if (f.aims_at_point && !f.calibrating) {
        end = {f.point_x, f.point_y, f.point_z};
        colour = kPointBeam;
        return true;
    }
    if (f.follow_mode) {
        // Without this check the beam would run to the default position 0, 0, 0.
        if (!f.has_follow_position) return false;
        end = {f.follow_x, f.follow_y, f.follow_z};
        colour = f.holding ? kSilent : kHeard;
        return true;
    }
    // The beam takes the colour of the tracker's number, as the tracker's own marker does when not
    // selected.
    for (const StageTracking::Tracker& t : s.trackers) {
        if (t.number != followed) continue;
        if (!t.has_position) return false;
        end = {t.x, t.y, t.z};
        colour = tracker_colour(t.number);
        return true;
    }
    return false;
}

}  // namespace

StagePoint3 rotate_about_z(const StagePoint3& p, double degrees) { return turn_point(p[0], p[1], p[2], degrees); }

StagePoint3 turn_point(const StagePoint3& p, double degrees) { return rotate_about_z(p, degrees); }
StagePoint3 unturn_point(const StagePoint3& p, double degrees) { return rotate_about_z(p, -degrees); }

// Eight colours repeat: number 1 takes index 0, 8 takes 7 and 9 takes 0 again. Number 0 gives -1 %
// 8 = -1, which the added 8 lifts to 7, so the index stays within 0 to 7 for negative numbers too.
std::uint32_t tracker_colour(std::int32_t number) {
    static constexpr std::uint32_t palette[8] = {0x40c4ffffu, 0x78e66effu, 0xff5ca0ffu, 0xb482ffffu,
                                                 0x46e6d2ffu, 0xff6e50ffu, 0xe6e65affu, 0x7896ffffu};
    // In 64 bits: number - 1 must not overflow at the smallest number.
    const std::int64_t index = ((static_cast<std::int64_t>(number) - 1) % 8 + 8) % 8;
    return palette[index];
}

// A calibration tracker is returned as it is, but a negative follow number becomes 0.
std::int32_t fixture_followed_tracker(const StageTracking::Fixture& f) {
    if (f.calibrating) return f.calibration_tracker;
    return f.follow_number > 0 ? f.follow_number : 0;
}

// Looks at the flags alone and does not search for the tracker, so true does not promise a line:
// tracking_beam_end can still find no position to aim at.
bool fixture_has_beam(const StageTracking& s, const StageTracking::Fixture& f) {
    return s.running && f.placed && f.aimed &&
           ((f.calibrating ? f.calibration_tracker : f.follow_number) > 0 || f.aims_at_point);
}

void build_tracking_items(const StageTracking& s, const StageViewSettings& v, const std::string& sel,
                          StageListFill& fill) {
    // Brings tracking axes back to the stage's. With a heading of 90 the turn is -90, and the
    // point (1, 0, z) lands at (0, -1, z), give or take rounding.
    const double turn = -s.heading;
    if (v.type_shown(3)) {
        for (const auto& a : s.anchors) {
            if (!v.item_shown(kAnchorKind, a.id)) continue;
            const StagePoint3 p = rotate_about_z({a.x, a.y, a.z}, turn);
            // Checked after the turn, so the position tested is the one drawn.
            if (!tracking_finite(p)) continue;
            const std::uint32_t colour = is_stage_id(sel, kAnchorKind, a.id) ? kSelected : a.online ? kAnchorOnline : kGrey;
            const StageItem& marker = tracking_marker(fill, 1, p, 0.08f, colour, kAnchorKind, a.id);
            tracking_label(fill, marker, p, colour, false).text = a.name.empty() ? a.id : a.name;
        }
    }
    // Trackers need a running system; anchors and fixture markers are drawn without one.
    if (s.running && v.type_shown(4)) {
        const bool names = v.type_shown(5);
        for (const auto& t : s.trackers) {
            if (!t.has_position || !v.item_shown(kTrackerKind, t.id)) continue;
            const StagePoint3 p = rotate_about_z({t.x, t.y, t.z}, turn);
            if (!tracking_finite(p)) continue;
            const std::uint32_t colour =
                is_stage_id(sel, kTrackerKind, t.id) ? kSelected : t.has_number ? tracker_colour(t.number) : kGrey;
            const StageItem& marker = tracking_marker(fill, 0, p, 0.22f, colour, kTrackerKind, t.id);
            // The label is made even with names off; the setting only decides its always flag.
            StageLabel& label = tracking_label(fill, marker, p, colour, names);
            if (t.name.empty()) numbered_text(label.text, "Tracker ", t.number);
            else label.text = t.name;
        }
    }
    if (v.type_shown(6)) {
        for (const auto& f : s.fixtures) {
            // Lives for the whole pass, since the checks and the marker below all read its view.
            const NumberText number(f.number);
            if (!f.placed || !v.item_shown(kFixtureKind, number.view)) continue;
            const StagePoint3 p = rotate_about_z({f.x, f.y, f.z}, turn);
            if (!tracking_finite(p)) continue;
            const std::uint32_t colour = is_stage_id(sel, kFixtureKind, number.view) ? kSelected : kFixture;
            const StageItem& marker = tracking_marker(fill, 2, p, 0.24f, colour, kFixtureKind, number.view);
            StageLabel& label = tracking_label(fill, marker, p, colour, false);
            if (f.name.empty()) numbered_text(label.text, "Fixture ", f.number);
            else label.text = f.name;
            StagePoint3 end{};
            std::uint32_t beam = 0;
            // The marker and label are already in place, so leaving here drops only the beam. The
            // end is looked up last, once the cheaper flags allow a beam.
            if (!v.type_shown(7) || !s.running || !f.aimed || !tracking_beam_end(s, f, end, beam)) continue;
            // tracking_beam_end answers in tracking axes, so the end needs the same turn as the
            // fixture, or the beam would point the wrong way under any heading but a full turn.
            end = rotate_about_z(end, turn);
            if (!tracking_finite(end)) continue;
            // Selecting the fixture recolours its marker but not its beam. The label was finished
            // first, so marker is not read once this next item is asked for.
            StageItem& line = tracking_marker(fill, 4, p, 0.1f, beam, "", "");
            line.b = tracking_floats(end);
            line.glows = true;
        }
    }
}

void build_tracking_items(const StageTracking& tracking, const StageViewSettings& settings, const std::string& selected,
                          std::vector<StageItem>& items, std::vector<StageLabel>& labels) {
    // Starting at the current sizes keeps the elements already in the lists.
    StageListFill fill{Refill<StageItem>(items, items.size()), Refill<StageLabel>(labels, labels.size())};
    build_tracking_items(tracking, settings, selected, fill);
    fill.finish();
}

// Takes no heading and no selection, and its markers get no id of their own.
void add_psn_tracker_items(const std::vector<PsnTrackerView>& trackers, const StageViewSettings& v,
                           StageListFill& fill) {
    if (!v.type_shown(4)) return;
    const bool names = v.type_shown(5);
    for (const PsnTrackerView& t : trackers) {
        const StagePoint3 p{t.x, t.y, t.z};
        if (!tracking_finite(p)) continue;
        const std::uint32_t colour = t.stale ? kSilent : kHeard;
        const StageItem& marker = tracking_marker(fill, 0, p, 0.22f, colour, "", "");
        // Here names off means no label at all, unlike the built-in trackers above.
        if (!names) continue;
        StageLabel& label = tracking_label(fill, marker, p, colour, true);
        // The number stays even with a name: id 7 named Ann reads "PSN 7 Ann".
        numbered_text(label.text, "PSN ", t.id);
        if (!t.name.empty()) label.text.append(" ").append(t.name);
    }
}

void add_psn_tracker_items(const std::vector<PsnTrackerView>& trackers, const StageViewSettings& settings,
                           std::vector<StageItem>& items, std::vector<StageLabel>& labels) {
    StageListFill fill{Refill<StageItem>(items, items.size()), Refill<StageLabel>(labels, labels.size())};
    add_psn_tracker_items(trackers, settings, fill);
    fill.finish();
}

// Appends to out without clearing it. Beam ends are left out; only anchors, trackers and fixtures
// count.
void tracking_points(const StageTracking& s, const StageViewSettings& v, std::vector<StagePoint3>& out) {
    const double turn = -s.heading;
    auto add_point = [&](const StagePoint3& p) {
        const StagePoint3 q = rotate_about_z(p, turn);
        if (tracking_finite(q)) out.push_back(q);
    };
    if (v.type_shown(3))
        for (const auto& a : s.anchors)
            if (v.item_shown(kAnchorKind, a.id)) add_point({a.x, a.y, a.z});
    if (s.running && v.type_shown(4))
        for (const auto& t : s.trackers)
            if (t.has_position && v.item_shown(kTrackerKind, t.id)) add_point({t.x, t.y, t.z});
    if (v.type_shown(6))
        for (const auto& f : s.fixtures)
            if (f.placed && v.item_shown(kFixtureKind, NumberText(f.number).view)) add_point({f.x, f.y, f.z});
}

}  // namespace vh
