// The mDNS browser against real responders in the test's private network: Debian's
// python3-zeroconf and npm multicast-dns announce _lucimesh._tcp.local on the loopback; the
// test opens port 5353 as the device loop does, sends the query and feeds the answers to the
// browser. tshark reads the query off the wire.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "app/sockets.h"
#include "device_peers.h"
#include "devices/mdns.h"

namespace {

using vh::devtest::Peer;

constexpr double kMdnsWait = 30;
constexpr const char* kServiceType = "_lucimesh._tcp.local";

// Port 5353 as the device loop opens it: shared, joined to 224.0.0.251 on any interface,
// multicast loopback on, TTL 255, non-blocking.
std::unique_ptr<vh::SocketHandle> open_mdns_port(std::string& why) {
  auto socket = vh::open_udp_socket();
  if (!socket) {
    why = "no UDP socket";
    return nullptr;
  }
  const int fd = socket->get();
  const int one = 1, ttl = 255;
  if (!vh::set_reuse_address(fd, true) || !vh::bind_udp_port(fd, 5353) ||
      !vh::join_multicast_group(fd, "224.0.0.251", "") ||
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &one, sizeof one) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
    why = std::string("port 5353 could not be opened: ") + std::strerror(errno);
    return nullptr;
  }
  return socket;
}

