/*
 * Runs one loop thread that owns the input sockets. Each pass takes over changed settings, brings
 * the sockets in line with them, waits briefly for data, hands what arrived to the decoders and
 * passes fired actions to the sink. Callers leave their wishes and change flags under the mutex
 * for the next pass to pick up, and the loop publishes its status under the same mutex. A socket
 * that could not be opened is tried again on a 5 second timer.
 */
#include "io/input_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "app/log.h"
#include "app/net_interfaces.h"
#include "app/platform/clock.h"
#include "app/service_errors.h"
#include "io/input_service_impl.h"
#include "io/sacn_packets.h"

namespace vh {

namespace {

using input_log::category;
using input_log::info;
using input_log::warn;
constexpr int psn_port = 56565;
constexpr const char* psn_group = "236.10.10.10";
constexpr int dmx_receive_buffer = 262144;


// A TCP listener on any address and the port, sharing the address, backlog 8.
std::unique_ptr<SocketHandle> open_tcp_listener(std::uint32_t port) {
  auto socket = open_tcp_socket();
  if (!socket) return {};
  // Without this, connections of an earlier listener lingering in TIME_WAIT could keep the port
  // from being bound again.
  set_reuse_address(socket->get(), true);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_ANY);
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  // The range test runs before bind and guards the 16-bit cast above, which would turn 65537 into
  // port 1. Port 0 is refused because the system would then pick a port of its own.
  if (port == 0 || port > 65535 ||
      ::bind(socket->get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(socket->get(), 8) != 0)
    return {};
  return socket;
}

// A UDP socket on any address and the port, not shared.
std::unique_ptr<SocketHandle> open_udp_listener(std::uint32_t port) {
  auto socket = open_udp_socket();
  // Address sharing is not requested, so a port already held by another program makes this fail,
  // and open_sockets reports it.
  if (!socket || port == 0 || !bind_udp_port(socket->get(), static_cast<int>(port))) return {};
  return socket;
}

}  // namespace

// Answers from the results of the wait just ended. A socket opened since then is not in the list
// and reads as not readable until the next pass watches it.
bool ReadableSet::readable(const std::unique_ptr<SocketHandle>& socket) const {
  if (!socket || !socket->valid()) return false;
  // Errors and hang-ups count as readable, so that the following read meets them; otherwise poll()
  // would keep returning at once for that socket.
  for (const pollfd& p : watched_)
    if (p.fd == socket->get()) return (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Facade

InputService::InputService(Sink sink) : impl_(std::make_unique<Impl>(std::move(sink))) {
  // Started only once Impl is complete. The loop uses a plain pointer, which stays valid because
  // the destructor joins the thread before it frees impl_.
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

InputService::~InputService() {
  // The order matters: the loop ends after the pass in hand, the join leaves this thread as the
  // only user, and only then are the sockets closed, which takes no lock.
  impl_->stop = true;
  if (impl_->thread.joinable()) impl_->thread.join();
  // Trackers last heard must not outlive the service that heard them.
  TrackerDirectory::instance().replace(true, {});
  impl_->close_all();
  impl_.reset();
}

void InputService::configure(const InputsConfig& settings, std::vector<InputCue> cues,
                             const std::string& interface_address) {
  std::lock_guard lock(impl_->mutex);
  impl_->config = settings;
  impl_->cues = std::move(cues);
  impl_->interface_address = interface_address;
  // Set even when the settings are equal to the old ones, so each call makes the next pass go over
  // the sockets without waiting for the retry timer. Of several calls between two passes, the last
  // one counts.
  impl_->config_changed = true;
}

InputService::Status InputService::status() const {
  std::lock_guard lock(impl_->mutex);
  // Copied while the lock is held, so the caller keeps a snapshot that the loop can't change.
  return impl_->status;
}

void InputService::learn(std::uint8_t kind, std::int32_t universe) {
  std::lock_guard lock(impl_->mutex);
  Impl& i = *impl_;
  i.learn_armed = true;
  i.learn_kind = kind;
  // Art-Net universes start at 0, sACN universes at 1, so a request for universe 0 stays 0 for
  // Art-Net but becomes 1 otherwise.
  i.learn_universe = kind == input_kind_artnet ? std::clamp(universe, 0, 32767) : std::clamp(universe, 1, 63999);
  // The first packet after arming then sets a new baseline, so a channel already up at that moment
  // is not captured. Arming again also discards a captured trigger that was not yet taken.
  i.sacn_learn_ready = false;
  i.artnet_learn_ready = false;
  i.learned = false;
  i.status.learning = true;
  i.status.learn_kind = kind;
  i.status.learn_universe = i.learn_universe;
}

void InputService::cancel_learn() {
  std::lock_guard lock(impl_->mutex);
  // A trigger captured before the cancel stays waiting for take_learned.
  impl_->learn_armed = false;
  impl_->status.learning = false;
}

bool InputService::take_learned(InputBinding& binding) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->learned) return false;
  binding = impl_->learned_binding;
  impl_->learned = false;
  return true;
}

void InputService::set_own_cid(const std::array<std::uint8_t, 16>& cid) {
  std::lock_guard lock(impl_->mutex);
  // Only parked here: the matcher takes no lock, so the loop copies the identity into it at the
  // start of its next pass.
  impl_->own_cid = cid;
  impl_->has_own_cid = true;
  impl_->own_cid_changed = true;
}

void InputService::set_show_own_psn(bool on) {
  std::lock_guard lock(impl_->mutex);
  // Needs no change flag, because poll compares it with the value last applied; switching on and
  // off again between two passes has no effect.
  impl_->show_own_psn = on;
}

// ---------------------------------------------------------------------------------------------
// The loop

InputService::Impl::Impl(Sink sink_, Clock clock_)
    : sink(std::move(sink_)), clock(clock_ ? std::move(clock_) : Clock(steady_now_ns)), started_ns(clock()) {
  receive_buffer.resize(receive_size);
}

InputService::Impl::~Impl() { close_all(); }

// Reads the steady clock directly for the times shown in the status, even when Impl was given
// another clock.
std::int64_t InputService::Impl::now_ns() { return steady_now_ns(); }

// Seconds since construction, by the clock Impl was given. The reopen timer and the DMX dispatch
// run on this time.
double InputService::Impl::now() const { return static_cast<double>(clock() - started_ns) / 1e9; }

// Clears each open mark together with its socket, since open_sockets decides from both. Takes no
// lock, so the loop must not be running. It may run twice, as it does when the service is
// destroyed: once from there and once from ~Impl.
void InputService::Impl::close_all() {
  osc_socket.reset();
  osc_open_port = 0;
  artnet_socket.reset();
  artnet_open = false;
  psn_socket.reset();
  psn_open = false;
  strings_senders.clear();
  strings_udp_socket.reset();
  strings_tcp_listener.reset();
  strings_open_port = 0;
  sacn_sockets.clear();
}

void InputService::Impl::run() {
  // Linux refuses thread names longer than 15 characters.
  pthread_setname_np(pthread_self(), "inputs loop");
  ServiceErrors errors(category, "inputs loop");
  while (!stop.load()) {
    try {
      poll();
    } catch (...) {
      // An exception costs only the rest of that pass; the loop goes on with the next one. Left
      // uncaught, it would end the whole program.
      errors.report_unknown();
    }
  }
}

void InputService::Impl::poll() {
  // The pass's own copy of the settings, taken again only when they change.
  const InputsConfig& settings = pass_settings;
  const std::string& interface_text = pass_interface;
  bool settings_changed = false;
  bool show_own_changed = false;
  std::int32_t learn_universe_now = 1;
  bool learning_sacn = false;
  {
    // Everything the pass needs is copied out under one short lock, so callers of configure or
    // status are not held up while the loop opens sockets or waits for data.
    std::lock_guard lock(mutex);
    if (config_changed) {
      matcher.apply(config, cues);
      config_changed = false;
      settings_changed = true;
      pass_settings = config;
      pass_interface = interface_address;
      // Kept between passes because the reopen rule below compares its size with the number of
      // open sockets every time.
      trigger_universes = matcher.sacn_universes();
    }
    if (own_cid_changed) {
      if (has_own_cid) {
        matcher.own_cid = own_cid;
        matcher.has_own_cid = true;
      }
      own_cid_changed = false;
    }
    if (show_own_psn != psn_show_own_applied) {
      psn_show_own_applied = show_own_psn;
      show_own_changed = true;
    }
    learn_universe_now = learn_universe;
    learning_sacn = learn_armed && learn_kind == input_kind_sacn;
  }
  double t = now();

  if (settings_changed || show_own_changed || psn_refresh_again) {
    psn_sources_in_force = settings.psn_sources;
    publish_psn();
  }

  poll_midi(settings, t);
  poll_ltc(settings, t);
  {
    std::lock_guard lock(mutex);
    status.midi_on = settings.midi_on;
    status.timecode_on = settings.timecode_on;
    status.timecode_ltc = settings.timecode_source == 0;
    if (!settings.timecode_on) status.ltc_problem.clear();
  }
  on_midi(settings, t);
  const bool fast = midi_active || ltc_running;

  // The reopen rule.
  t = now();
  // The time is read afresh for this, as the MIDI and timecode work above may have taken a while.
  // New settings reopen at once; a missing socket has to wait for the timer.
  bool reopen = settings_changed;
  if (!reopen && t >= next_reopen) {
    // sACN is judged by count: 2 sockets for 3 trigger universes means one failed. A named
    // interface that was missing is also looked for again, since it may have appeared meanwhile.
    reopen = (settings.osc_on && !osc_socket) ||
             (settings.strings_on && (!strings_udp_socket || !strings_tcp_listener)) ||
             (settings.artnet_on && !artnet_socket) || (settings.psn_on && !psn_socket) ||
             (settings.sacn_on &&
              (sacn_sockets.size() < trigger_universes.size() || (!interface_text.empty() && sacn_interface_warned)));
  }
  // A universe being learned may have no trigger yet, so the count above can't show that its
  // socket is missing.
  if (!reopen && learning_sacn && settings.sacn_on && !sacn_sockets.count(learn_universe_now) && t >= next_reopen)
    reopen = true;
  // With learning over, a surplus socket is the one opened for it: 4 sockets for 3 trigger
  // universes. It is closed without waiting for the timer.
  if (!reopen && !learning_sacn && sacn_sockets.size() > trigger_universes.size()) reopen = true;
  if (reopen) {
    open_sockets(settings, interface_text, learn_universe_now, learning_sacn);
    // Set after success and failure alike: an attempt at 100 s allows the next timed one from 105
    // s.
    next_reopen = t + 5;
  }

  // Every open socket is watched, in this order; poll() has no limit on their number.
  watched.clear();
  // Services that are off or failed to open have no socket and are left out, so the list can end
  // up empty.
  auto watch = [&](const std::unique_ptr<SocketHandle>& s) {
    if (s && s->valid()) watched.push_back(pollfd{s->get(), POLLIN, 0});
  };
  watch(osc_socket);
  for (const auto& [universe, socket] : sacn_sockets) watch(socket);
  watch(strings_udp_socket);
  watch(artnet_socket);
  watch(psn_socket);
  watch(strings_tcp_listener);
  for (const StringsSender& sender : strings_senders) watch(sender.socket);
  // MIDI arriving ends the wait at once; the next pass takes it.
  if (midi_active && midi.wake_fd() >= 0) watched.push_back(pollfd{midi.wake_fd(), POLLIN, 0});

  // An upper limit, as arriving data ends the wait early. MIDI and timecode are served at the top
  // of a pass, so while either is active the passes follow more closely.
  const int wait_ms = fast ? 4 : 20;
  if (watched.empty()) {
    sleep_until_ns(now_ns() + std::int64_t(wait_ms) * 1'000'000);
    expire_psn();  // trackers expire also when every sender has gone quiet
    return;
  }
  const int ready = ::poll(watched.data(), watched.size(), wait_ms);
  if (ready <= 0) {  // nothing readable, or a signal (EINTR) ended the wait
    expire_psn();
    return;
  }
  const ReadableSet readable(watched);
  if (readable.readable(osc_socket))
    read_datagrams(osc_socket, [&](const std::uint8_t* data, std::size_t length, const sockaddr_in& from) {
      on_osc(data, length, ipv4_text(from.sin_addr));
    });
  for (const auto& [universe, socket] : sacn_sockets)
    if (readable.readable(socket))
      read_datagrams(socket, [&](const std::uint8_t* data, std::size_t length, const sockaddr_in&) {
        // The sender's address is not passed on: an sACN packet carries its source's own identity,
        // the CID, which on_sacn compares with ours.
        on_sacn(data, length);
      });
  if (readable.readable(artnet_socket))
    read_datagrams(artnet_socket, [&](const std::uint8_t* data, std::size_t length, const sockaddr_in& from) {
      on_artnet(data, length, ipv4_text(from.sin_addr));
    });
  if (readable.readable(psn_socket))
    read_datagrams(psn_socket, [&](const std::uint8_t* data, std::size_t length, const sockaddr_in& from) {
      on_psn(data, length, ipv4_text(from.sin_addr));
    });
  // Comes after the PSN packets are read, so a tracker heard in this pass is not judged by its
  // older time.
  expire_psn();
  read_strings(readable);
}

void InputService::Impl::open_sockets(const InputsConfig& s, const std::string& interface_text,
                                      std::int32_t learn_universe_now, bool learning_sacn) {
  // The problem texts start empty on each call and replace those in the status at the end, so a
  // message disappears once its port opens. Sockets that already fit the settings are left alone
  // and lose no data.
  std::string osc_problem, artnet_problem, psn_problem, strings_problem, sacn_problem;

  // 1. OSC.
  {
    // Port 0 stands for off here and for not open in osc_open_port, so one comparison covers every
    // change: 8000 to 9000 closes and opens, 8000 to 0 only closes, and after a failure the mark
    // is 0, so 8000 is tried again.
    const std::uint32_t wanted = s.osc_on ? s.osc_port : 0;
    bool open = false;
    if (wanted == osc_open_port) {
      open = wanted != 0 && !osc_socket;
    } else {
      osc_socket.reset();
      osc_open_port = 0;
      open = wanted != 0;
    }
    if (open) {
      osc_socket = open_udp_listener(wanted);
      if (osc_socket) {
        osc_open_port = wanted;
        info("OSC: listening on UDP port " + std::to_string(wanted) + ".");
      } else {
        osc_problem = "UDP port " + std::to_string(wanted) + " could not be opened (is another program using it?).";
        warn("OSC: " + osc_problem + " Trying again every 5 s.");
      }
    }
  }

  // 2. Art-Net.
  if (s.artnet_on != artnet_open || (s.artnet_on && !artnet_socket)) {
    artnet_socket.reset();
    artnet_open = false;
    if (s.artnet_on) {
      auto socket = open_udp_socket();
      const int broadcast = 1;
      // The socket is kept only when every step succeeds. Sharing the address lets other programs
      // that also share it listen on the same port.
      if (socket && set_reuse_address(socket->get(), true) &&
          ::setsockopt(socket->get(), SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast) == 0 &&
          bind_udp_port(socket->get(), artnet_port)) {
        // Datagrams queue here between passes, and the system drops those that find the buffer
        // full.
        set_receive_buffer(socket->get(), dmx_receive_buffer);
        artnet_socket = std::move(socket);
        artnet_open = true;
        info("Art-Net: listening on UDP port 6454.");
      } else {
        artnet_problem = "UDP port 6454 could not be opened (is another program using it without sharing?).";
        warn("Art-Net: " + artnet_problem + " Trying again every 5 s.");
      }
    }
  }

  // 3. PosiStageNet.
  {
    const std::string address = resolve_interface(interface_text);
    bool closed = false;
    // The multicast group was joined on one interface, so another address needs a new socket.
    // psn_open stays true here; the test for a missing socket below is what opens it again.
    if (psn_socket && psn_joined_address != address) {
      psn_socket.reset();
      closed = true;
    }
    if (s.psn_on != psn_open || (s.psn_on && !psn_socket)) {
      if (psn_socket) closed = true;
      psn_socket.reset();
      psn_open = false;
      if (s.psn_on) {
        auto socket = open_udp_socket();
        if (socket && set_reuse_address(socket->get(), true) && bind_udp_port(socket->get(), psn_port)) {
          set_receive_buffer(socket->get(), dmx_receive_buffer);
          if (!join_multicast_group(socket->get(), psn_group, address))
            warn(std::string("PSN: could not join ") + psn_group + "; only unicast to this computer will arrive.");
          psn_socket = std::move(socket);
          psn_open = true;
          psn_joined_address = address;
          info(std::string("PSN: listening on ") + psn_group + ":" + std::to_string(psn_port) +
               (address.empty() ? "" : " on " + address) + ".");
        } else {
          psn_problem = "UDP port 56565 could not be opened (is another program using it without sharing?).";
          warn("PSN: " + psn_problem + " Trying again every 5 s.");
        }
      }
    }
    if (closed) {  // the sources and trackers heard go with the socket
      clear_psn();
      publish_psn();
    }
  }

  // 4. Text strings.
  {
    const std::uint32_t wanted = s.strings_on ? s.strings_port : 0;
    // Text needs both its UDP socket and its TCP listener. When only one opened, the next attempt
    // closes it and tries both again.
    const bool served = wanted == 0 || (strings_udp_socket && strings_tcp_listener);
    if (!(wanted == strings_open_port && served)) {
      strings_udp_socket.reset();
      strings_tcp_listener.reset();
      // Connected TCP senders are dropped only when the port changes or the service is turned off;
      // a retry on the same port keeps them.
      if (strings_open_port != 0 && wanted != strings_open_port) {
        if (!strings_senders.empty())
          info("Strings: " + std::to_string(strings_senders.size()) + " TCP sender(s) disconnected.");
        strings_senders.clear();
      }
      strings_open_port = 0;
      if (wanted != 0) {
        strings_udp_socket = open_udp_listener(wanted);
        strings_tcp_listener = open_tcp_listener(wanted);
        const std::string port = std::to_string(wanted);
        if (strings_udp_socket && strings_tcp_listener) {
          strings_open_port = wanted;
          info("Strings: listening for text on TCP and UDP port " + port + ".");
        } else {
          // With one of the two open, the port is still remembered: the status shows it as
          // listening, beside the problem text, and a retry is recognised as the same port.
          if (strings_udp_socket || strings_tcp_listener) strings_open_port = wanted;
          const char* which = strings_udp_socket ? "TCP" : strings_tcp_listener ? "UDP" : "TCP and UDP";
          strings_problem = std::string(which) + " port " + port + " could not be opened (is another program using it?).";
          warn("Strings: " + strings_problem + " Trying again every 5 s.");
        }
      } else {
        strings_senders.clear();
      }
    }
  }

  // 5. sACN.
  bool interface_found = true;
  const std::string sacn_address = resolve_interface(interface_text, &interface_found);
  {
    if (interface_found) {
      // The mark limits the warning to once per absence, and while it is set poll keeps looking
      // for the interface. Finding it clears the mark, so a later loss is warned of again.
      sacn_interface_warned = false;
    } else if (!sacn_interface_warned && s.sacn_on) {
      warn("sACN: the show's network interface " + interface_text +
           " is not on this computer; listening on any interface until it is.");
      sacn_interface_warned = true;
    }
    // Nothing is stored before the first call, so even an empty address, meaning any interface,
    // counts as new then. Every socket joined its group on the old interface, hence all of them
    // are closed.
    if (!sacn_applied_address || *sacn_applied_address != sacn_address) {
      if (!sacn_sockets.empty())
        info("sACN: network interface is now " + (sacn_address.empty() ? std::string("any") : sacn_address) +
             "; listening again.");
      sacn_sockets.clear();
      sacn_applied_address = sacn_address;
    }
    std::vector<std::int32_t> wanted;
    if (s.sacn_on) {
      wanted = matcher.sacn_universes();
      // Both the search here and the one that closes sockets need ascending order. With triggers
      // on 1 and 5 while learning 3, the list becomes 1, 5, 3 and is sorted to 1, 3, 5.
      if (learning_sacn && !std::binary_search(wanted.begin(), wanted.end(), learn_universe_now)) {
        wanted.push_back(learn_universe_now);
        std::sort(wanted.begin(), wanted.end());
      }
    }
    std::erase_if(sacn_sockets,
                  [&](const auto& e) { return !std::binary_search(wanted.begin(), wanted.end(), e.first); });
    const std::string on_address = sacn_address.empty() ? "" : " on " + sacn_address;
    for (const std::int32_t universe : wanted) {
      // Universes already open keep their socket, so adding a trigger doesn't interrupt the
      // others.
      if (sacn_sockets.count(universe)) continue;
      const std::string name = "sACN universe " + std::to_string(universe);
      auto socket = open_udp_socket();
      // Each universe has its own socket, all on the same port, which works only with the address
      // shared.
      if (!socket || !set_reuse_address(socket->get(), true) || !bind_udp_port(socket->get(), sacn_port)) {
        sacn_problem = "UDP port 5568 could not be opened.";
        warn(name + ": " + sacn_problem + " Trying again every 5 s.");
        // One failure doesn't stop the other universes; the short count makes poll try this one
        // again.
        continue;
      }
      set_receive_buffer(socket->get(), dmx_receive_buffer);
      const std::string group = sacn_multicast_address(universe);
      if (!join_multicast_group(socket->get(), group, sacn_address))
        warn(name + ": could not join " + group + on_address + "; only unicast to this computer will arrive.");
      info("sACN: listening to universe " + std::to_string(universe) + on_address + ".");
      sacn_sockets[universe] = std::move(socket);
    }
  }

  // 6. Status.
  std::lock_guard lock(mutex);
  // Written under a single lock, so a reader doesn't see one service's new state beside another's
  // old one.
  status.osc_on = s.osc_on;
  status.osc_port = s.osc_port;
  status.osc_listening = osc_open_port != 0;
  status.osc_problem = osc_problem;
  status.artnet_on = s.artnet_on;
  status.artnet_listening = artnet_open;
  status.artnet_problem = artnet_problem;
  status.psn_on = s.psn_on;
  status.psn_listening = psn_open;
  status.psn_problem = psn_problem;
  // Trackers and sources would otherwise stay listed after PSN is turned off.
  if (!s.psn_on) {
    status.psn_trackers.clear();
    status.psn_sources.clear();
    status.psn_own_hidden = 0;
  }
  status.strings_on = s.strings_on;
  status.strings_port = s.strings_port;
  status.strings_listening = strings_open_port != 0;
  status.strings_problem = strings_problem;
  status.strings_senders = static_cast<std::uint32_t>(strings_senders.size());  // dropped ones are gone
  status.sacn_on = s.sacn_on;
  status.sacn_universes.clear();
  for (const auto& [universe, socket] : sacn_sockets) status.sacn_universes.push_back(universe);
  // True as soon as one universe is open; sacn_problem tells when another one failed.
  status.sacn_listening = s.sacn_on && !sacn_sockets.empty();
  status.sacn_problem = sacn_problem;
  status.sacn_interface = sacn_address;
  status.sacn_interface_missing = !interface_found;
}

// ---------------------------------------------------------------------------------------------
// Firing

void InputService::Impl::fire(const std::vector<FiredAction>& actions) {
  // Handles the actions in order: each is labelled, recorded and then handed to the sink on this
  // thread, so a slow sink delays the whole loop.
  for (const FiredAction& a : actions) {
    std::string label = trigger_action_label(a.action);
    // A Devamp that names no cue keeps its plain label.
    if (a.action == action_go_cue || a.action == action_load_cue || (a.action == action_devamp && !a.cue.empty())) {
      std::string number;
      {
        // Held only for the search: record_input takes the same mutex, and the sink is called
        // without it, so it can call back into the service.
        std::lock_guard lock(mutex);
        for (const InputCue& cue : cues)
          if (cue.id == a.cue) {
            number = cue.number;
            break;
          }
      }
      // Also reached when the cue has since left the show's list, as no number is found then.
      label += " " + (number.empty() ? std::string("(unnumbered)") : number);
    }
    if (a.action == action_master) {
      char level[32];
      // Rounded to whole percent: 0.756 is shown as 76%.
      std::snprintf(level, sizeof level, " %d%%", static_cast<int>(std::lround(a.value * 100.0)));
      // Faders send many levels a second: recorded, not logged.
      record_input(a.origin + " \u2192 " + label + level, true);
    } else {
      // Replaces the general label, since the operator needs the output's number and direction:
      // 0.5 reads as blackout, 0.49 as released.
      if (a.action == action_output_blackout)
        label = "Output " + std::to_string(a.output) + (a.value >= 0.5 ? " blackout" : " blackout released");
      std::string text = a.origin + " \u2192 " + label;
      // Logged first, because the next call moves the text away.
      info(text);
      record_input(std::move(text), true);
    }
    // Calling an empty std::function would throw; without a sink the action is still recorded.
    if (sink) sink(a);
  }
}

void InputService::Impl::record_input(std::string text, bool fired) {
  // Taken before the lock, so waiting for it doesn't make the input look later than it was.
  const std::int64_t time = now_ns();
  std::lock_guard lock(mutex);
  status.recent.push_back(RecentInput{time, std::move(text), fired});
  // One entry is added per call, so removing one is enough: the 21st pushes out the oldest.
  if (status.recent.size() > max_recent) status.recent.erase(status.recent.begin());
}

}  // namespace vh
