#pragma once
// The inputs service: one "inputs loop" thread that listens for OSC, text strings, Art-Net,
// sACN, PosiStageNet, MIDI and timecode, matches what it hears against the built-in commands
// and the show's triggers, and hands each fired action to the show controller's sink.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/fired_action.h"
#include "io/input_matcher.h"
#include "io/inputs_config.h"

namespace vh {

// One input heard, newest last in the status.
struct RecentInput {
  std::int64_t time = 0;  // steady-clock nanoseconds
  std::string text;       // the input and, when it fired, what it fired
  bool fired = false;
};

// One PosiStageNet tracker heard.
struct PsnTrackerRow {
  std::int32_t id = 0;
  std::string name;
  std::string source;  // its source's address
  std::string system_name;
  float raw[3] = {0, 0, 0};      // as sent, metres
  float aligned[3] = {0, 0, 0};  // turned and offset by its source's line-up
  bool has_position = false;
  // Steady-clock nanoseconds of the last position; while it has none, of the last packet naming
  // it (such a tracker is listed with no position yet, never published, and goes 10 s after).
  std::int64_t last_heard = 0;
};

// One PosiStageNet source listed.
struct PsnSourceRow {
  std::string address;
  std::string system_name;
  std::int32_t tracker_count = 0;
  std::int64_t last_heard = 0;
};

class InputService {
public:
  // Receives each fired action on the inputs loop thread, one after another.
  using Sink = std::function<void(const FiredAction&)>;

  // Published snapshot. Times are steady-clock nanoseconds (0 never); texts are empty when
  // there is nothing to say.
  struct Status {
    bool osc_on = false;
    bool osc_listening = false;
    std::uint32_t osc_port = 0;
    std::string osc_problem;
    std::uint64_t osc_count = 0;
    std::int64_t osc_last = 0;
    bool strings_on = false;
    bool strings_listening = false;
    std::uint32_t strings_port = 0;
    std::string strings_problem;
    std::uint64_t strings_count = 0;
    std::uint32_t strings_senders = 0;
    std::int64_t strings_last = 0;
    bool sacn_on = false;
    bool sacn_listening = false;
    std::vector<std::int32_t> sacn_universes;
    std::string sacn_problem;
    std::string sacn_interface;
    bool sacn_interface_missing = false;
    std::uint64_t sacn_count = 0;
    std::int64_t sacn_last = 0;
    bool artnet_on = false;
    bool artnet_listening = false;
    std::string artnet_problem;
    std::uint64_t artnet_count = 0;
    std::int64_t artnet_last = 0;
    bool psn_on = false;
    bool psn_listening = false;
    std::string psn_problem;
    std::uint64_t psn_count = 0;
    std::int64_t psn_last = 0;
    std::vector<PsnTrackerRow> psn_trackers;
    std::vector<PsnSourceRow> psn_sources;
    std::int32_t psn_own_hidden = 0;
    bool psn_show_own = false;
    bool midi_on = false;
    std::vector<std::string> midi_inputs;
    std::vector<std::string> midi_gone;  // inputs that went away while open, looked for again
    std::string midi_problem;
    std::uint64_t midi_count = 0;
    std::int64_t midi_last = 0;
    bool timecode_on = false;
    bool timecode_ltc = true;
    bool timecode_running = false;
    std::string timecode_text;
    std::int32_t timecode_rate = 0;
    std::string ltc_problem;
    bool learning = false;
    std::uint8_t learn_kind = 0;
    std::int32_t learn_universe = 1;
    std::vector<RecentInput> recent;  // oldest first, at most max_recent
  };

  static constexpr std::size_t max_recent = 20;

  // Starts the inputs loop, which first applies the default settings (nothing listens).
  // Throws std::system_error when the thread cannot be started.
  explicit InputService(Sink sink);
  // Stops and joins the loop, then closes every socket and device. The sink is never called
  // once this returns, so whatever the sink posts into must outlive the service.
  ~InputService();
  InputService(const InputService&) = delete;
  InputService& operator=(const InputService&) = delete;

  // The show's settings, its cues and network interface (IPv4 text, empty: any); applied on
  // the loop's next pass, every call afresh.
  void configure(const InputsConfig& settings, std::vector<InputCue> cues, const std::string& interface_address);
  Status status() const;

  // Learn mode: the next suitable input of the kind becomes a trigger to take.
  void learn(std::uint8_t kind, std::int32_t universe);
  void cancel_learn();
  // Copies a captured trigger out once; false (binding untouched) when none is waiting.
  bool take_learned(InputBinding& binding);

  // This computer's sACN source identity, so its own output is not taken as input.
  void set_own_cid(const std::array<std::uint8_t, 16>& cid);
  // "Show this computer's own PSN".
  void set_show_own_psn(bool on);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vh
