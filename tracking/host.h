#pragma once
// The tracking core: the setup and live tables, the show's fixture definitions, the UWB
// receiver, the console's DMX input, the position solver, anchor commands, anchor calibration,
// the X-axis trace, ranging, and the fixture and PosiStageNet outputs. It has no thread of its
// own: the tracking service calls it with its main mutex held.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sockets.h"
#include "tracking/console_input.h"
#include "tracking/fixture_aiming.h"
#include "tracking/records.h"
#include "tracking/transport.h"
#include "tracking/uwb_commander.h"
#include "tracking/uwb_receiver.h"

namespace tindrel {

// The fixtures' DMX sent by the core itself.
struct FixtureOutput {
    std::unique_ptr<vh::SocketHandle> socket;  // empty: closed
    bool open = false;
};

// The PosiStageNet sender's state.
struct PsnOutput {
    std::unique_ptr<vh::SocketHandle> socket;  // empty: closed
    bool open = false;
    double last_data_time = 0.0;
    double last_info_time = 0.0;
    std::uint8_t frame_id = 0;
};

class Host {
public:
    Host();
    // Closes the outputs and the command transport first, then lets the rest go in reverse
    // order: the console input and the UWB receiver stop their threads before their tables
    // and the setup go.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Makes the command transport (send to anchors on 7779) when none is in use, then starts
    // the receiver on 7778 unless it runs; false when the receive port could not be opened.
    bool open_transports();
    void close_command_transport();

    // One tick of the core, at the steady clock's now: console levels, companion targets, the
    // received messages, ranges to the solver or the calibration, calibration time-outs, and
    // the X-axis trace's sweep.
    void tick();
    // The same with a given now (steady seconds), for a caller that keeps its own clock.
    void tick_at(double now);
    // Nothing is heard any more (the receiver stopped): every anchor not heard, every tracker not
    // located. What the engine keeps for ranging (`online`, positions) stays.
    void forget_heard();
    // Marks the anchors heard within anchor_silence_s and drops the trackers' fixes older than
    // coast_limit_s, logging when the last anchor falls silent and when they are heard again.
    void judge_heard(double now);
    // A setup was read into `state` over `before`. The devices still in it stay as heard
    // (anchors online and heard, trackers where they were located): they did not go away. A
    // fixture still on the same follow channel keeps its follow value and the reading of that
    // channel; a moved or new one is read again as new, so a level that holds sets its target
    // within 0.1 s. A light in calibration mode stays in it with the values it is steered to.
    void keep_live(const EngineState& before);
    // Sets a fixture's follow value from its companion channel once the console level has held
    // for 0.1 s; each distinct value is applied once.
    void read_companion_targets(const std::unordered_map<std::int32_t, std::vector<std::uint8_t>>& levels,
                                std::unordered_map<std::int32_t, CompanionWatch>& watch, double now);
    // Whether the fixture's companion channel has been read (a level held 0.1 s) since its
    // reading began, or the console has sent nothing for it for `console_silence_s`: until then
    // its follow value is not the console's.
    bool follow_read(std::int32_t index) const;
    // Everything heard of the console goes: its levels, every companion reading and every follow
    // value. What follows is read from the packets still to come.
    void forget_follows();

    // Tracker positions from the ranges of the taken messages.
    void solve_positions(SolverState& solver_state, const std::vector<UwbMessage>& messages, double now);
    // The anchor calibration's use of one range while it ranges to the origin or the pairs.
    void origin_step(AnchorCalibration& calibration, const CommandFn& command, const UwbDistance& distance,
                     double now);
    // The anchor calibration's time-outs and next requests.
    void calibration_step(AnchorCalibration& calibration, const CommandFn& command, double now);
    // Starts measuring the anchors: every anchor ranges to the tracker at the stage origin.
    // False, changing nothing, while one runs; false with stage 5 for fewer than 3 anchors.
    bool start_anchor_calibration(AnchorCalibration& calibration, const CommandFn& command, double now);
    // Asks the current pair's ranger to range its target, or solves when every pair is done.
    void range_anchor_pairs(AnchorCalibration& calibration, const CommandFn& command, double now);
    // Fits the layout from the measured distances: stage 4 with the anchors moved, or stage 5.
    void solve_anchor_calibration(AnchorCalibration& calibration);

