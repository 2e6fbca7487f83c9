// The pixel-driver device service: one "Taviks loop" thread finds the Taviks by mDNS or by
// address, keeps a WebSocket to each as observer or controller, reads their info, telemetry and
// faults, and pushes configurations and pixel maps. Other threads only queue requests and copy
// the published snapshot; none of them ever waits for the network.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/project/tavik_config.h"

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
        uint64_t passes = 0;  // the loop's passes so far (a test waits on whole passes)
    };

    // A connection's state.
    enum ConnState : int32_t { idle = 0, connecting = 1, upgrading = 2, greeting = 3, open = 4, waiting = 5 };

    struct AddressRequest {
        std::string host;
        int32_t port = 0;
    };
    struct PushRequest {
        std::string mac;
        TavikConfig config;
    };

    struct Options {
        // Steady seconds; empty: the service's own steady clock. Tests turn time by hand so the
        // 3 to 30 s rules run without waiting.
        std::function<double()> clock;
        // Called on the loop thread before each device's pass, with its key (tests).
        std::function<void(const std::string& key)> before_device;
    };

    // Starts the "Taviks loop"; throws when the thread cannot be started.
    explicit TavikService(int mdns_port, Options options = {});
    ~TavikService();
    TavikService(const TavikService&) = delete;
    TavikService& operator=(const TavikService&) = delete;

    int mdns_port() const { return mdns_port_; }
    // A copy of the latest snapshot (the empty one before the loop's first pass).
    Status status() const;

    // Requests, applied at the loop's next pass.
    void add_address(const std::string& host, int32_t port);
    void forget_address(const std::string& host, int32_t port);
    void identify(const std::string& key);
    void set_finding(bool on);
    // The MACs the show controls and the show text every hello carries; the same set written
    // otherwise (case, separators, order, duplicates) is no change.
    void set_controlled(const std::string& show, const std::vector<std::string>& macs);
    // Forgets a refusal remembered for the MAC, so the device is asked for control again.
    void take_control(const std::string& mac);
    // Queues a push; ids come in call order, one for every push whatever becomes of it.
    uint64_t push(const std::string& mac, const TavikConfig& config);

    struct Device;
    struct Impl;

private:
    int mdns_port_;
    Impl* impl_ = nullptr;
};

// The order of Status::taviks: by shown name (name, else instance), then by key, bytewise.
bool tavik_sort_less(const TavikService::Tavik& a, const TavikService::Tavik& b);

// Whether a device's text names the address as a whole dotted token (192.168.1.2 is not named
// by "192.168.1.23"): how a close reason tells that the held controller slot is our own.
bool tavik_text_names_address(const std::string& text, const std::string& address);

}  // namespace vh
