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
    // A sender's unframed text is dropped after this long without a datagram, and at most
    // this many senders keep one (the one quiet longest goes first), so spoofed senders
    // cannot fill memory.
    static constexpr double pending_quiet_s = 10.0;
    static constexpr std::size_t max_pending_senders = 256;

    UwbReceiver() = default;
    ~UwbReceiver();
    UwbReceiver(const UwbReceiver&) = delete;
    UwbReceiver& operator=(const UwbReceiver&) = delete;

    // Starts the receive thread on the transport in use.
    void start();
    // Asks the receive thread to end and joins it, then closes and frees the owned transport;
    // harmless when it does not run.
    void stop();

    // One pass: takes the transport's datagrams and queues their valid messages; the number
    // queued.
    std::size_t run();
    // The second half of a pass, for datagrams read at `now` (steady seconds).
    std::size_t take_datagrams(const std::vector<Datagram>& datagrams, double now);
    // Moves the whole queue out (the core's tick).
    std::vector<UwbMessage> take_queue();
    std::size_t pending_senders() const { return pending.size(); }

    struct PendingText {
        std::string text;
        double last_datagram = 0.0;
    };

    std::unique_ptr<ITransport> owned_transport;  // empty until one is opened
    ITransport* transport = nullptr;              // the one in use
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stop_requested{false};
    // By sender address and port ("10.0.0.5:40000"); receive thread only.
    std::unordered_map<std::string, PendingText> pending;
    std::mutex mutex;                                      // guards `queue`
    std::vector<UwbMessage> queue;
    std::atomic<std::uint64_t> messages_queued{0};
    std::atomic<std::uint64_t> distances_queued{0};

private:
    void thread_proc();
    void forget_quiet_senders(double now);
    double last_quiet_check_ = 0.0;
};

// Steady-clock seconds, as the core's tick and the receiver read them.
double steady_seconds();

}  // namespace tindrel
