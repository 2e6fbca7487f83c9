/*
 * Turns Art-Net and sACN packets into fired actions by comparing each bound channel with its level
 * in the previous packet. Both protocol entry points reduce their packet to a source, a priority
 * and levels, then share one dispatcher, each with its own universe map in the matcher. The
 * dispatcher first settles which source is followed, then compares levels, and stores the new ones
 * last. A newly followed source only sets the baseline, so its first packet fires nothing.
 */
#include "io/dmx_input.h"

#include <cstring>
#include <string>

#include "io/input_matcher.h"
#include "io/inputs_config.h"

namespace vh {

namespace {

constexpr double source_timeout = 2.5;  // seconds a silent source is still followed
constexpr std::uint8_t half = 128;

bool uses_universe(const InputMatcher& matcher, std::uint8_t kind, std::int32_t universe) {
  for (const InputBinding& b : matcher.config.bindings)
    if (b.kind == kind && b.universe == universe) return true;
  return false;
}

}  // namespace

bool parse_artdmx(const std::uint8_t* data, std::size_t length, ArtDmxFrame& frame) {
  static constexpr std::uint8_t id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
  // The 20-byte minimum covers the 18 header bytes read below, so those reads need no further
  // checks.
  if (!data || length < 20 || std::memcmp(data, id, sizeof id) != 0) return false;
  // The opcode is sent low byte first, while the version and data length come high byte first.
  const unsigned opcode = data[8] | unsigned(data[9]) << 8;
  const unsigned version = unsigned(data[10]) << 8 | data[11];
  if (opcode != 0x5000 || version < 14) return false;
  const std::size_t count = std::size_t(data[16]) << 8 | data[17];
  if (count < 1 || count > 512 || length < 18 + count) return false;
  // The top bit of byte 15 is masked off: bytes 15 and 14 holding 0x01 and 0x02 give universe 258.
  frame.universe = std::int32_t(data[15] & 0x7F) << 8 | data[14];
  frame.length = static_cast<std::int32_t>(count);
  // Clearing first keeps levels from an earlier use of the frame out of the slots beyond count.
  frame.data.fill(0);
  std::memcpy(frame.data.data(), data + 18, count);
  return true;
}

void dispatch_dmx_in(const InputMatcher& matcher, std::uint8_t kind, DmxInUniverses& universes, std::int32_t universe,
                     const std::array<std::uint8_t, 16>& source, std::uint8_t priority, bool terminated,
                     std::int32_t length, const std::uint8_t* levels, double seconds, const char* protocol,
                     std::vector<FiredAction>& actions) {
  auto found = universes.find(universe);
  if (found == universes.end()) {
    // Universes without a binding get no entry, so unrelated network traffic cannot grow the map.
    if (!uses_universe(matcher, kind, universe)) return;
    found = universes.emplace(universe, DmxInUniverse{}).first;
  }
  DmxInUniverse& u = found->second;

  if (terminated) {
    // The followed source has gone: whoever sends next is taken as new.
    if (u.has_source && u.source == source) {
      // Dropping the levels too makes the next sender's first packet a baseline, not a change from
      // the old source's levels.
      u.has_source = false;
      u.has_levels = false;
    }
    return;
  }

  // Exactly 2.5 seconds is not yet stale. The followed source is itself retaken after a longer
  // silence, so a fader moved meanwhile fires nothing on its return.
  const bool stale = seconds - u.last_time > source_timeout;
  bool take = false;
  if (!u.has_source)
    take = true;
  else if (u.source == source)
    take = stale;
  else if (stale || priority > u.priority)
    take = true;
  else
    return;  // another source at no higher priority while ours still sends
  if (take) {
    u.has_source = true;
    u.has_levels = false;
    u.source = source;
  }
  // Priority follows each accepted packet: if the followed source drops from 150 to 90, another at
  // 100 can then take over.
  u.priority = priority;
  u.last_time = seconds;

  const std::int32_t count = length < 0 ? 0 : length > 512 ? 512 : length;
  if (u.has_levels) {
    for (const InputBinding& b : matcher.config.bindings) {
      if (b.kind != kind || b.universe != universe) continue;
      // A channel outside the universe (a hand-edited show) names no level: it never fires.
      if (b.channel < 1 || b.channel > 512) continue;
      const std::size_t slot = static_cast<std::size_t>(b.channel - 1);
      const std::uint8_t before = u.levels[slot];
      // A channel past the end of a short packet counts as 0: channel 10 at 200, followed by an
      // 8-slot packet, falls to 0 and can release a blackout.
      const std::uint8_t now = b.channel <= count ? levels[slot] : 0;
      const std::string origin =
          std::string(protocol) + " " + std::to_string(universe) + "/" + std::to_string(b.channel);
      if (b.action == action_master) {
        if (now != before) add_value_action(actions, action_master, now / 255.0, 0, origin);
      } else if (b.action == action_output_blackout) {
        // Blackout fires on both crossings, 127 to 128 as 1.0 and 128 to 127 as 0.0; the cue
        // actions below fire only on the rise.
        if ((before >= half) != (now >= half))
          add_value_action(actions, action_output_blackout, now >= half ? 1.0 : 0.0, b.output, origin);
      } else if (before < half && now >= half) {
        if ((b.action == action_go_cue || b.action == action_load_cue) && b.cue.empty()) continue;
        add_cue_action(actions, b.action, b.cue, origin, b.layer);
      }
    }
  }
  // This must follow the loop, which still needs the old levels as its before values.
  u.levels.fill(0);
  if (count > 0) std::memcpy(u.levels.data(), levels, static_cast<std::size_t>(count));
  u.has_levels = true;
}

void dispatch_artnet_in(InputMatcher& matcher, const ArtDmxFrame& frame, std::uint32_t sender, double seconds,
                        std::vector<FiredAction>& actions) {
  // The address fills the first four bytes, highest first, and the rest stay 0, so equal senders
  // compare equal: 0x01020304 becomes 1, 2, 3, 4.
  std::array<std::uint8_t, 16> source{};
  source[0] = static_cast<std::uint8_t>(sender >> 24);
  source[1] = static_cast<std::uint8_t>(sender >> 16);
  source[2] = static_cast<std::uint8_t>(sender >> 8);
  source[3] = static_cast<std::uint8_t>(sender);
  dispatch_dmx_in(matcher, input_kind_artnet, matcher.artnet_levels, frame.universe, source, 100, false, frame.length,
                  frame.data.data(), seconds, "Art-Net", actions);
}

void dispatch_sacn_in(InputMatcher& matcher, const SacnDmxPacket& packet, double seconds,
                      std::vector<FiredAction>& actions) {
  if (packet.preview) return;
  // Skipping packets with our own CID keeps this computer's sACN output from firing its own
  // triggers.
  if (matcher.has_own_cid && packet.cid == matcher.own_cid) return;
  dispatch_dmx_in(matcher, input_kind_sacn, matcher.sacn_levels, packet.universe, packet.cid, packet.priority,
                  packet.terminated, packet.slot_count, packet.levels.data(), seconds, "sACN", actions);
}

}  // namespace vh
