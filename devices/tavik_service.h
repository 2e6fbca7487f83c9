// The pixel-driver device service. This build opens no sockets and runs no device loop yet.
#pragma once

namespace vh {

class TavikService {
public:
    explicit TavikService(int mdns_port);
    ~TavikService();
    TavikService(const TavikService&) = delete;
    TavikService& operator=(const TavikService&) = delete;

    int mdns_port() const { return mdns_port_; }

private:
    int mdns_port_;
};

}  // namespace vh
