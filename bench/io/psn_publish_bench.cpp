// PosiStageNet input: datagrams a second the inputs loop sustains when every datagram is read,
// handled and published (status rows and the tracker directory) with 256 trackers over 64
// sources, against reading the same datagrams alone, both measured here; and against what
// senders need: several sources at 60 Hz, a few datagrams a frame each.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "io/input_service_impl.h"
#include "io/psn_input.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes chunk(std::uint16_t id, const Bytes& data, bool sub) {
  const auto n = static_cast<std::uint16_t>(data.size());
  Bytes out = {std::uint8_t(id & 0xff), std::uint8_t(id >> 8), std::uint8_t(n & 0xff),
               std::uint8_t(((n >> 8) & 0x7f) | (sub ? 0x80 : 0))};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A data packet of the source's four trackers, moving with `frame`.
Bytes data_packet(int first_id, int frame) {
  Bytes list;
  for (int t = 0; t < 4; ++t) {
    Bytes pos(12);
    const float v[3] = {float(t), float(frame % 100) * 0.01f, 1.5f};
    std::memcpy(pos.data(), v, 12);
    const Bytes tracker = chunk(std::uint16_t(first_id + t), chunk(0, pos, false), true);
    list.insert(list.end(), tracker.begin(), tracker.end());
  }
  Bytes header = chunk(0, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, std::uint8_t(frame), 1}, false);
  Bytes body = header;
  const Bytes l = chunk(1, list, true);
  body.insert(body.end(), l.begin(), l.end());
  return chunk(0x6755, body, true);
}

}  // namespace

int main() {
  using vh::bench::Clock;
  vh::InputService::Impl impl([](const vh::FiredAction&) {});
  std::vector<std::string> senders;
  std::vector<std::vector<Bytes>> packets;
  for (int s = 0; s < 64; ++s) {
    senders.push_back("10.20." + std::to_string(s / 250) + "." + std::to_string(s % 250 + 1));
    packets.emplace_back();
    for (int f = 0; f < 8; ++f) packets.back().push_back(data_packet(s * 4 + 1, f));
  }
  impl.psn_sources_in_force = {vh::PsnSource{senders[3], "Truss", 1, 2, 0, 90}};
  // Every source and tracker heard once: the log lines of the first hearing stay out of the timing.
  for (int s = 0; s < 64; ++s) impl.on_psn(packets[s][0].data(), packets[s][0].size(), senders[s]);
  std::printf("PSN input: %zu sources, %zu trackers held\n", impl.psn_heard.size(), impl.psn_tracker_rows.size());

  const int n = 20000;
  double handled_best = 0, parsed_best = 0;
  for (int round = 0; round < 5; ++round) {
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
      const Bytes& p = packets[i % 64][(i / 64) % 8];
      impl.on_psn(p.data(), p.size(), senders[i % 64]);
    }
    handled_best = std::max(handled_best, n / vh::bench::seconds_since(t0));
    vh::PsnPacket packet;
    std::size_t trackers = 0;
    t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
      const Bytes& p = packets[i % 64][(i / 64) % 8];
      vh::parse_psn_packet(p.data(), p.size(), packet);
      trackers += packet.trackers.size();
    }
    parsed_best = std::max(parsed_best, n / vh::bench::seconds_since(t0));
    if (trackers != std::size_t(n) * 4) std::printf("unexpected tracker count %zu\n", trackers);
  }
  // The need: 8 sources at 60 Hz, 4 datagrams a frame each (info and data spread over packets).
  const double need = 8 * 60 * 4;
  std::printf("%-44s %12.0f datagrams/s (%.1f us each)\n", "read, handled and published (on_psn)", handled_best,
              1e6 / handled_best);
  std::printf("%-44s %12.0f datagrams/s\n", "read alone (parse_psn_packet), peer", parsed_best);
  std::printf("%-44s %12.0f datagrams/s\n", "needed: 8 sources x 60 Hz x 4 datagrams", need);
  std::printf("handled / read alone: %.3f; handled / needed: %.1fx\n", handled_best / parsed_best,
              handled_best / need);
  return 0;
}
