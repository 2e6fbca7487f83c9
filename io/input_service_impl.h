#pragma once
// Inside of the inputs service, shared by its source files and its tests. Every field under
// `mutex` is marked so; everything else belongs to the inputs loop thread alone.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/log.h"
#include "app/sockets.h"
#include "io/input_service.h"
#include "io/midi_in.h"
#include "io/midi_input.h"
#include "io/psn_input.h"
#include "io/sound_in.h"
#include "io/strings_input.h"
#include "io/timecode_input.h"
#include "tracking/service/tracker_directory.h"

namespace vh {

// The input service's log lines, shared by its sources.
namespace input_log {
inline constexpr const char* category = "Input";
inline void info(const std::string& text) { Log::get().info(category, text); }
inline void warn(const std::string& text) { Log::get().warn(category, text); }
}  // namespace input_log

class ServiceErrors;

// The sockets one wait reported readable.
class ReadableSet {
public:
  explicit ReadableSet(const std::vector<pollfd>& watched) : watched_(watched) {}
  bool readable(const std::unique_ptr<SocketHandle>& socket) const;

private:
  const std::vector<pollfd>& watched_;
};

struct InputService::Impl {
  // Monotonic nanoseconds behind `now`: the steady clock, or one a test moves.
  using Clock = std::function<std::int64_t()>;
  explicit Impl(Sink sink, Clock clock = {});
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Loop thread.
  void run();
  void poll();
  void open_sockets(const InputsConfig& settings, const std::string& interface_text, std::int32_t learn_universe_now,
                    bool learning_sacn);
  void fire(const std::vector<FiredAction>& actions);
  void record_input(std::string text, bool fired);
  // Closes every socket and device, in the order the destructor wants.
  void close_all();

  // Decoders, one call per datagram, line or pass.
  void on_osc(const std::uint8_t* data, std::size_t length, const std::string& sender);
  void on_sacn(const std::uint8_t* data, std::size_t length);
  void on_artnet(const std::uint8_t* data, std::size_t length, const std::string& sender);
  void on_psn(const std::uint8_t* data, std::size_t length, const std::string& sender);
  void expire_psn();
  void publish_psn();
  void read_strings(const ReadableSet& readable);
  void on_strings_line(const std::string& line, const std::string& source);
  void poll_midi(const InputsConfig& settings, double now);
  void poll_ltc(const InputsConfig& settings, double now);
  void on_midi(const InputsConfig& settings, double now);

  // Seconds since the service started.
  double now() const;
  static std::int64_t now_ns();

  // Reads up to 64 datagrams of one socket and hands each to `handle`.
  template <typename Handle>
  void read_datagrams(const std::unique_ptr<SocketHandle>& socket, Handle&& handle);

  Sink sink;
  mutable std::mutex mutex;

  // Requested settings (under mutex).
  InputsConfig config;
  std::vector<InputCue> cues;
  std::string interface_address;
  bool config_changed = true;
  // Own sACN identity and the own-PSN switch (under mutex).
  std::array<std::uint8_t, 16> own_cid{};
  bool has_own_cid = false;
  bool own_cid_changed = false;
  bool show_own_psn = false;
  // Published status (under mutex).
  Status status;
  // Learn state (under mutex).
  bool learn_armed = false;
  std::uint8_t learn_kind = 0;
  std::int32_t learn_universe = 1;
  bool learned = false;
  InputBinding learned_binding;

  std::atomic<bool> stop{false};
  std::thread thread;
  const Clock clock;
  const std::int64_t started_ns;

  InputMatcher matcher;
  InputsConfig pass_settings;  // the loop's copy of `config`
  std::string pass_interface;
  std::vector<std::int32_t> trigger_universes;  // matcher.sacn_universes() of that copy

