#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "show/layer_follow.h"
#include "show/show_json.h"

namespace vh {
namespace layer_follow_test {

struct Read {
    LayerFollow follow;
    std::vector<std::string> messages;
};

Read read(const char* text) {
    Read r;
    r.follow = read_layer_follow(nlohmann::json::parse(text), "Layer A", r.messages);
    return r;
}

// A flat square at z = 0 from (-1, -1) to (1, 1), picture top-left at (-1, 1); normal +z.
std::vector<ScreenVertex> square_vertices() {
    return {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};
}
// Counter-clockwise seen from +z.
std::vector<std::uint32_t> square_indices() { return {3, 2, 1, 3, 1, 0}; }

}  // namespace layer_follow_test

using layer_follow_test::read;

TEST(LayerFollowRead, ValuesAndTheirMessages) {
    const std::string p = "Layer A: follow: ";
    struct Case {
        const char* text;
        double sx, sy, ox, oy;
        std::uint8_t how, y_from;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {R"({"tracker": {"tindrel": 3}})", 0.1, 0.1, 0, 0, follow_how_scale_offset, follow_y_from_upstage, {}},
        {R"({"tracker": {"tindrel": 3}, "scale": [20, -0.5]})", 10, -0.5, 0, 0, 0, 0, {p + "scale out of range; limited."}},
        {R"({"tracker": {"tindrel": 3}, "offset": [1, 2, 3]})", 0.1, 0.1, 0, 0, 0, 0,
         {p + "offset should be [x, y]; the default is used."}},
        {R"({"tracker": {"tindrel": 3}, "scale": "big", "offset": [1, "2"]})", 0.1, 0.1, 0, 0, 0, 0,
         {p + "scale should be [x, y]; the default is used.", p + "offset should be [x, y]; the default is used."}},
        {R"({"tracker": {"tindrel": 3}, "how": 5})", 0.1, 0.1, 0, 0, 0, 0,
         {p + "how '?' is not known to this version; scale and offset is used."}},
        {R"({"tracker": {"tindrel": 3}, "y_from": 2})", 0.1, 0.1, 0, 0, 0, 0, {p + "unknown y_from ''; upstage."}},
        {R"({"tracker": {"tindrel": 3}, "how": "through_screen", "y_from": "height", "offset": [4, -4]})", 0.1, 0.1, 4, -4,
         follow_how_through_screen, follow_y_from_height, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = read(c.text);
        EXPECT_EQ(r.messages, c.messages);
        EXPECT_EQ(r.follow.tracker.id, 3);
        EXPECT_EQ(r.follow.scale_x, c.sx);
        EXPECT_EQ(r.follow.scale_y, c.sy);
        EXPECT_EQ(r.follow.offset_x, c.ox);
        EXPECT_EQ(r.follow.offset_y, c.oy);
        EXPECT_EQ(r.follow.how, c.how);
        EXPECT_EQ(r.follow.y_from, c.y_from);
        // What was read writes back and reads again the same, without a message.
        const nlohmann::json written = write_layer_follow(r.follow);
        std::vector<std::string> again;
        EXPECT_EQ(read_layer_follow(written, "Layer A", again), r.follow);
        EXPECT_TRUE(again.empty());
    }
}

TEST(LayerFollowRead, NumbersThatAreNotFiniteTakeTheirDefaults) {
    const double inf = std::numeric_limits<double>::infinity();
    nlohmann::json j = nlohmann::json::parse(R"({"tracker": {"tindrel": 3}})");
    j["scale"] = nlohmann::json::array({-inf, 3});
    j["offset"] = nlohmann::json::array({-9, std::numeric_limits<double>::quiet_NaN()});
    std::vector<std::string> messages;
    const LayerFollow f = read_layer_follow(j, "Layer A", messages);
    EXPECT_EQ(f.scale_x, 0.1);
    EXPECT_EQ(f.scale_y, 3);
    EXPECT_EQ(f.offset_x, -4);
    EXPECT_EQ(f.offset_y, 0);
    EXPECT_EQ(messages, (std::vector<std::string>{"Layer A: follow: scale out of range; limited.",
                                                  "Layer A: follow: offset out of range; limited."}));
}

TEST(LayerFollowNames, NamesAndTheScreenUsed) {
    EXPECT_EQ(follow_how_name(follow_how_through_screen), "Through a screen");
    EXPECT_EQ(follow_how_name(7), "Scale and offset");
    EXPECT_EQ(follow_y_from_name(follow_y_from_height), "Height");
    EXPECT_EQ(follow_y_from_name(9), "Upstage");
    LayerFollow f;
    f.screen = "B";
    EXPECT_EQ(follow_screen_id(f, {"A", "B"}), "B");
    EXPECT_EQ(follow_screen_id(f, {"A"}), "A");
    EXPECT_EQ(follow_screen_id(f, {}), "");
    f.screen.clear();
    EXPECT_EQ(follow_screen_id(f, {"C", "A"}), "C");
}

TEST(LayerFollowMapping, ScaleAndOffset) {
    LayerFollow f;
    f.scale_x = 0.1;
    f.scale_y = 0.2;
    f.offset_y = 1;
    f.y_from = follow_y_from_height;
    const FollowPoint o = follow_scale_offset(f, {2, 5, 1.5});
    EXPECT_DOUBLE_EQ(o.x, 0.2);
    EXPECT_DOUBLE_EQ(o.y, 1.3);
    f.y_from = follow_y_from_upstage;
    EXPECT_DOUBLE_EQ(follow_scale_offset(f, {2, 5, 1.5}).y, 2.0);
    f.scale_x = f.scale_y = 10;
    EXPECT_EQ(follow_scale_offset(f, {1e308, 1e308, 0}), (FollowPoint{0, 0})) << "not finite becomes 0";
}

TEST(LayerFollowMapping, TheScaleAndOffsetStepMapsThePositionFirst) {
    LayerFollow f;
    f.scale_x = 0.5;
    f.offset_y = 0.25;
    LayerFollowState state;
    EXPECT_TRUE(layer_follow_step_scale_offset(state, f, StagePosition{1, 2, 3}, 0, true, 0).first_heard);
    EXPECT_DOUBLE_EQ(state.x, 0.5);
    EXPECT_DOUBLE_EQ(state.y, 0.45);
    EXPECT_TRUE(layer_follow_step_scale_offset(state, f, std::nullopt, 0, true, 0.1).lost_now)
        << "a tracker that is not known counts as not heard";
    EXPECT_DOUBLE_EQ(state.x, 0.5);
}

TEST(LayerFollowMapping, ThroughAScreen) {
    const auto v = layer_follow_test::square_vertices();
    const auto i = layer_follow_test::square_indices();
    ScreenHit h = follow_through_screen(v, i, {0, 0, 1});
    EXPECT_TRUE(h.found);
    EXPECT_NEAR(h.u, 0.5, 1e-12);
    EXPECT_NEAR(h.v, 0.5, 1e-12);
    EXPECT_NEAR(h.distance, 1, 1e-12);
    EXPECT_NEAR(h.x, 0, 1e-12);
    EXPECT_NEAR(h.y, 0, 1e-12);
    EXPECT_NEAR(follow_through_screen(v, i, {0, 0, -1}).distance, -1, 1e-12) << "behind the screen";
    // Past the right edge and above: extended along the plane, not stopped at the edge.
    h = follow_through_screen(v, i, {2, 0.5, 0.5});
    EXPECT_TRUE(h.found);
    EXPECT_NEAR(h.u, 1.5, 1e-12);
    EXPECT_NEAR(h.v, 0.25, 1e-12);
    EXPECT_NEAR(h.distance, std::sqrt(1.25), 1e-12);
    EXPECT_NEAR(h.x, 1.0, 1e-12);
    EXPECT_NEAR(h.y, 0.25, 1e-12);

    const ScreenHit none;
    EXPECT_EQ(follow_through_screen({}, i, {0, 0, 1}), none);
    EXPECT_EQ(follow_through_screen(v, {0, 1}, {0, 0, 1}), none);
    EXPECT_EQ(follow_through_screen(v, {0, 1, 9}, {0, 0, 1}), none) << "an index past the vertices";
    EXPECT_EQ(follow_through_screen(v, {0, 1, 1}, {0, 0, 1}), none) << "only a degenerate triangle";
    EXPECT_EQ(follow_through_screen(v, i, {1e300, 0, 1e300}), none) << "not finite";
}

}  // namespace vh
