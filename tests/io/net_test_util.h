// Helpers of the input tests: the test program's private network, plain sockets to play a
// console or a script, OSC bytes written by hand, a sink that records, and log look-ups.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/log.h"
#include "io/fired_action.h"

namespace vh {
// Readable failures: "{1 cue=c7 layer= origin=OSC /go value=0 output=0}".
inline std::ostream& operator<<(std::ostream& out, const FiredAction& a) {
  return out << "{" << int(a.action) << " cue=" << a.cue << " layer=" << a.layer << " origin=" << a.origin
             << " value=" << a.value << " output=" << a.output << "}";
}
}  // namespace vh

namespace vh::test {

// True when this process runs in a network namespace of its own (made before main, loopback
// up with a multicast route), so every test program can use the real ports without colliding.
bool private_network(std::string& why);

// A veth pair in that namespace, made once: "v0" holds veth_address with multicast on and a
// route for 224.0.0.0/4, "v1" holds veth_peer_address. Both are up, so both are listed as
// this computer's interfaces (loopback never is).
bool veth_network(std::string& why);
// The path of iproute2's "ip".
std::string ip_command();
inline constexpr const char* veth_address = "10.231.0.1";
inline constexpr const char* veth_peer_address = "10.231.0.2";
inline constexpr const char* veth_broadcast = "10.231.0.255";

// Sends one datagram to 127.0.0.1:port.
void send_udp(int port, const std::vector<std::uint8_t>& bytes);
void send_udp(int port, const std::string& text);
// A blocking TCP connection to 127.0.0.1:port; -1 on failure.
int connect_tcp(int port);
void send_all(int fd, const std::string& text);
// A socket that holds a port, as another program would: UDP or a TCP listener, no sharing.
int hold_udp_port(int port);
int hold_tcp_port(int port);

// Polls `done` every 10 ms until it holds or `seconds` pass.
bool wait_until(const std::function<bool()>& done, double seconds);

// Runs a program found on PATH (or an absolute one); returns its exit code, -1 when it did not run.
int run_tool(const std::string& program, const std::vector<std::string>& args, std::string* output = nullptr);

// OSC bytes by hand.
struct OscBytes {
  std::vector<std::uint8_t> bytes;
  OscBytes& text(const std::string& t);  // zero-terminated, padded to 4
  OscBytes& i32(std::int32_t v);
  OscBytes& f32(float v);
  OscBytes& f64(double v);
  OscBytes& i64(std::int64_t v);
  OscBytes& raw(const std::vector<std::uint8_t>& b);
};
std::vector<std::uint8_t> osc_message(const std::string& address, const std::string& tags = "",
                                      const std::function<void(OscBytes&)>& args = {});
std::vector<std::uint8_t> osc_bundle(const std::vector<std::vector<std::uint8_t>>& elements);

// Records what the service fires, from the inputs loop, for the test thread.
class RecordingSink {
public:
  void operator()(const FiredAction& action);
  std::vector<FiredAction> actions() const;
  std::size_t count() const;
  bool wait_for(std::size_t n, double seconds) const;
  // The sink for InputService (holds a pointer to this).
  std::function<void(const FiredAction&)> sink();

private:
  mutable std::mutex mutex_;
  std::vector<FiredAction> actions_;
};

// Log entries of the category "Input" newer than `after`.
std::vector<LogEntry> input_log_since(std::uint64_t after);
std::vector<std::string> input_log_texts(std::uint64_t after);
int count_log(std::uint64_t after, const std::string& message);
bool wait_for_log(std::uint64_t after, const std::string& message, double seconds);

FiredAction cue_action(std::uint8_t action, const std::string& cue, const std::string& origin,
                       const std::string& layer = "");
FiredAction value_action(std::uint8_t action, double value, std::int32_t output, const std::string& origin);

}  // namespace vh::test
