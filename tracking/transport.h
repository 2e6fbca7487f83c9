#pragma once
// How the tracking core talks to its anchors: a transport receives datagrams and sends texts.
#include <string>
#include <vector>

namespace tindrel {

// One received datagram.
struct Datagram {
    std::string sender;   // dotted IPv4, without the port
    std::string payload;  // the datagram's bytes
    int port = 0;         // the sender's port
};

class ITransport {
public:
    virtual ~ITransport() = default;
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // Everything received since the last call; empty when nothing came.
    virtual std::vector<Datagram> receive() = 0;
    virtual bool send(const std::string& address, const std::string& text) = 0;
    virtual const char* kind() const = 0;
};

}  // namespace tindrel
