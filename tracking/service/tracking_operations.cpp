// The operations through which the show and the panels change the tracking service.
#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/log.h"
#include "io/dmx_out_service.h"
#include "tracking/fixture_aiming.h"
#include "tracking/fixture_library_json.h"
#include "tracking/session.h"
#include "tracking/service/tracking_service_impl.h"

namespace vh {

namespace {

// The keys into bit_depths and parameter_values. add_fixture pairs them by position with its own
// array of channel kinds, so the order of the two must stay the same.
constexpr const char* kSixKinds[] = {"Dimmer", "Pan", "Tilt", "Zoom", "Iris", "Focus"};

// A fitted model of one fixture, made outside the main mutex from a copy of its points.
struct OutsideFit {
    std::int32_t index = 0;
    std::vector<tindrel::CalibrationPoint> points;
    // The depths travel with the points because install_fit checks both against the live fixture
    // before it accepts the model.
    std::int32_t pan_bits = 8, tilt_bits = 8;
    tindrel::FixtureModel model;
    float residual = 0.0f;
};

// An attribute without a stored depth counts as 8 bits. The fit and the later check both get their
// depths from here, so they compare like with like.
std::int32_t state_bit_depth(const tindrel::FixtureState& s, const char* attribute) {
    const auto v = s.bit_depths.find(attribute);
    return v == s.bit_depths.end() ? 8 : tindrel::usable_bits(v->second);
}

void run_fit(OutsideFit& fit) {
    fit.model = tindrel::fit_fixture_model(fit.points, fit.pan_bits, fit.tilt_bits, &fit.residual);
}

// Floats are compared exactly: the fit holds copies, so untouched points match to the last bit. A
// NaN coordinate equals nothing, itself included, so such a set never matches.
bool same_points(const std::vector<tindrel::CalibrationPoint>& a, const std::vector<tindrel::CalibrationPoint>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].pan_dmx != b[i].pan_dmx || a[i].tilt_dmx != b[i].tilt_dmx || a[i].uwb_x != b[i].uwb_x ||
            a[i].uwb_y != b[i].uwb_y || a[i].uwb_z != b[i].uwb_z)
            return false;
    return true;
}

// The fitted model goes in only when the fixture still holds exactly the points it was fitted
// from at the same depths; then a calibration in progress counts as finished.
void install_fit(tindrel::EngineState& state, const OutsideFit& fit) {
    // The fixture may have been removed while no lock was held. find() leaves it removed, where
    // operator[] would bring back an empty entry.
    const auto it = state.fixture_states.find(fit.index);
    if (it == state.fixture_states.end()) return;
    tindrel::FixtureState& s = it->second;
    if (!same_points(s.calibration_points, fit.points) || state_bit_depth(s, "Pan") != fit.pan_bits ||
        state_bit_depth(s, "Tilt") != fit.tilt_bits)
        return;
    s.model = fit.model;
    s.fit_residual = fit.residual;
}

// Reads the model, so it has to run after install_fit. Only state 2 with a calibrated model moves
// on; other states keep their note.
void finish_if_solved(tindrel::FixtureState& s) {
    if (s.model.calibrated && s.calibration_state == 2) {
        s.calibration_state = 1;
        s.calibration_note = "finished manually";
    }
}

}  // namespace

