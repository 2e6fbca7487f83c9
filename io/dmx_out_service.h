#pragma once
// The sACN output service, the one way DMX leaves this computer. Producers inside the program
// hand it 512 levels per universe under their own names; its thread "sACN output loop" lays
// them over a lighting console heard on each universe and sends E1.31 44 times a second.
//
// Producer modes: 0 "over console" (sent only while a console is heard on the universe, so the
// fixtures fall back to the console whenever we stop), 1 "own" (always sent, alone, over
// zeros), 2 "over console, else alone" (merged over the console while one is heard, otherwise
// sent alone over the producers' idle values).
//
// Every call takes the service's one mutex for a short copy and may come from any thread; the
// service never calls out while holding it.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/dmx_out_config.h"
#include "io/sacn_packets.h"

namespace vh {

class DmxOutService {
public:
  // One universe of levels: slot 1 first; negative leaves the slot undriven, above 255 is 255.
  using Levels = std::array<std::int16_t, 512>;

  static constexpr std::int64_t period_ns = 22'727'272;  // 44 passes a second

  struct Settings {
    bool on = false;
    int priority = 150;  // 1..200
    std::string source_name = "Vanehost";
    int listen_port = sacn_port;  // where the console is heard
    std::string destination;      // IPv4 address for every packet; empty: the multicast groups
    int send_port = sacn_port;
    std::string iface;  // IPv4 address text of the interface; empty: the system's choice
    bool operator==(const Settings&) const = default;
  };
  // The defaults with the show's switch, priority and interface.
  static Settings settings_from(const DmxOutConfig& config);

  // One producer's contribution to one universe.
  struct Producer {
    std::int32_t mode = 0;
    Levels levels{};
    Levels idle{};  // under the cues when sent without a console (mode 2); all -1: none
    bool hear_console = false;  // listen for the console even in mode 1 (see hear_console)
  };

  struct UniverseRow {
    std::int32_t universe = 0;
    std::int32_t mode = 0;
    std::vector<std::string> producers;  // ascending
    bool console_heard = false;
    std::string console_name;  // as the console sent it
    std::int32_t console_priority = 0;
    bool console_not_below = false;  // the console's priority is not below ours
    bool sending = false;
    std::string state;
  };

  struct Status {
    bool on = false;
    bool socket_open = false;  // the sending socket
    std::string error;  // the last failure to open a listening socket
    std::int32_t priority = 150;
    std::uint64_t packets = 0;  // data and termination packets sent
    std::uint64_t discovery_packets = 0;
    std::string iface;  // in use; empty: any
    bool iface_missing = false;  // the show's interface is not on this computer
    std::vector<UniverseRow> universes;  // ascending
  };

  // Starts the loop (switched off). Throws std::system_error when the thread cannot start.
  explicit DmxOutService(const SacnCid& cid);
  // Stops the loop, which first ends every universe it sent with Stream Terminated packets.
  ~DmxOutService();
  DmxOutService(const DmxOutService&) = delete;
  DmxOutService& operator=(const DmxOutService&) = delete;

  // Replaces the producer's levels on the universe (1..63999; others are ignored).
  void set_levels(const std::string& producer, std::int32_t universe, std::int32_t mode, const Levels& levels,
                  const Levels* idle = nullptr);
  void release(const std::string& producer, std::int32_t universe);
  void release_all(const std::string& producer);
  // Keeps a listener for the console on a universe the producer drives even while it sends in
  // mode 1 (which never merges), so that status() tells whether a console is heard there. Lasts
  // until the producer releases the universe; nothing when the producer does not drive it.
  void hear_console(const std::string& producer, std::int32_t universe);
  // Applied at the loop's next pass; the priority is limited to 1..200.
  void configure(const Settings& settings);
  // The levels last sent on the universe (-1 beyond the slots sent); false when it is not sent.
  bool console_levels(std::int32_t universe, Levels& out) const;
  Status status() const;
  // status().on && status().socket_open, without copying the universes' rows.
  bool sending() const;
  // Keeps the loop between two passes for as long as the lock is held, so that a caller can see
  // what its calls did before a pass took them. Every other call still works meanwhile.
  [[nodiscard]] std::unique_lock<std::mutex> hold_passes();

  // "own", "over console", "over console, else alone".
  static const char* mode_text(std::int32_t mode);

  const SacnCid cid;  // this computer's sACN source identity

  struct ConsoleSource;
  struct UniverseOutput;
  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vh
