#pragma once
// The computer's usable IPv4 interfaces, for choosing where a network service sends and
// listens, and turning a stored choice back into an address to bind.
#include <string>
#include <string_view>
#include <vector>

struct ifaddrs;

namespace vh {

struct NetworkInterface {
    std::string name;     // the interface's name
    std::string address;  // IPv4, dotted decimal
};

// IPv4 addresses of interfaces that are up and running and not loopback, one entry per
// address, in the system's order. Empty when the system cannot be asked.
std::vector<NetworkInterface> list_network_interfaces();

// The same filter over a list the system gave.
std::vector<NetworkInterface> usable_interfaces(const ifaddrs* list);

bool has_interface_address(const std::vector<NetworkInterface>& list, std::string_view address);

// The address to bind for a stored choice: an empty choice is any interface (found); a present
// address is itself (found); a missing one falls back to any interface with found cleared.
std::string resolve_interface(std::string_view address, bool* found = nullptr);

}  // namespace vh
