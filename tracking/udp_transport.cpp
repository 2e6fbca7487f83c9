/*
 * Carries datagrams over two separate UDP sockets, one bound to the listen port and one used only
 * for sending. A port of zero or below leaves that half out, and calls on a half that is not open
 * return an empty list or false. Opening is all or nothing for the halves asked for, and closing
 * can be repeated.
 */
#include "tracking/udp_transport.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace tindrel {

UdpTransport::UdpTransport(int listen_port, int send_port) : listen_port_(listen_port), send_port_(send_port) {}

UdpTransport::~UdpTransport() { close(); }

bool UdpTransport::open() {
    if (open_) return true;
    if (listen_port_ > 0) {
        auto socket = vh::open_udp_socket();  // non-blocking from the start
        if (!socket) return false;
        vh::set_reuse_address(socket->get(), true);
        if (!vh::bind_udp_port(socket->get(), listen_port_)) return false;  // the cell closes it
        receive_socket_ = std::move(socket);
        receive_open_ = true;
    }
    if (send_port_ > 0) {
        send_socket_ = vh::open_udp_socket();
        if (!send_socket_) {
            // Undoes the listening half, so a failed open leaves nothing bound and can be tried
            // again.
            receive_socket_.reset();
            receive_open_ = false;
            return false;
        }
        send_open_ = true;
    }
    // With neither port above zero no socket exists, and open reports false.
    open_ = receive_open_ || send_open_;
    return open_;
}

void UdpTransport::close() {
    receive_socket_.reset();
    send_socket_.reset();
    receive_open_ = send_open_ = open_ = false;
}

std::vector<Datagram> UdpTransport::receive() {
    std::vector<Datagram> out;
    if (!receive_open_) return out;
    char buffer[datagram_bytes];
    // The cap bounds one call under heavy traffic; what is left waits in the socket for the next.
    for (int i = 0; i < max_datagrams_per_receive; ++i) {
        sockaddr_in from{};
        // Set afresh on each pass, because recvfrom overwrites it with the sender's address
        // length.
        socklen_t from_size = sizeof from;
        const ssize_t n = ::recvfrom(receive_socket_->get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &from_size);
        if (n <= 0) break;  // nothing waiting (or an empty datagram)
        out.push_back(Datagram{vh::ipv4_text(from.sin_addr), std::string(buffer, static_cast<std::size_t>(n)),
                               ntohs(from.sin_port)});
    }
    return out;
}

bool UdpTransport::send(const std::string& address, const std::string& text) {
    return send_to(address, send_port_, text);
}

bool UdpTransport::send_to(const std::string& address, int port, const std::string& text) {
    if (!send_open_ || address.empty() || port <= 0) return false;
    return vh::udp_send_to(send_socket_->get(), text, address, port) >= 0;
}

}  // namespace tindrel
