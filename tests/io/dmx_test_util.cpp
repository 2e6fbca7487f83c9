/*
 * Stands at both ends of the wire for the DMX tests, hearing sACN packets from outside and sending
 * them as another console would. A Listener opens one multicast socket per universe; take and
 * drain both go through read_ready, which empties the ready sockets and hands each datagram to
 * decode, so a test sees a packet only if it decodes and passes the optional source filter. The
 * log helpers all rest on dmx_log_since, so a mark taken before the action under test keeps older
 * lines out. A PythonPeer has to be started before finish can collect its output.
 */
#include "dmx_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "app/platform/clock.h"
#include "net_test_util.h"

namespace vh::test {

namespace {

// Network byte order, high byte first: the bytes 0x15 0xC0 give 0x15C0, which is 5568.
unsigned be16(const std::uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }
unsigned be32(const std::uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

bool decode(const std::uint8_t* p, std::size_t n, Heard& h) {
  // Covers the fixed reads up to p[119]. The data branch reads further and so asks for 126 bytes
  // itself.
  if (n < 120) return false;
  h.root = be32(p + 18);
  std::copy(p + 22, p + 38, h.cid.begin());
  // The name field is 64 bytes and may be filled to the end without a terminator, so the length is
  // bounded rather than left to a plain C string read.
  h.name.assign(reinterpret_cast<const char*>(p + 44), strnlen(reinterpret_cast<const char*>(p + 44), 64));
  if (h.root == 4 && n >= 126) {
    h.priority = p[108];
    h.sequence = p[111];
    h.options = p[112];
    h.universe = static_cast<int>(be16(p + 113));
    // The count on the wire includes the start code at offset 125, which is not a slot: 0x0201 is
    // 513, so 512 slots follow.
    h.count = static_cast<int>(be16(p + 123) & 0x0FFF) - 1;
    // A wire count of 0 becomes -1 and is refused, as is a count that promises more slots than
    // arrived. This must come before the assign, which would otherwise read past the received
    // bytes.
    if (h.count < 0 || 126 + static_cast<std::size_t>(h.count) > n) return false;
    h.slots.assign(p + 126, p + 126 + h.count);
  } else if (h.root == 8) {
    h.page = p[118];
    h.last_page = p[119];
    // Universe numbers are pairs of bytes; the i + 1 bound leaves out an odd last byte.
    for (std::size_t i = 120; i + 1 < n; i += 2) h.universes.push_back(static_cast<int>(be16(p + i)));
  }
  return true;
}

}  // namespace

Listener::Listener(const std::vector<std::int32_t>& universes, bool discovery, const std::string& iface) {
  std::vector<std::int32_t> all = universes;
  if (discovery) all.push_back(sacn_discovery_universe);
  for (const std::int32_t u : all) {
    // Non-blocking, because read_ready calls recv until it fails; a blocking socket would hang
    // there once its queue was empty.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Address reuse lets these sockets share one port. With IP_MULTICAST_ALL off a socket receives
    // only the groups it joined itself, which is what makes the group stored beside it true for
    // its packets.
    const int on = 1, off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
    int buffer = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(sacn_port);
    ip_mreq join{};
    join.imr_multiaddr.s_addr = htonl(sacn_multicast_group(u));
    join.imr_interface.s_addr = iface.empty() ? htonl(INADDR_ANY) : inet_addr(iface.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0)
      ok_ = false;
    // Kept even when the bind or join failed, so that the destructor closes it; the failure shows
    // only through ok().
    sockets_.emplace_back(fd, sacn_multicast_group(u));
  }
}

Listener::~Listener() {
  for (const auto& [fd, group] : sockets_) ::close(fd);
}

void Listener::read_ready(int timeout_ms, std::vector<Heard>& out) {
  std::vector<pollfd> watch;
  for (const auto& [fd, group] : sockets_) watch.push_back(pollfd{fd, POLLIN, 0});
  if (::poll(watch.data(), watch.size(), timeout_ms) <= 0) return;
  std::uint8_t buffer[2000];
  for (std::size_t i = 0; i < watch.size(); ++i) {
    if (!(watch[i].revents & POLLIN)) continue;
    for (;;) {
      const ssize_t n = ::recv(watch[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      Heard h;
      // The watch list was built from sockets_ in the same order, so one index serves both.
      h.group = sockets_[i].second;
      h.time_ns = steady_now_ns();
      if (decode(buffer, static_cast<std::size_t>(n), h) && (!filter_ || h.cid == only_)) out.push_back(std::move(h));
    }
  }
}

std::vector<Heard> Listener::take(std::size_t count, double seconds) {
  std::vector<Heard> out;
  const std::int64_t end = steady_now_ns() + static_cast<std::int64_t>(seconds * 1e9);
  // May return more than count, since one read empties every ready socket, or fewer when the time
  // runs out.
  while (out.size() < count) {
    const std::int64_t left = end - steady_now_ns();
    if (left <= 0) break;
    // The division rounds down, so one millisecond is added: with 0.4 ms left poll waits 1 ms
    // instead of spinning on a zero timeout.
    read_ready(static_cast<int>(left / 1'000'000) + 1, out);
  }
  return out;
}

std::vector<Heard> Listener::drain(double quiet) {
  std::vector<Heard> out;
  for (;;) {
    const std::size_t before = out.size();
    read_ready(static_cast<int>(quiet * 1000), out);
    // Only kept packets extend the wait. Traffic that the source filter discards does not count as
    // activity.
    if (out.size() == before) return out;
  }
}

void console_send(std::int32_t universe, std::uint8_t priority, const SacnCid& cid, const std::string& name,
                  const Bytes& levels, std::uint8_t options, const std::string& iface) {
  Bytes packet;
  build_sacn_data_packet(packet, universe, levels.data(), static_cast<std::int32_t>(levels.size()), priority, cid,
                         name, 0, 0);
  // Written into the finished packet, at the same offset decode reads options from.
  packet[112] = options;  // a console may send Preview too
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int loop = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
  if (!iface.empty()) {
    in_addr a{};
    a.s_addr = inet_addr(iface.c_str());
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(sacn_port);
  to.sin_addr.s_addr = htonl(sacn_multicast_group(universe));
  (void)::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
}

SacnCid cid_of(std::uint8_t byte) {
  SacnCid cid{};
  cid.fill(byte);
  return cid;
}

std::vector<LogEntry> dmx_log_since(std::uint64_t after) {
  std::vector<LogEntry> all, out;
  Log::get().snapshot_after(after, all);
  for (LogEntry& e : all)
    if (e.category == "DMX out") out.push_back(std::move(e));
  return out;
}

std::vector<std::string> dmx_texts(std::uint64_t after) {
  std::vector<std::string> out;
  for (const LogEntry& e : dmx_log_since(after)) out.push_back(e.message);
  return out;
}

int dmx_count(std::uint64_t after, const std::string& text) {
  int n = 0;
  // Counts whole-message matches; a line that merely contains the text adds nothing.
  for (const LogEntry& e : dmx_log_since(after)) n += e.message == text;
  return n;
}

bool wait_for_dmx_line(std::uint64_t after, const std::string& text, double seconds) {
  return wait_until([&] { return dmx_count(after, text) > 0; }, seconds);
}

bool PythonPeer::start(const std::vector<std::string>& args, std::string& why) {
  std::vector<std::string> all = {VH_SOURCE_DIR "/tests/io/" + script};
  all.insert(all.end(), args.begin(), args.end());
  if (!process.start("/usr/bin/python3", all, why)) return false;
  std::string line, said;
  // Lines said before "ready" are kept so that a peer that dies early, say on an import error,
  // explains itself in why.
  while (process.read_line(line)) {
    if (line == "ready") return true;
    said += line + "\n";
  }
  why = "the peer ended before it was ready: " + said;
  return false;
}

std::string PythonPeer::finish() {
  // Holds only what start did not already consume, so the "ready" line is not in it.
  std::string all, line;
  while (process.read_line(line)) all += line + "\n";
  process.wait();
  return all;
}

}  // namespace vh::test
