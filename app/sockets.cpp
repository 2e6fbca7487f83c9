/*
 * Wraps the IPv4 socket system calls: opening, binding, multicast membership, buffer size, sending
 * and closing. Address texts go through parse_ipv4, so a bad one never reaches the call that would
 * use the address. The open functions return a cell that owns its descriptor; the functions taking
 * a plain NativeSocket leave ownership with the caller. close_socket also marks the value closed,
 * so a cell closed through value() is not closed again by its destructor.
 */
#include "app/sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace vh {

SocketHandle::~SocketHandle() { close_socket(socket_); }

namespace {

std::unique_ptr<SocketHandle> open_socket(int type) {
    // Passing both flags to socket() itself leaves no moment in which another thread's fork and
    // exec could inherit the descriptor.
    const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    return std::make_unique<SocketHandle>(fd);
}

}  // namespace

std::unique_ptr<SocketHandle> open_udp_socket() { return open_socket(SOCK_DGRAM); }

std::unique_ptr<SocketHandle> open_tcp_socket() { return open_socket(SOCK_STREAM); }

bool parse_ipv4(std::string_view text, in_addr& address) {
    if (text.empty() || text.size() > 15) return false;
    const std::string copy(text);  // inet_pton wants a terminated text
    return ::inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

bool set_reuse_address(NativeSocket socket, bool on) {
    const int value = on ? 1 : 0;
    return ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) == 0;
}

bool bind_udp_port(NativeSocket socket, int port) {
    // Port 0 passes, and bind then lets the system pick a free port. The check also keeps the
    // 16-bit cast from wrapping: 65536 would become 0.
    if (port < 0 || port > 65535) return false;
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_ANY);
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
}

namespace {

// Join and leave both build their request here, so the same two texts name the same membership in
// both.
bool membership_request(std::string_view group, std::string_view interface_address, ip_mreq& request) {
    if (!parse_ipv4(group, request.imr_multiaddr)) return false;
    if (interface_address.empty()) {
        request.imr_interface.s_addr = htonl(INADDR_ANY);
        return true;
    }
    return parse_ipv4(interface_address, request.imr_interface);
}

}  // namespace

bool join_multicast_group(NativeSocket socket, std::string_view group, std::string_view interface_address) {
    const int all = 0;
    (void)::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof all);
    ip_mreq request{};
    if (!membership_request(group, interface_address, request)) return false;
    return ::setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
}

bool leave_multicast_group(NativeSocket socket, std::string_view group, std::string_view interface_address) {
    ip_mreq request{};
    if (!membership_request(group, interface_address, request)) return false;
    return ::setsockopt(socket, IPPROTO_IP, IP_DROP_MEMBERSHIP, &request, sizeof request) == 0;
}

bool set_multicast_interface(NativeSocket socket, std::string_view interface_address) {
    if (interface_address.empty()) return true;
    in_addr address{};
    if (!parse_ipv4(interface_address, address)) return false;
    return ::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) == 0;
}

int set_receive_buffer(NativeSocket socket, int bytes) {
    (void)::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int granted = 0;
    socklen_t length = sizeof granted;
    // The request's own result is ignored, since this reading tells what holds: after a refusal it
    // is the size in force before.
    if (::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0) return 0;
    return granted;
}

void close_socket(NativeSocket& socket) {
    if (socket == invalid_socket) return;
    ::close(socket);
    socket = invalid_socket;
}

std::unique_ptr<SocketHandle>& reset_socket(std::unique_ptr<SocketHandle>& owner,
                                            std::unique_ptr<SocketHandle>&& replacement) {
    // An empty replacement closes the old socket and leaves the owner empty.
    owner = std::move(replacement);  // the old cell's destructor closes its socket
    return owner;
}

long udp_send_to(NativeSocket socket, std::string_view bytes, std::string_view address, int port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    if (port < 1 || port > 65535 || !parse_ipv4(address, where.sin_addr)) return -1;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    // MSG_DONTWAIT keeps this call from blocking even on a socket that was not opened
    // non-blocking; a full send buffer then gives -1.
    return static_cast<long>(::sendto(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                      reinterpret_cast<const sockaddr*>(&where), sizeof where));
}

bool is_unicast_ipv4(std::string_view text) {
    in_addr address{};
    if (!parse_ipv4(text, address)) return false;
    const std::uint32_t host = ntohl(address.s_addr);
    return host != 0 && (host >> 28) < 0xE;  // below 224.0.0.0: neither multicast nor 240/4
}

std::string ipv4_text(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address, text, sizeof text)) return "0.0.0.0";
    return text;
}

}  // namespace vh
