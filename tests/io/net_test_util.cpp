/*
 * Puts the test process in a network namespace of its own during static initialisation, then gives
 * tests the tools to drive and observe a network service there. A test first asks for the private
 * network, or for the veth pair built on top of it, and gets a reason when set-up failed. It then
 * sends hand-built OSC bytes or plain text over loopback, or occupies a port. Results arrive on
 * other threads, so the waiting helpers share one polling loop that looks at either the recorded
 * actions or the log.
 */
#include "net_test_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/net_interfaces.h"
#include "app/subprocess.h"

namespace vh::test {

namespace {

// The stream buffers the text, so a refusal by the kernel shows only at the flush; a failed open
// also ends up as false here.
bool write_file(const char* path, const std::string& text) {
  std::ofstream f(path);
  f << text;
  return static_cast<bool>(f.flush());
}

// Made before main, while the process has one thread: every thread started later (the
// inputs loop, the peers' child processes) shares this namespace.
struct PrivateNetwork {
  // Turns true only after the last set-up step, so each early return leaves it false with the
  // reason in `why`.
  bool ready = false;
  std::string why;

  PrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
      // Without root: a user namespace of our own grants the right to make one.
      const uid_t uid = ::getuid();
      // Both ids are read before the next unshare: in a new user namespace without maps these
      // calls report the overflow id instead.
      const gid_t gid = ::getgid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        why = std::string("no private network namespace: ") + std::strerror(errno);
        return;
      }
      // An unprivileged process may write gid_map only after setgroups is denied, so this write
      // comes first.
      write_file("/proc/self/setgroups", "deny");
      // Maps one id: for uid 1000 the text is "0 1000 1", which makes the process id 0 inside
      // while it stays 1000 outside.
      write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
      write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    // The socket serves only as a handle for the ioctls. They act on the namespace it was created
    // in, so it is opened after the unshare.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
      // The message is built before close, which could overwrite errno.
      why = std::string("loopback not found: ") + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return;
    }
    // Loopback starts down in a new namespace. SIOCSIFFLAGS replaces the flags, so the ones just
    // read are kept and two are added.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_MULTICAST);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) {
      why = std::string("loopback not brought up: ") + std::strerror(errno);
      ::close(fd);
      return;
    }
    // Multicast groups are joined "on any interface" through the route to 224.0.0.0/4.
    rtentry route{};
    auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    dst->sin_family = AF_INET;
    dst->sin_addr.s_addr = inet_addr("224.0.0.0");
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = inet_addr("240.0.0.0");
    route.rt_flags = RTF_UP;
    // rt_dev is a non-const char pointer, hence an array and not a literal.
    char device[] = "lo";
    route.rt_dev = device;
    if (::ioctl(fd, SIOCADDRT, &route) != 0) {
      why = std::string("no multicast route: ") + std::strerror(errno);
      ::close(fd);
      return;
    }
    ::close(fd);
    ready = true;
  }
};

PrivateNetwork g_network;

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

bool private_network(std::string& why) {
  // Overwritten on success too, with an empty string.
  why = g_network.why;
  return g_network.ready;
}

std::string ip_command() {
  const std::filesystem::path found = find_on_path("ip");
  return found.empty() ? std::string("/usr/sbin/ip") : found.string();
}

bool veth_network(std::string& why) {
  // Static, like `ready`: the set-up runs once, and later calls get the same answer and reason
  // without a retry.
  static std::string failure;
  static const bool ready = [] {
    if (!private_network(failure)) return false;
    const std::string ip = ip_command();
    // Order matters: the first step creates both ends, and the route needs v0 to be up. Metric 100
    // lets the route coexist with the loopback one for the same range, whose metric is 0 and which
    // therefore stays preferred.
    const std::vector<std::vector<std::string>> steps = {
        {"link", "add", "v0", "type", "veth", "peer", "name", "v1"},
        {"addr", "add", std::string(veth_address) + "/24", "dev", "v0"},
        {"addr", "add", std::string(veth_peer_address) + "/24", "dev", "v1"},
        {"link", "set", "v0", "multicast", "on", "up"},
        {"link", "set", "v1", "multicast", "on", "up"},
        {"route", "add", "224.0.0.0/4", "dev", "v0", "metric", "100"},
    };
    for (const auto& args : steps) {
      std::string out;
      if (run_tool(ip, args, &out) != 0) {
        failure = "ip";
        for (const std::string& a : args) failure += " " + a;
        failure += ": " + out;
        return false;
      }
    }
    // A veth end is running only once its peer is up: wait until the system lists it.
    if (!wait_until([] { return has_interface_address(list_network_interfaces(), veth_address); }, 10)) {
      failure = "v0 never came up";
      return false;
    }
    return true;
  }();
  why = failure;
  return ready;
}

void send_udp(int port, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = loopback(port);
  (void)::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
}

void send_udp(int port, const std::string& text) { send_udp(port, std::vector<std::uint8_t>(text.begin(), text.end())); }

