#pragma once
// The tracking core's records: the setup it stores in a show (patched fixtures, anchors,
// trackers, settings), its live tables, and what every record holds when it is made. Lengths
// are millimetres, times steady-clock seconds, angles radians, unless a name says otherwise.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tindrel {

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// One patched fixture of the setup.
struct PatchedFixture {
    std::string fixture_name;
    std::string fixture_type;  // the library definition's "name"
    std::string mode_name;
    std::int32_t universe = 1;
    std::int32_t start_address = 1;
    std::int32_t footprint = 1;
};

// The console channel whose level picks the tracker a fixture follows.
struct CompanionChannel {
    std::int32_t companion_universe = 1;
    std::int32_t companion_address = 1;
};

// A fixture's pan and tilt DMX values taken while its beam was on a tracker.
struct CalibrationPoint {
    std::int32_t pan_dmx = 0;
    std::int32_t tilt_dmx = 0;
    float uwb_x = 0.0f;
    float uwb_y = 0.0f;
    float uwb_z = 0.0f;
};

// The pan/tilt model fitted to a fixture's calibration points; not stored in the session.
struct FixtureModel {
    Vec3 position;
    Vec3 up{0.0f, 0.0f, 1.0f};
    Vec3 pan_reference{0.0f, 1.0f, 0.0f};  // unit vector in the horizontal plane
    float pan_scale = 0.0f;                              // DMX steps per radian
    float tilt_scale = 0.0f;
    std::int32_t pan_offset = 0;
    std::int32_t tilt_offset = 0;
    bool calibrated = false;
};

// Per patched fixture: its parameters, bit depths, follow value and calibration.
struct FixtureState {
    std::unordered_map<std::string, float> parameter_values;  // attribute -> 0..1
    std::unordered_map<std::string, std::int32_t> bit_depths;  // attribute -> bits
    std::int32_t target = 0;  // follow value read from the companion channel, 0..100
    std::vector<CalibrationPoint> calibration_points;
    FixtureModel model;
    bool calibration_mode = false;
    std::int32_t calibration_state = 0;  // 0 none, 2 in progress, 1 finished
    float fit_residual = -1.0f;          // below 0 until a fit ran
    std::string calibration_note;
};

struct Anchor {
    std::string name;
    std::string eui;  // equal to its key
    float x = 0.0f, y = 0.0f, z = 0.0f;
    bool cam_pose_set = false;
    bool cam_calibrated = false;
    float cam_yaw_rad = 0.0f;
    float cam_pitch_rad = 0.0f;
    float cam_roll_rad = 0.0f;
    float cam_hfov_deg = 62.2f;
    float cam_rms_px = 0.0f;
    float cam_pitch_sigma_deg = 0.0f;
    // Live, not stored. `online`: heard since the record was made (the ranging plan's test, never
    // cleared); `heard`: online and heard within the last anchor_silence_s, as of the last tick.
    bool online = false;
    bool heard = false;
    std::string address;  // where commands go, as last heard
    bool plan_sent = false;
    // The first orders the anchors in the ranging plan, the second in the calibration's
    // pairs; -1 until a setup is read or anchors are imported.
    std::array<std::int32_t, 2> ranging_slots{-1, -1};
};

struct Tracker {
    std::string name;
    std::string eui;  // equal to its key
    std::int32_t tracker_id = 0;
    float battery = 0.0f;  // 0..1
    float z_offset_mm = 0.0f;
    // Live, not stored. `has_position`: located now, solved within the last coast_limit_s; a
    // tracker silent longer keeps its last position but is not shown or sent as live.
    // `ever_located`: solved at least once, so that `position` is a place it stood, not the origin.
    Vec3 position;  // solved, in the output axes
    bool has_position = false;
    bool ever_located = false;
    std::array<float, 4> orientation{0.0f, 0.0f, 0.0f, 1.0f};  // quaternion x, y, z, w
    double fixed_at = 0.0;  // steady seconds of its last solution
};

// An anchor silent longer than this is not heard now.
inline constexpr double anchor_silence_s = 3.0;
// A tracker coasts on its filter this long after its last solution; after that it is not located.
inline constexpr double coast_limit_s = 1.0;

enum class SceneModelFormat : std::uint8_t { unknown = 0, obj = 1, stl = 2, gltf = 3, glb = 4 };

struct SceneModel {
    std::string asset_hash;
    std::string display_name;
    std::string source_filename;
    SceneModelFormat format = SceneModelFormat::unknown;
    std::array<float, 3> bbox_min{};
    std::array<float, 3> bbox_max{};
    std::array<float, 3> position{};
    std::array<float, 3> rotation_deg{};
    float scale = 1.0f;
    float import_mm_per_unit = 1000.0f;
    bool import_y_up_to_z_up = false;
    bool visible = true;
    bool smooth_shading = true;
    std::array<float, 3> color{0.62f, 0.62f, 0.66f};
};