// Replaces the whole setup. The text is read twice: once into a scratch state, to prove it
// readable and to supply the points for the slow fits, and once into the live state under the
// lock. The repairs after the second read depend on its result and run in the order they stand.
// The caller must not hold the main mutex.
bool TrackingService::load_setup(const std::string& setup_json, std::string& error) {
    impl_->assert_unlocked();
    error.clear();
    const std::string text = setup_json.empty() ? std::string("{}") : setup_json;
    // 1. and 2. Read into a scratch state first: a bad text changes nothing.
    tindrel::EngineState scratch;
    try {
        tindrel::read_session(text, scratch);
    } catch (const std::exception& e) {
        error = std::string("Tindrel's setup in this show could not be read: ") + e.what();
        Log::get().error("Tindrel", error);
        return false;
    }
    // Fits take long (a second for a show of fifty well-calibrated lights), so they run on the
    // scratch copy before the lock.
    std::vector<OutsideFit> fits;
    for (const auto& [index, s] : scratch.fixture_states) {
        // A fit needs at least six points, the same limit as in take_calibration_point. Fixtures
        // with fewer get no fit here and keep what the reading gave them.
        if (s.calibration_points.size() <= 5) continue;
        OutsideFit fit;
        fit.index = index;
        fit.points = s.calibration_points;
        fit.pan_bits = state_bit_depth(s, "Pan");
        fit.tilt_bits = state_bit_depth(s, "Tilt");
        fits.push_back(std::move(fit));
    }
    for (OutsideFit& fit : fits) run_fit(fit);

    auto lock = impl_->lock_for_edit();
    tindrel::EngineState& state = impl_->host.state;
    // A show that leaves a group out gets a new setup's values, not the last show's: a show
    // without tracking must neither send the last show's PosiStageNet nor save its addresses.
    const tindrel::EngineState defaults;
    // What is heard and followed now outlives the reading (an undo, a redo, another show).
    const tindrel::EngineState before = state;
    // These resets have to stand between the copy into `before` and the second read: the copy
    // still needs the old values, and the read must be able to put the text's own values over the
    // defaults.
    state.network_settings = defaults.network_settings;
    state.z_prior = defaults.z_prior;
    state.axis_orientation = defaults.axis_orientation;
    state.view_prefs = defaults.view_prefs;
    try {
        tindrel::read_session(text, state);
    } catch (const std::exception& e) {
        // Read once already; only a failed allocation gets here.
        error = std::string("Tindrel's setup in this show could not be read: ") + e.what();
        Log::get().error("Tindrel", error);
        return false;
    }
    // 5. The heading.
    float heading = 0.0f;
    // Parsing without exceptions gives a discarded value for bad text. That is not an object, so
    // the heading then stays 0, as it does when the key is missing or is not a number.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_object()) {
        const auto axis = doc.find("axis_orientation");
        if (axis != doc.end() && axis->is_object()) {
            const auto h = axis->find("heading_radians");
            if (h != axis->end() && h->is_number()) {
                const double v = h->get<double>();
                heading = std::isfinite(v) ? static_cast<float>(v) : 0.0f;
            }
        }
    }
    // Assigned even when the text has no heading, so the last show's heading does not carry over.
    state.heading_radians = heading;
    impl_->host.keep_live(before);
    // A tracker still in the setup stays listed as located; one no longer in it goes.
    std::erase_if(impl_->located_trackers,
                  [&state](const std::string& eui) { return !state.trackers.count(eui); });
    // 7. The fitted models; stored calibrations in progress count as finished.
    for (const OutsideFit& fit : fits) install_fit(state, fit);
    // Comes after the fits are installed, because finish_if_solved looks at the model the fixture
    // holds by then.
    for (auto& [index, s] : state.fixture_states)
        if (s.calibration_mode) finish_if_solved(s);
    // 8. Ranging slots by EUI order.
    std::vector<std::string> euis;
    for (const auto& entry : state.anchors) euis.push_back(entry.first);
    // Sorting makes the numbering depend on the EUIs alone. Only negative slots are filled: with
    // anchors A, B and C, a slot of -1 on C becomes 2, while a slot of 5 stays 5.
    std::sort(euis.begin(), euis.end());
    for (std::size_t i = 0; i < euis.size(); ++i)
        for (std::int32_t& slot : state.anchors.at(euis[i]).ranging_slots)
            if (slot < 0) slot = static_cast<std::int32_t>(i);
    return true;
}

// Only the writing of the text and the copy of the heading happen under the lock. Adding the
// heading works on local copies, so the tracking loop is not held up by the parsing.
std::string TrackingService::setup_json() const {
    impl_->assert_unlocked();
    std::string text;
    float heading = 0.0f;
    {
        std::lock_guard<Impl::MainMutex> lock(impl_->mutex);
        text = tindrel::write_session(impl_->host.state, "", "");
        heading = impl_->host.state.heading_radians;
    }
    // A heading of 0 need not be added, since load_setup takes a missing one as 0.
    if (heading == 0.0f) return text;
    nlohmann::json doc = nlohmann::json::parse(text);
    // operator[] creates the axis_orientation group when the text has none.
    doc["axis_orientation"]["heading_radians"] = static_cast<double>(heading);
    return doc.dump(2);
}

// The library is parsed and completed before the lock is taken, leaving just a move under it.
// Empty or unreadable text gives a library with nothing in it rather than keeping the previous
// show's.
void TrackingService::set_show_fixtures(const std::string& fixtures_json) {
    impl_->assert_unlocked();
    nlohmann::json library = nlohmann::json::object();
    if (!fixtures_json.empty()) {
        nlohmann::json parsed = nlohmann::json::parse(fixtures_json, nullptr, false);
        if (!parsed.is_discarded()) library = std::move(parsed);
    }
    tindrel::ensure_fixtures_list(library);
    auto lock = impl_->lock_for_edit();
    impl_->host.library = std::move(library);
}

