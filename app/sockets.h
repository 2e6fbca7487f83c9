#pragma once
// Small helpers over BSD sockets shared by every network service: an owned socket cell, binding
// a UDP port, joining and sending IPv4 multicast, sizing the receive buffer, closing. None of
// them logs; each says through its result whether the system accepted it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct in_addr;

namespace vh {

using NativeSocket = int;
inline constexpr NativeSocket invalid_socket = -1;

// One socket owned by whoever holds the cell; destroying the cell closes the socket. A member
// that may or may not have a socket holds a std::unique_ptr<SocketHandle> (empty: none).
class SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(NativeSocket socket) : socket_(socket) {}
    ~SocketHandle();
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    NativeSocket get() const { return socket_; }
    // The held value, for the helpers that close or replace it in place.
    NativeSocket& value() { return socket_; }
    bool valid() const { return socket_ != invalid_socket; }

private:
    NativeSocket socket_ = invalid_socket;
};

// A new IPv4 UDP socket, non-blocking and closed on exec; an empty pointer when the system
// refuses one.
std::unique_ptr<SocketHandle> open_udp_socket();
// A new IPv4 TCP socket, non-blocking and closed on exec; empty when refused.
std::unique_ptr<SocketHandle> open_tcp_socket();

// Dotted IPv4 text to an address. Anything but four decimal numbers 0..255 is refused (no
// "255.255.255.255 by accident" for bad text).
bool parse_ipv4(std::string_view text, in_addr& address);

// SO_REUSEADDR on or off; true when accepted.
bool set_reuse_address(NativeSocket socket, bool on);

// Binds to any local address (0.0.0.0) and the port; true when bind succeeded.
bool bind_udp_port(NativeSocket socket, int port);

// Joins the group on the interface with that address (empty text: any interface). First turns
// IP_MULTICAST_ALL off, so the socket hears only the groups it joined itself and not every
// group any socket of this computer joined (Linux's default); that holds even when the join
// then fails. True when the join was accepted; false as well for a bad group or interface text.
bool join_multicast_group(NativeSocket socket, std::string_view group, std::string_view interface_address);

// IP_DROP_MEMBERSHIP of a group joined with join_multicast_group (same texts). True when the
// system accepted it; false for bad texts or a group this socket had not joined.
bool leave_multicast_group(NativeSocket socket, std::string_view group, std::string_view interface_address);

// IP_MULTICAST_IF: outgoing multicast leaves through the interface with that address. An empty
// text changes nothing and counts as accepted; a bad text is refused.
bool set_multicast_interface(NativeSocket socket, std::string_view interface_address);

// Asks for a receive buffer of `bytes` (the system may grant less, or double it) and returns
// the size the system then reports, 0 when it cannot be read back.
int set_receive_buffer(NativeSocket socket, int bytes);

// Closes a valid socket and marks the value closed; a closed value is left alone.
void close_socket(NativeSocket& socket);

// The owner takes the new cell; the cell it held before is closed and freed.
std::unique_ptr<SocketHandle>& reset_socket(std::unique_ptr<SocketHandle>& owner,
                                            std::unique_ptr<SocketHandle>&& replacement);

// Sends one datagram of the bytes to the IPv4 address given as dotted text and the port,
// without waiting and without SIGPIPE. The system's result: the bytes sent, or negative (also
// for an address text that is no IPv4 address or a port outside 1..65535).
long udp_send_to(NativeSocket socket, std::string_view bytes, std::string_view address, int port);

// True for dotted IPv4 text naming one host: not 0.0.0.0, not multicast (224/4), not the
// broadcast address or the reserved 240/4.
bool is_unicast_ipv4(std::string_view text);

// The peer's dotted IPv4 text of an address the system filled in (recvfrom, accept).
std::string ipv4_text(const in_addr& address);

}  // namespace vh
