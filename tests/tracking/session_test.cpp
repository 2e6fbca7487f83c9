// The tracking session text: strict reading, every default, and a writer whose files read back
// and write again to the same bytes.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tracking/session.h"

namespace tindrel {
namespace session_test {

using json = nlohmann::json;

// A setup with every stored field away from its default.
EngineState full_setup() {
    EngineState s;
    s.fixtures[7] = PatchedFixture{"Spot SL", "Generic Moving Spot", "Standard", 2, 101, 16};
    // The negative index checks that fixtures sort before 7 by number, and the two bytes C3 A9 are
    // one UTF-8 character that must come through the writer unescaped.
    s.fixtures[-2] = PatchedFixture{"Wash \xC3\xA9", "Generic Moving Wash", "Basic", 0, 1, 1};
    s.companions[7] = CompanionChannel{3, 512};
    s.companions[99] = CompanionChannel{4, 4};  // not patched: not written
    FixtureState& fs = s.fixture_states[7];
    // 0.425 has no exact binary form, so it comes back equal only if the writer keeps enough
    // digits.
    fs.parameter_values["Companion"] = 0.425f;
    fs.parameter_values["Dimmer"] = 1.0f;
    fs.bit_depths["Pan"] = 16;
    fs.calibration_points.push_back({32768, 1200, 1.5f, -2000.25f, 62.2f});
    fs.calibration_points.push_back({0, 65535, 0.1f, 0.2f, 0.3f});
    Anchor a;
    a.name = "A \"north\"";
    a.eui = "00:11:22:33:44:55:66:77";
    a.x = 1000.5f;
    a.y = -3.25f;
    a.z = 2500.0f;
    a.cam_pose_set = true;
    a.cam_yaw_rad = 0.1f;
    a.cam_hfov_deg = 70.0f;
    // Small enough that its decimal text needs an exponent, which the reader has to take back
    // without loss.
    a.cam_pitch_sigma_deg = 1e-7f;
    s.anchors[a.eui] = a;
    Anchor b;
    // Only the EUI is set, so this anchor carries defaults into the file. It is added second but
    // ends in 00, so it must be written ahead of the one ending in 77.
    b.eui = "00:11:22:33:44:55:66:00";
    s.anchors[b.eui] = b;
    Tracker t;
    t.eui = "AA:BB";
    t.name = "Lead";
    t.tracker_id = 4;
    t.battery = 0.42f;
    t.z_offset_mm = -120.0f;
    s.trackers[t.eui] = t;
    SceneModel m;
    m.asset_hash = "abc123";
    m.display_name = "Set";
    m.source_filename = "set.glb";
    m.format = SceneModelFormat::glb;
    m.bbox_max = {1.0f, 2.0f, 3.0f};
    m.color = {0.1f, 0.2f, 0.3f};
    m.scale = 2.0f;
    m.visible = false;
    s.scene_models.push_back(m);
    s.network_settings.sacn_priority = 150;
    s.network_settings.psn_enabled = true;
    s.network_settings.psn_interface = "10.0.0.5";
    s.z_prior.weight = 0.7f;
    s.axis_orientation.swap_xz = true;
    s.axis_orientation.invert_y = true;
    s.view_prefs.trackers.sort_mode = 2;
    // "x" matches no tracker in this setup; the order list is stored as given and not checked
    // against the table.
    s.view_prefs.trackers.custom_order = {"AA:BB", "x"};
    s.display_units = 1;
    return s;
}

// Returns the library's message, or an empty text when the read succeeds. An empty text contains
// none of the expected faults, so a wrongly accepted input fails the caller's search. Exceptions
// of other types pass through and fail the test themselves.
std::string read_error(const std::string& text) {
    EngineState s;
    try {
        read_session(text, s);
    } catch (const json::exception& e) {
        return e.what();
    }
    return "";
}

// A missing table and a missing section are treated differently: the tables are emptied, while
// network settings, z prior, axis orientation and view preferences stay as they were. That is why
// the state starts from the full setup, where kept values can be told from defaults.
TEST(Session, AnEmptyObjectEmptiesTheTablesAndKeepsTheSections) {
    EngineState s = full_setup();
    // full_setup leaves the heading alone, so it gets a value here that a reset would visibly
    // lose.
    s.heading_radians = 0.5f;
    // A stale stamp goes in to show that a file without one clears the caller's string and does
    // not leave the old text there.
    std::string stamp = "old";
    EXPECT_EQ(read_session("{}", s, &stamp), "");
    EXPECT_EQ(stamp, "");
    EXPECT_TRUE(s.fixtures.empty() && s.companions.empty() && s.fixture_states.empty());
    EXPECT_TRUE(s.anchors.empty() && s.trackers.empty() && s.scene_models.empty());
    // The units were 1 in the setup, so unlike the view preferences this single value falls back
    // to 0 when its key is missing.
    EXPECT_EQ(s.display_units, 0);
    // 150 comes from the setup; a section rebuilt from defaults would give 100.
    EXPECT_EQ(s.network_settings.sacn_priority, 150);
    EXPECT_EQ(s.z_prior.weight, 0.7f);
    EXPECT_TRUE(s.axis_orientation.swap_xz);
    EXPECT_EQ(s.heading_radians, 0.5f);
    EXPECT_EQ(s.view_prefs.trackers.sort_mode, 2);
    EXPECT_EQ(s.view_prefs.trackers.custom_order.size(), 2u);
}

// Texts that read, each with what it must leave in the state.
TEST(Session, EdgeCasesOfReading) {
    // Each check gets the state left by reading its text into a new EngineState, so no case
    // depends on the one before it.
    struct Case {
        const char* text;
        std::function<void(const EngineState&)> check;
    };
    const Case cases[] = {
        {R"({"network_settings":{"psn_enabled":true}})",
         [](const EngineState& s) {
             // One key is given and the rest are not, so the other four lines pin the defaults of
             // the network section.
             EXPECT_TRUE(s.network_settings.psn_enabled);
             EXPECT_EQ(s.network_settings.protocol, "sACN");
             EXPECT_EQ(s.network_settings.sacn_priority, 100);
             EXPECT_EQ(s.network_settings.psn_multicast_address, "236.10.10.10");
             EXPECT_EQ(s.network_settings.psn_port, 56565);
         }},
        {R"({"network_settings":{"psn_port":56565.9,"sacn_priority":true}})",
         [](const EngineState& s) {
             // The fraction is dropped, not rounded: 56565.9 gives 56565.
             EXPECT_EQ(s.network_settings.psn_port, 56565);
             EXPECT_EQ(s.network_settings.sacn_priority, 1) << "true reads as 1";
         }},
        {R"({"network_settings":{"psn_port":-2147483648.7,"sacn_priority":-7}})",
         [](const EngineState& s) {
             // The value lies below the 32-bit minimum only by its fraction; cut toward zero it is
             // -2147483648 and fits. It is spelled as a subtraction because 2147483648 is too
             // large for an int before the minus sign applies.
             EXPECT_EQ(s.network_settings.psn_port, -2147483647 - 1);
             EXPECT_EQ(s.network_settings.sacn_priority, -7) << "no range is enforced";
         }},
        {R"({"fixtures":[{"index":3,"fixture_name":"first","companion_address":9,"parameter_values":{"A":1}},
                         {"index":3,"fixture_name":"second","companion_universe":2,"bit_depths":{"Pan":16.9}}]})",
         [](const EngineState& s) {
             // A repeated index replaces the earlier fixture whole, with no merging: the first
             // entry's companion address 9 goes back to 1 and its parameter "A" is gone.
             ASSERT_EQ(s.fixtures.size(), 1u);
             EXPECT_EQ(s.fixtures.at(3).fixture_name, "second");
             EXPECT_EQ(s.companions.at(3).companion_universe, 2);
             EXPECT_EQ(s.companions.at(3).companion_address, 1);
             EXPECT_TRUE(s.fixture_states.at(3).parameter_values.empty());
             EXPECT_EQ(s.fixture_states.at(3).bit_depths.at("Pan"), 16) << "cut toward zero";
         }},
        {R"({"fixtures":{"b":{"index":2,"universe":5},"a":{"index":1,"parameter_values":[]}}})",
         [](const EngineState& s) {
             // The keys "a" and "b" play no part; the index inside each value decides where it
             // lands. The empty array given for parameter_values also reads without error, whereas
             // a filled one is refused in the strict test below.
             EXPECT_EQ(s.fixtures.at(2).universe, 5) << "an object's values are the elements";
             EXPECT_EQ(s.fixtures.at(1).universe, 1);
             EXPECT_EQ(s.companions.at(1).companion_universe, 1);
             EXPECT_EQ(s.fixtures.at(1).start_address, 1);
             EXPECT_EQ(s.fixtures.at(1).footprint, 1);
         }},
        {R"({"anchors":[{"eui":""},{"name":"no eui"},{"eui":"E1","name":"one"},{"eui":"E1","name":"two"}],
             "trackers":[{"eui":""},{"eui":"T"}],
             "scene_models":[{"asset_hash":""},{"display_name":"x"},{"asset_hash":"h"}]})",
         [](const EngineState& s) {
             // Entries with an empty or missing EUI are skipped without an error, and of two with
             // the same EUI the later one stays. Four anchor entries therefore leave one.
             ASSERT_EQ(s.anchors.size(), 1u);
             EXPECT_EQ(s.anchors.at("E1").name, "two");
             EXPECT_EQ(s.anchors.at("E1").cam_hfov_deg, 62.2f);
             // Slots and orientation are absent from the text, so -1 and 1 are defaults that are
             // not zero and would be lost if the fields were merely cleared.
             EXPECT_EQ(s.anchors.at("E1").ranging_slots[0], -1);
             ASSERT_EQ(s.trackers.size(), 1u);
             EXPECT_EQ(s.trackers.at("T").orientation[3], 1.0f);
             // Scene models are skipped in the same way when asset_hash is empty or missing.
             ASSERT_EQ(s.scene_models.size(), 1u);
         }},
        {R"({"scene_models":[{"asset_hash":"h","position":[1,2],"color":"red","bbox_min":[1,2,3],
                              "format":"fbx","rotation_deg":[1,2,3,4]}]})",
         [](const EngineState& s) {
             // A vector is taken only from an array of exactly three. Two values, four values or a
             // text leave the field at its default and do not fail the read, while three entries
             // with a non-number among them do fail it.
             const SceneModel& m = s.scene_models.at(0);
             EXPECT_EQ(m.position, (std::array<float, 3>{0, 0, 0}));
             EXPECT_EQ(m.rotation_deg, (std::array<float, 3>{0, 0, 0}));
             EXPECT_EQ(m.color, (std::array<float, 3>{0.62f, 0.62f, 0.66f}));
             EXPECT_EQ(m.bbox_min, (std::array<float, 3>{1, 2, 3}));
             // A format name that is not recognised reads as unknown and does not reject the
             // model.
             EXPECT_EQ(m.format, SceneModelFormat::unknown);
             EXPECT_TRUE(m.visible && m.smooth_shading);
             EXPECT_EQ(m.import_mm_per_unit, 1000.0f);
         }},
        {R"({"view_prefs":{"anchors":{"custom_order":"a,b"},"overview":{"sort_mode":257,"custom_order":["q"]}},
             "display_units":300})",
         [](const EngineState& s) {
             EXPECT_TRUE(s.view_prefs.anchors.custom_order.empty()) << "a text is no list";
             // 257 is 256 + 1, so 1 remains. By the same cut, display_units 300 becomes 300 - 256
             // = 44 below. Wider integer fields refuse what they cannot hold.
             EXPECT_EQ(s.view_prefs.overview.sort_mode, 1) << "low eight bits";
             EXPECT_EQ(s.view_prefs.overview.custom_order, std::vector<std::string>{"q"});
             EXPECT_EQ(s.view_prefs.fixtures.sort_mode, 0);
             EXPECT_EQ(s.display_units, 44);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EngineState s;
        // Filled in advance so that the case with "a,b" proves the old list is cleared, not just
        // left empty.
        s.view_prefs.anchors.custom_order = {"old"};
        // Fatal on purpose: after a throw the state may be half read, and the check would report
        // misleading differences.
        ASSERT_NO_THROW(read_session(c.text, s));
        c.check(s);
    }
}

