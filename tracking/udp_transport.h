#pragma once
// The anchors' transport over UDP: a non-blocking socket bound to the listen port for what
// anchors send, and a non-blocking socket for the commands sent to them.
#include <memory>
#include <string>
#include <vector>

#include "app/sockets.h"
#include "tracking/transport.h"

namespace tindrel {

class UdpTransport final : public ITransport {
public:
    static constexpr int max_datagrams_per_receive = 64;
    static constexpr int datagram_bytes = 4096;

    // Port 0: no socket of that kind.
    UdpTransport(int listen_port, int send_port);
    ~UdpTransport() override;
    UdpTransport(const UdpTransport&) = delete;
    UdpTransport& operator=(const UdpTransport&) = delete;

    // True when already open. Binds the listen port (address reuse on) and makes the send
    // socket; false when neither could be made, or when a wanted one failed.
    bool open() override;
    void close() override;
    bool is_open() const override { return open_; }
    // Up to 64 waiting datagrams of at most 4096 bytes each, without waiting.
    std::vector<Datagram> receive() override;
    // send_to the address on the send port.
    bool send(const std::string& address, const std::string& text) override;
    const char* kind() const override { return "udp"; }

    // One datagram of the text; false when the send socket is not open, the address is empty,
    // the port is 0 or less, or the system refused it (never waits).
    bool send_to(const std::string& address, int port, const std::string& text);

    int listen_port() const { return listen_port_; }
    int send_port() const { return send_port_; }

private:
    std::unique_ptr<vh::SocketHandle> receive_socket_;
    std::unique_ptr<vh::SocketHandle> send_socket_;
    int listen_port_ = 0;
    int send_port_ = 0;
    bool receive_open_ = false;
    bool send_open_ = false;
    bool open_ = false;
};

}  // namespace tindrel