    // PosiStageNet out, once per tick: data at most 30 times a second and names once a second,
    // while PSN is on and some tracker has a position.
    void send_psn(double now);

    // Plans the anchors' ranging slots when the trackers change, when an anchor comes online and
    // every 30 s, and asks the others to range now once a cycle.
    void drive_ranging(double now);
    static RangingPlan plan_schedule(const std::vector<AnchorPlanInfo>& anchors,
                                     const std::vector<std::string>& tracker_euis, const RangingConfig& config,
                                     const std::function<std::optional<std::uint16_t>(const std::string&)>& mac16,
                                     bool range_now_due);

    // Fixtures. Each accessor gives the neutral value for a fixture without a state.
    bool has_fixture(std::int32_t index) const;
    float parameter_value(std::int32_t index, const std::string& attribute) const;
    // 8 when unset or outside 1..24.
    std::int32_t bit_depth(std::int32_t index, const std::string& attribute) const;
    std::int32_t calibration_point_count(std::int32_t index) const;
    bool in_calibration_mode(std::int32_t index) const;
    std::int32_t target_of(std::int32_t index) const;
    // The tracker the beam is aimed at: the "Companion" parameter times 100, cut toward zero.
    std::int32_t companion_of(std::int32_t index) const;
    // The first tracker (lowest EUI) with that number that has been located (now, or held at
    // its last place), or none.
    const Tracker* tracker_with_id(std::int32_t id) const;

    // Flips calibration mode; on centres pan and tilt and darkens the rest, off zeroes all six.
    bool toggle_calibration_mode(std::int32_t index, bool& new_mode);
    // Takes the companion tracker's position with these DMX values unless a point already lies
    // within 200 mm; fits from the sixth point on. The count of points afterwards.
    std::int32_t add_calibration_point(std::int32_t index, std::int32_t pan_dmx, std::int32_t tilt_dmx);
    void solve_fixture_calibration(std::int32_t index, std::string* message = nullptr);
    void finish_calibration(std::int32_t index);
    bool aim(std::int32_t index, const FixtureModel& model, const Vec3& point, std::int32_t& pan,
             std::int32_t& tilt) const;
    bool aim_point(std::int32_t index, const Vec3& point, std::int32_t& pan, std::int32_t& tilt) const;
    // A calibrated model and a mode with pan and tilt: what aiming the fixture needs.
    bool can_be_aimed(std::int32_t index) const;
    // The aim at the fixture's companion tracker: false without a model, a companion chosen or
    // a place for that tracker.
    bool aim_at_companion(std::int32_t index, std::int32_t& pan, std::int32_t& tilt) const;
    // The fixture's DMX this tick when it is in calibration mode, traced, or aimed at its
    // companion tracker; false (nothing to send) otherwise.
    bool fixture_dmx(const nlohmann::json& library, std::int32_t index, std::int32_t& universe,
                     UniverseValues& values, const AxisTrace* trace) const;
    // The first free run of `footprint` channels over universes 1..32, or (1, 1).
    void place_fixture(std::int32_t footprint, std::int32_t& universe, std::int32_t& address) const;

    EngineState state;
    nlohmann::json library;  // the show's fixture definitions; null until the service sets them
    UwbReceiver uwb_receiver;
    ConsoleInput console_input;
    std::unordered_map<std::int32_t, CompanionWatch> companion_watch;  // by fixture index
    SolverState solver;
    std::unique_ptr<ITransport> transport;  // anchor commands; empty until opened
    ITransport* transport_in_use = nullptr;
    AnchorCalibration anchor_calibration;
    AxisTrace trace;
    RangingState ranging;
    std::unordered_map<std::int32_t, std::vector<std::uint8_t>> console_levels;  // universe -> 512 levels
    FixtureOutput fixture_output;
    PsnOutput psn;
    // Whether any anchor was heard at the last tick, and whether their silence was logged: one
    // line when the last one falls silent, one when they are heard again.
    bool anchors_heard = false;
    bool anchors_silent = false;
};

}  // namespace tindrel
