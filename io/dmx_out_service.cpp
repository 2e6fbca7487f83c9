/*
 * Lays the producers' levels over those of a lighting console and sends the result as sACN from
 * one loop thread. Calls from other threads change settings and the producer table under `mutex`;
 * each pass of `tick` picks these up, reads the consoles' packets, decides per universe whether to
 * send, and publishes what the callers read back. Sockets and the entries in `outputs` belong to
 * the loop and need no lock. The steps of a pass build on each other: producers create entries,
 * entries decide which listeners are opened, and the packets heard decide the levels.
 */
#include "io/dmx_out_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>

#include "app/log.h"
#include "app/net_interfaces.h"
#include "app/platform/clock.h"
#include "app/service_errors.h"
#include "io/dmx_out_service_impl.h"
#include "io/input_texts.h"

namespace vh {

namespace {

constexpr const char* dmx_category = "DMX out";

void dmx_info(const std::string& text) { Log::get().info(dmx_category, text); }
void dmx_warn(const std::string& text) { Log::get().warn(dmx_category, text); }

bool valid_universe(std::int32_t universe) {
  return universe >= sacn_first_universe && universe <= sacn_last_universe;
}

// Callers pass values from 0 up, since a negative one means undriven and would wrap in the cast:
// -1 would turn into 255. A value of 300 becomes 255.
std::uint8_t level_byte(std::int16_t value) { return static_cast<std::uint8_t>(std::min<std::int16_t>(value, 255)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Facade

DmxOutService::Settings DmxOutService::settings_from(const DmxOutConfig& config) {
  // Fields not set here, such as the ports and the source name, keep the defaults of Settings.
  Settings s;
  s.on = config.on;
  s.priority = config.priority;
  s.iface = config.iface;
  return s;
}

const char* DmxOutService::mode_text(std::int32_t mode) {
  switch (mode) {
    case 1: return "own";
    case 2: return "over console, else alone";
    default: return "over console";
  }
}

// The thread starts in the body, once Impl is complete, and holds a plain pointer to it. The
// pointer stays valid because the destructor joins the thread before it resets `impl_`.
DmxOutService::DmxOutService(const SacnCid& cid_) : cid(cid_), impl_(std::make_unique<Impl>(cid_)) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

DmxOutService::~DmxOutService() {
  impl_->stop = true;
  // Returns after the loop has finished its current sleep and its three closing passes. These
  // still use the sockets, so Impl must outlive them.
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_.reset();  // closes every socket
}

void DmxOutService::set_levels(const std::string& producer, std::int32_t universe, std::int32_t mode,
                               const Levels& levels, const Levels* idle) {
  impl_->set_levels(producer, universe, mode, levels, idle);
}
void DmxOutService::release(const std::string& producer, std::int32_t universe) { impl_->release(producer, universe); }
void DmxOutService::release_all(const std::string& producer) { impl_->release_all(producer); }
void DmxOutService::hear_console(const std::string& producer, std::int32_t universe) {
  impl_->hear_console(producer, universe);
}
void DmxOutService::configure(const Settings& settings) { impl_->configure(settings); }
bool DmxOutService::console_levels(std::int32_t universe, Levels& out) const {
  return impl_->console_levels(universe, out);
}
DmxOutService::Status DmxOutService::status() const { return impl_->status(); }

// Waits for a running pass to end, then holds back the next one. Release the lock before the
// service is destroyed: the loop may be waiting for it while the destructor waits for the loop.
std::unique_lock<std::mutex> DmxOutService::hold_passes() { return std::unique_lock(impl_->pass_mutex); }

bool DmxOutService::sending() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->published.on && impl_->published.socket_open;
}

// ---------------------------------------------------------------------------------------------
// Producers and settings (any thread)

DmxOutService::Impl::Impl(const SacnCid& cid_, Clock clock_) : cid(cid_), clock(std::move(clock_)) {
  // The clock must be in place before the start time is read, because calling an empty
  // std::function throws.
  if (!clock) clock = steady_now_ns;
  started_ns = clock();
  receive_buffer.resize(receive_size);
}

DmxOutService::Impl::~Impl() = default;

void DmxOutService::Impl::set_levels(const std::string& producer, std::int32_t universe, std::int32_t mode,
                                     const Levels& levels, const Levels* idle) {
  if (!valid_universe(universe)) return;
  // Filled before the lock is taken, so that the loop and other callers wait only for a short map
  // update.
  auto p = std::make_shared<Producer>();
  p->mode = mode;
  p->levels = levels;
  if (idle)
    p->idle = *idle;
  else
    p->idle.fill(-1);
  std::lock_guard lock(mutex);
  std::shared_ptr<const Producer>& entry = producers[universe][producer];
  // The new object starts with the flag off, so a request made through hear_console is carried
  // over; otherwise the next set_levels would end it.
  if (entry) p->hear_console = entry->hear_console;
  entry = std::move(p);
  ++producers_generation;
}

void DmxOutService::Impl::hear_console(const std::string& producer, std::int32_t universe) {
  std::lock_guard lock(mutex);
  const auto u = producers.find(universe);
  if (u == producers.end()) return;
  const auto p = u->second.find(producer);
  if (p == u->second.end() || p->second->hear_console) return;
  // The loop's `table` may share this object and reads it without the mutex, so it is replaced by
  // an altered copy and not changed in place.
  auto copy = std::make_shared<Producer>(*p->second);
  copy->hear_console = true;
  p->second = std::move(copy);
  ++producers_generation;
}

void DmxOutService::Impl::release(const std::string& producer, std::int32_t universe) {
  std::lock_guard lock(mutex);
  const auto u = producers.find(universe);
  if (u == producers.end() || !u->second.erase(producer)) return;
  // An emptied universe leaves the table, so each one in it has at least one producer. publish
  // relies on this when it reads the first.
  if (u->second.empty()) producers.erase(u);
  ++producers_generation;
}

void DmxOutService::Impl::release_all(const std::string& producer) {
  std::lock_guard lock(mutex);
  bool any = false;
  for (auto u = producers.begin(); u != producers.end();) {
    any |= u->second.erase(producer) > 0;
    // erase hands back the next valid iterator; stepping on from an erased one would be undefined.
    u = u->second.empty() ? producers.erase(u) : std::next(u);
  }
  if (any) ++producers_generation;
}

void DmxOutService::Impl::configure(const Settings& settings) {
  std::lock_guard lock(mutex);
  // Several calls between two passes leave only the last settings for the loop. A priority of 0
  // becomes 1, and 250 becomes 200.
  requested = settings;
  requested.priority = std::clamp(settings.priority, 1, 200);
  changed = true;
}

bool DmxOutService::Impl::console_levels(std::int32_t universe, Levels& out) const {
  std::lock_guard lock(mutex);
  // Reads what publish stored at the end of a pass, so new producer levels show here only after a
  // pass has taken them.
  const auto found = sent_levels.find(universe);
  if (found == sent_levels.end()) return false;
  out = found->second;
  return true;
}

DmxOutService::Status DmxOutService::Impl::status() const {
  std::lock_guard lock(mutex);
  return published;
}

// ---------------------------------------------------------------------------------------------
// The loop

void DmxOutService::Impl::run() {
  // Linux takes at most 15 characters here and refuses a longer name.
  pthread_setname_np(pthread_self(), "sACN out loop");
  ServiceErrors errors(dmx_category, "sACN output loop");
  // An absolute schedule: a late pass never pushes the later ones back.
  std::int64_t deadline = steady_now_ns();
  while (!stop.load()) {
    // An exception leaving the thread would end the whole program, so it is reported and the loop
    // goes on. The lock lives inside this block, which leaves pass_mutex free during the sleep.
    try {
      std::lock_guard pass(pass_mutex);
      tick(false);
    } catch (...) {
      errors.report_unknown();
    }
    deadline += period_ns;
    const std::int64_t now = steady_now_ns();
    // A pass of 30 ms leaves the deadline about 7 ms in the past, so the next one starts at once
    // and the schedule recovers. One of 100 ms leaves it about 77 ms behind, more than a period;
    // the missed passes are then dropped instead of being run in a burst.
    if (deadline < now - period_ns) deadline = now;  // too far behind: catch up from now
    sleep_until_ns(deadline);
  }
  // Every universe that was sending ends with its Stream Terminated packets.
  for (int i = 0; i < 3; ++i) {
    // Each closing pass sends one termination packet per universe, so three passes match the count
    // of 3 that tick sets when a universe stops.
    try {
      tick(true);
    } catch (...) {
      errors.report_unknown();
    }
    sleep_until_ns(steady_now_ns() + final_pass_gap_ns);
  }
}

double DmxOutService::Impl::seconds() const { return static_cast<double>(clock() - started_ns) / 1e9; }

void DmxOutService::Impl::tick(bool final) {
  // 1. Settings and the producers, copied under the mutex; the pass works on the copy.
  bool applied_now = false;
  {
    std::lock_guard lock(mutex);
    if (changed) {
      changed = false;
      const Settings before = applied;
      applied = requested;
      // Settings handed over again without a difference leave the listeners open.
      applied_now = !(before == applied);
      if (before.on != applied.on || (applied.on && before.priority != applied.priority))
        dmx_info(applied.on ? "sACN output on, priority " + std::to_string(applied.priority) + "."
                        : std::string("sACN output off."));
    }
    // The two generations start out unequal, so the first pass copies the table. Later passes copy
    // it only after a change, and the shared pointers keep a Producer alive even if it is released
    // during the pass.
    if (table_generation != producers_generation) {
      table = producers;  // the producers' levels are shared, not copied
      table_generation = producers_generation;
    }
  }

  // 2.
  const double x = seconds();
  // A closing pass counts as switched off: no universe has producers then, and those that were
  // sending take the terminating branch below.
  const bool enabled = applied.on && !final;

  // 3. Every universe with producers gets an entry; a new one is opened this pass.
  if (enabled)
    for (const auto& [universe, by_name] : table)
      if (outputs.try_emplace(universe).second) next_reopen = 0;

  // 4. Each entry's mode, from its producers.
  for (auto& [universe, out] : outputs) {
    out.own_cid = cid;
    const auto found = table.find(universe);
    if (found == table.end()) continue;  // no producers: it keeps its last mode
    // Producers of one universe may ask for different modes: 0 wins over 1, and 1 over 2. Modes 1
    // and 2 together give 1, so the console is not merged.
    bool mode0 = false, mode1 = false, mode2 = false, hear = false;
    for (const auto& [name, p] : found->second) {
      mode0 |= p->mode == 0;
      mode1 |= p->mode == 1;
      mode2 |= p->mode == 2;
      hear |= p->hear_console;
    }
    if (hear && !out.hear) next_reopen = 0;  // listen from this pass, not the next reopening
    out.hear = hear;
    if (mode0)
      out.mode = 0;
    else if (mode1)
      out.mode = 1;
    else if (mode2)
      out.mode = 2;
    if (mode0 && mode1 && !out.disagree_warned) {
      dmx_warn(universe_text(universe) + ": producers disagree on the mode; merging over the console (the safer).");
      out.disagree_warned = true;
    }
  }

  // 5. New settings: listen afresh.
  if (applied_now) {
    // The listening port may have changed, and a bound socket cannot move to another. The sending
    // socket stays, since port and destination are given with each packet.
    for (auto& [universe, out] : outputs) out.socket.reset();
    next_reopen = 0;
  }

  // 6. Reopening pass.
  if (x >= next_reopen) {
    // Must come before the listeners are opened: it closes those on an old interface, and the loop
    // below opens whatever is missing on the new one.
    choose_interface();
    error.clear();
    if (enabled)
      for (auto& [universe, out] : outputs)
        if ((out.mode != 1 || out.hear) && !out.socket) open_listener(universe, out);
    next_reopen = x + reopen_interval;
  }

  // 7.
  receive(x);

  // 8. Each universe in ascending order.
  for (auto& [universe, out] : outputs) {
    std::erase_if(out.sources, [&](const ConsoleSource& s) { return x - s.last_heard > console_timeout; });
    // An index into `sources` is only good until a source is removed, which receive and the
    // timeout above both do, so it is chosen afresh in each pass.
    out.current = -1;
    for (int i = 0; i < static_cast<int>(out.sources.size()); ++i) {
      if (out.current < 0) {
        out.current = i;
        continue;
      }
      const ConsoleSource& s = out.sources[static_cast<std::size_t>(i)];
      const ConsoleSource& best = out.sources[static_cast<std::size_t>(out.current)];
      // The highest priority wins, and among equals the source heard first, so a second console of
      // equal priority does not take over from a live one. Priorities 100, 120, 120 in order of
      // hearing give index 1.
      if (s.priority > best.priority || (s.priority == best.priority && s.first_heard < best.first_heard))
        out.current = i;
    }
    const ConsoleSource* console = out.current >= 0 ? &out.sources[static_cast<std::size_t>(out.current)] : nullptr;
    const auto found = table.find(universe);
    out.has_producers = enabled && found != table.end();

    if (out.has_producers) {
      const std::string u = universe_text(universe);
      // Still the value of the pass before, since console_heard is updated after these messages.
      // Each is therefore logged when the state changes and not 44 times a second.
      const bool was_heard = out.console_heard;
      if (console && !was_heard && out.mode != 1)
        dmx_info(u + ": console heard (" + escape_text(console->name) + ", priority " + std::to_string(console->priority) +
             "); merging over it.");
      if (!console && out.mode == 0) {
        if (was_heard)
          dmx_warn(u + ": console lost for 2.5 s; output stopped so the fixtures fall back (never the only source, "
                   "D-106).");
        else if (!out.announced) {
          dmx_info(u + ": waiting for the console before sending (D-106).");
          out.announced = true;
        }
      }
      if (!console && out.mode == 2) {
        if (was_heard)
          dmx_warn(u + ": console lost for 2.5 s; sending alone, the fixtures' idle values under the cues (D-300).");
        else if (!out.announced) {
          dmx_info(u + ": no console heard; sending alone (D-300).");
          out.announced = true;
        }
      }
    }

    out.console_heard = console != nullptr;
    // An equal priority counts too: a console at 150 against our 150 is warned about once. The
    // warning is armed again when the console falls below ours or is lost.
    if (console && console->priority >= applied.priority) {
      if (!out.priority_warned)
        dmx_warn(universe_text(universe) + ": the console sends at priority " + std::to_string(console->priority) +
             ", not below ours (" + std::to_string(applied.priority) + "); receivers may follow it instead.");
      out.priority_warned = true;
    } else {
      out.priority_warned = false;
    }

    if (out.has_producers && (out.mode != 0 || console)) {
      // Build the levels: the console (or zeros and the idle values), then every producer in
      // name order, a later name winning a shared slot.
      out.sending = true;
      // Producers that return during a termination take the universe back at once; the termination
      // packets still due are dropped.
      out.terminating = 0;
      if (out.mode != 1 && console) {
        out.levels = console->levels;
        out.slot_count = std::clamp(console->slot_count, 1, 512);
      } else {
        // Clears what the pass before left in `levels`; otherwise a slot that a cue has let go
        // would keep its last value.
        out.levels.fill(0);
        for (const auto& [name, p] : found->second)
          if (p->mode == 2)
            for (std::size_t i = 0; i < 512; ++i)
              if (p->idle[i] >= 0) out.levels[i] = level_byte(p->idle[i]);
        out.slot_count = 512;
      }
      // The later name wins, not the higher level: 200 from "a" and 50 from "b" send 50. A driven
      // slot beyond the console's count widens the packet: a console with 24 slots and a cue on
      // slot 100 (i = 99) send 100 slots.
      for (const auto& [name, p] : found->second)
        for (std::size_t i = 0; i < 512; ++i)
          if (p->levels[i] >= 0) {
            out.levels[i] = level_byte(p->levels[i]);
            out.slot_count = std::max(out.slot_count, static_cast<std::int32_t>(i + 1));
          }
      send_data(universe, out, 0);
    } else {
      // The pass that stops a universe sets the count and sends the first packet itself; the third
      // pass brings it to 0 and logs the stop. The count falls whether or not a packet left, so a
      // failing socket cannot keep the entry alive.
      if (out.sending) {
        out.sending = false;
        out.terminating = 3;
      }
      if (out.terminating > 0) {
        --out.terminating;
        send_data(universe, out, sacn_option_terminated);
        if (out.terminating == 0) dmx_info(universe_text(universe) + ": stopped (Stream Terminated sent).");
      }
    }
  }
  // An entry goes once it has no producers and its termination is done, taking its listener and
  // warning flags with it. A universe waiting in mode 0 still has producers and stays, so that its
  // listener can hear the console return.
  std::erase_if(outputs, [](const auto& e) {
    const UniverseOutput& out = e.second;
    return !out.has_producers && !out.sending && out.terminating == 0;
  });

  // 9. Universe discovery.
  std::vector<std::int32_t> list;
  // `outputs` is ordered by universe, so the same universes give the same list and the comparison
  // below reacts only to real changes.
  for (const auto& [universe, out] : outputs)
    if (out.sending) list.push_back(universe);
  // A change is announced in the same pass; an unchanged list is repeated every 10 s. After the
  // last universe stops, the empty list is handed on once, and then both lists are empty and
  // nothing is due. If the sending socket cannot be opened, last_announced stays as it was and the
  // next pass tries again.
  const bool due = list != last_announced ||
                   (x >= next_discovery && (!list.empty() || !last_announced.empty()));
  if (due && (enabled || !list.empty() || !last_announced.empty()) && open_send_socket()) {
    send_discovery(list);
    last_announced = std::move(list);
    next_discovery = x + discovery_interval;
  }

  // 10.
  publish(table);
}

void DmxOutService::Impl::choose_interface() {
  bool found = true;
  const std::string address = resolve_interface(applied.iface, &found);
  iface_missing = !found;
  if (found) {
    iface_warned = false;
  } else if (!iface_warned) {
    dmx_warn("The show's network interface " + escape_text(applied.iface) +
         " is not on this computer; the system's choice is used until it appears.");
    iface_warned = true;
  }
  // This runs at every reopening pass, so an unchanged address must leave the sockets alone:
  // closing the listeners would lose the packets waiting in them.
  if (address == iface_in_use) return;
  if (send_socket || !outputs.empty())
    dmx_info("Network interface: " + (address.empty() ? std::string("any") : address) + ".");
  iface_in_use = address;
  // Both kinds of socket are tied to the old interface. The listeners come back in the reopening
  // step that called this, the sending socket when the next packet is due.
  send_socket.reset();
  for (auto& [universe, out] : outputs) out.socket.reset();
}

void DmxOutService::Impl::open_listener(std::int32_t universe, UniverseOutput& out) {
  auto socket = open_udp_socket();
  // Each universe has its own socket on the same port, so without address reuse the second bind
  // would fail.
  if (!socket || !set_reuse_address(socket->get(), true) || !bind_udp_port(socket->get(), applied.listen_port)) {
    error = "UDP port " + std::to_string(applied.listen_port) + " could not be opened to hear the console.";
    // Said once until it opens: the retry every 5 s would otherwise fill the log.
    if (!out.open_warned)
      dmx_warn(universe_text(universe) + ": " + error + " Trying again every 5 s; nothing is sent on it meanwhile.");
    out.open_warned = true;
    return;
  }
  set_receive_buffer(socket->get(), listen_buffer_bytes);
  const std::string group = sacn_multicast_address(universe);
  if (!join_multicast_group(socket->get(), group, iface_in_use))
    dmx_warn(universe_text(universe) + ": could not join " + group + (iface_in_use.empty() ? "" : " on " + iface_in_use) +
         "; only unicast from the console will be heard.");
  if (!hear_only_joined_groups) {
    const int all = 1;
    ::setsockopt(socket->get(), IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof all);
  }
  out.socket = std::move(socket);
  out.open_warned = false;
}

bool DmxOutService::Impl::open_send_socket() {
  if (send_socket) return true;
  auto socket = open_udp_socket();
  if (!socket) return false;
  // The default multicast TTL of 1 would stop packets at the first router. Loopback lets programs
  // on this computer hear them too, and so brings our own packets back to the listeners.
  const int ttl = 16;
  const int loop = 1;
  ::setsockopt(socket->get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  ::setsockopt(socket->get(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
  if (!iface_in_use.empty() && !set_multicast_interface(socket->get(), iface_in_use))
    dmx_warn("Could not pin sending to " + iface_in_use + "; the system chooses the interface.");
  send_socket = std::move(socket);
  return true;
}

void DmxOutService::Impl::receive(double x) {
  for (auto& [universe, out] : outputs) {
    if (!out.socket) continue;
    // The limit keeps a flood from holding up the pass: 256 datagrams in each of 44 passes allow
    // about 11,000 a second per socket. The rest waits in the socket's buffer.
    for (int n = 0; n < datagrams_per_pass; ++n) {
      const ssize_t got = ::recv(out.socket->get(), receive_buffer.data(), receive_buffer.size(), MSG_DONTWAIT);
      if (got <= 0) break;
      take_console_packet(receive_buffer.data(), static_cast<std::size_t>(got), x);
    }
  }
}

void DmxOutService::Impl::take_console_packet(const std::uint8_t* data, std::size_t length, double x) {
  SacnConsolePacket packet;
  if (!parse_sacn_console_packet(data, length, packet)) return;
  const auto found = outputs.find(packet.dmx.universe);  // the packet's own universe decides
  if (found == outputs.end()) return;
  UniverseOutput& out = found->second;
  // Our own packets come back through multicast loopback. Taken for a console, they would be
  // merged into themselves and hide the loss of the real one.
  if (packet.dmx.cid == out.own_cid || packet.dmx.preview) return;
  const auto source = std::find_if(out.sources.begin(), out.sources.end(),
                                   [&](const ConsoleSource& s) { return s.cid == packet.dmx.cid; });
  if (packet.dmx.terminated) {
    // A console that announces its end is dropped without waiting for the timeout. If it returns,
    // it is a new source with a later first_heard.
    if (source != out.sources.end()) out.sources.erase(source);
    return;
  }
  ConsoleSource* s = nullptr;
  if (source != out.sources.end()) {
    s = &*source;
  } else {
    // A flood of made-up sources must not slow every pass: beyond this many, new ones wait
    // until others go quiet.
    if (out.sources.size() >= max_sources) return;
    s = &out.sources.emplace_back();
    s->cid = packet.dmx.cid;
    s->first_heard = x;
  }
  s->name = std::move(packet.name);
  s->priority = packet.dmx.priority;
  s->levels = packet.dmx.levels;
  s->slot_count = packet.dmx.slot_count;
  s->last_heard = x;
}

bool DmxOutService::Impl::send_packet(std::int32_t universe_for_address) {
  if (!send_socket) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(applied.send_port));
  if (!applied.destination.empty()) {
    // A destination that cannot be parsed counts as not sent, so the sequence and the counters
    // stay as they are.
    if (!parse_ipv4(applied.destination, to.sin_addr)) return false;
  } else {
    to.sin_addr.s_addr = htonl(sacn_multicast_group(universe_for_address));
  }
  const ssize_t sent = ::sendto(send_socket->get(), packet.data(), packet.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return sent > 0;
}

void DmxOutService::Impl::send_data(std::int32_t universe, UniverseOutput& out, std::uint8_t options) {
  if (!open_send_socket()) return;  // nothing is sent this pass; the decision stands
  // Data and discovery share the one buffer `packet`, so each packet must be sent before the next
  // is built.
  build_sacn_data_packet(packet, universe, out.levels.data(), out.slot_count, applied.priority, cid,
                         applied.source_name, out.sequence, options);
  // A packet that never left keeps its number for the next one: a receiver sees no gap.
  if (!send_packet(universe)) return;
  ++out.sequence;
  ++packet_count;
}

void DmxOutService::Impl::send_discovery(const std::vector<std::int32_t>& list) {
  const std::size_t pages = sacn_discovery_pages(list.size());
  for (std::size_t page = 0; page < pages; ++page) {
    const std::size_t first = page * sacn_universes_per_page;
    // The last page takes what is left. The inner min keeps the unsigned subtraction from wrapping
    // if a page would start past the end of the list.
    const std::size_t count = std::min(sacn_universes_per_page, list.size() - std::min(first, list.size()));
    build_sacn_discovery_packet(packet, cid, applied.source_name, static_cast<std::uint8_t>(page),
                                static_cast<std::uint8_t>(pages - 1), list.data() + first, count);
    if (send_packet(sacn_discovery_universe)) ++discovery_count;
  }
}

void DmxOutService::Impl::publish(const ProducerTable& copy) {
  // Built in locals and moved in at the end, so the mutex is held briefly and callers see rows and
  // levels change together.
  Status s;
  s.on = applied.on;
  s.socket_open = send_socket != nullptr;
  s.error = error;
  s.priority = applied.priority;
  s.packets = packet_count;
  s.discovery_packets = discovery_count;
  s.iface = iface_in_use;
  s.iface_missing = iface_missing;
  s.universes.reserve(copy.size());
  for (const auto& [universe, by_name] : copy) {
    UniverseRow row;
    row.universe = universe;
    for (const auto& [name, p] : by_name) row.producers.push_back(name);
    const auto found = outputs.find(universe);
    if (found != outputs.end()) {
      const UniverseOutput& out = found->second;
      row.mode = out.mode;
      // The index still fits, because nothing changes the sources between the choice of the
      // console and this call.
      if (out.current >= 0) {
        const ConsoleSource& c = out.sources[static_cast<std::size_t>(out.current)];
        row.console_heard = true;
        row.console_name = c.name;
        row.console_priority = c.priority;
      }
      row.console_not_below = out.priority_warned;
      row.sending = out.sending;
    } else {
      // With the output off a universe may have no entry; the mode of its first producer by name
      // is shown instead.
      row.mode = by_name.begin()->second->mode;
    }
    if (!applied.on)
      row.state = "Output off";
    else if (row.sending)
      row.state = row.mode == 1 ? "Sending" : row.console_heard ? "Sending, merged over the console"
                                                                : "Sending alone (no console heard)";
    else
      row.state = row.mode == 0 ? "Waiting for the console" : "Not sending";
    s.universes.push_back(std::move(row));
  }
  std::map<std::int32_t, Levels> sent;
  for (const auto& [universe, out] : outputs) {
    if (!out.sending) continue;
    Levels& levels = sent[universe];
    // With 100 slots sent, indexes 0 to 99 hold levels and 100 to 511 stay at -1.
    levels.fill(-1);
    for (std::int32_t i = 0; i < out.slot_count && i < 512; ++i) levels[static_cast<std::size_t>(i)] = out.levels[static_cast<std::size_t>(i)];
  }
  std::lock_guard lock(mutex);
  published = std::move(s);
  sent_levels = std::move(sent);
}

}  // namespace vh
