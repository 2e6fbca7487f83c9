#pragma once
// The JSON messages spoken with a Tavik over its WebSocket: the requests the program writes,
// the readers of the device's answers and notices, and the fault codes with their wording.
// Every function is pure; no reader throws, whatever the device sends.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devices/project/tavik_config.h"

namespace vh {

// Writers; each returns the message text.
std::string tavik_msg_hello(std::int32_t id, bool observer, const std::string& show, const std::string& client);
std::string tavik_msg_get_info(std::int32_t id);
std::string tavik_msg_get_telemetry(std::int32_t id);
std::string tavik_msg_commit(std::int32_t id);
std::string tavik_msg_identify(std::int32_t id, std::uint32_t duration_ms);
std::string tavik_msg_set_config(std::int32_t id, const TavikConfig& config);

struct TavikReply {
  enum class Kind : std::int32_t { hello_ack = 0, ack = 1, nack = 2, fault = 3, other = 4, invalid = 5 };
  Kind kind = Kind::invalid;
  std::int32_t id = 0;
  // hello_ack
  std::string role, firmware, mac, tier, show;
  std::uint32_t config_generation = 0;  // also a nack's "generation"
  std::uint32_t fault_mask = 0;
  std::int32_t proto = 0;
  // ack: the "result" value as compact JSON text, empty without one
  std::string result;
  // nack
  std::string reason, message;  // message: also a fault's
  // fault
  std::string fault;
  bool asserted = false;
};

struct TavikInfo {
  std::string name, show, mac, hostname, tier, firmware, protocol, output_driver, pt_target, interface_name;
  std::uint32_t generation = 0;
  std::int32_t start_universe = 0, start_address = 0, control_universe = 0, control_address = 0;
  std::int32_t cols = 0, rows = 0, outputs = 0, clients = 0;
  std::int64_t uptime_ms = 0;
  std::vector<std::int32_t> universes;
  std::int32_t canvases = 0;  // entries of its "canvases" array
  std::uint32_t map_generation = 0;
  std::int32_t map_count = 0;
};

struct TavikTelemetry {
  struct UniverseRow {
    std::int32_t universe = 0;
    std::int64_t seen = 0;
    std::int64_t accepted = 0;
    std::int32_t top_priority = 0;
    std::int32_t contenders = 0;
    bool equal_priority = false;
  };
  std::int64_t worst_frame_us = 0;
  std::int64_t frame_budget_us = 22000;
  std::uint32_t fault_mask = 0;
  std::string canvas_output;
  std::int32_t canvas_active = 0, canvas_requested = 0;
  bool canvas_member = true;
  std::string fixture_mode;
  std::int32_t fixture_intensity = 255, fixture_level = 255;
  bool fixture_source = false;
  std::vector<UniverseRow> universes;
  std::int32_t pixels_own = 0, pixels_canvas = 0, pixels_dark = 0, pixels_starved = 0;
};

// Readers. A text that is not a JSON object gives kind invalid (id 0) or false; a field that is
// missing or of another type reads as its default.
TavikReply tavik_parse_reply(std::string_view text);
bool tavik_parse_status(std::string_view text, TavikInfo& info);
bool tavik_parse_telemetry(std::string_view text, TavikTelemetry& telemetry);
// The "generation" of a result object; 0 without one.
std::uint32_t tavik_result_generation(std::string_view text);

// The program's wording of a fault code ("Unknown fault" for any it does not know).
std::string tavik_fault_text(std::string_view code);
// The codes of a fault mask's set bits, in ascending bit order.
std::vector<std::string> tavik_fault_names(std::uint32_t mask);

}  // namespace vh
