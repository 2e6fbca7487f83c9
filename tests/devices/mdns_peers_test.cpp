// The mDNS browser against real responders in the test's private network: Debian's
// python3-zeroconf and npm multicast-dns announce _lucimesh._tcp.local on the loopback; the
// test opens port 5353 as the device loop does, sends the query and feeds the answers to the
// browser. tshark reads the query off the wire.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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
std::unique_ptr<vh::SocketHandle> open_mdns_port(std::string& why, const std::string& interface_address = "") {
  auto socket = vh::open_udp_socket();
  if (!socket) {
    why = "no UDP socket";
    return nullptr;
  }
  const int fd = socket->get();
  const int one = 1, ttl = 255;
  if (!vh::set_reuse_address(fd, true) || !vh::bind_udp_port(fd, 5353) ||
      !vh::join_multicast_group(fd, "224.0.0.251", interface_address) ||
      !vh::set_multicast_interface(fd, interface_address) ||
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

// Reads datagrams into the browser (querying once a second, unless `query` is false) until
// `done` holds or time runs out.
bool browse_until(int fd, vh::MdnsBrowser& browser, const std::function<bool()>& done, double seconds,
                  bool query = true) {
  const double end = now_seconds() + seconds;
  double next_query = query ? 0 : end;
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
  std::string instance, host, address, mac, name, fw;
  std::uint16_t port;
  std::uint32_t cfg;
  std::int32_t proto, out;
};

void browse_responder(Peer& responder, const ExpectedService& e, const std::string& interface_address = "") {
  std::string why;
  auto socket = open_mdns_port(why, interface_address);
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
  EXPECT_EQ(s.address, e.address);
  EXPECT_EQ(s.mac, e.mac);
  EXPECT_EQ(s.name, e.name);
  EXPECT_EQ(s.fw, e.fw);
  EXPECT_EQ(s.cfg, e.cfg);
  EXPECT_EQ(s.proto, e.proto);
  EXPECT_EQ(s.out, e.out);
  for (const char* key : {"mac", "name", "cfg", "fw", "proto", "out"}) EXPECT_EQ(s.txt_values.count(key), 1u) << key;

  // The responder's goodbye (TTL 0) takes the service off the list. No queries from here on: a
  // responder delays its answers, and an answer to a query sent just before the goodbye would
  // list the service again after it; so the last answers are let in first.
  browse_until(socket->get(), browser, [] { return false; }, 1.5, false);
  responder.signal(SIGTERM);
  const bool gone = browse_until(
      socket->get(), browser, [&] { return find_service(browser.services(), e.instance) == nullptr; }, kMdnsWait,
      false);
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
  browse_responder(responder, {"foyer py", "tavik-py.local", "127.0.0.1", "aa-bb-cc-00-00-01", "Foyer", "A-040", 8081, 17, 1, 4});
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
  browse_responder(responder, {"stage left node", "tavik-node.local", "127.0.0.1", "AA:BB:CC:00:00:02", "Stage Left", "A-031", 8082, 7, 1, 2});
}

namespace {

// Runs one command of the veth set-up; false with its output in `why`.
bool run_step(const std::vector<std::string>& argv, std::string& why) {
  std::string output;
  if (vh::devtest::run_program(argv, output) == 0) return true;
  why = argv[0];
  for (std::size_t i = 1; i < argv.size(); ++i) why += " " + argv[i];
  why += ": " + output;
  return false;
}

// avahi ignores loopback: it runs in a namespace of its own, reached through a veth pair
// (vh0 10.77.0.1 here, vh1 10.77.0.2 there), with a private D-Bus system bus it registers on.
struct AvahiSide {
  std::string netns = "vh-avahi-" + std::to_string(::getpid());
  bool made = false;
  std::unique_ptr<Peer> dbus, daemon;

  bool start(const std::filesystem::path& dir, std::string& why) {
    for (const char* program : {"ip", "dbus-daemon", "avahi-daemon", "avahi-publish"})
      if (vh::devtest::tool(program).empty()) {
        why = std::string(program) + " is not installed (tools/setup.sh installs it)";
        return false;
      }
    if (!run_step({"ip", "netns", "add", netns}, why)) return false;
    made = true;
    const std::vector<std::string> in = {"ip", "netns", "exec", netns};
    const auto there = [&](std::vector<std::string> args) {
      args.insert(args.begin(), in.begin(), in.end());
      return args;
    };
    if (!run_step({"ip", "link", "add", "vh0", "type", "veth", "peer", "name", "vh1"}, why) ||
        !run_step({"ip", "link", "set", "vh1", "netns", netns}, why) ||
        !run_step({"ip", "addr", "add", "10.77.0.1/24", "dev", "vh0"}, why) ||
        !run_step({"ip", "link", "set", "vh0", "up", "multicast", "on"}, why) ||
        !run_step(there({"ip", "link", "set", "lo", "up"}), why) ||
        !run_step(there({"ip", "addr", "add", "10.77.0.2/24", "dev", "vh1"}), why) ||
        !run_step(there({"ip", "link", "set", "vh1", "up", "multicast", "on"}), why) ||
        !run_step(there({"ip", "route", "add", "224.0.0.0/4", "dev", "vh1"}), why))
      return false;

    const std::filesystem::path bus = dir / "bus";
    std::ofstream(dir / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type><listen>unix:path="
        << bus.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
    std::ofstream(dir / "avahi.conf") << "[server]\nhost-name=tavik-avahi\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=no\n"
                                         "allow-interfaces=vh1\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                                         "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + bus.string()).c_str(), 1);
    dbus = std::make_unique<Peer>();
    if (!dbus->start({"dbus-daemon", "--nofork", "--config-file=" + (dir / "bus.conf").string()}, dir / "dbus.log", why))
      return false;
    for (int i = 0; i < 500 && !std::filesystem::exists(bus); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    daemon = std::make_unique<Peer>();
    if (!daemon->start(there({"avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "--no-proc-title", "-f",
                              (dir / "avahi.conf").string()}),
                       dir / "avahi.log", why))
      return false;
    if (!daemon->wait_for_text("Server startup complete", kMdnsWait)) {
      why = "avahi-daemon did not start: " + daemon->output();
      return false;
    }
    return true;
  }

  ~AvahiSide() {
    if (daemon) {
      daemon->signal(SIGTERM);
      daemon->wait(10);
    }
    if (dbus) {
      dbus->signal(SIGTERM);
      dbus->wait(10);
    }
    std::string ignored;
    if (made) {
      run_step({"ip", "link", "del", "vh0"}, ignored);
      run_step({"ip", "netns", "del", netns}, ignored);
    }
  }
};

}  // namespace

// A third responder, where avahi-daemon runs: avahi-publish announces the service through it.
TEST(MdnsPeers, AvahiResponderAcrossAVethPair) {
  std::string why;
  if (!vh::devtest::private_network(why)) GTEST_FAIL() << why;
  const std::filesystem::path dir = vh::devtest::scratch_dir("mdns_avahi");
  AvahiSide avahi;
  ASSERT_TRUE(avahi.start(dir, why)) << why;
  Peer publisher;
  ASSERT_TRUE(publisher.start({"avahi-publish", "-s", "Wing Avahi", "_lucimesh._tcp", "8083", "mac=aa:bb:cc:00:00:03",
                               "name=Wing", "cfg=5", "fw=A-050", "proto=1", "out=1"},
                              dir / "publish.log", why))
      << why;
  ASSERT_TRUE(publisher.wait_for_text("Established", kMdnsWait)) << publisher.output() << avahi.daemon->output();
  browse_responder(publisher, {"wing avahi", "tavik-avahi.local", "10.77.0.2", "aa:bb:cc:00:00:03", "Wing", "A-050", 8083, 5, 1, 1},
                   "10.77.0.1");
}
