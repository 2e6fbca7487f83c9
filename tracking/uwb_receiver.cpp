/*
 * Polls a transport on its own thread, frames and parses what arrives, and leaves the messages in
 * a queue for another thread to take. thread_proc repeats run, which passes what it read to
 * take_datagrams. Only the queue is locked; the framing state in pending has no lock and belongs
 * to the receiving thread. While no transport is set, a pass does nothing.
 */
#include "tracking/uwb_receiver.h"

#include <chrono>

#include "tracking/uwb_messages.h"

namespace tindrel {

double steady_seconds() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<double>(ns.count()) / 1e9;
}

UwbReceiver::~UwbReceiver() { stop(); }

void UwbReceiver::start() {
    // Cleared before the thread exists; left set by an earlier stop, it would end the new thread's
    // loop at once.
    stop_requested = false;
    running = true;
    thread = std::thread(&UwbReceiver::thread_proc, this);
}

void UwbReceiver::stop() {
    stop_requested = true;
    // Never joined from itself: the thread would wait for its own end.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    running = false;
    // Closed only after the join, when the receive thread is no longer reading from it.
    if (owned_transport) owned_transport->close();
    transport = nullptr;
    owned_transport.reset();
}

void UwbReceiver::thread_proc() {
    while (!stop_requested) {
        // Waits 1 ms only after a pass that queued nothing, so a backlog is read without a pause.
        if (run() == 0)
            std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::nanoseconds(1'000'000));
    }
}

std::size_t UwbReceiver::run() {
    if (!transport) return 0;
    const std::vector<Datagram> datagrams = transport->receive();
    if (datagrams.empty()) return 0;
    return take_datagrams(datagrams, steady_seconds());
}

std::size_t UwbReceiver::take_datagrams(const std::vector<Datagram>& datagrams, double now) {
    forget_quiet_senders(now);
    std::vector<UwbMessage> kept;
    std::uint64_t distances = 0;
    for (const Datagram& d : datagrams) {
        // Framed per sender address and port: text left open by one socket of a host never
        // swallows what another socket of the same host sends.
        const std::string key = d.sender + ":" + std::to_string(d.port);
        auto found = pending.find(key);
        if (found == pending.end()) {
            // Room is made before the insert, so the map never grows past 256 entries.
            if (pending.size() >= max_pending_senders) {
                auto oldest = pending.begin();
                for (auto it = pending.begin(); it != pending.end(); ++it)
                    if (it->second.last_datagram < oldest->second.last_datagram) oldest = it;
                pending.erase(oldest);
            }
            found = pending.emplace(key, PendingText{}).first;
        }
        found->second.last_datagram = now;
        const std::vector<std::string> objects = take_json_objects(found->second.text, d.payload);
        // This ends the iterator, but the objects are copies and the loop below does not need the
        // entry.
        if (found->second.text.empty()) pending.erase(found);  // nothing left to frame
        for (const std::string& object : objects) {
            UwbMessage m = parse_uwb_message(object, d.sender, now);
            if (!m.valid) continue;
            distances += m.distances.size();
            kept.push_back(std::move(m));
        }
    }
    if (kept.empty()) return 0;
    const std::size_t count = kept.size();
    {
        // Parsing is already done, so the lock is held only while messages are moved.
        const std::lock_guard<std::mutex> lock(mutex);
        if (queue.empty()) {
            queue = std::move(kept);
        } else {
            for (UwbMessage& m : kept) queue.push_back(std::move(m));
        }
    }
    messages_queued += count;
    distances_queued += distances;
    return count;
}

std::vector<UwbMessage> UwbReceiver::take_queue() {
    std::vector<UwbMessage> taken;
    // The swap leaves an empty queue behind and copies no message under the lock.
    const std::lock_guard<std::mutex> lock(mutex);
    taken.swap(queue);
    return taken;
}

void UwbReceiver::forget_quiet_senders(double now) {
    // Sweeps at most once a second. A time before the last check sweeps too, rather than waiting
    // for the clock to catch up.
    if (now - last_quiet_check_ < 1.0 && now >= last_quiet_check_) return;
    last_quiet_check_ = now;
    for (auto it = pending.begin(); it != pending.end();) {
        if (now - it->second.last_datagram > pending_quiet_s) it = pending.erase(it);
        else ++it;
    }
}

}  // namespace tindrel
