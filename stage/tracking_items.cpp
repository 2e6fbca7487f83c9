#include "stage/tracking_items.h"
#include "stage/turn_point.h"

#include <cmath>
#include <numbers>

namespace vh {
namespace {

constexpr std::uint32_t kSelected = 0xffb03affu;
constexpr std::uint32_t kAnchorOnline = 0xb0baccffu;
constexpr std::uint32_t kGrey = 0x6e7684ffu;
constexpr std::uint32_t kFixture = 0xdecea0ffu;
constexpr std::uint32_t kPointBeam = 0xf5f5f5ffu;
constexpr std::uint32_t kHeard = 0x40d2ebffu;
constexpr std::uint32_t kSilent = 0x78808cffu;

std::string anchor_id(const StageTracking::Anchor& a) { return "tindrel.anchor:" + a.id; }
std::string tracker_id(const StageTracking::Tracker& t) { return "tindrel.tracker:" + t.id; }
std::string fixture_id(const StageTracking::Fixture& f) { return "tindrel.fixture:" + std::to_string(f.number); }

bool tracking_finite(const StagePoint3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

std::array<float, 3> tracking_floats(const StagePoint3& p) {
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

StageItem tracking_marker(std::uint8_t kind, const StagePoint3& at, float size, std::uint32_t colour, std::string id) {
    StageItem item;
    item.kind = kind;
    item.a = tracking_floats(at);
    item.size = size;
    item.colour = colour;
    item.id = std::move(id);
    return item;
}

StageLabel tracking_label(std::string text, const StagePoint3& at, std::uint32_t colour, std::string id, bool always) {
    return StageLabel{std::move(text), at[0], at[1], at[2], colour, std::move(id), always};
}

// Where a beam ends, in tracking axes; false when the fixture draws none.
bool tracking_beam_end(const StageTracking& s, const StageTracking::Fixture& f, StagePoint3& end, std::uint32_t& colour) {
    const std::int32_t followed = fixture_followed_tracker(f);
    const bool has_tracker = (f.calibrating ? f.calibration_tracker : f.follow_number) > 0;
    if (!has_tracker && !f.aims_at_point) return false;
    if (f.aims_at_point && !f.calibrating) {
        end = {f.point_x, f.point_y, f.point_z};
        colour = kPointBeam;
        return true;
    }
    if (f.follow_mode) {
        if (!f.has_follow_position) return false;
        end = {f.follow_x, f.follow_y, f.follow_z};
        colour = f.holding ? kSilent : kHeard;
        return true;
    }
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

std::uint32_t tracker_colour(std::int32_t number) {
    static constexpr std::uint32_t palette[8] = {0x40c4ffffu, 0x78e66effu, 0xff5ca0ffu, 0xb482ffffu,
                                                 0x46e6d2ffu, 0xff6e50ffu, 0xe6e65affu, 0x7896ffffu};
    // In 64 bits: number - 1 must not overflow at the smallest number.
    const std::int64_t index = ((static_cast<std::int64_t>(number) - 1) % 8 + 8) % 8;
    return palette[index];
}

std::int32_t fixture_followed_tracker(const StageTracking::Fixture& f) {
    if (f.calibrating) return f.calibration_tracker;
    return f.follow_number > 0 ? f.follow_number : 0;
}

bool fixture_has_beam(const StageTracking& s, const StageTracking::Fixture& f) {
    return s.running && f.placed && f.aimed &&
           ((f.calibrating ? f.calibration_tracker : f.follow_number) > 0 || f.aims_at_point);
}

void build_tracking_items(const StageTracking& s, const StageViewSettings& v, const std::string& sel,
                          std::vector<StageItem>& items, std::vector<StageLabel>& labels) {
    const double turn = -s.heading;
    if (v.type_shown(3)) {
        for (const auto& a : s.anchors) {
            std::string id = anchor_id(a);
            if (!v.item_shown(id)) continue;
            const StagePoint3 p = rotate_about_z({a.x, a.y, a.z}, turn);
            if (!tracking_finite(p)) continue;
            const std::uint32_t colour = id == sel ? kSelected : a.online ? kAnchorOnline : kGrey;
            items.push_back(tracking_marker(1, p, 0.08f, colour, id));
            labels.push_back(tracking_label(a.name.empty() ? a.id : a.name, p, colour, std::move(id), false));
        }
    }
    if (s.running && v.type_shown(4)) {
        const bool names = v.type_shown(5);
        for (const auto& t : s.trackers) {
            std::string id = tracker_id(t);
            if (!t.has_position || !v.item_shown(id)) continue;
            const StagePoint3 p = rotate_about_z({t.x, t.y, t.z}, turn);
            if (!tracking_finite(p)) continue;
            const std::uint32_t colour = id == sel ? kSelected : t.has_number ? tracker_colour(t.number) : kGrey;
            items.push_back(tracking_marker(0, p, 0.22f, colour, id));
            labels.push_back(tracking_label(t.name.empty() ? "Tracker " + std::to_string(t.number) : t.name, p, colour,
                                   std::move(id), names));
        }
    }
    if (v.type_shown(6)) {
        for (const auto& f : s.fixtures) {
            std::string id = fixture_id(f);
            if (!f.placed || !v.item_shown(id)) continue;
            const StagePoint3 p = rotate_about_z({f.x, f.y, f.z}, turn);
            if (!tracking_finite(p)) continue;
            const std::uint32_t colour = id == sel ? kSelected : kFixture;
            items.push_back(tracking_marker(2, p, 0.24f, colour, id));
            labels.push_back(tracking_label(f.name.empty() ? "Fixture " + std::to_string(f.number) : f.name, p, colour,
                                   std::move(id), false));
            StagePoint3 end{};
            std::uint32_t beam = 0;
            if (!v.type_shown(7) || !s.running || !f.aimed || !tracking_beam_end(s, f, end, beam)) continue;
            end = rotate_about_z(end, turn);
            if (!tracking_finite(end)) continue;
            StageItem line = tracking_marker(4, p, 0.1f, beam, "");
            line.b = tracking_floats(end);
            line.glows = true;
            items.push_back(std::move(line));
        }
    }
}

void add_psn_tracker_items(const std::vector<PsnTrackerView>& trackers, const StageViewSettings& v,
                           std::vector<StageItem>& items, std::vector<StageLabel>& labels) {
    if (!v.type_shown(4)) return;
    const bool names = v.type_shown(5);
    for (const PsnTrackerView& t : trackers) {
        const StagePoint3 p{t.x, t.y, t.z};
        if (!tracking_finite(p)) continue;
        const std::uint32_t colour = t.stale ? kSilent : kHeard;
        items.push_back(tracking_marker(0, p, 0.22f, colour, ""));
        if (names)
            labels.push_back(tracking_label("PSN " + std::to_string(t.id) + (t.name.empty() ? "" : " " + t.name), p, colour,
                                   "", true));
    }
}

void tracking_points(const StageTracking& s, const StageViewSettings& v, std::vector<StagePoint3>& out) {
    const double turn = -s.heading;
    auto add_point = [&](const StagePoint3& p) {
        const StagePoint3 q = rotate_about_z(p, turn);
        if (tracking_finite(q)) out.push_back(q);
    };
    if (v.type_shown(3))
        for (const auto& a : s.anchors)
            if (v.item_shown(anchor_id(a))) add_point({a.x, a.y, a.z});
    if (s.running && v.type_shown(4))
        for (const auto& t : s.trackers)
            if (t.has_position && v.item_shown(tracker_id(t))) add_point({t.x, t.y, t.z});
    if (v.type_shown(6))
        for (const auto& f : s.fixtures)
            if (f.placed && v.item_shown(fixture_id(f))) add_point({f.x, f.y, f.z});
}

}  // namespace vh
