// The pixel-driver device service. This build opens no sockets and runs no device loop yet: its
// status is the empty snapshot a service publishes before its first pass.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vh {

class TavikService {
public:
    // A fault the device asserts.
    struct Fault {
        std::string code;
        std::string text;
        std::string message;
    };

    enum PushState : int32_t { none = 0, sending = 1, saved = 2, failed = 3 };
    enum Link : int32_t { pending = 0, connected = 1, refused = 2, unreachable = 3 };

    // The latest result of a push for one MAC.
    struct PushResult {
        uint64_t id = 0;
        int32_t state = none;
        std::string message;
        std::string fingerprint;
        uint32_t generation = 0;
    };

    // One device as the snapshot lists it.
    struct Tavik {
        std::string key;      // address:port
        std::string address;  // dotted IPv4
        uint32_t port = 0;
        bool added_by_address = false;
        bool advertised = false;
        std::string instance;
        std::string name;
        std::string mac;
        std::string tier;
        std::string firmware;
        std::string show;
        int32_t outputs = 0;
        int32_t proto = 0;
        uint32_t config_generation = 0;
        int32_t link = pending;
        std::string problem;
        bool controller = false;
        bool wanted = false;
        std::string refusal;
        uint64_t push_id = 0;
        int32_t push_state = none;
        std::string push_message;
        std::string push_fingerprint;
        uint32_t pushed_generation = 0;
        std::vector<Fault> faults;
        std::string protocol;
        std::string output_driver;
        int32_t start_universe = 0, start_address = 0, control_universe = 0, control_address = 0;
        int32_t cols = 0, rows = 0;
        std::vector<int32_t> universes;
        int32_t canvases = 0;
        int64_t uptime = 0;  // ms
        uint32_t map_generation = 0;
        bool telemetry_valid = false;
        double worst_frame = 0;     // ms
        double frame_budget = 22.0;  // ms
        std::string canvas_output;
        std::string fixture_mode;
        int32_t fixture_level = 255;
        bool fixture_source = false;
        int32_t pixels_own = 0, pixels_canvas = 0, pixels_dark = 0, pixels_starved = 0;
    };

    // The published snapshot.
    struct Status {
        bool available = true;
        bool finding = false;
        bool listening = false;
        std::string message;
        std::vector<Tavik> taviks;
        std::map<std::string, PushResult> push_results;
    };

    explicit TavikService(int mdns_port);
    ~TavikService();
    TavikService(const TavikService&) = delete;
    TavikService& operator=(const TavikService&) = delete;

    int mdns_port() const { return mdns_port_; }
    // A copy of the latest snapshot; with no device loop yet, always the empty one.
    Status status() const;

private:
    int mdns_port_;
};

}  // namespace vh