void send_query(int fd) {
  const std::vector<std::uint8_t> q = vh::mdns_query(kServiceType, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(5353);
  to.sin_addr.s_addr = htonl(0xE00000FB);  // 224.0.0.251
  (void)::sendto(fd, q.data(), q.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Reads datagrams into the browser (querying once a second) until `done` holds or time runs out.
bool browse_until(int fd, vh::MdnsBrowser& browser, const std::function<bool()>& done, double seconds) {
  const double end = now_seconds() + seconds;
  double next_query = 0;
  std::vector<std::uint8_t> datagram(9000);
  while (now_seconds() < end) {
    if (now_seconds() >= next_query) {
      send_query(fd);
      next_query = now_seconds() + 1;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      for (;;) {
        const ssize_t n = ::recv(fd, datagram.data(), datagram.size(), 0);
        if (n <= 0) break;
        vh::mdns_parse(browser, datagram.data(), static_cast<std::size_t>(n), now_seconds());
      }
    }
    browser.expire(now_seconds());
    if (done()) return true;
  }
  return false;
}

const vh::MdnsService* find_service(const std::vector<vh::MdnsService>& list, const std::string& instance) {
  for (const vh::MdnsService& s : list)
    if (s.instance == instance) return &s;
  return nullptr;
}

struct ExpectedService {
  std::string instance, host, mac, name, fw;
  std::uint16_t port;
  std::uint32_t cfg;
  std::int32_t proto, out;
};

void browse_responder(Peer& responder, const ExpectedService& e) {
  std::string why;
  auto socket = open_mdns_port(why);
  ASSERT_TRUE(socket) << why;
  vh::MdnsBrowser browser(kServiceType);
  std::vector<vh::MdnsService> list;
  const bool found = browse_until(
      socket->get(), browser,
      [&] {
        list = browser.services();
        return find_service(list, e.instance) != nullptr;
      },
      kMdnsWait);
  ASSERT_TRUE(found) << "not listed; responder said:\n" << responder.output();
  const vh::MdnsService& s = *find_service(list, e.instance);
  EXPECT_EQ(s.host, e.host);
  EXPECT_EQ(s.port, e.port);
  EXPECT_EQ(s.address, "127.0.0.1");
  EXPECT_EQ(s.mac, e.mac);
  EXPECT_EQ(s.name, e.name);
  EXPECT_EQ(s.fw, e.fw);
  EXPECT_EQ(s.cfg, e.cfg);
  EXPECT_EQ(s.proto, e.proto);
  EXPECT_EQ(s.out, e.out);
  for (const char* key : {"mac", "name", "cfg", "fw", "proto", "out"}) EXPECT_EQ(s.txt_values.count(key), 1u) << key;

  // The responder's goodbye (TTL 0) takes the service off the list.
  responder.signal(SIGTERM);
  const bool gone = browse_until(
      socket->get(), browser, [&] { return find_service(browser.services(), e.instance) == nullptr; }, kMdnsWait);
  EXPECT_TRUE(gone) << "still listed after the goodbye; responder said:\n" << responder.output();
  EXPECT_EQ(responder.wait(kMdnsWait), 0) << responder.output();
}

}  // namespace

// Our query alone on the wire, as tshark's mDNS dissector reads it: a standard query (ID 0,
// flags 0) with one question, the PTR of the service type in class IN, QU clear, not malformed.
TEST(MdnsPeers, TsharkReadsOurQuery) {
  std::string why;
  if (!vh::devtest::private_network(why)) GTEST_FAIL() << why;
  const std::filesystem::path dir = vh::devtest::scratch_dir("mdns_query");
  vh::devtest::Capture capture;
  ASSERT_TRUE(capture.start(dir / "query.pcapng", why)) << why;
  {
    auto socket = open_mdns_port(why);
    ASSERT_TRUE(socket) << why;
    send_query(socket->get());
    send_query(socket->get());
  }
  capture.stop();
  std::vector<std::string> lines;
  ASSERT_TRUE(vh::devtest::tshark_lines({"-r", capture.file().string(), "-Y", "mdns", "-T", "fields", "-e", "dns.id", "-e",
                                         "dns.flags", "-e", "dns.count.queries", "-e", "dns.count.answers", "-e",
                                         "dns.count.auth_rr", "-e", "dns.count.add_rr", "-e", "dns.qry.name", "-e",
                                         "dns.qry.type", "-e", "dns.qry.class", "-e", "dns.qry.qu"},
                                        lines, why))
      << why;
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) EXPECT_EQ(line, "0x0000\t0x0000\t1\t0\t0\t0\t_lucimesh._tcp.local\t12\t0x0001\t0");
  ASSERT_TRUE(vh::devtest::tshark_lines({"-r", capture.file().string(), "-Y", "_ws.malformed"}, lines, why))
      << why;
  EXPECT_TRUE(lines.empty()) << "tshark found the query malformed: " << lines[0];
}

TEST(MdnsPeers, ZeroconfResponder) {
  std::string why;
  if (!vh::devtest::private_network(why)) GTEST_FAIL() << why;
  const std::filesystem::path dir = vh::devtest::scratch_dir("mdns_zeroconf");
  Peer responder;
  ASSERT_TRUE(responder.start({"/usr/bin/python3", (vh::devtest::peers_dir() / "mdns_responder.py").string()},
                              dir / "responder.log", why))
      << why;
  ASSERT_TRUE(responder.wait_for_text("listening", kMdnsWait)) << responder.output();
  browse_responder(responder, {"foyer py", "tavik-py.local", "aa-bb-cc-00-00-01", "Foyer", "A-040", 8081, 17, 1, 4});
}

TEST(MdnsPeers, MulticastDnsResponder) {
  std::string why;
  if (!vh::devtest::private_network(why)) GTEST_FAIL() << why;
  if (!vh::devtest::npm_peers_installed(why)) GTEST_FAIL() << why;
  const std::filesystem::path dir = vh::devtest::scratch_dir("mdns_node");
  Peer responder;
  ASSERT_TRUE(responder.start({"node", (vh::devtest::peers_dir() / "mdns_responder.js").string()}, dir / "responder.log", why))
      << why;
  ASSERT_TRUE(responder.wait_for_text("listening", kMdnsWait)) << responder.output();
  browse_responder(responder, {"stage left node", "tavik-node.local", "AA:BB:CC:00:00:02", "Stage Left", "A-031", 8082, 7, 1, 2});
}
