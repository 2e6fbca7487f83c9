#include "tracking/uwb_receiver.h"

namespace tindrel {

UwbReceiver::~UwbReceiver() { stop(); }

void UwbReceiver::stop() {
    stop_requested = true;
    if (thread.joinable()) thread.join();
    running = false;
}

}  // namespace tindrel
