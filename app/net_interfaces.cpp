/*
 * Reads the system's interface list, keeps the usable IPv4 entries and matches a stored address
 * against them. Nothing is cached: resolving a non-empty address asks the system again, so the
 * answer follows interfaces that come and go.
 */
#include "app/net_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace vh {

std::vector<NetworkInterface> usable_interfaces(const ifaddrs* list) {
    std::vector<NetworkInterface> out;
    for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        // The system lists an interface without an address with a null ifa_addr, so that is tested
        // before the family is read.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET) continue;
        const unsigned flags = ifa->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        out.push_back({ifa->ifa_name ? ifa->ifa_name : "", text});
    }
    return out;
}

std::vector<NetworkInterface> list_network_interfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    // Names and addresses are copied into strings here, so the result outlives the list freed
    // next.
    std::vector<NetworkInterface> out = usable_interfaces(list);
    freeifaddrs(list);
    return out;
}

bool has_interface_address(const std::vector<NetworkInterface>& list, std::string_view address) {
    for (const auto& entry : list)
        if (entry.address == address) return true;
    return false;
}

std::string resolve_interface(std::string_view address, bool* found) {
    if (address.empty()) {
        if (found) *found = true;
        return {};
    }
    const bool present = has_interface_address(list_network_interfaces(), address);
    if (found) *found = present;
    return present ? std::string(address) : std::string();
}

}  // namespace vh