void TrackingService::set_network_interface(const std::string& interface_address) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    Impl& m = *impl_;
    // Setting the same address again leaves a running receiver alone.
    if (interface_address == m.interface_setting) return;
    m.interface_setting = interface_address;
    m.interface_warned = false;
    m.interface_resolved = m.resolve_interface();
    // With aiming off nothing is being received, so the address is only stored; set_aiming starts
    // the receiver later.
    if (!m.aiming) return;
    // The receiver is stopped before it is started again on the newly resolved interface. If the
    // restart fails, aiming stays on and the log carries the warning.
    m.host.console_input.stop();
    if (m.restart_console_input()) {
        Log::get().info("Tindrel", "Tindrel receives on " +
                                       (m.interface_in_use.empty() ? std::string("any interface") : m.interface_in_use) +
                                       ".");
    } else {
        Log::get().warn("Tindrel",
                        "The console's sACN could not be received on the new interface; follow channels will not work.");
    }
}

// Replaces the whole table with the rows as given. The limit of 1 to 100 is applied where the
// table is read from JSON, not here.
void TrackingService::set_follow_targets(const std::vector<FollowTargetRow>& rows) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    impl_->follow_targets = rows;
}

std::vector<std::string> TrackingService::fixture_names() const {
    impl_->assert_unlocked();
    std::lock_guard<Impl::MainMutex> lock(impl_->mutex);
    std::vector<std::string> names;
    // Gives each fixture's type rather than its own name, so two lights of one type appear as two
    // equal entries.
    for (const std::int32_t index : impl_->fixture_order())
        names.push_back(impl_->host.state.fixtures.at(index).fixture_type);
    return names;
}

// Takes only the anchors from another show's setup and returns how many there were, or -1 with
// `error` filled. The text is read into a spare state first, so unreadable text leaves the present
// anchors alone. Readable text replaces them all, and empty text therefore clears the list and
// returns 0.
std::int32_t TrackingService::import_anchors(const std::string& setup_json, std::string& error) {
    impl_->assert_unlocked();
    tindrel::EngineState spare;
    try {
        tindrel::read_session(setup_json.empty() ? std::string("{}") : setup_json, spare);
    } catch (const std::exception& e) {
        error = std::string("That show's Tindrel setup could not be read: ") + e.what();
        return -1;
    }
    auto lock = impl_->lock_for_edit();
    auto& anchors = impl_->host.state.anchors;
    anchors.clear();
    std::vector<std::string> euis;
    for (const auto& entry : spare.anchors) euis.push_back(entry.first);
    std::sort(euis.begin(), euis.end());
    for (std::size_t j = 0; j < euis.size(); ++j) {
        tindrel::Anchor a = spare.anchors.at(euis[j]);
        a.online = false;
        // Both slots are numbered afresh by EUI order, whatever the other show had stored: the
        // third anchor gets 2 and 2. load_setup, by contrast, fills only the negative ones.
        a.ranging_slots = {static_cast<std::int32_t>(j), static_cast<std::int32_t>(j)};
        anchors[euis[j]] = std::move(a);
    }
    return static_cast<std::int32_t>(euis.size());
}

