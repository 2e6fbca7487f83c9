// Helpers of the DMX tests: a receiver that reads E1.31 by offset (not through our own parser),
// a console's packets sent by hand, Python peers, and the "DMX out" log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/subprocess.h"
#include "io/sacn_packets.h"

namespace vh::test {

using Bytes = std::vector<std::uint8_t>;

// One E1.31 packet heard, read field by field.
struct Heard {
  std::uint32_t group = 0;  // the multicast group it was read from (host order)
  std::uint32_t root = 0;   // 4 data, 8 discovery
  SacnCid cid{};
  std::string name;
  int priority = 0, sequence = 0, options = 0, universe = 0, count = 0;
  Bytes slots;
  int page = 0, last_page = 0;
  std::vector<int> universes;  // discovery
  std::int64_t time_ns = 0;
  bool terminated() const { return (options & 0x40) != 0; }
};

// Sockets joined to the groups of some universes (and the discovery group), one each.
class Listener {
public:
  explicit Listener(const std::vector<std::int32_t>& universes, bool discovery = false,
                    const std::string& iface = "");
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  bool ok() const { return ok_; }
  // Keeps only the packets of this source (a console sent by the test is heard here too).
  void only_from(const SacnCid& cid) {
    only_ = cid;
    filter_ = true;
  }
  // Reads until `count` packets came or `seconds` passed.
  std::vector<Heard> take(std::size_t count, double seconds = 2);
  // Everything that arrives until nothing has come for `quiet` seconds.
  std::vector<Heard> drain(double quiet = 0.08);

private:
  std::vector<std::pair<int, std::uint32_t>> sockets_;
  bool ok_ = true;
  SacnCid only_{};
  bool filter_ = false;
  void read_ready(int timeout_ms, std::vector<Heard>& out);
};

// Sends one data packet as a console would, to the universe's group (multicast loop on).
void console_send(std::int32_t universe, std::uint8_t priority, const SacnCid& cid, const std::string& name,
                  const Bytes& levels, std::uint8_t options = 0, const std::string& iface = "");
SacnCid cid_of(std::uint8_t byte);

// "DMX out" lines newer than the mark.
std::vector<LogEntry> dmx_log_since(std::uint64_t after);
std::vector<std::string> dmx_texts(std::uint64_t after);
int dmx_count(std::uint64_t after, const std::string& text);
bool wait_for_dmx_line(std::uint64_t after, const std::string& text, double seconds);

// A Python peer (tests/io/sacn_peer.py unless another script of tests/io is named), started
// and waited for until it is ready.
struct PythonPeer {
  Subprocess process;
  std::string script = "sacn_peer.py";
  bool start(const std::vector<std::string>& args, std::string& why);
  std::string finish();  // its output to the end
};

}  // namespace vh::test