struct NetworkSettings {
    std::string protocol = "sACN";
    std::string input_nic_ip;
    std::string output_destination;
    std::int32_t sacn_priority = 100;  // console sources at or above it are not used
    bool psn_enabled = false;
    std::string psn_multicast_address = "236.10.10.10";
    std::int32_t psn_port = 56565;
    std::string psn_interface;
    bool psn_send_orientation = false;
};

struct ZPrior {
    float center_mm = 1500.0f;
    float weight = 0.0f;
    float ui_lowest_mm = 1500.0f;
    float ui_highest_mm = 1500.0f;  // the same as the lowest, not a larger value
};

struct AxisOrientation {
    bool orientation_set = false;
    float x_reference_x = 1.0f;
    float x_reference_y = 0.0f;
    float x_reference_z = 0.0f;
    bool swap_xy = false, swap_xz = false, swap_yz = false;
    bool invert_x = false, invert_y = false, invert_z = false;
};

struct ListViewPrefs {
    std::uint8_t sort_mode = 0;
    std::vector<std::string> custom_order;
};

struct ViewPrefs {
    ListViewPrefs fixtures;
    ListViewPrefs trackers;
    ListViewPrefs anchors;
    ListViewPrefs overview;
};

// The setup and the live tables of one tracking core (and of a scratch copy used to check a
// stored setup before it replaces the live one).
struct EngineState {
    std::unordered_map<std::int32_t, PatchedFixture> fixtures;
    std::unordered_map<std::int32_t, CompanionChannel> companions;
    std::unordered_map<std::int32_t, FixtureState> fixture_states;
    std::unordered_map<std::string, Anchor> anchors;    // by EUI
    std::unordered_map<std::string, Tracker> trackers;  // by EUI
    // Live: the kind of each device's last message, and when each anchor was last heard.
    std::unordered_map<std::string, std::string> device_kinds;
    std::unordered_map<std::string, double> last_heard;
    std::vector<SceneModel> scene_models;
    NetworkSettings network_settings;
    ZPrior z_prior;
    float z_prior_noise_mm = 30.0f;          // not stored in the session
    bool z_prior_from_height_range = false;  // not stored in the session
    AxisOrientation axis_orientation;
    float heading_radians = 0.0f;
    ViewPrefs view_prefs;
    std::uint8_t display_units = 0;
    // Live: 0 idle, 1 ranging to the origin, 2 ranging pairs, 3 solving, 4 solved, 5 failed.
    std::uint8_t calibration_stage = 0;
};

// The distance an anchor reports when it has no range; a distance read as no range is given it.
inline constexpr float no_range_mm = 655350.0f;

// One anchor-to-tracker (or anchor-to-anchor) distance from the network.
struct UwbDistance {
    std::string source_eui;
    std::string source_address;
    std::string target_eui;
    std::string target_kind;
    float distance_mm = 0.0f;
    double time = 0.0;  // when the datagram was read
};

// One parsed datagram from an anchor or tracker, queued for the core's tick.
struct UwbMessage {
    bool valid = false;
    std::string eui;
    std::string type;     // as sent
    std::string kind;     // "anchor" for a heartbeat, else the type
    std::string address;  // "ip" when given, else the sender's address
    bool has_battery = false;
    float battery = 0.0f;  // percent, as sent
    bool has_quat = false;
    std::array<float, 4> quat{1.0f, 0.0f, 0.0f, 0.0f};  // as sent, scalar first
    std::vector<UwbDistance> distances;
    // A part of it was skipped or read as no range: "distances" that is no list, an element
    // that is no object, or a distance without a target or without a number above 0. Such a
    // message never moves where an anchor takes commands; only a whole one does.
    bool broken = false;
};

// A fixture's companion channel as last read from the console.
struct CompanionWatch {
    std::int32_t level = 0;  // 0..255
    double since = 0.0;      // when that level was first seen
    bool seen = false;
    std::int32_t applied_target = 0;
    // A level has held 0.1 s since the entry was made: the follow value is what the console sends.
    // Also set when the console has sent nothing for the channel for the console silence below:
    // there is no console to wait for, and the follow value stays 0.
    bool read = false;
    double unheard_since = -1.0;  // when the channel was first looked for and not heard; -1: heard
};

// How long a follow channel the console never sends is waited for before the light is aimed
// without it: sACN's own time for a source to count as lost.
constexpr double console_silence_s = 2.5;

// The motion filter of one solved tracker: three models per axis.
struct TrackerFilter {
    TrackerFilter();

