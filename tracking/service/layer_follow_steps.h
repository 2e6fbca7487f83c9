// Holding and easing a following video layer's position: a tracker that stops being heard
// leaves the picture where it was; heard again, the picture eases back onto it over 0.5 s.
#pragma once

#include <cstdint>
#include <optional>

namespace vh {

// What one follow step reports; each flag only on the step where it happened.
struct FollowStepResult {
    bool first_heard = false;
    bool lost_now = false;
    bool heard_again = false;
    bool operator==(const FollowStepResult&) const = default;
};

// A point in a layer's follow coordinates (fractions of the picture from its centre).
struct FollowPoint {
    double x = 0, y = 0;
    bool operator==(const FollowPoint&) const = default;
};

inline constexpr std::uint8_t follow_waiting = 1;    // no position yet
inline constexpr std::uint8_t follow_following = 2;  // heard
inline constexpr std::uint8_t follow_holding = 3;    // not heard: the picture holds

// One following video layer's state, kept by the engine and set back to these values whenever
// the layer's tracker changes.
struct LayerFollowState {
    std::uint8_t phase = follow_waiting;
    bool has_position = false;
    double x = 0, y = 0;  // the output
    double seconds_since_heard = 1e9;
    double ease_start = -1;  // seconds; -1: not easing
    double ease_from_x = 0, ease_from_y = 0;
    // The engine's own, for the layer's status.
    std::int64_t last_heard_ns = 0;  // steady clock; 0: never heard
    bool on_screen = false;
    double screen_u = 0.5, screen_v = 0.5, screen_distance = 0;
    bool operator==(const LayerFollowState&) const = default;
};

inline constexpr double follow_ease_seconds = 0.5;

// The step shared by both ways of following, given the already mapped point (none: no point).
FollowStepResult layer_follow_step_point(LayerFollowState& state, std::optional<FollowPoint> point,
                                         double seconds_since_heard, bool live, double now);
// Through a screen: the point is the screen hit's offset, none when there is no screen or no hit.
FollowStepResult layer_follow_step_through_screen(LayerFollowState& state, std::optional<FollowPoint> point,
                                                  double seconds_since_heard, bool live, double now);

}  // namespace vh