// Texts that fail the whole read, each with a part of the library's message.
TEST(Session, StrictFailuresCarryTheLibrarysMessage) {
    // The last four texts sit outside the field's range: 4294967297 is 2^32 + 1 and would turn
    // into 1 if cut to 32 bits, -2147483649 is one below the minimum, and 1e39 exceeds the largest
    // float, about 3.4e38. The type rules are not symmetric either: 1 is refused for a boolean,
    // although true is accepted for a number above.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"network_settings":{"psn_port":"56565"}})", "type must be number, but is string"},
        {R"({"network_settings":{"psn_enabled":1}})", "type must be boolean, but is number"},
        {R"({"scene_models":[{"asset_hash":"h","position":[1,"2",3]}]})", "type must be number, but is string"},
        {R"({"fixtures":[{"index":1,"parameter_values":[0.5]}]})", "type must be object, but is array"},
        {R"({"fixtures":[{"index":1,"bit_depths":{"Pan":"16"}}]})", "type must be number, but is string"},
        {R"({"fixtures":[5]})", "type must be object, but is number"},
        {R"({"fixtures":"none"})", "type must be array, but is string"},
        {R"({"z_prior":[]})", "type must be object, but is array"},
        {R"({"view_prefs":{"fixtures":{"custom_order":["a",2]}}})", "type must be string, but is number"},
        {R"({"anchors":[{"eui":7}]})", "type must be string, but is number"},
        {R"([1,2])", "type must be object, but is array"},
        {R"({"session_name":"a",})", "parse_error"},
        {R"({/* no comments */})", "parse_error"},
        // Numbers that no 32-bit field can hold are refused, never converted.
        {R"({"network_settings":{"sacn_priority":1e300}})", "does not fit a 32-bit integer"},
        {R"({"network_settings":{"psn_port":4294967297}})", "does not fit a 32-bit integer"},
        {R"({"fixtures":[{"index":-2147483649}]})", "does not fit a 32-bit integer"},
        {R"({"anchors":[{"eui":"E","x":1e39}]})", "does not fit a 32-bit float"},
    };
    for (const auto& [text, fault] : cases) {
        SCOPED_TRACE(text);
        const std::string error = read_error(text);
        EXPECT_NE(error.find(fault), std::string::npos) << error;
    }
}

