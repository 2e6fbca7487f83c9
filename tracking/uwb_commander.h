#pragma once
// Sending a command text to an anchor by its EUI, through the core's command transport.
#include <functional>
#include <string>

namespace tindrel {

class Host;

// Takes an anchor's EUI and a JSON text; true when the text went out.
using CommandFn = std::function<bool(const std::string& eui, const std::string& json_text)>;

// The UDP port anchors take commands on.
inline constexpr int anchor_command_port = 7779;
// The UDP port anchors send to.
inline constexpr int anchor_report_port = 7778;

struct UwbCommander {
    // A callable bound to the core: send_command for each call.
    static CommandFn make_command_fn(Host& host);
    // False when the anchor is not in the setup, has no address yet, or no command transport
    // is in use; else the result of sending the text to the anchor's address on port 7779.
    static bool send_command(Host& host, const std::string& eui, const std::string& json_text);
    // The same for a known address (the ranging plan looks anchors up itself).
    static bool send_to_address(Host& host, const std::string& address, const std::string& json_text);
};

}  // namespace tindrel
