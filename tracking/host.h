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
    // Sets a fixture's follow value from its companion channel once the console level has held
    // for 0.1 s; each distinct value is applied once.
    void read_companion_targets(const std::unordered_map<std::int32_t, std::vector<std::uint8_t>>& levels,
                                std::unordered_map<std::int32_t, CompanionWatch>& watch, double now);

    // Tracker positions from the ranges of the taken messages.
    void solve_positions(SolverState& solver_state, const std::vector<UwbMessage>& messages, double now);
    // The anchor calibration's use of one range while it ranges to the origin or the pairs.
    void origin_step(AnchorCalibration& calibration, const CommandFn& command, const UwbDistance& distance,
                     double now);
    // The anchor calibration's time-outs and next requests.
    void calibration_step(AnchorCalibration& calibration, const CommandFn& command, double now);

    // Plans the anchors' ranging slots when the trackers change, when an anchor comes online and
    // every 30 s, and asks the others to range now once a cycle.
    void drive_ranging(double now);
    static RangingPlan plan_schedule(const std::vector<AnchorPlanInfo>& anchors,
                                     const std::vector<std::string>& tracker_euis, const RangingConfig& config,
                                     const std::function<std::optional<std::uint16_t>(const std::string&)>& mac16,
                                     bool range_now_due);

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
};

}  // namespace tindrel
