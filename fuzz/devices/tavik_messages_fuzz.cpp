// Any text as a Tavik's message: the four readers, and an ack's result read again.
#include "fuzz/fuzz_target.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "devices/tavik_messages.h"

namespace vh_fuzz_tavik_messages {

VH_FUZZ_TARGET(tavik_messages)(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vh::TavikReply reply = vh::tavik_parse_reply(text);
  if (reply.kind == vh::TavikReply::Kind::invalid && reply.id != 0) std::abort();
  vh::TavikInfo info;
  vh::tavik_parse_status(text, info);
  vh::TavikTelemetry telemetry;
  vh::tavik_parse_telemetry(text, telemetry);
  vh::tavik_result_generation(text);
  if (!reply.result.empty()) {
    // A result written back must read again as the same value.
    vh::TavikInfo again;
    vh::tavik_parse_status(reply.result, again);
    vh::tavik_result_generation(reply.result);
    const vh::TavikReply wrapped = vh::tavik_parse_reply("{\"t\":\"ack\",\"result\":" + reply.result + "}");
    if (wrapped.kind != vh::TavikReply::Kind::ack || wrapped.result != reply.result) std::abort();
  }
  for (const std::string& name : vh::tavik_fault_names(reply.fault_mask | telemetry.fault_mask)) vh::tavik_fault_text(name);
  return 0;
}

}  // namespace vh_fuzz_tavik_messages
