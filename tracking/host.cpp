#include "tracking/host.h"

#include "tracking/udp_transport.h"

namespace tindrel {

Host::Host() = default;

Host::~Host() {
    if (psn.socket) vh::close_socket(psn.socket->value());
    psn.open = false;
    if (fixture_output.socket) vh::close_socket(fixture_output.socket->value());
    fixture_output.open = false;
    console_levels.clear();
    ranging.plan_keys.clear();
    trace.fixtures.clear();
    anchor_calibration.reset();
    transport_in_use = nullptr;
    if (transport) transport->close();
    transport.reset();
    // The members then go in reverse order of declaration: the solver and the companion
    // readings, the console input (which stops its thread), the UWB receiver (which stops its
    // thread), the library and the setup.
}

bool Host::open_transports() {
    if (!transport_in_use) {
        transport = std::make_unique<UdpTransport>(0, anchor_command_port);
        if (transport->open()) transport_in_use = transport.get();
        else transport.reset();
    }
    if (uwb_receiver.running) return true;
    uwb_receiver.owned_transport = std::make_unique<UdpTransport>(anchor_report_port, 0);
    uwb_receiver.transport = uwb_receiver.owned_transport.get();
    if (!uwb_receiver.transport->open()) {
        uwb_receiver.transport = nullptr;
        return false;
    }
    uwb_receiver.start();
    return true;
}

void Host::close_command_transport() {
    if (transport) {
        transport->close();
        transport.reset();
    }
    transport_in_use = nullptr;
}

}  // namespace tindrel
