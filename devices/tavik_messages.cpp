/*
 * Builds the JSON requests sent to a Tavik and reads its replies, status and telemetry into plain
 * structs. Requests start from one helper that sets the type and id, and leave through the compact
 * writer. Readers go through tavik_parse_json, which checks nesting before parsing, and then fetch
 * fields with helpers that give a default for a missing or wrongly typed value. A malformed field
 * therefore never fails a message; only text that doesn't parse to an object does.
 */
#include "devices/tavik_messages.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "devices/tavik_json.h"

namespace vh {

using nlohmann::json;

namespace {

// Nesting depth of a JSON text, counted outside strings; stops counting past the limit.
bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string and brackets after it are
      // still taken as text.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With the limit at 64, 64 open levels pass and the 65th is refused. This runs before the
      // parser, so a deeply nested text never becomes a value.
      if (++depth > tavik_json_max_depth) return true;
    } else if (c == ']' || c == '}') {
      // Stray closing brackets can take the count below zero; the parser refuses such a text at
      // the first of them.
      --depth;
    }
  }
  return false;
}

template <class T>
T saturate(double v) {
  // NaN fails both limit comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  // Compared as doubles: the limits of 64-bit types are not exact doubles, 2^63 is.
  const double lo = static_cast<double>(std::numeric_limits<T>::min());
  // For a 64-bit signed T this rounds up to 2^63, one more than T can hold, so the test against it
  // has to be >= and not >. For int32, 5e9 becomes 2147483647 and 300.9 becomes 300.
  const double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (v <= lo) return std::numeric_limits<T>::min();
  if (v >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(v);  // cut toward zero
}

template <class T>
T saturate_int(std::int64_t v) {
  // Negative values become 0 for an unsigned T, so -5 read into a uint32 gives 0.
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  // An unsigned 64-bit T skips the upper check: its maximum cast to int64 would be -1 and every
  // value from 0 up would wrongly be capped, though any non-negative int64 fits.
  if (std::is_signed_v<T> || sizeof(T) < 8) {
    if (v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  }
  return static_cast<T>(v);
}

template <class T>
T saturate_uint(std::uint64_t v) {
  if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// The pointer refers into the object and lasts only as long as it does. Null stands for both a
// missing key and a value that is no object, so callers need just one test.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A number held as any JSON number kind, saturated into T; `booleans` lets true/false count
// as 1/0 (the 32-bit fields do, the 64-bit ones do not).
template <class T>
T number_of(const json* v, T fallback, bool booleans) {
  if (!v) return fallback;
  switch (v->type()) {
    // The JSON library stores parsed negative integers as signed and the others as unsigned, so
    // both kinds have to be handled for one field.
    case json::value_t::number_integer:
      return saturate_int<T>(v->get<std::int64_t>());
    case json::value_t::number_unsigned:
      return saturate_uint<T>(v->get<std::uint64_t>());
    case json::value_t::number_float:
      return saturate<T>(v->get<double>());
    case json::value_t::boolean:
      return booleans ? static_cast<T>(v->get<bool>() ? 1 : 0) : fallback;
    // Strings, null, arrays and objects are not converted: "5" gives the fallback, not 5.
    default:
      return fallback;
  }
}

std::int32_t i32(const json& o, const char* key, std::int32_t fallback = 0) {
  return number_of<std::int32_t>(member(o, key), fallback, true);
}
std::uint32_t u32(const json& o, const char* key, std::uint32_t fallback = 0) {
  return number_of<std::uint32_t>(member(o, key), fallback, true);
}
// A device may send true in a 64-bit field: it reads as the default like any other wrong type.
std::int64_t i64(const json& o, const char* key, std::int64_t fallback = 0) {
  return number_of<std::int64_t>(member(o, key), fallback, false);
}
// Only a JSON true or false counts here; the number 1 gives the fallback.
bool flag(const json& o, const char* key, bool fallback = false) {
  const json* v = member(o, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}
std::string text(const json& o, const char* key) {
  const json* v = member(o, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}
const json& object_or_empty(const json& o, const char* key) {
  // Static because a reference to it is returned; it lets lookups in a missing or mistyped section
  // run on and yield their defaults.
  static const json empty = json::object();
  const json* v = member(o, key);
  return v && v->is_object() ? *v : empty;
}

json request(const char* type, std::int32_t id) {
  json m = json::object();
  m["t"] = type;
  m["id"] = id;
  return m;
}

struct FaultRow {
  const char* code;
  const char* text;
};
// The position in this table is the bit number in a fault mask, as tavik_fault_names indexes it by
// bit. Reordering or inserting rows would rename the faults of every mask.
constexpr FaultRow kFaults[] = {
    {"link_down", "Ethernet link down"},
    {"no_source", "No sACN source"},
    {"sources_exceeded", "Too many sources"},
    {"equal_priority", "Equal-priority sources"},
    {"config_rejected", "Stored configuration refused"},
    {"output_mismatch", "Output count mismatch"},
    {"universe_not_joined", "A universe not joined"},
    {"canvas_not_member", "Canvas not a member"},
    {"no_pixel_source", "No pixel source"},
};

}  // namespace

std::optional<json> tavik_parse_json(std::string_view text) {
  if (nests_too_deep(text)) return std::nullopt;
  try {
    // The false turns exceptions off, so a syntax error comes back as a discarded value.
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;  // not expected without exceptions asked for; nothing escapes a reader
  }
}

std::string tavik_json_text(const json& value) {
  // Indent -1 puts everything on one line. Without the replace handler, dump throws on invalid
  // UTF-8, which a name taken from elsewhere could contain.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string tavik_msg_hello(std::int32_t id, bool observer, const std::string& show, const std::string& client) {
  json m = request("hello", id);
  m["proto"] = 1;
  m["role"] = observer ? "observer" : "controller";
  // An empty show or client is left out of the message, not sent as an empty string.
  if (!show.empty()) m["show"] = show;
  if (!client.empty()) m["client"] = client;
  return tavik_json_text(m);
}

std::string tavik_msg_get_info(std::int32_t id) { return tavik_json_text(request("get_info", id)); }
std::string tavik_msg_get_telemetry(std::int32_t id) { return tavik_json_text(request("get_telemetry", id)); }
std::string tavik_msg_commit(std::int32_t id) { return tavik_json_text(request("commit", id)); }

std::string tavik_msg_identify(std::int32_t id, std::uint32_t duration_ms) {
  json m = request("identify", id);
  m["durationMs"] = duration_ms;
  return tavik_json_text(m);
}

std::string tavik_msg_set_config(std::int32_t id, const TavikConfig& c) {
  // The order of the assignments doesn't affect the text, because the JSON object keeps its keys
  // sorted.
  json m = request("set_config", id);
  m["name"] = c.name;
  m["show"] = c.show;
  m["controlUniverse"] = c.control_universe;
  m["controlAddress"] = c.control_address;
  m["defaultCanvas"] = c.default_canvas;
  json canvases = json::array();
  for (const TavikConfig::CanvasSlot& s : c.canvases) {
    json slot = json::object();
    slot["index"] = s.index;
    slot["universe"] = s.universe;
    slot["address"] = s.address;
    slot["ptEnabled"] = s.pt_enabled;
    slot["ptUniverse"] = s.pt_universe;
    slot["ptAddress"] = s.pt_address;
    slot["matrixW"] = s.matrix_w;
    slot["matrixH"] = s.matrix_h;
    slot["ptX"] = static_cast<double>(s.pt_x);
    slot["ptY"] = static_cast<double>(s.pt_y);
    slot["ptW"] = static_cast<double>(s.pt_w);
    slot["ptH"] = static_cast<double>(s.pt_h);
    canvases.push_back(std::move(slot));
  }
  m["canvases"] = std::move(canvases);
  // Without a pixel block these keys are absent altogether, which differs from sending them as
  // zeros.
  if (c.has_pixel_block) {
    m["startUniverse"] = c.start_universe;
    m["startAddress"] = c.start_address;
    m["cols"] = c.cols;
    m["rows"] = c.rows;
    m["serpentine"] = c.serpentine;
    m["protocol"] = c.protocol;
    m["colorOrder"] = c.color_order;
    m["ptTarget"] = c.pt_target;
  }
  return tavik_json_text(m);
}

TavikReply tavik_parse_reply(std::string_view message) {
  TavikReply r;
  const std::optional<json> parsed = tavik_parse_json(message);
  // Anything but a JSON object returns the reply with its default kind and fields. An object of an
  // unknown type gets Kind::other and still carries its id.
  if (!parsed || !parsed->is_object()) return r;
  const json& m = *parsed;
  const std::string type = text(m, "t");
  r.id = i32(m, "id");
  if (type == "hello_ack") {
    r.kind = TavikReply::Kind::hello_ack;
    r.role = text(m, "role");
    r.firmware = text(m, "firmware");
    r.mac = text(m, "mac");
    r.tier = text(m, "tier");
    r.show = text(m, "show");
    r.config_generation = u32(m, "cfg");
    r.fault_mask = u32(m, "faultMask");
    r.proto = i32(m, "proto");
  } else if (type == "ack") {
    r.kind = TavikReply::Kind::ack;
    // The result is written back to text, so it can be passed on to a reader that takes a message,
    // such as tavik_result_generation. An ack without a result leaves the string at its default.
    if (const json* result = member(m, "result")) r.result = tavik_json_text(*result);
  } else if (type == "nack") {
    r.kind = TavikReply::Kind::nack;
    r.reason = text(m, "reason");
    r.message = text(m, "message");
    // The generation arrives under "generation" in a nack but under "cfg" in a hello_ack; both end
    // up in the same field.
    r.config_generation = u32(m, "generation");
  } else if (type == "fault") {
    r.kind = TavikReply::Kind::fault;
    r.fault = text(m, "fault");
    r.asserted = flag(m, "asserted");
    r.message = text(m, "message");
  } else {
    r.kind = TavikReply::Kind::other;
  }
  return r;
}

bool tavik_parse_status(std::string_view message, TavikInfo& info) {
  const std::optional<json> parsed = tavik_parse_json(message);
  // On failure info keeps its earlier contents. Past this point each field read here is
  // overwritten, and one missing from the message becomes empty or 0, so no value from an earlier
  // status lingers.
  if (!parsed || !parsed->is_object()) return false;
  const json& m = *parsed;
  info.name = text(m, "name");
  info.show = text(m, "show");
  info.mac = text(m, "mac");
  info.hostname = text(m, "hostname");
  info.tier = text(m, "tier");
  info.firmware = text(m, "firmware");
  info.protocol = text(m, "protocol");
  info.output_driver = text(m, "outputDriver");
  info.pt_target = text(m, "ptTarget");
  info.interface_name = text(m, "interface");
  info.generation = u32(m, "generation");
  info.start_universe = i32(m, "startUniverse");
  info.start_address = i32(m, "startAddress");
  info.control_universe = i32(m, "controlUniverse");
  info.control_address = i32(m, "controlAddress");
  info.cols = i32(m, "cols");
  info.rows = i32(m, "rows");
  info.outputs = i32(m, "outputs");
  info.clients = i32(m, "clients");
  info.uptime_ms = i64(m, "uptimeMs");
  info.universes.clear();
  if (const json* list = member(m, "universes"); list && list->is_array()) {
    for (const json& u : *list)
      if (u.is_number_integer()) info.universes.push_back(number_of<std::int32_t>(&u, 0, false));
  }
  const json* canvases = member(m, "canvases");
  // Only the number of canvases is kept, not their contents.
  info.canvases = canvases && canvases->is_array() ? saturate_uint<std::int32_t>(canvases->size()) : 0;
  const json& map = object_or_empty(m, "map");
  info.map_generation = u32(map, "generation");
  info.map_count = i32(map, "count");
  return true;
}

bool tavik_parse_telemetry(std::string_view message, TavikTelemetry& t) {
  const std::optional<json> parsed = tavik_parse_json(message);
  if (!parsed || !parsed->is_object()) return false;
  const json& m = *parsed;
  t.worst_frame_us = i64(m, "worstFrameUs");
  // Some telemetry defaults are not zero: a missing budget reads as 22000, missing fixture
  // intensity and level as 255, and a missing canvas membership as true. A device that leaves them
  // out thus doesn't look dark or outside its canvas.
  t.frame_budget_us = i64(m, "frameBudgetUs", 22000);
  t.fault_mask = u32(m, "faultMask");
  const json& canvas = object_or_empty(m, "canvas");
  t.canvas_output = text(canvas, "output");
  t.canvas_active = i32(canvas, "active");
  t.canvas_requested = i32(canvas, "requested");
  t.canvas_member = flag(canvas, "member", true);
  const json& fixture = object_or_empty(m, "fixture");
  t.fixture_mode = text(fixture, "mode");
  t.fixture_intensity = i32(fixture, "intensity", 255);
  t.fixture_level = i32(fixture, "level", 255);
  t.fixture_source = flag(fixture, "source");
  // Emptied first, since the caller may pass the same struct again and the rows are appended.
  t.universes.clear();
  if (const json* list = member(m, "universes"); list && list->is_array()) {
    for (const json& u : *list) {
      if (!u.is_object()) continue;
      TavikTelemetry::UniverseRow row;
      row.universe = i32(u, "universe");
      row.seen = i64(u, "seen");
      row.accepted = i64(u, "accepted");
      row.top_priority = i32(u, "topPriority");
      row.contenders = i32(u, "contenders");
      row.equal_priority = flag(u, "equalPriority");
      t.universes.push_back(row);
    }
  }
  // The pixel counts sit two levels down; if either level is missing, all four read as 0.
  const json& pixels = object_or_empty(object_or_empty(m, "map"), "pixels");
  t.pixels_own = i32(pixels, "own");
  t.pixels_canvas = i32(pixels, "canvas");
  t.pixels_dark = i32(pixels, "dark");
  t.pixels_starved = i32(pixels, "starved");
  return true;
}

std::uint32_t tavik_result_generation(std::string_view message) {
  const std::optional<json> parsed = tavik_parse_json(message);
  // 0 means that no generation could be read, but a message that really says 0 gives the same
  // answer.
  if (!parsed || !parsed->is_object()) return 0;
  return u32(*parsed, "generation");
}

std::string tavik_fault_text(std::string_view code) {
  // Codes must match exactly, including case; any other code gets the general text below.
  for (const FaultRow& row : kFaults)
    if (code == row.code) return row.text;
  return "Unknown fault";
}

std::vector<std::string> tavik_fault_names(std::uint32_t mask) {
  std::vector<std::string> names;
  for (int bit = 0; bit < 32; ++bit) {
    // The unsigned 1u keeps the shift for bit 31 well defined.
    if ((mask & (1u << bit)) == 0) continue;
    // 8 is the last index of kFaults, so this bound has to grow with the table. Higher bits are
    // named by number: mask 0x201 gives "link_down" and "fault_9".
    if (bit <= 8)
      names.emplace_back(kFaults[bit].code);
    else
      names.push_back("fault_" + std::to_string(bit));
  }
  return names;
}

}  // namespace vh