// Patches a new fixture with its companion channel and a blank state, and returns its index. A
// universe or address of 0 or below asks for a free place. An unreadable definition is logged, and
// the fixture is still added from what the library already holds.
std::int32_t TrackingService::add_fixture(const std::string& fixture_type, const std::string& mode,
                                          const std::string& name, std::int32_t universe, std::int32_t address,
                                          const std::string& definition_json) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    tindrel::Host& host = impl_->host;
    if (!definition_json.empty()) {
        const nlohmann::json definition = nlohmann::json::parse(definition_json, nullptr, false);
        if (definition.is_discarded()) {
            Log::get().warn("Tindrel", "The definition of " + fixture_type + " could not be read.");
        } else {
            tindrel::ensure_fixtures_list(host.library);
            // Replacing is tried first and adding is the fallback, so a definition that could be
            // replaced is not added a second time.
            if (!tindrel::replace_definition(host.library, definition)) tindrel::add_definition(host.library, definition);
        }
    }
    // Looked up only after the definition above has gone in, so that a new fixture type already
    // finds its channels.
    const tindrel::ModeChannels channels = tindrel::mode_channels(host.library, fixture_type, mode);
    // A type or mode without channels still takes up one, so the placing below never works with an
    // empty footprint.
    const std::int32_t footprint = std::max(channels.channel_span, 1);
    std::int32_t index = 1;
    // One above the highest index in use: with 1, 2 and 5 patched the new one is 6. Gaps stay
    // empty, but the index of a removed last fixture is given out again.
    for (const auto& entry : host.state.fixtures) index = std::max(index, entry.first + 1);
    if (universe <= 0 || address <= 0) host.place_fixture(footprint, universe, address);
    host.state.fixtures[index] = {name, fixture_type, mode, universe, address, footprint};
    std::int32_t cu = 1, ca = 1;
    // The companion channel is placed after the fixture has been stored, so the search runs on a
    // patch that already includes it.
    host.place_fixture(1, cu, ca);
    host.state.companions[index] = {cu, ca};
    tindrel::FixtureState& s = host.state.fixture_states[index] = tindrel::FixtureState{};
    const tindrel::ChannelKind* kinds[] = {&channels.dimmer, &channels.pan,  &channels.tilt,
                                           &channels.zoom,   &channels.iris, &channels.focus};
    for (int k = 0; k < 6; ++k) {
        // A kind the mode lacks gets neither a depth nor a value. One that is present without a
        // listed depth counts as 8 bits, otherwise its first depth is used.
        if (!kinds[k]->present) continue;
        s.bit_depths[kSixKinds[k]] = kinds[k]->bit_depths.empty() ? 8 : kinds[k]->bit_depths.front();
        s.parameter_values[kSixKinds[k]] = 0.0f;
    }
    return index;
}

// Moves and renames a fixture that is already patched; an unknown index changes nothing. Values
// out of range are limited rather than refused, and overlaps with other fixtures are not looked
// for.
void TrackingService::set_fixture_patch(std::int32_t index, const std::string& name, std::int32_t universe,
                                        std::int32_t address) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    const auto it = impl_->host.state.fixtures.find(index);
    if (it == impl_->host.state.fixtures.end()) return;
    tindrel::PatchedFixture& f = it->second;
    f.fixture_name = name;
    f.universe = std::clamp(universe, 1, 63999);
    // The highest start at which the last channel still fits into 512: a footprint of 16 gives
    // 497, and 497 + 15 is 512. A footprint above 512 gives 1. The sum is done in 64 bits so that
    // no footprint can overflow it.
    const std::int64_t highest = std::max<std::int64_t>(1, 513 - std::int64_t{f.footprint});
    f.start_address = static_cast<std::int32_t>(std::min<std::int64_t>(std::max(address, 1), highest));
}

// Everything kept under the index goes at once, because add_fixture may give the same index out
// again and a leftover entry would then belong to the new fixture.
void TrackingService::remove_fixture(std::int32_t index) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    tindrel::EngineState& state = impl_->host.state;
    state.fixtures.erase(index);
    state.companions.erase(index);
    state.fixture_states.erase(index);
    impl_->host.companion_watch.erase(index);
}

void TrackingService::set_companion_channel(std::int32_t index, std::int32_t universe, std::int32_t address) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    tindrel::EngineState& state = impl_->host.state;
    // Checked first, as operator[] below would otherwise create a companion for a fixture that is
    // not patched.
    if (!state.fixtures.count(index)) return;
    tindrel::CompanionChannel& c = state.companions[index];
    c.companion_universe = std::clamp(universe, 1, 63999);
    c.companion_address = std::clamp(address, 1, 512);
}

void TrackingService::set_anchor(const std::string& eui, const std::string& name, float x, float y, float z) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    auto& anchors = impl_->host.state.anchors;
    // Counted before the insertion, so the first anchor gets slot 0 and one added to three others
    // gets 3. An anchor that already exists keeps its slots.
    const auto before = static_cast<std::int32_t>(anchors.size());
    const auto [it, made] = anchors.try_emplace(eui);
    tindrel::Anchor& a = it->second;
    if (made) a.ranging_slots = {before, before};
    a.eui = eui;
    a.name = name;
    a.x = x * 1000.0f;
    a.y = y * 1000.0f;
    a.z = z * 1000.0f;
}

void TrackingService::remove_anchor(const std::string& eui) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    impl_->host.state.anchors.erase(eui);
}

void TrackingService::set_tracker(const std::string& eui, const std::string& name, std::int32_t tracker_id) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    // Creates the tracker when the EUI is new. For a known one only the three fields below change,
    // so its height offset and position survive a rename.
    tindrel::Tracker& t = impl_->host.state.trackers[eui];
    t.eui = eui;
    t.name = name;
    t.tracker_id = tracker_id;
}

