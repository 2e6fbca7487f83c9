// MIDI bytes come from any device or program on the computer: any stream must parse the same
// however it is cut into packets, and MIDI Show Control, MIDI timecode and the triggers must
// make sane actions and timecode out of whatever it holds.
#include "fuzz/fuzz_target.h"
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/input_matcher.h"
#include "io/midi_input.h"
#include "io/timecode_input.h"

namespace vh_fuzz_midi {

namespace {

// Three types, three channels and four numbers make 36 bindings. The action wraps after 12, so
// each gets three of them, and the even ones have no cue: a cue action among those must not fire.
vh::InputMatcher make_matcher() {
  vh::InputsConfig config;
  std::uint8_t action = 0;
  for (int type = 0; type < 3; ++type)
    for (int channel : {0, 1, 16})
      for (int number : {0, 7, 60, 127}) {
        vh::InputBinding b;
        b.kind = vh::input_kind_midi;
        b.midi_type = type;
        b.midi_channel = channel;
        b.midi_number = number;
        b.action = action;
        b.cue = action % 2 ? "c1" : "";
        b.output = action;
        action = static_cast<std::uint8_t>((action + 1) % 12);
        config.bindings.push_back(b);
      }
  // These take in the last second of the day and, with the semicolon, a drop-frame time.
  for (const char* at : {"00:00:00:02", "01:00:00:00", "00:00:01;00", "23:59:59:29"}) {
    vh::InputBinding b;
    b.kind = vh::input_kind_timecode;
    b.timecode = at;
    b.action = vh::action_go_cue;
    b.cue = "c2";
    config.bindings.push_back(b);
  }
  vh::InputMatcher out;
  out.apply(config, {{"c1", "1"}, {"c2", "2.5"}, {"c3", ""}, {"c12", "12.5"}});
  return out;
}

bool safe_text(const std::string& text) {
  for (const char c : text) {
    // Without the cast, bytes from 128 up could be negative and count as control characters, which
    // would refuse UTF-8 text.
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

void check_actions(const std::vector<vh::FiredAction>& actions) {
  for (const vh::FiredAction& a : actions) {
    // The negated range also catches a value that is not a number.
    if (a.action >= vh::trigger_action_count || !(a.value >= 0 && a.value <= 1) || !safe_text(a.origin)) std::abort();
    if ((a.action == vh::action_go_cue || a.action == vh::action_load_cue) && a.cue.empty()) std::abort();
  }
}

// Fields are read as sent, within their bit widths; quarter frames roll their frames over.
void check_timecode(const vh::Timecode& t, int max_frames) {
  // A five-bit hour reaches 31 and a six-bit minute or second 63, so times no clock shows are
  // accepted here.
  if (t.hours < 0 || t.hours > 31 || t.minutes < 0 || t.minutes > 63 || t.seconds < 0 || t.seconds > 63 ||
      t.frames < 0 || t.frames > max_frames || (t.rate != 24 && t.rate != 25 && t.rate != 29 && t.rate != 30))
    std::abort();
  if (!std::isfinite(vh::timecode_seconds(t))) std::abort();
}

}  // namespace

VH_FUZZ_TARGET(midi)(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte cuts the rest into packets of 1..16 bytes, as drivers deliver them.
  const std::size_t piece = (data[0] & 15) + 1;
  ++data;
  --size;

  // One parser gets the stream in one call, the other in packets, so any state lost between two
  // calls shows as a difference.
  vh::MidiParser whole, cut;
  std::vector<vh::MidiMessage> all, pieces;
  whole.feed(data, size, all);
  // The last packet may be shorter: 10 bytes in pieces of 4 go in as 4, 4 and 2.
  for (std::size_t at = 0; at < size; at += piece) cut.feed(data + at, std::min(piece, size - at), pieces);
  if (!(all == pieces)) std::abort();

  // Kept from one input to the next, so its state carries over, while the parsers and the
  // assembler start anew each time.
  static vh::InputMatcher matcher = make_matcher();
  vh::MtcAssembler mtc;
  for (const vh::MidiMessage& m : all) {
    if (m.kind > vh::midi_quarter_frame || m.channel < 0 || m.channel > 16 || m.number < 0 || m.number > 127 ||
        m.value < 0 || m.value > 127)
      std::abort();
    std::vector<vh::FiredAction> actions;
    std::vector<std::string> texts;
    vh::Timecode t;
    if (m.kind == vh::midi_sysex) {
      // The size comes first, since front() and back() may not be called on an empty message.
      if (m.bytes.size() < 2 || m.bytes.size() > vh::midi_sysex_limit + 1 || m.bytes.front() != 0xF0 ||
          m.bytes.back() != 0xF7)
        std::abort();
      vh::MscMessage msc;
      if (vh::decode_msc(m.bytes, msc)) {
        if (msc.device < 0 || msc.device > 127) std::abort();
        (void)vh::msc_for_us(msc, 1);
        // Dispatched whatever msc_for_us answers, so messages for other devices are tried too.
        vh::dispatch_msc(matcher, msc, actions, texts);
        for (const std::string& text : texts)
          if (!safe_text(text)) std::abort();
      }
      if (vh::decode_mtc_full_frame(m.bytes, t)) {
        check_timecode(t, 31);
        // A full frame is a jump to a new place, so the time before it must not count as the last
        // one.
        matcher.timecode_has_last = false;
        vh::dispatch_timecode(matcher, vh::timecode_seconds(t), t.rate, actions);
      }
    } else if (m.kind == vh::midi_quarter_frame) {
      // A timecode is spread over eight quarter frames, so t is used only when add reports a
      // complete one.
      if (mtc.add(static_cast<std::uint8_t>(m.value), t)) {
        check_timecode(t, 29);
        vh::dispatch_timecode(matcher, vh::timecode_seconds(t), t.rate, actions);
      }
    } else {
      // The port name holds a control character, so check_actions aborts if it reaches an action's
      // origin unchanged.
      vh::dispatch_midi(matcher, m, "In\x01put", actions);
    }
    check_actions(actions);
  }
  return 0;
}

}  // namespace vh_fuzz_midi
