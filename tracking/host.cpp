#include "tracking/host.h"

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

}  // namespace tindrel
