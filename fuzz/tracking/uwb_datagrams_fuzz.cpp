// The anchors' datagrams as any host on the network may send them: each input is a run of
// datagrams from many senders (a sender byte, a time step byte, a length byte, then the
// bytes), framed and read by one receiver that lives for the whole run. A sender is an address
// and one of two ports.
#include "fuzz/fuzz_target.h"
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tracking/uwb_messages.h"
#include "tracking/uwb_receiver.h"

namespace vh_fuzz_uwb_datagrams {

namespace {

// The messages of one pass, read at `now`.
void check(std::vector<tindrel::UwbMessage> messages, double now) {
    for (const tindrel::UwbMessage& m : messages) {
        if (!m.valid || m.eui.empty() || m.type.empty() || m.address.empty()) std::abort();
        if ((m.type == "heartbeat") != (m.kind == "anchor" && m.type != "anchor")) std::abort();
        for (const tindrel::UwbDistance& d : m.distances) {
            if (d.source_eui != m.eui || d.time != now) std::abort();
            // A range is a number above 0; anything else reads as no range and breaks the message.
            if (!(d.distance_mm > 0.0f)) std::abort();
            if (d.target_eui.empty() && !m.broken) std::abort();
        }
        // Whatever came in, a command built from it stays one JSON object.
        const tindrel::UwbMessage again =
            tindrel::parse_uwb_message(R"({"eui":")" + tindrel::json_string_body(m.eui) + R"(","type":"anchor"})",
                                       "10.9.9.9", 0);
        if (!again.valid || again.eui != m.eui) std::abort();
    }
}

}  // namespace

VH_FUZZ_TARGET(uwb_datagrams)(const uint8_t* data, size_t size) {
    static tindrel::UwbReceiver receiver;
    static double now = 1000.0;
    std::vector<tindrel::Datagram> datagrams;
    const auto pass = [&] {
        receiver.take_datagrams(datagrams, now);
        datagrams.clear();
        check(receiver.take_queue(), now);
    };
    size_t at = 0;
    while (at + 3 <= size) {
        const unsigned sender = data[at];
        now += data[at + 1] * 0.05;  // up to 12.75 s between datagrams
        size_t length = data[at + 2] * 16u + 1u;
        at += 3;
        if (length > size - at) length = size - at;
        datagrams.push_back({"10.0." + std::to_string(sender >> 7) + "." + std::to_string(sender & 0x3F),
                             std::string(reinterpret_cast<const char*>(data + at), length),
                             40000 + static_cast<int>((sender >> 6) & 1)});
        at += length;
        if (sender & 1) pass();
    }
    pass();
    if (receiver.pending_senders() > tindrel::UwbReceiver::max_pending_senders) std::abort();
    for (const auto& [sender, text] : receiver.pending)
        if (text.text.size() > tindrel::pending_text_limit || text.text.empty()) std::abort();
    return 0;
}

}  // namespace vh_fuzz_uwb_datagrams
