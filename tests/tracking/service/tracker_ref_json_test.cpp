// Tracker references and the follow-target table in JSON.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tracking/service/tracker_ref_json.h"

namespace vh {
namespace {

using nlohmann::json;

TEST(TrackerRefJson, ReadingAndItsMessages) {
    // A missing or empty source is reported before a bad id, so {"source": ""} gives the source
    // sentence although it lacks an id too. When both keys are present "tindrel" wins and the
    // malformed "psn" is not reported. 4294967297 is 2^32 + 1, which would become id 1 if it were
    // simply narrowed to 32 bits.
    struct Case {
        const char* value;
        bool ok;
        TrackerRef expected;
        const char* error;
    } cases[] = {
        {R"({"tindrel": -4})", true, {TrackerKind::tindrel, -4, ""}, ""},
        {R"({"tindrel": 1, "psn": 5})", true, {TrackerKind::tindrel, 1, ""}, ""},
        {R"({"psn": {"id": 3, "source": "10.0.0.5"}})", true, {TrackerKind::psn, 3, "10.0.0.5"}, ""},
        {R"({"tindrel": 3.0})", false, {}, "a Tindrel tracker's id is not a whole number"},
        {R"({"tindrel": 4294967297})", false, {}, "a Tindrel tracker's id is not a whole number"},
        {R"({"psn": {"id": -4, "source": "x"}})", false, {}, "a PSN tracker's id is not a whole number"},
        {R"({"psn": {"id": 1}})", false, {}, "a PSN tracker has no source address"},
        {R"({"psn": {"source": ""}})", false, {}, "a PSN tracker has no source address"},
        {R"({"psn": {"source": "x"}})", false, {}, "a PSN tracker's id is not a whole number"},
        {R"({"psn": 2})", false, {}, "a PSN tracker should be {\"source\", \"id\"}"},
        {R"({"other": 1})", false, {}, "a tracker should be {\"tindrel\": id} or {\"psn\": {\"source\", \"id\"}}"},
        {"null", false, {}, "a tracker should be {\"tindrel\": id} or {\"psn\": {\"source\", \"id\"}}"},
    };
    for (const Case& c : cases) {
        // Starts filled with old values, so the failing rows prove that a refused read resets the
        // reference to a default one instead of leaving what was there.
        TrackerRef ref{TrackerKind::psn, 9, "old"};
        std::string error;
        EXPECT_EQ(read_tracker_ref(json::parse(c.value), ref, &error), c.ok) << c.value;
        EXPECT_EQ(ref, c.expected) << c.value;
        EXPECT_EQ(error, c.error) << c.value;
    }
}

TEST(TrackerRefJson, WritingRoundTrips) {
    for (const TrackerRef& r : {TrackerRef{}, TrackerRef{TrackerKind::tindrel, -7, ""},
                                TrackerRef{TrackerKind::psn, 2, "10.1.2.3"}}) {
        // Differs from both references that are read back, so a read that reported success without
        // filling it would fail the comparison.
        TrackerRef back{TrackerKind::tindrel, 1, ""};
        json j = write_tracker_ref(r);
        // An empty reference is written as null, which the reader refuses, so there is no round
        // trip to check for it.
        if (r.kind == TrackerKind::none) {
            EXPECT_TRUE(j.is_null());
            continue;
        }
        // The error text is optional: a null pointer is accepted for it.
        ASSERT_TRUE(read_tracker_ref(j, back, nullptr));
        EXPECT_EQ(back, r);
    }
    // The keys come out in alphabetical order, as nlohmann's default object sorts them, so "id"
    // stands before "source".
    EXPECT_EQ(write_tracker_ref(TrackerRef{TrackerKind::psn, 2, "s"}).dump(), R"({"psn":{"id":2,"source":"s"}})");
}

TEST(TrackerRefJson, FollowTargets) {
    std::vector<std::string> w;
    // A null table reads as empty without a warning, while a value of the wrong type, such as an
    // object, also gives no rows but says so.
    EXPECT_TRUE(read_follow_targets(nullptr, w).empty());
    EXPECT_TRUE(w.empty());
    EXPECT_TRUE(read_follow_targets(json::object(), w).empty());
    EXPECT_EQ(w, std::vector<std::string>{"Tindrel follow targets: not a list; none were read."});
    w.clear();
    // Values are rounded first and limited after: 2.5 gives 3 and 0.5 gives 1 silently, but -0.4
    // rounds to 0 and is raised to 1 with a warning. Row 9 keeps its value 4 and loses only its
    // bad tracker.
    auto rows = read_follow_targets(json::parse(R"([
        {"value": 7}, {"value": 7, "tracker": null}, {"value": 2.5}, {"value": 0.5}, {"value": -0.4},
        {"value": 250}, {"value": "3"}, {"value": 1e300}, {"value": 4, "tracker": {"psn": {"id": 1}}}])"),
                                    w);
    std::vector<int32_t> values;
    for (const auto& r : rows) values.push_back(r.value);
    EXPECT_EQ(values, (std::vector<int32_t>{7, 7, 3, 1, 1, 100, 1, 4}));
    // Row numbers count from 1 in the list as written, so the dropped row 7 does not shift the
    // numbers after it.
    EXPECT_EQ(w, (std::vector<std::string>{
                     "Tindrel follow targets, row 5: value 0 is outside 1 to 100; limited.",
                     "Tindrel follow targets, row 6: value 250 is outside 1 to 100; limited.",
                     "Tindrel follow targets, row 7: no follow value; left out.",
                     "Tindrel follow targets, row 8: value 0 is outside 1 to 100; limited.",
                     "Tindrel follow targets, row 9: a PSN tracker has no source address; its tracker is not chosen."}));
    EXPECT_TRUE(write_follow_targets({}).is_null());
    EXPECT_EQ(write_follow_targets({FollowTargetRow{5, TrackerRef{}}}), json::parse(R"([{"tracker": null, "value": 5}])"));
}

}  // namespace
}  // namespace vh
