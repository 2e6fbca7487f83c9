// PosiStageNet packets come from anyone on the network: any bytes are read or refused, and what
// is read goes through the service's handling and publishing within its limits. The first byte
// picks the sender (more than 64 of them, and loopback), the second moves the clock on.
#include "fuzz/fuzz_target.h"
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/input_service_impl.h"
#include "io/psn_input.h"
#include "tracking/service/tracker_directory.h"

namespace vh_fuzz_psn {

VH_FUZZ_TARGET(psn)(const std::uint8_t* data, std::size_t size) {
  static vh::InputService::Impl impl([](const vh::FiredAction&) { std::abort(); });
  if (size < 2) return 0;
  const std::string sender = data[0] == 255 ? "127.0.0.1" : "10.9." + std::to_string(data[0] % 80) + ".1";
  vh::PsnPacket packet;
  if (vh::parse_psn_packet(data + 2, size - 2, packet)) {
    if (packet.trackers.size() > vh::psn_trackers_per_packet) std::abort();
  }
  impl.psn_show_own_applied = data[1] & 1;
  impl.on_psn(data + 2, size - 2, sender);
  if (data[1] & 2) {  // time passes: silent ones go
    const auto ns = static_cast<std::int64_t>(data[1]) * 100'000'000;
    for (auto& [key, row] : impl.psn_tracker_rows)
      if (row.last_heard) row.last_heard -= ns;
    for (auto& [address, first] : impl.psn_heard) first -= static_cast<double>(data[1]) / 10;
    impl.psn_expired_at -= 2;
    impl.expire_psn();
  }
  if (impl.psn_heard.size() > 64 || impl.psn_tracker_rows.size() > 256) std::abort();
  vh::KnownTrackers copy;
  vh::TrackerDirectory::instance().copy_if_changed(copy);
  for (const vh::KnownTracker& t : copy.psn)
    for (const double v : t.position)
      if (!std::isfinite(v)) std::abort();
  return 0;
}

}  // namespace vh_fuzz_psn
