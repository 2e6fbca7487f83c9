#pragma once
// The receiver of the anchors' and trackers' datagrams: its own thread reads a transport and
// queues parsed messages for the core's tick, which takes the whole queue under `mutex`.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tracking/records.h"
#include "tracking/transport.h"

namespace tindrel {

class UwbReceiver {
public:
    UwbReceiver() = default;
    ~UwbReceiver();
    UwbReceiver(const UwbReceiver&) = delete;
    UwbReceiver& operator=(const UwbReceiver&) = delete;

    // Asks the receive thread to end and joins it; harmless when it does not run.
    void stop();

    std::unique_ptr<ITransport> owned_transport;  // empty until one is opened
    ITransport* transport = nullptr;              // the one in use
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stop_requested{false};
    std::unordered_map<std::string, std::string> pending;  // unframed text by sender address
    std::mutex mutex;                                      // guards `queue`
    std::vector<UwbMessage> queue;
    std::atomic<std::uint64_t> messages_queued{0};
    std::atomic<std::uint64_t> distances_queued{0};
};

}  // namespace tindrel