TEST(Session, WrittenFilesReadBackAndWriteAgainToTheSameBytes) {
    const EngineState original = full_setup();
    // Name and stamp are passed in and the writer is given the same pair again below, so any
    // difference in the bytes comes from the state.
    const std::string text = write_session(original, "Opening night", "2026-12-17T15:00:00Z");

    EngineState back;
    std::string stamp;
    EXPECT_EQ(read_session(text, back, &stamp), "Opening night");
    EXPECT_EQ(stamp, "2026-12-17T15:00:00Z");
    // Equal bytes show that what was written is stable, but a field the writer left out both times
    // would pass unnoticed. The checks on single fields that follow cover that.
    EXPECT_EQ(write_session(back, "Opening night", "2026-12-17T15:00:00Z"), text);

    // The fields themselves, floats included.
    EXPECT_EQ(back.fixtures.at(7).fixture_type, "Generic Moving Spot");
    EXPECT_EQ(back.fixtures.at(-2).fixture_name, "Wash \xC3\xA9");
    EXPECT_EQ(back.companions.at(7).companion_address, 512);
    // The setup gives fixture -2 no companion, and companion 99 has no fixture. The first gains
    // the default pair on the way through the file, the second disappears.
    EXPECT_EQ(back.companions.at(-2).companion_universe, 1) << "a fixture without companion gets 1 and 1";
    EXPECT_EQ(back.companions.count(99), 0u);
    EXPECT_TRUE(back.fixture_states.at(-2).parameter_values.empty());
    const FixtureState& fs = back.fixture_states.at(7);
    // Exact comparison holds because a float widens to double without loss, the text reads back as
    // that same double, and narrowing it restores the original float.
    EXPECT_EQ(fs.parameter_values.at("Companion"), 0.425f);
    EXPECT_EQ(fs.bit_depths.at("Pan"), 16);
    ASSERT_EQ(fs.calibration_points.size(), 2u);
    EXPECT_EQ(fs.calibration_points[0].uwb_y, -2000.25f);
    EXPECT_EQ(fs.calibration_points[0].uwb_z, 62.2f);
    const Anchor& a = back.anchors.at("00:11:22:33:44:55:66:77");
    EXPECT_EQ(a.name, "A \"north\"");
    EXPECT_EQ(a.cam_pitch_sigma_deg, 1e-7f);
    EXPECT_TRUE(a.cam_pose_set);
    EXPECT_EQ(back.trackers.at("AA:BB").battery, 0.42f);
    EXPECT_EQ(back.scene_models.at(0).format, SceneModelFormat::glb);
    EXPECT_FALSE(back.scene_models.at(0).visible);
    EXPECT_EQ(back.scene_models.at(0).color[2], 0.3f);
    EXPECT_EQ(back.view_prefs.trackers.custom_order, original.view_prefs.trackers.custom_order);
    EXPECT_TRUE(back.axis_orientation.invert_y);
    EXPECT_EQ(back.network_settings.psn_interface, "10.0.0.5");

    // Keys sorted, indent two, floats as their shortest double, tables in a stable order.
    EXPECT_EQ(text.rfind("{\n  \"anchors\": [\n    {\n", 0), 0u) << text.substr(0, 40);
    // The newline and two spaces in front of the key match only the outermost level, so a nested
    // key of the same name, which is indented further, is not found by mistake.
    const auto at = [&](const char* key) { return text.find(std::string("\n  \"") + key + "\""); };
    EXPECT_LT(at("anchors"), at("axis_orientation"));
    EXPECT_LT(at("axis_orientation"), at("display_units"));
    EXPECT_LT(at("display_units"), at("fixtures"));
    // This is the float 62.2 widened to double, printed with the digits needed to read it back. It
    // comes from the second anchor, which kept the default; the first has 70.
    EXPECT_NE(text.find("\"cam_hfov_deg\": 62.20000076293945"), std::string::npos);
    EXPECT_LT(text.find("66:00"), text.find("66:77")) << "anchors in EUI order";
    EXPECT_LT(text.find("\"index\": -2"), text.find("\"index\": 7")) << "fixtures in index order";
    EXPECT_NE(text.find("Wash \xC3\xA9"), std::string::npos) << "non-ASCII written as it is";
}

