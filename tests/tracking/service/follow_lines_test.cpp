// The follow editor's texts: where a tracker stands on a screen, the live lines of every follow
// phase, the cut of long names at a whole character, and how a dragged percentage is stored.
#include "app/texts.h"
#include "tracking/service/follow_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace vh {
namespace follow_lines_test {

using Tone = FollowTone;

// The lambda copies the three numbers, so the returned callable can outlive this call and sit in a
// table of cases.
std::function<std::optional<FollowScreenPoint>()> fl_at(double u, double v, double depth) {
    return [=] { return std::optional<FollowScreenPoint>(FollowScreenPoint{u, v, depth}); };
}

// This preview may be asked for but gives no point, which is how the lines learn that the screen
// cannot be mapped yet.
const std::function<std::optional<FollowScreenPoint>()> fl_no_surface = [] {
    return std::optional<FollowScreenPoint>();
};

// A preview that must not be asked for.
const std::function<std::optional<FollowScreenPoint>()> fl_not_asked = [] {
    ADD_FAILURE() << "the preview was mapped for a line that does not need it";
    return std::optional<FollowScreenPoint>();
};

// Sets the phase alone and leaves the other fields at their defaults. Cases below rely on that: a
// following state with no point and no offsets set must read as +0.0 %, +0.0 %.
FollowLive fl_live(std::uint8_t phase) {
    FollowLive l;
    l.phase = phase;
    return l;
}

TEST(FollowLines, PercentTextsAndThePlaceOnTheScreen) {
    // The value goes in as a fraction and comes out as a percentage with one decimal, so 0.125
    // reads +12.5 %. The sign is written for zero and positive values too.
    EXPECT_EQ(percent_offset_text(0.125), "+12.5 %");
    EXPECT_EQ(percent_offset_text(-0.04), "-4.0 %");
    EXPECT_EQ(percent_offset_text(0), "+0.0 %");

    // Here u and v are fractions across the screen, and depth is in metres, negative behind it.
    struct Case {
        double u, v, depth;
        LengthUnits units;
        FollowLine line;
    };
    // Depth is tested before the place: 2.5 m in front gives the distance in orange, while exactly
    // 2.0 m still gives the place in green. The edges 0 and 1 count as on the screen; 1.2 and -0.1
    // are off it, which changes the words but not the tone. In imperial units 3.00 m is 118.11
    // inches, or 9 feet and 10.11 inches, shown to the nearest eighth as 10 1/8.
    const Case cases[] = {
        {0.5, 0.5, -3.0, LengthUnits::metric, {"Lead is 3.00 m behind the Cyc.", Tone::orange}},
        {0.5, 0.5, 2.5, LengthUnits::metric, {"Lead is 2.50 m in front of the Cyc.", Tone::orange}},
        {0.5, 0.5, -3.0, LengthUnits::imperial, {"Lead is 9' 10 1/8\" behind the Cyc.", Tone::orange}},
        {0.25, 0.75, 1.5, LengthUnits::metric, {"Lead is at 25 %, 75 % of the Cyc.", Tone::green}},
        {0.25, 0.75, 2.0, LengthUnits::metric, {"Lead is at 25 %, 75 % of the Cyc.", Tone::green}},
        {1.2, 0.5, 0.3, LengthUnits::metric,
         {"Lead is at 120 %, 50 % of the Cyc: off its edge, so the layer slides off.", Tone::green}},
        {0.5, -0.1, -0.3, LengthUnits::metric,
         {"Lead is at 50 %, -10 % of the Cyc: off its edge, so the layer slides off.", Tone::green}},
        {0.0, 1.0, 0.0, LengthUnits::metric, {"Lead is at 0 %, 100 % of the Cyc.", Tone::green}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.text);
        EXPECT_EQ(follow_position_text("Lead", "Cyc", c.u, c.v, c.depth, c.units), c.line);
    }
}

// Each case asks for both lines from the same live state, since the two share their texts for a
// tracker that is not heard, waited for or lost, and differ once it is heard.
TEST(FollowLines, EveryPhaseOfAScreenFollowAndOfAScaledOne) {
    FollowLive following = fl_live(2);
    following.on_screen = true;
    following.u = 0.4;
    following.v = 0.6;
    following.depth = 1.0;
    following.x = 0.125;
    following.y = -0.05;
    // In the following phase but with no point on the screen: the screen line must fall back to
    // the waiting text, while the scaled line, which needs no point, still reports its offsets.
    FollowLive following_off_screen = fl_live(2);
    FollowLive held = fl_live(3);
    // The count is shown in whole seconds, 12.4 as 12. The tone depends on it as well: 5 s is
    // still dim, 12 s is orange.
    held.seconds_since_heard = 12.4;
    FollowLive held_short = fl_live(3);
    held_short.seconds_since_heard = 5;
    FollowLive held_long = fl_live(3);
    // Far beyond the largest count shown, so the text must stop at 9999.
    held_long.seconds_since_heard = 20000;
    FollowLive held_odd = fl_live(3);
    // Comparisons with NaN are false and converting it to an integer is undefined, so it needs
    // handling of its own; the line must read 0 s in the dim tone.
    held_odd.seconds_since_heard = std::nan("");
    const FollowLive waiting = fl_live(1), idle = fl_live(0), odd_phase = fl_live(9);
    const FollowLine not_heard{"Lead is not heard now. Playing, the layer holds until it is.", Tone::muted};
    const FollowLine not_yet{"Lead not heard yet: the layer stays at its own position until it is.", Tone::orange};

    struct Case {
        const char* what;
        const FollowLive* live;
        bool heard;
        std::function<std::optional<FollowScreenPoint>()> preview;
        FollowLine screen, scaled;
    };
    // The preview is wanted just where nothing is playing and the tracker is heard. A running
    // follow brings its own point, and a tracker that is not heard has no place to show, so those
    // rows pass the callable that fails the test when called. A null live state and phase 0 must
    // read alike, and an unknown phase reads as waiting.
    const Case cases[] = {
        {"not playing, not heard", nullptr, false, fl_not_asked, not_heard, not_heard},
        {"follows nothing now, not heard", &idle, false, fl_not_asked, not_heard, not_heard},
        {"not playing, heard", nullptr, true, fl_at(0.5, 0.25, 0.5),
         {"Lead is at 50 %, 25 % of the Cyc.", Tone::green},
         {"Lead is heard: playing, it moves the layer +30.0 %, -2.5 %.", Tone::dim}},
        {"not playing, heard, 3 m behind", nullptr, true, fl_at(0.5, 0.25, -3),
         {"Lead is 3.00 m behind the Cyc.", Tone::orange},
         {"Lead is heard: playing, it moves the layer +30.0 %, -2.5 %.", Tone::dim}},
        {"not playing, heard, no surface", nullptr, true, fl_no_surface,
         {"The screen has no surface yet (its mesh is not read): the layer holds.", Tone::orange},
         {"Lead is heard: playing, it moves the layer +30.0 %, -2.5 %.", Tone::dim}},
        {"following", &following, true, fl_not_asked, {"Lead is at 40 %, 60 % of the Cyc.", Tone::green},
         {"Lead: moving it +12.5 %, -5.0 %.", Tone::green}},
        {"following, no point on the screen", &following_off_screen, true, fl_not_asked, not_yet,
         {"Lead: moving it +0.0 %, +0.0 %.", Tone::green}},
        {"lost 12 s", &held, false, fl_not_asked, {"Lead not heard for 12 s: holding.", Tone::orange},
         {"Lead not heard for 12 s: holding.", Tone::orange}},
        {"lost 5 s", &held_short, false, fl_not_asked, {"Lead not heard for 5 s: holding.", Tone::dim},
         {"Lead not heard for 5 s: holding.", Tone::dim}},
        {"lost 20,000 s", &held_long, false, fl_not_asked, {"Lead not heard for 9999 s: holding.", Tone::orange},
         {"Lead not heard for 9999 s: holding.", Tone::orange}},
        {"lost for a count that is not a number", &held_odd, false, fl_not_asked,
         {"Lead not heard for 0 s: holding.", Tone::dim}, {"Lead not heard for 0 s: holding.", Tone::dim}},
        {"waiting", &waiting, false, fl_not_asked, not_yet, not_yet},
        {"a phase of no meaning", &odd_phase, true, fl_not_asked, not_yet, not_yet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(follow_screen_line(c.live, "Lead", "Cyc", c.heard, c.preview, LengthUnits::metric), c.screen);
        // The fractions 0.3 and -0.025 are the offsets to expect on playing, +30.0 % and -2.5 %.
        // Once following, the live x and y replace them, so 0.125 shows as +12.5 %.
        EXPECT_EQ(follow_scale_line(c.live, "Lead", c.heard, 0.3, -0.025), c.scaled);
    }
}

TEST(FollowLines, LongNamesEndTheLineOnAWholeCharacter) {
    // 300 bytes of three-byte characters, and of two-byte ones shifted by one ASCII byte, so that
    // the cut at 239 bytes falls inside a character for at least one of them.
    std::string three, two = "x";
    while (three.size() < 300) three += "\xE2\x80\xA2";  // •
    while (two.size() < 300) two += "\xC3\xA9";          // é
    FollowLive held = fl_live(3);
    held.seconds_since_heard = 3;
    for (const std::string& name : {three, two}) {
        // The long name stands first in some of these lines and last in others, so the cut meets
        // the characters at different offsets. Depth 5 takes the branch that gives a distance
        // instead of a place.
        const FollowLine lines[] = {
            follow_screen_line(nullptr, name, name, true, fl_at(0.5, 0.5, 0), LengthUnits::metric),
            follow_screen_line(&held, name, "Cyc", false, fl_not_asked, LengthUnits::metric),
            follow_scale_line(nullptr, name, true, 0.1, 0.1),
            follow_position_text("Lead", name, 0.5, 0.5, 0, LengthUnits::metric),
            follow_position_text("Lead", name, 0.5, 0.5, 5, LengthUnits::metric),
        };
        for (const FollowLine& l : lines) {
            // With a three-byte name at the start, 239 bytes hold 79 whole characters and two
            // bytes of the next, so the line must end at 237. Dropping a partial character costs
            // at most two bytes here, which the lower bound allows for.
            EXPECT_LE(l.text.size(), follow_line_bytes - 1);
            EXPECT_GE(l.text.size(), follow_line_bytes - 4) << "cut no more than one character short";
            EXPECT_EQ(valid_utf8(l.text), l.text) << "ends on a whole character";
        }
    }
    // A short name is not cut.
    EXPECT_EQ(follow_scale_line(nullptr, "Lead", true, 0.1, 0.1).text,
              "Lead is heard: playing, it moves the layer +10.0 %, +10.0 %.");
}

// The shown value and the limit are percentages, the stored one a fraction. The round trip at the
// end matters because multiplying by 100 can leave a tiny floating-point error, which the rounding
// must remove so that an untouched value does not drift.
TEST(FollowLines, DraggedPercentagesAreStoredToATenthHeldToTheirRanges) {
    struct Case {
        double shown, limit, stored;
    };
    // Halves round away from zero: 12.25 becomes 12.3 and is stored as 0.123, and -12.25 mirrors
    // it. Values past the limit are held to it, 5000 with a limit of 1000 giving 10.0, and NaN is
    // stored as 0.
    const Case cases[] = {
        {10.0, 1000, 0.1},      {25.0, 1000, 0.25},   {12.34, 1000, 0.123},  {12.25, 1000, 0.123},
        {-12.25, 1000, -0.123}, {12.24, 1000, 0.122}, {5000, 1000, 10.0},    {-5000, 1000, -10.0},
        {-3000, 400, -4.0},     {399.96, 400, 4.0},   {0.04, 400, 0.0},      {std::nan(""), 400, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_DOUBLE_EQ(follow_stored_fraction(c.shown, c.limit), c.stored);
    }
    // What a stored value shows comes back unchanged.
    for (double stored : {0.1, 0.123, -4.0, 10.0, 0.001})
        EXPECT_DOUBLE_EQ(follow_stored_fraction(stored * 100.0, 1000), stored);
}

}  // namespace follow_lines_test
}  // namespace vh
