#pragma once
// Inside of the sACN output service, shared by its source file, its tests and its benchmark.
// An Impl can be built without its thread, so tests drive `tick` with a clock of their own.
// The fields under `mutex` are marked; everything else belongs to the loop thread alone.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/sockets.h"
#include "io/dmx_out_service.h"

namespace vh {

// One console heard on a universe.
struct DmxOutService::ConsoleSource {
  SacnCid cid{};
  std::string name;  // as sent
  std::uint8_t priority = 0;
  std::array<std::uint8_t, 512> levels{};
  std::int32_t slot_count = 1;
  double last_heard = 0;  // seconds since the service started
  double first_heard = 0;
};

// The sending state of one universe.
struct DmxOutService::UniverseOutput {
  bool sending = false;
  int terminating = 0;  // Stream Terminated packets still to send
  SacnCid own_cid{};
  std::vector<ConsoleSource> sources;  // in order of first hearing
  std::int32_t mode = 0;
  std::uint8_t sequence = 0;
  std::unique_ptr<SocketHandle> socket;  // hears the console
  bool console_heard = false;
  bool priority_warned = false;
  bool disagree_warned = false;
  bool announced = false;
  std::array<std::uint8_t, 512> levels{};
  std::int32_t slot_count = 0;
  // This pass: the current console (index in sources, -1 none) and whether it has producers.
  int current = -1;
  bool has_producers = false;
  bool hear = false;  // a producer wants the console heard even in mode 1
  bool open_warned = false;  // the failure to open its listening socket was said
};

struct DmxOutService::Impl {
  using Clock = std::function<std::int64_t()>;  // monotonic nanoseconds
  using ProducerTable = std::map<std::int32_t, std::map<std::string, std::shared_ptr<const Producer>>>;

  explicit Impl(const SacnCid& cid, Clock clock = {});
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // The facade's calls.
  void set_levels(const std::string& producer, std::int32_t universe, std::int32_t mode, const Levels& levels,
                  const Levels* idle = nullptr);
  void release(const std::string& producer, std::int32_t universe);
  void release_all(const std::string& producer);
  void hear_console(const std::string& producer, std::int32_t universe);
  void configure(const Settings& settings);
  bool console_levels(std::int32_t universe, Levels& out) const;
  Status status() const;

  // The thread body, and one pass of it.
  void run();
  void tick(bool final);

  // Parts of a pass.
  double seconds() const;
  void choose_interface();
  void open_listener(std::int32_t universe, UniverseOutput& out);
  bool open_send_socket();
  void receive(double x);
  void take_console_packet(const std::uint8_t* data, std::size_t length, double x);
  void send_data(std::int32_t universe, UniverseOutput& out, std::uint8_t options);
  void send_discovery(const std::vector<std::int32_t>& list);
  bool send_packet(std::int32_t universe_for_address);
  void publish(const ProducerTable& table);

  // Under the mutex.
  mutable std::mutex mutex;
  Settings requested;
  bool changed = true;
  ProducerTable producers;
  std::uint64_t producers_generation = 0;  // moves on with every change of the table
  Status published;
  std::map<std::int32_t, Levels> sent_levels;

  SacnCid cid;
  std::mutex pass_mutex;  // held by the loop through each pass (see hold_passes)
  std::atomic<bool> stop{false};
  std::thread thread;

  // The loop's own.
  Clock clock;
  Settings applied;
  ProducerTable table;  // the pass's copy of `producers`
  std::uint64_t table_generation = ~std::uint64_t{0};
  std::map<std::int32_t, UniverseOutput> outputs;
  std::unique_ptr<SocketHandle> send_socket;
  std::vector<std::uint8_t> packet;  // reused for every packet built
  std::vector<std::uint8_t> receive_buffer;
  double next_reopen = 0;
  std::string error;
  std::int64_t started_ns = 0;
  std::string iface_in_use;
  bool iface_missing = false;
  bool iface_warned = false;
  double next_discovery = 0;
  std::vector<std::int32_t> last_announced;
  std::uint64_t packet_count = 0;
  std::uint64_t discovery_count = 0;

  // Linux hands every socket bound to the port the multicast of every group any socket of this
  // computer joined, unless told not to. Only the benchmark turns this off, to show the cost.
  bool hear_only_joined_groups = true;

  static constexpr double console_timeout = 2.5;  // seconds
  static constexpr double reopen_interval = 5;
  static constexpr double discovery_interval = 10;
  static constexpr int datagrams_per_pass = 256;
  static constexpr std::size_t max_sources = 64;  // consoles heard on one universe
  static constexpr std::size_t receive_size = 1500;
  static constexpr int listen_buffer_bytes = 262144;
  static constexpr std::int64_t final_pass_gap_ns = 2'000'000;
};

}  // namespace vh