void TrackingService::remove_tracker(const std::string& eui) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    impl_->host.state.trackers.erase(eui);
}

void TrackingService::set_tracker_height_offset(const std::string& eui, float metres) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    // Unlike set_tracker, this does not create a missing tracker; an unknown EUI is ignored.
    const auto it = impl_->host.state.trackers.find(eui);
    if (it != impl_->host.state.trackers.end()) it->second.z_offset_mm = metres * 1000.0f;
}

void TrackingService::set_heading_degrees(float degrees) {
    impl_->assert_unlocked();
    // Brings the angle into the range above -180 up to and including 180. fmod leaves it between
    // -360 and 360, so one turn either way is enough: 270 becomes -90, and -180 becomes 180.
    double h = std::fmod(static_cast<double>(degrees), 360.0);
    if (h > 180.0) h -= 360.0;
    if (h <= -180.0) h += 360.0;
    auto lock = impl_->lock_for_edit();
    impl_->host.state.heading_radians = static_cast<float>(h * 3.14159265358979 / 180.0);
}

void TrackingService::set_psn_enabled(bool on) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    impl_->host.state.network_settings.psn_enabled = on;
}

// Takes the fixture back to uncalibrated. The points go first, so that ending the calibration has
// nothing to solve, and the model and residual are reset last, so that nothing from the earlier
// fit remains.
void TrackingService::clear_calibration_points(std::int32_t index) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    const auto it = impl_->host.state.fixture_states.find(index);
    if (it == impl_->host.state.fixture_states.end()) return;
    tindrel::FixtureState& s = it->second;
    s.calibration_points.clear();
    impl_->host.finish_calibration(index);  // no points: solves nothing
    const tindrel::FixtureState fresh;
    s.model = fresh.model;
    s.fit_residual = fresh.fit_residual;
}

// Stores where the beam's tracker stands together with the fixture's present pan and tilt, and
// returns the number of points, or -1 with the reason in `message`. The work is in three parts:
// check and store under the lock, fit without it, then lock again to install the model. Other
// operations may change the fixture in between.
std::int32_t TrackingService::take_calibration_point(std::int32_t index, std::string& message) {
    impl_->assert_unlocked();
    OutsideFit fit;
    std::int32_t count = 0;
    {
        auto lock = impl_->lock_for_edit();
        tindrel::Host& host = impl_->host;
        if (!host.has_fixture(index)) {
            message = "No such fixture.";
            return -1;
        }
        if (!host.in_calibration_mode(index)) {
            message = "Put the fixture in calibration mode first.";
            return -1;
        }
        const std::int32_t id = host.companion_of(index);
        // 0 or below means that no tracker has been chosen for this fixture.
        if (id <= 0) {
            message = "Choose the tracker the beam is pointed at.";
            return -1;
        }
        const tindrel::Tracker* tracker = host.tracker_with_id(id);
        if (!tracker) {
            const bool in_show = std::any_of(host.state.trackers.begin(), host.state.trackers.end(),
                                             [id](const auto& t) { return t.second.tracker_id == id; });
            // A tracker never located stands nowhere yet: a point taken there would be the origin.
            message = "Tracker " + std::to_string(id) +
                      (in_show ? " has not been located yet: wait until the anchors range it."
                               : " is not in the show.");
            return -1;
        }
        // In 64 bits at the core's usable depths: no depth shifts by 32 or overflows an int.
        const auto raw = [&](const char* attribute) {
            const double top = static_cast<double>(tindrel::dmx_max(host.bit_depth(index, attribute)));
            // Scales the 0 to 1 parameter to whole DMX steps and drops the fraction: with a top of
            // 65535, a value of 0.5 gives 32767. A value that is not finite counts as 0.
            const double v = std::trunc(top * static_cast<double>(host.parameter_value(index, attribute)));
            return static_cast<std::int32_t>(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, top));
        };
        tindrel::FixtureState& s = host.state.fixture_states[index];
        const tindrel::Vec3 at = tracker->position;
        for (const tindrel::CalibrationPoint& p : s.calibration_points) {
            const float dx = p.uwb_x - at.x, dy = p.uwb_y - at.y, dz = p.uwb_z - at.z;
            // Positions are in millimetres and the limit is strict: offsets of 120, 160 and 0 make
            // exactly 200, and that point is taken.
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < 200.0f) {
                message = "Not taken: the tracker is within 0.2 m of a point already taken; move it further.";
                return -1;
            }
        }
        s.calibration_points.push_back({raw("Pan"), raw("Tilt"), at.x, at.y, at.z});
        count = static_cast<std::int32_t>(s.calibration_points.size());
        // The first five points are only stored. From the sixth on, each new point fits the model
        // again from all of them.
        if (count <= 5) return count;
        fit.index = index;
        fit.points = s.calibration_points;
        fit.pan_bits = state_bit_depth(s, "Pan");
        fit.tilt_bits = state_bit_depth(s, "Tilt");
    }
    // The fit runs outside the lock, so the loop keeps its 44 Hz while it works.
    run_fit(fit);
    auto lock = impl_->lock_for_edit();
    // If the points or depths changed during the fit, the model is dropped without a message, and
    // the count returned is still the one from when this point was stored.
    install_fit(impl_->host.state, fit);
    // Looked up afresh, because the fixture seen under the first lock may be gone by now.
    const auto it = impl_->host.state.fixture_states.find(index);
    if (it != impl_->host.state.fixture_states.end()) finish_if_solved(it->second);
    return count;
}