  // OSC.
  std::unique_ptr<SocketHandle> osc_socket;
  std::uint32_t osc_open_port = 0;
  // Art-Net.
  std::unique_ptr<SocketHandle> artnet_socket;
  bool artnet_open = false;
  // PosiStageNet.
  std::unique_ptr<SocketHandle> psn_socket;
  bool psn_open = false;
  std::string psn_joined_address;
  std::vector<PsnSource> psn_sources_in_force;
  bool psn_show_own_applied = false;
  bool psn_refresh_again = false;
  std::map<std::string, double> psn_heard;         // address -> seconds when first heard
  // A source's system name, escaped, and since when it has been the one it sends. A name that
  // changes again before it held for 10 s is said once as changing, then not until one holds.
  struct PsnSystemName {
    std::string name;
    double since = 0;
    bool changing = false;
  };
  std::map<std::string, PsnSystemName> psn_names;  // address -> its last system name
  std::map<std::string, bool> psn_own_noted;       // addresses whose own-stream line was logged
  std::map<std::pair<std::string, std::int32_t>, PsnTrackerRow> psn_tracker_rows;
  std::vector<std::string> local_addresses;
  double local_addresses_at = -100;
  double psn_expired_at = 0;
  PsnPacket psn_packet;                   // reused for every datagram
  std::vector<KnownTracker> psn_published;  // reused for every publish
  static constexpr std::size_t psn_max_sources = 64;
  static constexpr std::size_t psn_max_trackers = 256;
  static constexpr double psn_silent_seconds = 10;
  static constexpr double psn_name_hold_seconds = 10;
  void refresh_local_addresses(bool force);
  int psn_class_of(const std::string& address) const;
  // Forgets every source and tracker heard (the socket closed).
  void clear_psn();
  // Learn baselines of the DMX kinds (under mutex: `learn` resets them, the capture reads them).
  std::array<std::uint8_t, 512> artnet_learn_levels{};
  bool artnet_learn_ready = false;
  std::array<std::uint8_t, 512> sacn_learn_levels{};
  bool sacn_learn_ready = false;
  // Text strings.
  std::unique_ptr<SocketHandle> strings_udp_socket;
  std::unique_ptr<SocketHandle> strings_tcp_listener;
  std::uint32_t strings_open_port = 0;
  std::vector<StringsSender> strings_senders;
  // sACN: one socket per universe.
  std::map<std::int32_t, std::unique_ptr<SocketHandle>> sacn_sockets;
  std::optional<std::string> sacn_applied_address;
  bool sacn_interface_warned = false;

  double next_reopen = 0;
  std::vector<std::uint8_t> receive_buffer;
  static constexpr std::size_t receive_size = 6000;
  static constexpr int datagrams_per_pass = 64;
  static constexpr std::size_t max_strings_senders = 8;

  // MIDI and timecode. The sound input comes before the MIDI inputs, so the MIDI inputs
  // close first.
  SoundIn sound_in;
  MidiIn midi;
  std::vector<MidiParser> midi_parsers;  // one per open input, in opening order
  std::string midi_name{'\x01'};  // the device setting of the last opening; equals no setting
  bool midi_active = false;  // MIDI is wanted and an opening was tried
  double midi_retry_at = 0;
  double midi_check_at = 0;  // when the open inputs are next checked against the system's list
  static constexpr double midi_check_seconds = 1;
  std::string midi_open_problem;  // what the last opening said of the inputs it was refused
  void watch_midi(double now);
  std::optional<LtcDecoder> ltc;
  std::string ltc_key{'\x01'};  // device and channel of the last opening; equals no key
  double ltc_retry_at = 0;
  bool ltc_running = false;  // the LTC sound input captures
  MtcAssembler mtc;
  std::vector<float> samples;  // taken from the capture in this pass
  bool chasing = false;         // timecode is running
  double timecode_heard_at = -1;
  double jump_noted_at = -10;
  std::vector<MidiPacket> midi_packets;    // reused every pass
  std::vector<MidiMessage> midi_messages;  // of one packet
  std::vector<Timecode> ltc_frames;        // of one pass
  void read_ltc(double now);
  void chase_timecode(const Timecode& value, double now, const char* source);
  void check_timecode_stopped(double now);

  std::vector<pollfd> watched;  // reused every pass
  std::vector<FiredAction> actions_scratch;
};

template <typename Handle>
inline void InputService::Impl::read_datagrams(const std::unique_ptr<SocketHandle>& socket, Handle&& handle) {
  for (int n = 0; n < datagrams_per_pass; ++n) {
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    // MSG_TRUNC gives the datagram's real size: one longer than the buffer would otherwise
    // arrive silently cut short.
    const ssize_t got = ::recvfrom(socket->get(), receive_buffer.data(), receive_size, MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &from_length);
    if (got < 1) return;
    if (static_cast<std::size_t>(got) > receive_size) return;  // too long: lost, and this socket's turn ends
    handle(receive_buffer.data(), static_cast<std::size_t>(got), from);
  }
}

}  // namespace vh