    Vec3 position;
    Vec3 velocity;  // mm/s
    double predict_time = 0.0;
    double update_time = 0.0;
    bool initialised = false;
    // [axis][model]: position, velocity, acceleration, and the 3 x 3 covariance, row-major.
    std::array<std::array<std::array<float, 3>, 3>, 3> state{};
    std::array<std::array<std::array<float, 9>, 3>, 3> covariance{};
    std::array<std::array<float, 3>, 3> model_probability{};  // [axis][model]
    std::array<float, 3> measurement_variance{40000.0f, 40000.0f, 40000.0f};  // mm^2

    // Every model of each axis at the point, at rest; both times now.
    void initialise(const Vec3& point, double now);
    // Mixing and prediction over dt seconds on every axis, then the update with the
    // measurement when there is one and it passes the gate, then combine().
    void step(const std::optional<Vec3>& measurement, float dt);
    // The mixed states of one axis; fills the predicted model probabilities.
    void mix(int axis, std::array<float, 3>& predicted_probability);
    // The output position and velocity: the probability-weighted sums over the models.
    void combine();
};

// Easing of the tracker height prior's weight.
struct ZPriorEase {
    float weight = 0.0f;
    float from = 0.0f;
    float target = -1.0f;  // below 0: the first tick starts an ease
    double start = 0.0;
    // The weight eased toward: the stored weight whenever that changes, 0 once a tracker was
    // solved. Kept here so the setup's own weight stays as the operator set it.
    float live_weight = 0.0f;
    float stored_seen = 0.0f;
    bool stored_seen_valid = false;
};

// The position solver's tables, made empty with the core.
struct SolverState {
    std::unordered_map<std::string, float> last_distance;     // "source_target" -> mm
    std::unordered_map<std::string, double> last_range_time;  // "source_target" -> s
    // tracker EUI -> anchor EUI -> the last accepted range
    std::unordered_map<std::string, std::unordered_map<std::string, UwbDistance>> ranges;
    std::unordered_map<std::string, TrackerFilter> filters;  // by tracker EUI
    ZPriorEase z_prior_ease;
    std::int32_t fewest_anchors_used = 0;

    // How a tracker's height prior is blended in.
    static constexpr float prior_noise_mm = 30.0f;
    static constexpr float prior_largest_weight = 4.0f;
    static constexpr float prior_smallest_spread_mm = 5.0f;
    static constexpr double prior_sample_max_age_s = 0.5;
    static constexpr float prior_on_ratio = 0.5f;
    static constexpr float prior_off_ratio = 0.35f;
    static constexpr double prior_ease_s = 0.6;
};

// The work data of an anchor calibration.
struct AnchorCalibration {
    std::vector<std::string> euis;
    // anchor EUI -> other anchor's EUI (or "ORIGIN") -> agreed distance
    std::unordered_map<std::string, std::unordered_map<std::string, float>> distances;
    // anchor EUI -> other anchor's EUI (or "ORIGIN") -> distances received
    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<float>>> samples;
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;  // ranger, target
    std::int32_t pair_index = 0;
    std::int32_t retries = 0;
    double request_time = 0.0;

    void reset();
};

// The X-axis trace: traced fixtures aim at points along the tracking room's X axis.
struct AxisTrace {
    bool on = false;
    bool one_point_each = false;  // hold one point per fixture instead of sweeping
    std::vector<std::int32_t> fixtures;
    float position_mm = 0.0f;
    std::int32_t direction = 1;
    // The fixture's place in the trace, or -1 when it is not traced.
    std::int32_t index_of(std::int32_t fixture) const;
};

// The ranging schedule's fixed settings.
struct RangingConfig {
    std::int32_t cycle_ms = 100;
    std::int32_t slot_ms = 12;
    std::int32_t tracker_limit = 32;
    double resend_interval_s = 30.0;
    std::int32_t anchor_offset_step_ms = 1;
};

// The ranging schedule's state kept by the core.
struct RangingState {
    std::unordered_map<std::string, std::string> plan_keys;  // anchor EUI -> tracker key of its plan
    double last_range_now = 0.0;
    double last_resend = 0.0;
    bool enabled = true;
    RangingConfig config;
};

// What the ranging plan knows of one anchor, made every tick.
struct AnchorPlanInfo {
    std::string eui;
    bool online = false;
    bool has_address = false;
    bool needs_plan = false;
    std::int32_t plan_number = -1;  // the anchor's first ranging-plan number
};

// A tracker that the plan gives slots to.
struct PlannedTracker {
    std::uint16_t mac16 = 0;
    std::string eui;
};

// One ranging plan and the commands that carry it to the anchors.
struct RangingPlan {
    std::vector<std::pair<std::string, std::string>> commands;  // anchor EUI, command text
    std::vector<std::string> tasked;                            // anchors given a new plan
    std::string master_eui;
    std::int32_t assigned = 0;
    std::int32_t unassigned = 0;
    std::int32_t slot_count = 0;
    std::int32_t shortest_cycle_ms = 0;
    std::int32_t cycle_ms = 0;
    bool cycle_stretched = false;
};

}  // namespace tindrel