// Accepts the solved positions. poll_anchor_calibration has already put the show's own positions
// back, so this is the step that makes the solved ones count.
void TrackingService::keep_anchor_calibration() {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    Impl& m = *impl_;
    for (const AnchorProposalRow& p : m.proposals) {
        const auto it = m.host.state.anchors.find(p.eui);
        // An anchor removed since the solving is skipped, not created again.
        if (it == m.host.state.anchors.end()) continue;
        // Proposals are held in metres for display, the state in millimetres.
        it->second.x = p.solved_x * 1000.0f;
        it->second.y = p.solved_y * 1000.0f;
        it->second.z = p.solved_z * 1000.0f;
    }
    // With the list empty, a later discard finds nothing to do and leaves the accepted positions
    // alone.
    m.proposals.clear();
    m.calibration_message.clear();
    m.host.state.calibration_stage = 4;
}

void TrackingService::set_calibration_mode(std::int32_t index, bool on) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    tindrel::Host& host = impl_->host;
    // The host only offers a toggle, so asking for the mode the fixture is already in must stop
    // here, or it would be switched the other way.
    if (!host.has_fixture(index) || host.in_calibration_mode(index) == on) return;
    bool now = false;
    host.toggle_calibration_mode(index, now);
}

void TrackingService::set_companion_tracker(std::int32_t index, std::int32_t tracker_id) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    tindrel::Host& host = impl_->host;
    if (!host.has_fixture(index)) return;
    const std::int32_t id = std::clamp(tracker_id, 0, 100);
    // The id is stored as a fraction of 100, half a step up: 7 becomes 0.075. Multiplying by 100
    // and dropping the fraction gives 7 again, where a plain 0.07 could fall just short of it
    // through float rounding.
    host.state.fixture_states[index].parameter_values["Companion"] = (static_cast<float>(id) + 0.5f) / 100.0f;
}

void TrackingService::set_parameter(std::int32_t index, const std::string& attribute, float value) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    tindrel::Host& host = impl_->host;
    if (!host.has_fixture(index)) return;
    // Written so that NaN, which fails every comparison, ends up as 0 along with the negative
    // values. Anything above 1 becomes 1.
    host.state.fixture_states[index].parameter_values[attribute] = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

void TrackingService::set_aiming(bool on) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    Impl& m = *impl_;
    // Asking for the present state does nothing, so follows in progress are not forgotten by a
    // repeated call.
    if (on == m.aiming) return;
    m.aiming = on;
    if (on) {
        // Nothing of the console is read while aiming is off, so nothing read before stands:
        // aiming starts from what is heard now. A light whose follow channel has not been read
        // again gets nothing from us, rather than the aim of a follow or a hold from before.
        m.forget_follows();
        // Has to run before the message below, which names the interface in use. A failure is only
        // logged, and aiming stays on.
        if (!m.restart_console_input())
            Log::get().warn("Tindrel", "The console's sACN could not be received; follow channels will not work.");
        Log::get().info("Tindrel", std::string("Aiming on: Tindrel's fixture channels go out merged over the console "
                                               "(never the only source)") +
                                       (m.interface_in_use.empty() ? std::string(".")
                                                                   : ", receiving on " + m.interface_in_use + "."));
        return;
    }
    m.host.console_input.stop();
    m.forget_follows();  // nothing is read while off, so nothing is shown as read
    // The output service may be absent. The list of driven universes is emptied along with the
    // release, so it does not go on naming universes we no longer send to.
    if (m.dmx_out) m.dmx_out->release_all("Tindrel");
    m.driven_universes.clear();
    Log::get().info("Tindrel", "Aiming off: Tindrel sends nothing; the console has the fixtures.");
}