// The caller owns the returned descriptor. Success means the kernel finished the handshake; the
// listener may not have accepted yet.
int connect_tcp(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void send_all(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    // send may take only part: if 4 of 10 bytes go out, the next round starts at offset 4 with 6
    // left. MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would end the
    // test program.
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

int hold_udp_port(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(port);
  // The wildcard address conflicts with a later bind to any single local address as well. The port
  // stays held until the caller closes the descriptor.
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int hold_tcp_port(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Connections of earlier tests may linger on the port (TIME_WAIT); a listener still holds it
  // against every other listener.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = loopback(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  // Listening is part of the hold: on Linux, sockets that all set SO_REUSEADDR can share a port
  // while none of them listens.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool wait_until(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the clock, so one that already holds succeeds even with zero
  // seconds, and it gets a last look after the final sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int run_tool(const std::string& program, const std::vector<std::string>& args, std::string* output) {
  // A name containing a slash is used as it stands; only a bare name is searched for.
  std::filesystem::path path = program.find('/') != std::string::npos ? std::filesystem::path(program)
                                                                      : find_on_path(program);
  if (path.empty()) {
    if (output) *output = program + " is not installed (tools/setup.sh installs it)";
    return -1;
  }
  std::string out, error;
  int code = -1;
  // A tool that ran and exited non-zero is not a failure here: its code and output go back to the
  // caller.
  if (!run_and_capture(path, args, out, code, error)) {
    if (output) *output = error;
    return -1;
  }
  if (output) *output = out;
  return code;
}

OscBytes& OscBytes::text(const std::string& t) {
  bytes.insert(bytes.end(), t.begin(), t.end());
  // The terminator is always added, then padding: "/go" takes 4 bytes, "/cue" takes 8. Padding
  // counts the whole buffer, so earlier content must already be a multiple of 4 long.
  bytes.push_back(0);
  while (bytes.size() % 4) bytes.push_back(0);
  return *this;
}

OscBytes& OscBytes::i32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  // Big-endian, highest byte first: 258 becomes 00 00 01 02. The unsigned copy gives negative
  // values their two's complement bytes.
  for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<std::uint8_t>(u >> s));
  return *this;
}

OscBytes& OscBytes::f32(float v) {
  std::uint32_t u;
  // Copies the bit pattern, not the number: 1.0f goes out as 3F 80 00 00.
  std::memcpy(&u, &v, 4);
  return i32(static_cast<std::int32_t>(u));
}

OscBytes& OscBytes::i64(std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  i32(static_cast<std::int32_t>(u >> 32));
  return i32(static_cast<std::int32_t>(u & 0xFFFFFFFFu));
}

OscBytes& OscBytes::f64(double v) {
  std::int64_t u;
  std::memcpy(&u, &v, 8);
  return i64(u);
}

OscBytes& OscBytes::raw(const std::vector<std::uint8_t>& b) {
  bytes.insert(bytes.end(), b.begin(), b.end());
  return *this;
}

std::vector<std::uint8_t> osc_message(const std::string& address, const std::string& tags,
                                      const std::function<void(OscBytes&)>& args) {
  OscBytes b;
  b.text(address);
  // Tags are written as given, including the leading comma, and are not checked against `args`.
  // "/go" with ",i" and one i32 gives 4 + 4 + 4 = 12 bytes; empty tags leave the tag string out
  // entirely.
  if (!tags.empty()) b.text(tags);
  if (args) args(b);
  return b.bytes;
}

std::vector<std::uint8_t> osc_bundle(const std::vector<std::vector<std::uint8_t>>& elements) {
  OscBytes b;
  // Time tag 1 is OSC's special value for "immediately".
  b.text("#bundle").i64(1);
  // Each element follows its byte count, so a bundle of one 12-byte message is 8 + 8 + 4 + 12 = 32
  // bytes. An element may itself be a bundle.
  for (const auto& e : elements) b.i32(static_cast<std::int32_t>(e.size())).raw(e);
  return b.bytes;
}

void RecordingSink::operator()(const FiredAction& action) {
  std::lock_guard lock(mutex_);
  actions_.push_back(action);
}

std::vector<FiredAction> RecordingSink::actions() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so a test can inspect it while more actions arrive.
  return actions_;
}

std::size_t RecordingSink::count() const {
  std::lock_guard lock(mutex_);
  return actions_.size();
}

bool RecordingSink::wait_for(std::size_t n, double seconds) const {
  // The lock is taken per poll and not held across the sleep, so recording can go on. More than
  // `n` actions also satisfy it.
  return wait_until([&] { return count() >= n; }, seconds);
}

std::function<void(const FiredAction&)> RecordingSink::sink() {
  // Captures the pointer because the mutex makes this object non-copyable; the sink must outlive
  // every copy of the returned function.
  return [this](const FiredAction& a) { (*this)(a); };
}

std::vector<LogEntry> input_log_since(std::uint64_t after) {
  std::vector<LogEntry> all, out;
  Log::get().snapshot_after(after, all);
  for (LogEntry& e : all)
    if (e.category == "Input") out.push_back(std::move(e));
  return out;
}

std::vector<std::string> input_log_texts(std::uint64_t after) {
  std::vector<std::string> out;
  for (const LogEntry& e : input_log_since(after)) out.push_back(e.message);
  return out;
}

int count_log(std::uint64_t after, const std::string& message) {
  int n = 0;
  // Adds 1 for each message that matches in full; a partial match does not count.
  for (const LogEntry& e : input_log_since(after)) n += e.message == message;
  return n;
}

bool wait_for_log(std::uint64_t after, const std::string& message, double seconds) {
  // Each poll takes a new snapshot, so an entry logged before the call is found too, provided
  // `after` was read before the step that logs it.
  return wait_until([&] { return count_log(after, message) > 0; }, seconds);
}

FiredAction cue_action(std::uint8_t action, const std::string& cue, const std::string& origin,
                       const std::string& layer) {
  // Fields not set here keep their FiredAction defaults, as in value_action.
  FiredAction a;
  a.action = action;
  a.cue = cue;
  a.origin = origin;
  a.layer = layer;
  return a;
}

FiredAction value_action(std::uint8_t action, double value, std::int32_t output, const std::string& origin) {
  FiredAction a;
  a.action = action;
  a.value = value;
  a.output = output;
  a.origin = origin;
  return a;
}

}  // namespace vh::test
