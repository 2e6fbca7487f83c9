#pragma once
// The tracking core: the setup and live tables, the show's fixture definitions, the UWB
// receiver, the console's DMX input, the position solver, anchor commands, anchor calibration,
// the X-axis trace, ranging, and the fixture and PosiStageNet outputs. It has no thread of its
// own: the tracking service calls it with its main mutex held.
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sockets.h"
#include "tracking/console_input.h"
#include "tracking/records.h"
#include "tracking/transport.h"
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