// The sizes are exact counts of written keys, so adding or dropping a stored field changes one of
// them and has to be reflected here.
TEST(Session, EveryKeyIsWrittenWithItsDefault) {
    EngineState s;
    // Only the patch entry exists, with no companion and no fixture state, yet the fixture must
    // still be written with its full set of 12 keys.
    s.fixtures[1] = PatchedFixture{};
    // Indexing creates the anchor under "E"; the EUI is also set inside it, because the map key
    // and the field are separate and the reader skips entries whose EUI is empty.
    s.anchors["E"].eui = "E";
    s.trackers["T"].eui = "T";
    s.scene_models.emplace_back().asset_hash = "h";
    const json j = json::parse(write_session(s, "", ""));
    EXPECT_EQ(j.size(), 11u);
    EXPECT_EQ(j["network_settings"].size(), 9u);
    EXPECT_EQ(j["z_prior"].size(), 4u);
    EXPECT_EQ(j["axis_orientation"].size(), 10u);
    // The library turns a braced list into an object when each element is a pair starting with a
    // string, so this compares against an object with two keys, not an array of arrays.
    EXPECT_EQ(j["view_prefs"]["overview"], (json{{"custom_order", json::array()}, {"sort_mode", 0}}));
    EXPECT_EQ(j["fixtures"][0].size(), 12u);
    // An empty object, an empty array and null compare as different, so these lines fix the kind
    // of each empty container as well as its emptiness.
    EXPECT_EQ(j["fixtures"][0]["parameter_values"], json::object());
    EXPECT_EQ(j["fixtures"][0]["bit_depths"], json::object());
    EXPECT_EQ(j["fixtures"][0]["calibration_points"], json::array());
    EXPECT_EQ(j["anchors"][0].size(), 13u);
    EXPECT_EQ(j["trackers"][0].size(), 5u);
    EXPECT_EQ(j["scene_models"][0].size(), 14u);
    EXPECT_EQ(j["scene_models"][0]["format"], "unknown");
    // 9 is cast in to stand outside the formats the writer has names for; it has to fall back to
    // "unknown" and still produce valid JSON.
    s.scene_models[0].format = static_cast<SceneModelFormat>(9);
    EXPECT_EQ(json::parse(write_session(s, "", ""))["scene_models"][0]["format"], "unknown");
}

TEST(Session, InvalidUtf8IsRefusedByTheWriter) {
    EngineState s;
    s.anchors["E"].eui = "E";
    // The byte FF cannot occur in valid UTF-8. The reader is strict about its input, and here the
    // writer is held to the same: it throws and does not replace or drop the byte.
    s.anchors["E"].name = "bad \xFF name";
    try {
        write_session(s, "", "");
        // Reached only if the writer returns normally; without it a missing exception would let
        // the test pass.
        FAIL() << "written";
    } catch (const json::type_error& e) {
        // 316 is the library's id for invalid UTF-8 in a string being serialised. Checking it
        // tells this refusal from other type errors, which share the exception class.
        EXPECT_EQ(e.id, 316) << e.what();
    }
}

}  // namespace session_test
}  // namespace tindrel
