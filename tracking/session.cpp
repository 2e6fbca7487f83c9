/*
 * Turns the engine's state into JSON session text and back. Reading parses the text, then fills
 * the state section by section through small typed readers, which use a fallback for a missing key
 * and throw a JSON library exception for a value of the wrong type or range. Settings sections
 * that are absent leave the state as it was, while the lists of fixtures, anchors, trackers and
 * scene models are always replaced. Writing uses the same key names and puts map entries in key
 * order, so a key added on one side needs its partner on the other.
 */
#include "tracking/session.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace tindrel {

using json = nlohmann::json;

namespace {

// Throws the JSON library's own type_error with id 302, so callers catch one family of exceptions
// for its checks and for these. A string where a number belongs reads "type must be number, but is
// string". Being noreturn, it can end a function that must return a value.
[[noreturn]] void wrong_type(const json& value, const char* expected) {
    throw json::type_error::create(302, std::string("type must be ") + expected + ", but is " + value.type_name(),
                                   &value);
}

// Uses id 406, the library's own id for a number out of range, and puts the refused number in the
// message.
[[noreturn]] void out_of_range(const json& value, const char* what) {
    throw json::out_of_range::create(406, "number " + value.dump() + " does not fit " + what, &value);
}

// Integer keys take any number (a fraction cut toward zero) and true or false, as the JSON
// library converts them; a number outside the 32-bit range is refused like a wrong type
// instead of being converted with an undefined result.
std::int32_t as_int32(const json& value) {
    // Booleans are a separate kind in the JSON library, not numbers, so they need their own test
    // before the numeric ones.
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    // Must come before the signed test, because is_number_integer() is also true for unsigned
    // values. Read as signed 64-bit, 18446744073709551615 would turn into -1 and pass the range
    // check.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            out_of_range(value, "a 32-bit integer");
        return static_cast<std::int32_t>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
            out_of_range(value, "a 32-bit integer");
        return static_cast<std::int32_t>(n);
    }
    if (value.is_number_float()) {
        // The fraction is cut before the range check, so 2147483647.9 is accepted as 2147483647
        // and -0.7 becomes 0. Written as a negated test, the check also refuses NaN, for which
        // both comparisons are false.
        const double d = std::trunc(value.get<double>());
        if (!(d >= -2147483648.0 && d <= 2147483647.0)) out_of_range(value, "a 32-bit integer");
        return static_cast<std::int32_t>(d);
    }
    wrong_type(value, "number");
}

// Float keys take any number and true or false; a number beyond the float range is refused.
float as_float(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0f : 0.0f;
    if (!value.is_number()) wrong_type(value, "number");
    const double d = value.get<double>();
    // Checked while still a double, since converting a value beyond the float range is undefined.
    // The negated form refuses NaN and infinity as well.
    if (!(std::fabs(d) <= static_cast<double>(FLT_MAX))) out_of_range(value, "a 32-bit float");
    return static_cast<float>(d);
}

// Stricter than the number readers: 0 and 1 are not taken as false and true.
bool as_bool(const json& value) {
    if (!value.is_boolean()) wrong_type(value, "boolean");
    return value.get<bool>();
}

std::string as_text(const json& value) {
    if (!value.is_string()) wrong_type(value, "string");
    return value.get<std::string>();
}