// Starts, changes or stops the trace. Fixtures that cannot take part are left out and named in one
// warning, and the trace runs as long as at least one remains. Turning it off, or giving no
// indices, leaves the kept list empty and so stops it.
void TrackingService::set_axis_trace(bool on, bool sweep, const std::vector<std::int32_t>& indices) {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    tindrel::Host& host = impl_->host;
    tindrel::AxisTrace& trace = host.trace;
    // Remembered before anything changes, since the messages at the end differ between starting,
    // changing and stopping.
    const bool was = trace.on;
    std::string left_out;
    std::vector<std::int32_t> kept;
    if (on && !indices.empty()) {
        for (const std::int32_t index : indices) {
            bool keep = false;
            const auto patched = host.state.fixtures.find(index);
            const auto fs = host.state.fixture_states.find(index);
            // A fixture has to be patched, have a state and be calibrated before its mode is
            // looked up; after that it still needs both pan and tilt.
            if (patched != host.state.fixtures.end() && fs != host.state.fixture_states.end() &&
                fs->second.model.calibrated) {
                const tindrel::ModeChannels mode =
                    tindrel::mode_channels(host.library, patched->second.fixture_type, patched->second.mode_name);
                keep = mode.pan.present && mode.tilt.present;
            }
            if (keep) {
                kept.push_back(index);
            } else {
                if (!left_out.empty()) left_out += ", ";
                left_out += std::to_string(index);
            }
        }
    }
    trace.fixtures = kept;
    trace.one_point_each = !sweep;
    // Only stopping resets the position and direction, so the next start begins at 0. Changing the
    // fixtures of a running trace lets it carry on from where it is.
    if (!on || kept.empty()) {
        trace.position_mm = 0.0f;
        trace.direction = 1;
        trace.on = false;
    } else {
        trace.on = true;
    }
    if (!left_out.empty())
        Log::get().warn("Tindrel",
                        "X-axis trace: fixture(s) " + left_out + " left out (not calibrated, or no pan and tilt).");
    if (trace.on) {
        Log::get().info("Tindrel", std::string("X-axis trace ") + (was ? "now " : "started: ") +
                                       std::to_string(kept.size()) + " fixture(s), " +
                                       (sweep ? "sweeping 6 m out and back." : "one point each along 6 m."));
    } else if (was) {
        Log::get().info("Tindrel", "X-axis trace stopped.");
    } else if (on) {
        Log::get().warn("Tindrel", "X-axis trace: no calibrated fixture with pan and tilt chosen; not started.");
    }
}

// Puts back the positions saved when the calibration started, in the state's own millimetres.
// Anchors removed since are skipped, and anchors added since are left as they are.
void TrackingService::Impl::restore_anchor_positions() {
    for (const auto& [eui, p] : saved_anchor_positions) {
        const auto it = host.state.anchors.find(eui);
        if (it == host.state.anchors.end()) continue;
        it->second.x = p[0];
        it->second.y = p[1];
        it->second.z = p[2];
    }
}

// Turns the core's calibration stage into an outcome for the panel and ends the run. It takes no
// lock itself, unlike the public operations. Stages 1 to 3 are still under way; 0, 4 and 5 each
// put the show's positions back and clear `calibrating`, so each outcome is handled once.
void TrackingService::Impl::poll_anchor_calibration() {
    if (!calibrating) return;
    const int phase = host.state.calibration_stage;
    if (phase >= 1 && phase <= 3) return;
    if (phase == 0) {
        restore_anchor_positions();
        calibrating = false;
    } else if (phase == 5) {
        restore_anchor_positions();
        calibrating = false;
        calibration_message =
            "Calibration failed: an anchor pair did not range. Check that every anchor is on and heard, and the "
            "tracker is at the origin, then try again.";
        Log::get().warn("Tindrel", "Anchor calibration failed; the show's anchor positions are unchanged.");
    } else if (phase == 4) {
        // The proposals have to be collected before the positions are restored, because until then
        // the solved values stand in the anchors themselves. Each row pairs the saved position
        // with the solved one, both in metres.
        proposals.clear();
        for (const auto& [eui, saved] : saved_anchor_positions) {
            const auto it = host.state.anchors.find(eui);
            if (it == host.state.anchors.end()) continue;
            const tindrel::Anchor& a = it->second;
            proposals.push_back({eui, a.name, saved[0] / 1000.0f, saved[1] / 1000.0f, saved[2] / 1000.0f,
                                 a.x / 1000.0f, a.y / 1000.0f, a.z / 1000.0f});
        }
        std::sort(proposals.begin(), proposals.end(),
                  [](const AnchorProposalRow& a, const AnchorProposalRow& b) { return a.name < b.name; });
        // The show keeps its old positions until the proposals are accepted through
        // keep_anchor_calibration.
        restore_anchor_positions();
        calibrating = false;
        calibration_message = "Solved. Keep these positions, or discard them.";
        Log::get().info("Tindrel", "Anchor calibration solved " + std::to_string(proposals.size()) +
                                       " anchor positions; waiting to be kept or discarded.");
    }
}

