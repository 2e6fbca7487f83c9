// PosiStageNet packets come from anyone on the network: any bytes are read or refused, and what
// is read goes through the service's handling and publishing within its limits. The first byte
// picks the sender (more than 64 of them, and loopback), the second moves the clock on.
#include "fuzz/fuzz_target.h"
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/texts.h"
#include "io/input_service_impl.h"
#include "io/psn_input.h"
#include "tracking/service/tracker_directory.h"

namespace vh_fuzz_psn {

namespace {

bool printable(const std::string& text) {
  if (vh::valid_utf8(text) != text) return false;
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
  return true;
}

}  // namespace

VH_FUZZ_TARGET(psn)(const std::uint8_t* data, std::size_t size) {
  static vh::InputService::Impl impl([](const vh::FiredAction&) { std::abort(); });
  if (size < 2) return 0;
  const std::string sender = data[0] == 255 ? "127.0.0.1" : "10.9." + std::to_string(data[0] % 80) + ".1";
  vh::PsnPacket packet;
  const bool read = vh::parse_psn_packet(data + 2, size - 2, packet);
  if (read && packet.trackers.size() > vh::psn_trackers_per_packet) std::abort();
  const bool known_source = impl.psn_heard.count(sender) || impl.psn_heard.size() < 64;
  impl.psn_show_own_applied = data[1] & 1;
  impl.on_psn(data + 2, size - 2, sender);
  // Trackers only named never keep one with a usable position out: it has a row unless the
  // table is full of located ones.
  if (read && known_source && !packet.is_info) {
    std::size_t located = 0;
    for (const auto& [key, row] : impl.psn_tracker_rows) located += row.has_position;
    for (const vh::PsnTrackerChunk& t : packet.trackers)
      if (t.has_position && std::isfinite(t.position[0]) && std::isfinite(t.position[1]) &&
          std::isfinite(t.position[2]) && located < 256 && !impl.psn_tracker_rows.count({sender, t.id}))
        std::abort();
  }
  // Network text is kept escaped: valid UTF-8 without control bytes.
  for (const auto& [address, name] : impl.psn_names)
    if (!printable(name.name)) std::abort();
  for (const auto& [key, row] : impl.psn_tracker_rows)
    if (!printable(row.name) || !printable(row.system_name)) std::abort();
  if (data[1] & 2) {  // time passes: silent ones go
    const auto ns = static_cast<std::int64_t>(data[1]) * 100'000'000;
    for (auto& [key, row] : impl.psn_tracker_rows)
      if (row.last_heard) row.last_heard -= ns;
    for (auto& [address, first] : impl.psn_heard) first -= static_cast<double>(data[1]) / 10;
    for (auto& [address, name] : impl.psn_names) name.since -= static_cast<double>(data[1]) / 10;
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
