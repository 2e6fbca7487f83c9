/*
 * Checks the socket helpers against real sockets of the system, with traffic on the loopback
 * address only. Ports are not fixed: a test binds port 0, lets the kernel choose, and asks for the
 * number with bound_port, so runs side by side do not collide. Ownership is checked from outside,
 * by asking the kernel whether a descriptor number is still open after its handle was reset,
 * closed or destroyed.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/sockets.h"

namespace vh {
namespace {

// F_GETFD changes nothing and fails on a closed descriptor. The kernel reuses numbers, so ask
// before anything else opens a descriptor, or a closed one may read as open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// The port the kernel gave the socket, turned from network to host byte order; 0 when the socket
// has no address yet.
int bound_port(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

TEST(Sockets, AddressTextsAreCheckedNotGuessed) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"192.168.1.20", true}, {"0.0.0.0", true},  {"255.255.255.255", true}, {"", false},
               {"256.1.1.1", false},   {"1.2.3", false},   {"a.b.c.d", false},        {" 1.2.3.4", false},
               {"1.2.3.4 ", false},    {"::1", false},     {"1.2.3.4.5", false}};
  for (const auto& c : cases) {
    in_addr a{};
    EXPECT_EQ(parse_ipv4(c.text, a), c.ok) << c.text;
  }
  in_addr a{};
  ASSERT_TRUE(parse_ipv4("10.0.0.7", a));
  EXPECT_EQ(ipv4_text(a), "10.0.0.7");
}

TEST(Sockets, UnicastAddressesAreTold) {
  for (const char* yes : {"127.0.0.2", "10.0.0.7", "223.255.255.254", "1.0.0.0"}) EXPECT_TRUE(is_unicast_ipv4(yes)) << yes;
  for (const char* no : {"0.0.0.0", "224.0.0.1", "239.255.0.1", "240.0.0.1", "255.255.255.255", "", "1.2.3", "host"})
    EXPECT_FALSE(is_unicast_ipv4(no)) << no;
}

TEST(Sockets, DatagramsGoToAnAddressText) {
  auto receiver = open_udp_socket();
  auto sender = open_udp_socket();
  ASSERT_TRUE(receiver && sender);
  ASSERT_TRUE(bind_udp_port(receiver->get(), 0));
  const int port = bound_port(receiver->get());
  EXPECT_EQ(udp_send_to(sender->get(), "hello", "127.0.0.1", port), 5);
  char buffer[16] = {};
  long got = -1;
  // The socket does not block, so recv gives -1 until the datagram is there. 200 tries 5 ms apart
  // bound the wait to about a second.
  for (int i = 0; i < 200 && got < 0; ++i) {
    got = ::recv(receiver->get(), buffer, sizeof buffer, 0);
    if (got < 0) ::usleep(5000);
  }
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0), "hello");
  EXPECT_LT(udp_send_to(sender->get(), "x", "", port), 0);
  // A host name is refused like an empty text: only a numeric address is accepted.
  EXPECT_LT(udp_send_to(sender->get(), "x", "localhost", port), 0);
  EXPECT_LT(udp_send_to(sender->get(), "x", "127.0.0.1", 0), 0);
  EXPECT_LT(udp_send_to(sender->get(), "x", "127.0.0.1", 65536), 0);
  EXPECT_LT(udp_send_to(invalid_socket, "x", "127.0.0.1", port), 0);
}

TEST(Sockets, HandlesOwnAndCloseTheirSockets) {
  auto first = open_udp_socket();
  ASSERT_TRUE(first && first->valid());
  const int fd1 = first->get();
  EXPECT_TRUE(::fcntl(fd1, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(fd1, F_GETFD) & FD_CLOEXEC);
  auto second = open_tcp_socket();
  ASSERT_TRUE(second);
  const int fd2 = second->get();
  std::unique_ptr<SocketHandle> owner = std::move(first);
  // The handle moves over from second, and the socket owner held until now is closed, not leaked.
  EXPECT_EQ(&reset_socket(owner, std::move(second)), &owner);
  EXPECT_FALSE(is_open(fd1)) << "the cell it held before is closed";
  EXPECT_EQ(owner->get(), fd2);
  close_socket(owner->value());
  EXPECT_FALSE(owner->valid());
  EXPECT_FALSE(is_open(fd2));
  close_socket(owner->value());  // a closed value is left alone
  int fd = -1;
  {
    SocketHandle h(::socket(AF_INET, SOCK_DGRAM, 0));
    fd = h.get();
    EXPECT_TRUE(is_open(fd));
  }
  EXPECT_FALSE(is_open(fd)) << "destroying the cell closes its socket";
}

TEST(Sockets, BindingSharingAndOptions) {
  auto a = open_udp_socket();
  ASSERT_TRUE(bind_udp_port(a->get(), 0));
  const int port = bound_port(a->get());
  auto b = open_udp_socket();
  EXPECT_FALSE(bind_udp_port(b->get(), port)) << "no sharing without SO_REUSEADDR";
  EXPECT_FALSE(bind_udp_port(b->get(), 70000));

  auto c = open_udp_socket();
  auto d = open_udp_socket();
  // Both sockets need the option before they bind; one alone is not enough to share the port.
  ASSERT_TRUE(set_reuse_address(c->get(), true) && set_reuse_address(d->get(), true));
  ASSERT_TRUE(bind_udp_port(c->get(), 0));
  EXPECT_TRUE(bind_udp_port(d->get(), bound_port(c->get())));

  EXPECT_GT(set_receive_buffer(c->get(), 262144), 0);
  EXPECT_EQ(set_receive_buffer(-1, 262144), 0);
  EXPECT_TRUE(set_multicast_interface(c->get(), ""));
  EXPECT_FALSE(set_multicast_interface(c->get(), "not an address"));
  EXPECT_FALSE(join_multicast_group(c->get(), "239.255.0.300", ""));
  EXPECT_FALSE(join_multicast_group(c->get(), "239.255.0.1", "bad"));
  EXPECT_FALSE(leave_multicast_group(c->get(), "239.255.0.1", "bad"));
  EXPECT_FALSE(leave_multicast_group(c->get(), "239.255.0.9", "")) << "a group it never joined";
  // Starts at 1, so the 0 expected below can only come from the kernel's answer.
  int all = 1;
  socklen_t n = sizeof all;
  ASSERT_EQ(::getsockopt(c->get(), IPPROTO_IP, IP_MULTICAST_ALL, &all, &n), 0);
  EXPECT_EQ(all, 0) << "a multicast receiver hears only the groups it joined";
}

}  // namespace
}  // namespace vh