void TrackingService::discard_anchor_calibration() {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    Impl& m = *impl_;
    // Without proposals nothing changes, so the message of a failed or cancelled run stays
    // readable.
    if (m.proposals.empty()) return;
    m.proposals.clear();
    m.calibration_message.clear();
    m.host.state.calibration_stage = 0;
    Log::get().info("Tindrel", "Anchor calibration discarded; the show's anchor positions are unchanged.");
}

// Stops a calibration that is still running. Clearing `calibrating` under the same lock as the
// restore means the next poll returns at once and does not report an outcome for the abandoned
// run.
void TrackingService::cancel_anchor_calibration() {
    impl_->assert_unlocked();
    auto lock = impl_->lock_for_edit();
    Impl& m = *impl_;
    if (!m.calibrating) return;
    m.host.state.calibration_stage = 0;
    m.host.anchor_calibration.reset();
    m.restore_anchor_positions();
    m.calibrating = false;
    m.calibration_message = "Calibration cancelled.";
    Log::get().info("Tindrel", "Anchor calibration cancelled; the show's anchor positions are unchanged.");
}

// Checks what a calibration needs, saves the anchor positions and hands over to the core. The
// first check that fails gives the reason. The outcome arrives later, through
// poll_anchor_calibration.
bool TrackingService::start_anchor_calibration(std::string& reason) {
    impl_->assert_unlocked();
    if (!running_.load()) {
        reason = "Start tracking first: calibration ranges the anchors over the network.";
        return false;
    }
    auto lock = impl_->lock_for_edit();
    Impl& m = *impl_;
    tindrel::EngineState& state = m.host.state;
    if (m.calibrating) {
        reason = "Calibration is already running.";
        return false;
    }
    if (state.anchors.size() < 3) {
        reason = "Calibration needs at least three anchors.";
        return false;
    }
    if (state.trackers.empty()) {
        reason = "Add one tracker and place it at the stage origin.";
        return false;
    }
    if (state.trackers.size() > 1) {
        reason = "Calibration ranges to one tracker at the origin: have exactly one tracker in the show while "
                 "calibrating.";
        return false;
    }
    m.saved_anchor_positions.clear();
    // Saved before the core starts, since solving overwrites the anchors. Failure, cancelling and
    // the "before" side of the proposals all rely on this copy.
    for (const auto& [eui, a] : state.anchors) m.saved_anchor_positions[eui] = {a.x, a.y, a.z};
    // Proposals of an earlier run that were neither kept nor discarded are dropped here.
    m.proposals.clear();
    m.calibration_message.clear();
    state.calibration_stage = 0;
    const tindrel::CommandFn command = tindrel::UwbCommander::make_command_fn(m.host);
    // On the loop's clock, which the core's ticks judge the calibration's time-outs by.
    const double now = static_cast<double>(m.clock.now_ns()) / 1e9;
    if (!m.host.start_anchor_calibration(m.host.anchor_calibration, command, now)) {
        reason = "Calibration could not start.";
        // `calibrating` is still false at this point, so after a failed start the poll has nothing
        // to finish.
        state.calibration_stage = 0;
        return false;
    }
    m.calibrating = true;
    Log::get().info("Tindrel", "Anchor calibration started: " + std::to_string(state.anchors.size()) +
                                   " anchors ranging to the origin tracker.");
    return true;
}

// Only searches and reserves nothing, so a place found here may be taken by the time a fixture is
// added. A footprint below 1 counts as 1.
void TrackingService::find_free_place(std::int32_t footprint, std::int32_t& universe, std::int32_t& address) const {
    impl_->assert_unlocked();
    std::lock_guard<Impl::MainMutex> lock(impl_->mutex);
    impl_->host.place_fixture(std::max(footprint, 1), universe, address);
}

}  // namespace vh
