// PosiStageNet input: the sources and trackers heard, lined up with the stage by each source's
// line-up, published to the status and the process-wide tracker directory.
#include <algorithm>
#include <climits>
#include <cmath>

#include "app/net_interfaces.h"
#include "io/input_service_impl.h"
#include "io/input_texts.h"

namespace vh {

namespace {
constexpr std::int64_t ns_per_second = 1'000'000'000;

// A position that is not a number would aim lights and video nowhere.
bool usable_position(const PsnTrackerChunk& chunk) {
  return chunk.has_position && std::isfinite(chunk.position[0]) && std::isfinite(chunk.position[1]) &&
         std::isfinite(chunk.position[2]);
}
}  // namespace

void InputService::Impl::refresh_local_addresses(bool force) {
  const double t = now();
  if (!force && t - local_addresses_at < 10) return;
  local_addresses_at = t;
  local_addresses.clear();
  for (const NetworkInterface& i : list_network_interfaces()) local_addresses.push_back(i.address);
}

int InputService::Impl::psn_class_of(const std::string& address) const {
  const auto name = psn_names.find(address);
  return psn_source_class(is_local_address(address, local_addresses),
                          name == psn_names.end() ? std::string() : name->second.name);
}

void InputService::Impl::clear_psn() {
  psn_heard.clear();
  psn_names.clear();
  psn_own_noted.clear();
  psn_tracker_rows.clear();
}

void InputService::Impl::on_psn(const std::uint8_t* data, std::size_t length, const std::string& sender) {
  PsnPacket& packet = psn_packet;
  if (!parse_psn_packet(data, length, packet)) return;
  const double t = now();
  const std::int64_t t_ns = now_ns();

  if (!psn_heard.count(sender)) {
    if (psn_heard.size() >= psn_max_sources) return;
    psn_heard.emplace(sender, t);
    input_log::info("PSN: source " + sender + " heard.");
  }
  if (packet.is_info && !packet.system_name.empty()) {
    // Network text: stored, shown and logged only escaped.
    std::string name = escape_text(packet.system_name);
    const auto [named, first] = psn_names.try_emplace(sender);
    PsnSystemName& stored = named->second;
    const bool held = t - stored.since >= psn_name_hold_seconds;
    if (first || stored.name != name) {
      stored.name = std::move(name);
      stored.since = t;
      // A name that keeps changing (several consoles on one address, a counter in the name)
      // is said once as changing, not with every packet.
      if (first || held) {
        stored.changing = false;
        input_log::info("PSN: source " + sender + " is \"" + stored.name + "\".");
      } else if (!stored.changing) {
        stored.changing = true;
        input_log::info("PSN: source " + sender + " is now \"" + stored.name +
                        "\"; its name keeps changing, so it is said again once one has held for 10 s.");
      }
    } else if (stored.changing && held) {
      stored.changing = false;
      input_log::info("PSN: source " + sender + " is \"" + stored.name + "\".");
    }
  }
  refresh_local_addresses(false);
  if (psn_class_of(sender) == 1 && !psn_own_noted.count(sender)) {
    psn_own_noted.emplace(sender, true);
    input_log::info("PSN: " + sender + " (" + psn_own_system_name +
                    ") is this computer's own Tindrel; its trackers are Tindrel's already, so it is not listed "
                    "as a PSN source (\"Show this computer's own PSN\" lists it).");
  }

  const auto system_name = psn_names.find(sender);
  bool names_only_left = true;  // until a full table is found to hold none
  for (const PsnTrackerChunk& chunk : packet.trackers) {
    const auto key = std::make_pair(sender, chunk.id);
    auto row = psn_tracker_rows.find(key);
    if (row == psn_tracker_rows.end()) {
      if (psn_tracker_rows.size() >= psn_max_trackers) {
        // Full: a tracker with a position takes the place of one only named, the one named
        // longest ago, so names alone never keep a located tracker unheard.
        if (packet.is_info || !usable_position(chunk) || !names_only_left) continue;
        auto oldest = psn_tracker_rows.end();
        for (auto i = psn_tracker_rows.begin(); i != psn_tracker_rows.end(); ++i) {
          if (i->second.has_position) continue;
          if (oldest == psn_tracker_rows.end() || i->second.last_heard < oldest->second.last_heard) oldest = i;
        }
        if (oldest == psn_tracker_rows.end()) {
          names_only_left = false;
          continue;
        }
        psn_tracker_rows.erase(oldest);
      }
      PsnTrackerRow made;
      made.id = chunk.id;
      made.source = sender;
      row = psn_tracker_rows.emplace(key, std::move(made)).first;
    }
    PsnTrackerRow& r = row->second;
    const bool heard_before = r.has_position;
    if (packet.is_info) {
      if (!chunk.name.empty()) r.name = escape_text(chunk.name);
    } else if (usable_position(chunk)) {
      // Otherwise the last usable one stays.
      for (int i = 0; i < 3; ++i) r.raw[i] = chunk.position[i];
      r.has_position = true;
      r.last_heard = t_ns;
    }
    // Heard with its first usable position. Until then it is listed with no position yet, for
    // as long as packets go on naming it.
    if (!r.has_position) r.last_heard = t_ns;
    if (!heard_before && r.has_position)
      input_log::info("PSN: tracker " + std::to_string(chunk.id) + " heard from " + sender + ".");
    if (system_name != psn_names.end()) r.system_name = system_name->second.name;
  }
  {
    std::lock_guard lock(mutex);
    ++status.psn_count;
    status.psn_last = t_ns;
  }
  publish_psn();
}

void InputService::Impl::expire_psn() {
  if (psn_heard.empty()) return;
  const double t = now();
  if (t - psn_expired_at < 1) return;
  psn_expired_at = t;
  const std::int64_t t_ns = now_ns();
  for (auto i = psn_tracker_rows.begin(); i != psn_tracker_rows.end();) {
    const PsnTrackerRow& r = i->second;
    if (t_ns - r.last_heard > std::int64_t(psn_silent_seconds) * ns_per_second) {
      // One never heard with a position goes as quietly as it came.
      if (r.has_position)
        input_log::info("PSN: tracker " + std::to_string(r.id) + " from " + r.source + " silent for 10 s; dropped.");
      i = psn_tracker_rows.erase(i);
    } else {
      ++i;
    }
  }
  for (auto i = psn_heard.begin(); i != psn_heard.end();) {
    const std::string& address = i->first;
    const auto first = psn_tracker_rows.lower_bound(std::make_pair(address, INT32_MIN));
    const bool has_trackers = first != psn_tracker_rows.end() && first->first.first == address;
    if (!has_trackers && t - i->second > psn_silent_seconds) {
      input_log::info("PSN: source " + address + " not heard for 10 s.");
      psn_names.erase(address);
      psn_own_noted.erase(address);
      i = psn_heard.erase(i);
    } else {
      ++i;
    }
  }
  publish_psn();
}

void InputService::Impl::publish_psn() {
  const double t = now();
  const bool show_own = psn_show_own_applied;
  std::vector<PsnSourceRow> sources;
  std::vector<PsnTrackerRow> trackers;
  std::int32_t own_hidden = 0;
  std::map<std::string, std::size_t> listed;  // address -> index in `sources`
  for (const auto& [address, first_heard] : psn_heard) {
    const int source_class = psn_class_of(address);
    if (psn_source_listed(source_class, t - first_heard, show_own)) {
      listed.emplace(address, sources.size());
      PsnSourceRow& row = sources.emplace_back();
      row.address = address;
      const auto name = psn_names.find(address);
      if (name != psn_names.end()) row.system_name = name->second.name;
    } else if (source_class == 1) {
      ++own_hidden;
    }
  }
  psn_published.clear();
  for (auto& [key, row] : psn_tracker_rows) {
    const PsnPosition aligned =
        apply_psn_alignment({row.raw[0], row.raw[1], row.raw[2]}, psn_sources_in_force, row.source);
    row.aligned[0] = static_cast<float>(aligned.x);
    row.aligned[1] = static_cast<float>(aligned.y);
    row.aligned[2] = static_cast<float>(aligned.z);
    const auto source = listed.find(row.source);
    if (source == listed.end()) continue;
    PsnSourceRow& s = sources[source->second];
    ++s.tracker_count;
    trackers.push_back(row);
    // One only named is listed (with no position yet) but is nothing to aim at or follow.
    if (!row.has_position) continue;
    s.last_heard = std::max(s.last_heard, row.last_heard);
    KnownTracker& known = psn_published.emplace_back();
    known.ref = TrackerRef{TrackerKind::psn, row.id, row.source};
    known.name = row.name;
    known.position = {aligned.x, aligned.y, aligned.z};
    known.last_heard_ns = row.last_heard;
    known.live = true;
  }
  psn_refresh_again = !TrackerDirectory::instance().publish(true, psn_published);
  std::lock_guard lock(mutex);
  status.psn_trackers = std::move(trackers);
  status.psn_sources = std::move(sources);
  status.psn_own_hidden = own_hidden;
  status.psn_show_own = show_own;
}

}  // namespace vh
