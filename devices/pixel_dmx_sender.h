// The pixel DMX sender: each new picture of a pixel output whose send switch is on goes out as
// RGB DMX pixels from the output's start universe and address, as the sACN output's producer
// "Lucimesh" (mode 1: the universe's only source, over zeros). Its own thread takes the
// pictures from the pixel frame store every 4 ms; a picture is sent once, and the sACN output
// keeps sending the levels last set until the next one.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "io/dmx_out_service.h"

namespace vh {

class PixelFrameStore;

// One universe of converted pixels.
struct DmxPixelBlock {
  std::uint16_t universe = 0;
  std::array<std::uint8_t, 512> levels{};  // channel 1 first
  std::array<std::uint8_t, 512> driven{};  // 1 where a cell wrote the channel
};

// Lays width x height cells (three bytes each, red, green, blue, row after row) out from the
// start universe and address: the first universe takes (513 - address) / 3 cells, every later
// one 170 on channels 1..510. False (no blocks) when there are no cells, `cells` holds fewer
// bytes than they need, the address is outside 1..510, more than 64 universes are needed or
// they would leave 1..63999. The blocks vector is only resized, so it can live from one
// conversion to the next.
bool cells_to_dmx(const std::uint8_t* cells, std::size_t cell_bytes, std::uint16_t width, std::uint16_t height,
                  std::uint16_t start_universe, std::uint16_t start_address, std::vector<DmxPixelBlock>& blocks);

class PixelDmxSender {
public:
  using Levels = DmxOutService::Levels;
  using Clock = std::function<double()>;  // monotonic seconds

  // One output to send, as the show controller hands it over.
  struct Target {
    std::int32_t output = 0;
    std::string name;  // "Output 3" or "Output 3 (Canvas)": opens every line about it
    std::int32_t universe = 1;
    std::int32_t address = 1;  // the channel of the first cell's red
    bool operator==(const Target&) const = default;
  };

  // One status row per target, in target order.
  struct Row {
    std::int32_t output = 0;
    std::string name;
    std::int32_t universe = 0;
    std::int32_t address = 0;
    std::int32_t first_universe = 0;
    std::int32_t last_universe = 0;
    std::int32_t cells = 0;
    std::uint64_t pictures = 0;
    bool live = false;    // a new picture came within the last second
    bool shared = false;  // another target drives one of its universes too
    std::string problem;
    bool operator==(const Row&) const = default;
  };

  using UniverseMap = std::map<std::uint16_t, Levels>;

  // Starts the sender's thread with no targets. Throws std::system_error when it cannot.
  explicit PixelDmxSender(DmxOutService& service);
  // The same with another picture store and clock (tests).
  PixelDmxSender(DmxOutService& service, PixelFrameStore& store, Clock clock);
  // Stops, when stop was not called.
  ~PixelDmxSender();
  PixelDmxSender(const PixelDmxSender&) = delete;
  PixelDmxSender& operator=(const PixelDmxSender&) = delete;

  // Ends the thread, which first releases every universe it drove. Called from the sender's
  // own thread it throws std::logic_error.
  void stop();
  // Once a frame: takes the list when it differs from the one it has.
  void set_outputs(std::vector<Target> targets);
  std::vector<Row> status() const;
  // The current generation of the universes map; the map is copied into `out` only when
  // `known` differs from it.
  std::uint64_t universes_since(std::uint64_t known, UniverseMap* out) const;

  struct TargetState;

private:
  void run();
  void pass();
  void take_new_list();
  void send(TargetState& state, std::int32_t width, std::int32_t height);
  void release_target(TargetState& state);
  // Sets (or releases) one universe from every target that drives it; under `mutex_`.
  void publish_universe(std::uint16_t universe);
  void publish_rows(double now);

  DmxOutService& service_;
  PixelFrameStore& store_;
  Clock clock_;

  mutable std::mutex mutex_;
  std::vector<Target> configured_;
  bool changed_ = false;
  std::vector<Row> rows_;
  UniverseMap universes_;
  std::uint64_t generation_ = 0;

  std::atomic<bool> stop_{false};
  std::thread thread_;

  // The thread's own.
  std::vector<TargetState> states_;
  std::vector<DmxPixelBlock> blocks_;
};

struct PixelDmxSender::TargetState {
  Target target;
  std::uint64_t last_picture = 0;
  double last_picture_time = -1e9;  // an output without pictures is never live
  bool sending = false;
  std::set<std::uint16_t> universes;
  std::map<std::uint16_t, Levels> levels;  // what it drives on each of them
  std::uint64_t pictures_sent = 0;
  std::string problem;
  std::int32_t first_universe = 0;
  std::int32_t last_universe = 0;
  std::int32_t cells = 0;
};

}  // namespace vh