// Returns a pointer into the parsed document, valid only while that document lives and is not
// changed. A key holding null counts as present, so the typed readers refuse it instead of using
// their fallback.
const json* find(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The fallback is for a missing key only. A key with a bad value throws, here and in the three
// readers that follow, so a damaged entry is not quietly replaced by a default.
std::int32_t int_key(const json& object, const char* key, std::int32_t fallback) {
    const json* v = find(object, key);
    return v ? as_int32(*v) : fallback;
}
float float_key(const json& object, const char* key, float fallback) {
    const json* v = find(object, key);
    return v ? as_float(*v) : fallback;
}
bool bool_key(const json& object, const char* key, bool fallback) {
    const json* v = find(object, key);
    return v ? as_bool(*v) : fallback;
}
std::string text_key(const json& object, const char* key, const char* fallback) {
    const json* v = find(object, key);
    return v ? as_text(*v) : std::string(fallback);
}

// A section that must be an object when present.
const json* section(const json& object, const char* key) {
    const json* v = find(object, key);
    if (v && !v->is_object()) wrong_type(*v, "object");
    return v;
}

// A list's elements: those of an array, or the values of an object in key order.
const json* list(const json& object, const char* key) {
    const json* v = find(object, key);
    if (v && !v->is_array() && !v->is_object()) wrong_type(*v, "array");
    return v;
}

// Hands back the same element, not a copy, so it can wrap an element right where it is passed on.
// It keeps the key readers from treating a number or a string in a list as an object with every
// key missing.
const json& element_object(const json& element) {
    if (!element.is_object()) wrong_type(element, "object");
    return element;
}

// "parameter_values" and "bit_depths": an object of attribute names; an empty array counts as
// an empty object, as the JSON library reads one into a map.
template <class F>
void each_attribute(const json& object, const char* key, F&& take) {
    const json* v = find(object, key);
    if (!v) return;
    // Tested before the object check, which would otherwise refuse the empty array. An array with
    // elements still throws, as its values have no attribute names.
    if (v->is_array() && v->empty()) return;
    if (!v->is_object()) wrong_type(*v, "object");
    // Walks with an iterator because a range-based loop over the object would give the values
    // without their keys.
    for (auto it = v->begin(); it != v->end(); ++it) take(it.key(), it.value());
}

// An array of exactly three numbers replaces `out`; any other value leaves it.
void triple(const json& object, const char* key, std::array<float, 3>& out) {
    const json* v = find(object, key);
    if (!v || !v->is_array() || v->size() != 3) return;
    // All three numbers are converted before the assignment, so if one of them throws, `out` keeps
    // its old values as a whole.
    out = {as_float((*v)[0]), as_float((*v)[1]), as_float((*v)[2])};
}

// Words must match exactly, lower case included: "OBJ" gives unknown. An unfamiliar word is not an
// error, so the model is still loaded, though its original word is not kept.
SceneModelFormat format_of(const std::string& word) {
    if (word == "obj") return SceneModelFormat::obj;
    if (word == "stl") return SceneModelFormat::stl;
    if (word == "gltf") return SceneModelFormat::gltf;
    if (word == "glb") return SceneModelFormat::glb;
    return SceneModelFormat::unknown;
}

// The inverse of format_of; a new format must be added to both, or it is written as "unknown" and
// read back as such.
const char* word_of(SceneModelFormat format) {
    switch (format) {
        case SceneModelFormat::obj: return "obj";
        case SceneModelFormat::stl: return "stl";
        case SceneModelFormat::gltf: return "gltf";
        case SceneModelFormat::glb: return "glb";
        default: return "unknown";
    }
}

// Widening to double is exact, so the value cast back to float on reading is the same one. The
// text shows the double's digits: 0.1f is written as 0.10000000149011612.
json number(float f) { return json(static_cast<double>(f)); }

json triple_json(const std::array<float, 3>& v) { return json::array({number(v[0]), number(v[1]), number(v[2])}); }

// Sets each of these fields, so a key missing from a section that is present resets its field to
// the fallback. Only when the whole section is absent do the old settings stay.
void read_network(const json& s, NetworkSettings& n) {
    n.protocol = text_key(s, "protocol", "sACN");
    n.input_nic_ip = text_key(s, "input_nic_ip", "");
    n.output_destination = text_key(s, "output_destination", "");
    n.sacn_priority = int_key(s, "sacn_priority", 100);
    n.psn_enabled = bool_key(s, "psn_enabled", false);
    n.psn_multicast_address = text_key(s, "psn_multicast_address", "236.10.10.10");
    n.psn_port = int_key(s, "psn_port", 56565);
    n.psn_interface = text_key(s, "psn_interface", "");
    n.psn_send_orientation = bool_key(s, "psn_send_orientation", false);
}

// The fallbacks describe unchanged axes: a reference along x of (1, 0, 0), with no swaps and no
// inversions.
void read_axes(const json& s, AxisOrientation& a) {
    a.orientation_set = bool_key(s, "orientation_set", false);
    a.x_reference_x = float_key(s, "x_reference_x", 1.0f);
    a.x_reference_y = float_key(s, "x_reference_y", 0.0f);
    a.x_reference_z = float_key(s, "x_reference_z", 0.0f);
    a.swap_xy = bool_key(s, "swap_xy", false);
    a.swap_xz = bool_key(s, "swap_xz", false);
    a.swap_yz = bool_key(s, "swap_yz", false);
    a.invert_x = bool_key(s, "invert_x", false);
    a.invert_y = bool_key(s, "invert_y", false);
    a.invert_z = bool_key(s, "invert_z", false);
}

// Builds the fixture, its companion and its state as locals and stores them only at the end, so an
// entry that throws adds nothing to the maps. The fitted model and the follow target are not among
// the keys; they start at FixtureState's defaults, and only the calibration points come back.
void read_fixture(const json& e, EngineState& state) {
    const std::int32_t index = int_key(e, "index", 0);
    PatchedFixture f;
    f.fixture_name = text_key(e, "fixture_name", "");
    f.fixture_type = text_key(e, "fixture_type", "");
    f.mode_name = text_key(e, "mode_name", "");
    f.universe = int_key(e, "universe", 1);
    f.start_address = int_key(e, "start_address", 1);
    f.footprint = int_key(e, "footprint", 1);
    CompanionChannel c;
    c.companion_universe = int_key(e, "companion_universe", 1);
    c.companion_address = int_key(e, "companion_address", 1);
    FixtureState fs;
    each_attribute(e, "parameter_values",
                   [&](const std::string& name, const json& v) { fs.parameter_values[name] = as_float(v); });
    each_attribute(e, "bit_depths",
                   [&](const std::string& name, const json& v) { fs.bit_depths[name] = as_int32(v); });
    // The points are appended in file order, and write_session writes them in that same order.
    if (const json* points = list(e, "calibration_points")) {
        for (const json& p : *points) {
            const json& o = element_object(p);
            CalibrationPoint cp;
            cp.pan_dmx = int_key(o, "pan_dmx", 0);
            cp.tilt_dmx = int_key(o, "tilt_dmx", 0);
            cp.uwb_x = float_key(o, "uwb_x", 0.0f);
            cp.uwb_y = float_key(o, "uwb_y", 0.0f);
            cp.uwb_z = float_key(o, "uwb_z", 0.0f);
            fs.calibration_points.push_back(cp);
        }
    }
    // The three maps share the index as their key. A later entry with the same index replaces the
    // earlier one in all three; entries without an index all land on 0.
    state.fixtures[index] = std::move(f);
    state.companions[index] = c;
    state.fixture_states[index] = std::move(fs);
}

// An empty eui is let through here; read_session drops such an anchor, as it would have no key in
// the map.
Anchor read_anchor(const json& e) {
    Anchor a;
    a.eui = text_key(e, "eui", "");
    a.name = text_key(e, "name", "");
    a.x = float_key(e, "x", 0.0f);
    a.y = float_key(e, "y", 0.0f);
    a.z = float_key(e, "z", 0.0f);
    a.cam_pose_set = bool_key(e, "cam_pose_set", false);
    a.cam_calibrated = bool_key(e, "cam_calibrated", false);
    a.cam_yaw_rad = float_key(e, "cam_yaw_rad", 0.0f);
    a.cam_pitch_rad = float_key(e, "cam_pitch_rad", 0.0f);
    a.cam_roll_rad = float_key(e, "cam_roll_rad", 0.0f);
    a.cam_hfov_deg = float_key(e, "cam_hfov_deg", 62.2f);
    a.cam_rms_px = float_key(e, "cam_rms_px", 0.0f);
    a.cam_pitch_sigma_deg = float_key(e, "cam_pitch_sigma_deg", 0.0f);
    return a;
}

// Position is not part of the session, so a loaded tracker starts with the struct's defaults for
// it. As with anchors, the caller drops one without an eui.
Tracker read_tracker(const json& e) {
    Tracker t;
    t.eui = text_key(e, "eui", "");
    t.name = text_key(e, "name", "");
    t.tracker_id = int_key(e, "tracker_id", 0);
    t.battery = float_key(e, "battery", 0.0f);
    t.z_offset_mm = float_key(e, "z_offset_mm", 0.0f);
    return t;
}

SceneModel read_scene_model(const json& e) {
    SceneModel m;
    m.asset_hash = text_key(e, "asset_hash", "");
    m.display_name = text_key(e, "display_name", "");
    m.source_filename = text_key(e, "source_filename", "");
    m.format = format_of(text_key(e, "format", "unknown"));
    // A missing or misshapen triple leaves the member as SceneModel initialises it, unlike the
    // keys below, whose fallbacks are given here.
    triple(e, "bbox_min", m.bbox_min);
    triple(e, "bbox_max", m.bbox_max);
    triple(e, "position", m.position);
    triple(e, "rotation_deg", m.rotation_deg);
    triple(e, "color", m.color);
    m.scale = float_key(e, "scale", 1.0f);
    m.visible = bool_key(e, "visible", true);
    m.smooth_shading = bool_key(e, "smooth_shading", true);
    m.import_mm_per_unit = float_key(e, "import_mm_per_unit", 1000.0f);
    m.import_y_up_to_z_up = bool_key(e, "import_y_up_to_z_up", false);
    return m;
}

// Copies the keys and sorts them, so the written order does not depend on how the map orders its
// entries. The same state, name and timestamp then give the same text each time, with fixtures by
// number and anchors and trackers by eui.
template <class Map>
std::vector<typename Map::key_type> sorted_keys(const Map& map) {
    std::vector<typename Map::key_type> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

void read_view_prefs(const json& entry, ListViewPrefs& prefs) {
    if (!entry.is_object()) wrong_type(entry, "object");
    prefs.sort_mode = static_cast<std::uint8_t>(int_key(entry, "sort_mode", 0));
    // Cleared before the key is looked up, so an order that is missing or not an array ends as an
    // empty one. An element that is not a string throws, after the names before it have been
    // added.
    prefs.custom_order.clear();
    const json* order = find(entry, "custom_order");
    if (order && order->is_array())
        for (const json& name : *order) prefs.custom_order.push_back(as_text(name));
}

json write_view_prefs(const ListViewPrefs& prefs) {
    return json{{"sort_mode", prefs.sort_mode}, {"custom_order", prefs.custom_order}};
}

// Returns the session's name, or an empty string if it has none. Text that does not parse or is
// not an object throws before the state is touched. A bad value further on also throws, but what
// was read before it stays applied, so a caller that needs all or nothing must read into a
// separate state.
std::string read_session(const std::string& text, EngineState& state, std::string* timestamp) {
    // The arguments mean no callback, exceptions on, and comments in the text refused as errors.
    const json root = json::parse(text, nullptr, true, false);
    if (!root.is_object()) wrong_type(root, "object");

    std::string name = text_key(root, "session_name", "");
    if (timestamp) *timestamp = text_key(root, "timestamp", "");

    if (const json* s = section(root, "network_settings")) read_network(*s, state.network_settings);
    if (const json* s = section(root, "z_prior")) {
        state.z_prior.center_mm = float_key(*s, "center_mm", 1500.0f);
        state.z_prior.weight = float_key(*s, "weight", 0.0f);
        state.z_prior.ui_lowest_mm = float_key(*s, "ui_lowest_mm", 1500.0f);
        state.z_prior.ui_highest_mm = float_key(*s, "ui_highest_mm", 1500.0f);
    }
    // Sits at the top level rather than in a section, so when missing it goes back to 0 instead of
    // keeping the old value.
    state.display_units = static_cast<std::uint8_t>(int_key(root, "display_units", 0));
    if (const json* s = section(root, "axis_orientation")) read_axes(*s, state.axis_orientation);
    if (const json* s = section(root, "view_prefs")) {
        // Each list's preferences are separate: one missing from the section keeps its current
        // order, while one that is present is replaced in full.
        if (const json* e = find(*s, "fixtures")) read_view_prefs(*e, state.view_prefs.fixtures);
        if (const json* e = find(*s, "trackers")) read_view_prefs(*e, state.view_prefs.trackers);
        if (const json* e = find(*s, "anchors")) read_view_prefs(*e, state.view_prefs.anchors);
        if (const json* e = find(*s, "overview")) read_view_prefs(*e, state.view_prefs.overview);
    }

    // Cleared together, since they share their indices and a leftover companion or state would
    // attach itself to a new fixture with the same number. This happens even without a "fixtures"
    // key, so such a session ends with no fixtures.
    state.fixtures.clear();
    state.companions.clear();
    state.fixture_states.clear();
    if (const json* fixtures = list(root, "fixtures"))
        for (const json& e : *fixtures) read_fixture(element_object(e), state);

    state.anchors.clear();
    if (const json* anchors = list(root, "anchors")) {
        for (const json& e : *anchors) {
            Anchor a = read_anchor(element_object(e));
            // The eui is the map key, so an entry without one is skipped rather than refused. Of
            // two entries with the same eui, the later one stays.
            if (a.eui.empty()) continue;
            const std::string eui = a.eui;
            state.anchors[eui] = std::move(a);
        }
    }

    state.trackers.clear();
    if (const json* trackers = list(root, "trackers")) {
        for (const json& e : *trackers) {
            Tracker t = read_tracker(element_object(e));
            if (t.eui.empty()) continue;
            const std::string eui = t.eui;
            state.trackers[eui] = std::move(t);
        }
    }

    state.scene_models.clear();
    if (const json* models = list(root, "scene_models")) {
        for (const json& e : *models) {
            SceneModel m = read_scene_model(element_object(e));
            // Models are kept as a list in file order. One without an asset_hash is dropped, but
            // two with the same hash both stay.
            if (!m.asset_hash.empty()) state.scene_models.push_back(std::move(m));
        }
    }
    return name;
}

// Builds the whole document in memory and returns it as text; the state is only read. The
// library's objects keep their keys sorted, so the order of the assignments below does not show in
// the output.
std::string write_session(const EngineState& state, const std::string& session_name, const std::string& timestamp) {
    json root = json::object();
    root["session_name"] = session_name;
    root["timestamp"] = timestamp;

    const NetworkSettings& n = state.network_settings;
    root["network_settings"] = json{{"protocol", n.protocol},
                                    {"input_nic_ip", n.input_nic_ip},
                                    {"output_destination", n.output_destination},
                                    {"sacn_priority", n.sacn_priority},
                                    {"psn_enabled", n.psn_enabled},
                                    {"psn_multicast_address", n.psn_multicast_address},
                                    {"psn_port", n.psn_port},
                                    {"psn_interface", n.psn_interface},
                                    {"psn_send_orientation", n.psn_send_orientation}};
    const AxisOrientation& a = state.axis_orientation;
    root["axis_orientation"] = json{{"orientation_set", a.orientation_set},
                                    {"x_reference_x", number(a.x_reference_x)},
                                    {"x_reference_y", number(a.x_reference_y)},
                                    {"x_reference_z", number(a.x_reference_z)},
                                    {"swap_xy", a.swap_xy},
                                    {"swap_xz", a.swap_xz},
                                    {"swap_yz", a.swap_yz},
                                    {"invert_x", a.invert_x},
                                    {"invert_y", a.invert_y},
                                    {"invert_z", a.invert_z}};
    const ZPrior& z = state.z_prior;
    root["z_prior"] = json{{"center_mm", number(z.center_mm)},
                           {"weight", number(z.weight)},
                           {"ui_lowest_mm", number(z.ui_lowest_mm)},
                           {"ui_highest_mm", number(z.ui_highest_mm)}};
    root["display_units"] = state.display_units;
    root["view_prefs"] = json{{"fixtures", write_view_prefs(state.view_prefs.fixtures)},
                              {"trackers", write_view_prefs(state.view_prefs.trackers)},
                              {"anchors", write_view_prefs(state.view_prefs.anchors)},
                              {"overview", write_view_prefs(state.view_prefs.overview)}};

    json fixtures = json::array();
    for (const std::int32_t index : sorted_keys(state.fixtures)) {
        const PatchedFixture& f = state.fixtures.at(index);
        // The companion values, attribute objects and point list start with what read_fixture
        // falls back to. A fixture with no entry in the other two maps is therefore still written
        // with every key.
        json e{{"index", index},
               {"fixture_name", f.fixture_name},
               {"fixture_type", f.fixture_type},
               {"mode_name", f.mode_name},
               {"universe", f.universe},
               {"start_address", f.start_address},
               {"footprint", f.footprint},
               {"companion_universe", 1},
               {"companion_address", 1},
               {"parameter_values", json::object()},
               {"bit_depths", json::object()},
               {"calibration_points", json::array()}};
        // Looked up with find because the state is const and the entry may be absent: operator[]
        // would not compile, and at() would throw.
        if (const auto c = state.companions.find(index); c != state.companions.end()) {
            e["companion_universe"] = c->second.companion_universe;
            e["companion_address"] = c->second.companion_address;
        }
        if (const auto s = state.fixture_states.find(index); s != state.fixture_states.end()) {
            for (const auto& [name, value] : s->second.parameter_values) e["parameter_values"][name] = number(value);
            for (const auto& [name, bits] : s->second.bit_depths) e["bit_depths"][name] = bits;
            for (const CalibrationPoint& p : s->second.calibration_points)
                e["calibration_points"].push_back(json{{"pan_dmx", p.pan_dmx},
                                                       {"tilt_dmx", p.tilt_dmx},
                                                       {"uwb_x", number(p.uwb_x)},
                                                       {"uwb_y", number(p.uwb_y)},
                                                       {"uwb_z", number(p.uwb_z)}});
        }
        fixtures.push_back(std::move(e));
    }
    root["fixtures"] = std::move(fixtures);

    json anchors = json::array();
    for (const std::string& eui : sorted_keys(state.anchors)) {
        const Anchor& an = state.anchors.at(eui);
        // The eui is taken from the anchor itself, and reading makes the map key from it. The two
        // must agree, or the anchor comes back under another key; the same goes for trackers
        // below.
        anchors.push_back(json{{"name", an.name},
                               {"eui", an.eui},
                               {"x", number(an.x)},
                               {"y", number(an.y)},
                               {"z", number(an.z)},
                               {"cam_pose_set", an.cam_pose_set},
                               {"cam_calibrated", an.cam_calibrated},
                               {"cam_yaw_rad", number(an.cam_yaw_rad)},
                               {"cam_pitch_rad", number(an.cam_pitch_rad)},
                               {"cam_roll_rad", number(an.cam_roll_rad)},
                               {"cam_hfov_deg", number(an.cam_hfov_deg)},
                               {"cam_rms_px", number(an.cam_rms_px)},
                               {"cam_pitch_sigma_deg", number(an.cam_pitch_sigma_deg)}});
    }
    root["anchors"] = std::move(anchors);

    json trackers = json::array();
    for (const std::string& eui : sorted_keys(state.trackers)) {
        const Tracker& t = state.trackers.at(eui);
        trackers.push_back(json{{"name", t.name},
                                {"eui", t.eui},
                                {"tracker_id", t.tracker_id},
                                {"battery", number(t.battery)},
                                {"z_offset_mm", number(t.z_offset_mm)}});
    }
    root["trackers"] = std::move(trackers);

    json models = json::array();
    // Not sorted, unlike the maps above: the order of this list is part of the state and must
    // survive a save and a load.
    for (const SceneModel& m : state.scene_models) {
        models.push_back(json{{"asset_hash", m.asset_hash},
                              {"display_name", m.display_name},
                              {"source_filename", m.source_filename},
                              {"format", word_of(m.format)},
                              {"bbox_min", triple_json(m.bbox_min)},
                              {"bbox_max", triple_json(m.bbox_max)},
                              {"position", triple_json(m.position)},
                              {"rotation_deg", triple_json(m.rotation_deg)},
                              {"scale", number(m.scale)},
                              {"visible", m.visible},
                              {"smooth_shading", m.smooth_shading},
                              {"color", triple_json(m.color)},
                              {"import_mm_per_unit", number(m.import_mm_per_unit)},
                              {"import_y_up_to_z_up", m.import_y_up_to_z_up}});
    }
    root["scene_models"] = std::move(models);

    // Indents by two spaces and leaves characters outside ASCII as they are instead of escaping
    // them. With the strict handler, a string that is not valid UTF-8 makes dump throw, so no
    // altered text is returned.
    return root.dump(2, ' ', false, json::error_handler_t::strict);
}

}  // namespace tindrel
