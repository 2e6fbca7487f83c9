/*
 * Finds an anchor's address in the host's table and hands the text to the command transport in
 * use. Both the bound callable and send_command end in send_to_address, which picks the way out.
 */
#include "tracking/uwb_commander.h"

#include "tracking/host.h"
#include "tracking/udp_transport.h"

namespace tindrel {

CommandFn UwbCommander::make_command_fn(Host& host) {
    // The host is held by reference, so it must outlive the callable.
    return [&host](const std::string& eui, const std::string& json_text) {
        return send_command(host, eui, json_text);
    };
}

bool UwbCommander::send_command(Host& host, const std::string& eui, const std::string& json_text) {
    const auto anchor = host.state.anchors.find(eui);
    if (anchor == host.state.anchors.end() || anchor->second.address.empty()) return false;
    return send_to_address(host, anchor->second.address, json_text);
}

bool UwbCommander::send_to_address(Host& host, const std::string& address, const std::string& json_text) {
    if (!host.transport_in_use) return false;
    // UdpTransport::send would use that transport's own send port, while send_to fixes port 7779.
    if (host.transport && host.transport.get() == host.transport_in_use)
        if (auto* udp = dynamic_cast<UdpTransport*>(host.transport.get()))
            return udp->send_to(address, anchor_command_port, json_text);
    return host.transport_in_use->send(address, json_text);
}

}  // namespace tindrel
