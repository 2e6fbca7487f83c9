// The inputs loop's MIDI and timecode steps: opening the MIDI inputs and the LTC sound input,
// routing each MIDI message (triggers, MIDI Show Control, MIDI timecode, learning) and
// chasing running timecode.
#include "app/log.h"
#include "io/input_service_impl.h"
#include "io/input_texts.h"

namespace vh {

namespace {

using input_log::category;
using input_log::info;
using input_log::warn;
const std::string closed_name{'\x01'};  // equals no setting: the next wish opens at once


// Source 1 is timecode arriving over the MIDI inputs; poll_ltc claims source 0, so the two kinds
// are not chased side by side.
bool mtc_is_source(const InputsConfig& s) { return s.timecode_on && s.timecode_source == 1; }

std::string midi_gone_text(const std::string& name) {
  return escape_text(name) + " is gone; listening again when it is back.";
}
std::string midi_refused_text(const std::string& name) {
  return escape_text(name) + " could not be opened (another program may have it).";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// MIDI

void InputService::Impl::poll_midi(const InputsConfig& s, double now) {
  // MIDI timecode needs the inputs even while MIDI triggers are off.
  const bool wanted = s.midi_on || mtc_is_source(s);
  // Runs on every pass while MIDI is unwanted, so closing and its log line hang on midi_active and
  // happen once, while the status is simply cleared again.
  if (!wanted) {
    if (midi_active) {
      midi.close();
      midi_parsers.clear();
      info("MIDI: closed.");
    }
    midi_active = false;
    midi_name = closed_name;
    midi_open_problem.clear();
    std::lock_guard lock(mutex);
    status.midi_inputs.clear();
    status.midi_gone.clear();
    status.midi_problem.clear();
    return;
  }
  // Three cases follow. Same device with a non-empty list goes to watch_midi, even when every
  // listed input is gone, since gone inputs keep their place. Same device with an empty list waits
  // for the retry time. A changed device, or MIDI just switched on, opens at once.
  const bool same = midi_active && s.midi_device == midi_name;
  if (same && !midi.inputs().empty()) {
    watch_midi(now);
    return;
  }
  if (same && now < midi_retry_at) return;

  midi_active = true;
  std::string problem;
  const int open = midi.open(s.midi_device, problem);
  // A packet's input number indexes this vector, so it is rebuilt with each opening. Fresh parsers
  // also forget any message half received before.
  midi_parsers.assign(static_cast<std::size_t>(open), MidiParser{});
  midi_name = s.midi_device;
  midi_retry_at = now + 5;
  midi_check_at = now + midi_check_seconds;
  if (open == 0 && problem.empty())
    problem = s.midi_device.empty() ? "No MIDI inputs found; looking again every 5 s."
                                    : "MIDI input \"" + escape_text(s.midi_device) + "\" was not found.";
  midi_open_problem = problem;
  std::vector<std::string> names;
  for (const MidiInputInfo& input : midi.inputs()) names.push_back(input.name);
  bool changed;
  {
    std::lock_guard lock(mutex);
    // Compared with what was last published, so the log below speaks when the outcome differs from
    // what the status already shows.
    changed = names != status.midi_inputs || problem != status.midi_problem || !status.midi_gone.empty();
    status.midi_inputs = names;
    status.midi_gone.clear();
    status.midi_problem = problem;
  }
  // A retry that fails the same way every 5 s says nothing new.
  if (!changed) return;
  if (!names.empty()) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + escape_text(name);
    info("MIDI: listening to " + joined + ".");
  }
  if (!problem.empty()) warn("MIDI: " + problem);
}

// While inputs are open: one whose device went away is closed, said once, and looked for
// again every 5 s by its name; when it is back it opens in its own place, with a fresh parser.
void InputService::Impl::watch_midi(double now) {
  std::vector<std::string> gone_now, back, refused_now;
  bool retried = false;
  if (now >= midi_check_at) {
    midi_check_at = now + midi_check_seconds;
    // Read before drop_lost, which may raise the count. The 5 s wait starts with the first loss
    // and a later one does not push it back: lost at 10 s and at 13 s, both are tried at 15 s.
    const bool none_gone_yet = midi.gone_count() == 0;
    for (const std::int32_t i : midi.drop_lost()) {
      // Bytes sent before the device went away must not join with those sent after it returns.
      midi_parsers[static_cast<std::size_t>(i)] = MidiParser{};
      gone_now.push_back(midi.inputs()[static_cast<std::size_t>(i)].name);
    }
    if (!gone_now.empty() && none_gone_yet) midi_retry_at = now + 5;
  }
  // No reopening in the pass that found a loss; that pass just reports it.
  if (gone_now.empty() && midi.gone_count() > 0 && now >= midi_retry_at) {
    midi_retry_at = now + 5;
    retried = true;
    // Remembers who was refused before this attempt, so a device that stays refused is logged the
    // first time and not at each retry.
    std::vector<bool> refused_before(midi.inputs().size());
    for (std::size_t i = 0; i < refused_before.size(); ++i) refused_before[i] = midi.refused(i);
    for (const std::int32_t i : midi.reopen_gone()) {
      midi_parsers[static_cast<std::size_t>(i)] = MidiParser{};
      back.push_back(midi.inputs()[static_cast<std::size_t>(i)].name);
    }
    for (std::size_t i = 0; i < refused_before.size(); ++i)
      if (midi.refused(i) && !refused_before[i]) refused_now.push_back(midi.inputs()[i].name);
  }
  // A retry rebuilds the status even if nothing came back, because an input may have turned from
  // gone to refused.
  if (gone_now.empty() && !retried) return;

  std::vector<std::string> names, gone;
  // Starts from what the opening itself reported, so those refusals stay visible beside the inputs
  // lost since.
  std::string problem = midi_open_problem;
  auto add_problem = [&](const std::string& text) { problem += (problem.empty() ? "" : " ") + text; };
  for (std::size_t i = 0; i < midi.inputs().size(); ++i) {
    const std::string& name = midi.inputs()[i].name;
    if (midi.is_open(i)) {
      names.push_back(name);
      continue;
    }
    // Refused inputs count as gone in the status too; the problem text tells them apart.
    gone.push_back(name);
    add_problem(midi.refused(i) ? midi_refused_text(name) : midi_gone_text(name));
  }
  {
    std::lock_guard lock(mutex);
    status.midi_inputs = names;
    status.midi_gone = gone;
    status.midi_problem = problem;
  }
  // One line for each thing that happened: a device gone, refused, or back.
  for (const std::string& name : gone_now) warn("MIDI: " + midi_gone_text(name));
  for (const std::string& name : refused_now) warn("MIDI: " + midi_refused_text(name));
  if (!back.empty()) {
    std::string joined;
    // Lists every input now open, not just the ones that returned.
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + escape_text(name);
    info("MIDI: listening to " + joined + ".");
  }
}

void InputService::Impl::on_midi(const InputsConfig& s, double now) {
  midi_packets.clear();
  midi.take_packets(midi_packets);
  for (const MidiPacket& packet : midi_packets) {
    // The number is signed and may match no parser, so both ends are checked before it is used as
    // an index.
    if (packet.input < 0 || static_cast<std::size_t>(packet.input) >= midi_parsers.size()) continue;
    midi_messages.clear();
    midi_parsers[static_cast<std::size_t>(packet.input)].feed(packet.bytes.data(), packet.bytes.size(), midi_messages);
    const auto& open = midi.inputs();
    const std::size_t index = static_cast<std::size_t>(packet.input);
    const std::string input_name = index < open.size() ? open[index].name : std::string();
    for (const MidiMessage& m : midi_messages) {
      {
        // Held for the counters and the capture alone. The routing below must run unlocked,
        // because chase_timecode takes this same non-recursive mutex.
        std::lock_guard lock(mutex);
        ++status.midi_count;
        status.midi_last = now_ns();
        // A controller counts from 64 up, so a button sending 127 when pressed and 0 when released
        // is learned from the press.
        const bool learnable = m.kind == midi_note_on || m.kind == midi_program || (m.kind == midi_control && m.value >= 64);
        if (learn_armed && learn_kind == input_kind_midi && learnable) {
          InputBinding b;
          b.kind = input_kind_midi;
          // Only three kinds pass the learnable test, so the last value, 2, can only be a program
          // change.
          b.midi_type = m.kind == midi_note_on ? 0 : m.kind == midi_control ? 1 : 2;
          b.midi_channel = m.channel;
          b.midi_number = m.number;
          learned_binding = b;
          learned = true;
          // Disarming here makes the first suitable message the one that is kept; later ones no
          // longer match.
          learn_armed = false;
          status.learning = false;
        }
      }
      // Captured or not, the message is routed as usual.
      std::vector<FiredAction> actions;
      // Show control is tried first and needs MIDI triggers on. With them off, or when the bytes
      // are no show control message, a full timecode frame is tried.
      if (m.kind == midi_sysex) {
        MscMessage msc;
        Timecode tc;
        if (s.midi_on && decode_msc(m.bytes, msc)) {
          if (msc_for_us(msc, s.msc_device)) {
            std::vector<std::string> texts;
            dispatch_msc(matcher, msc, actions, texts);
            for (std::string& text : texts) {
              warn(text);
              record_input(std::move(text), false);
            }
          } else {
            record_input(std::string("MSC ") + msc_command_name(msc.command) + " for device " +
                             std::to_string(msc.device) + " (ours is " + std::to_string(s.msc_device) + "): ignored",
                         false);
          }
        } else if (mtc_is_source(s) && decode_mtc_full_frame(m.bytes, tc)) {
          // A full frame places the position without firing what lies between.
          matcher.timecode_has_last = false;
          chase_timecode(tc, now, "MTC");
        }
      } else if (m.kind == midi_quarter_frame) {
        Timecode tc;
        // MIDI timecode spreads one position over eight quarter frames, so the chase moves on when
        // the assembler reports a value, not with each message.
        if (mtc_is_source(s) && mtc.add(static_cast<std::uint8_t>(m.value), tc)) chase_timecode(tc, now, "MTC");
      } else if (s.midi_on) {
        dispatch_midi(matcher, m, input_name, actions);
      }
      // Empty for timecode messages, since chase_timecode fires its own actions.
      fire(actions);
    }
  }
  // Timecode from sound is read before the stop check, so a frame decoded in this pass renews the
  // heard time and a slow pass is not mistaken for a stop.
  read_ltc(now);
  check_timecode_stopped(now);
}

// ---------------------------------------------------------------------------------------------
// Timecode

void InputService::Impl::poll_ltc(const InputsConfig& s, double now) {
  const bool wanted = s.timecode_on && s.timecode_source == 0;
  if (!wanted) {
    if (sound_in.running() || ltc_running) {
      sound_in.stop();
      info("Timecode: LTC input closed.");
    }
    ltc_running = false;
    ltc_key = closed_name;
    return;
  }
  // Device and channel together, such as "Mic#2", so changing either reopens the input. The "#"
  // also keeps it from equalling closed_name.
  const std::string key = s.ltc_device + "#" + std::to_string(s.ltc_channel);
  const bool runs = sound_in.running();
  if (runs && key == ltc_key) return;
  if (!runs && ltc_running && key == ltc_key) {
    // It was capturing and stopped by itself: say so, then try it again at once.
    warn("Timecode: the sound input stopped (unplugged or taken by another program).");
    sound_in.stop();
    ltc_running = false;
    // With the retry time equal to now, the wait test below fails and the input is reopened in
    // this same pass.
    ltc_retry_at = now;
  }
  if (!runs && key == ltc_key && now < ltc_retry_at) return;

  std::string problem;
  const bool ok = sound_in.open(s.ltc_device, s.ltc_channel, problem);
  ltc_running = ok;
  ltc_key = key;
  ltc_retry_at = now + 5;
  // The decoder depends on the sample rate, so each opening makes a new one. After a failure 48000
  // just fills the place: read_ltc skips decoding while ltc_running is false.
  ltc.emplace(ok ? sound_in.sample_rate() : 48000);
  bool say = false;
  {
    std::lock_guard lock(mutex);
    // Success clears the stored problem, so the same failure is reported again if it returns after
    // a working spell.
    if (ok || problem != status.ltc_problem) {
      status.ltc_problem = ok ? std::string() : problem;
      say = true;
    }
  }
  if (!say) return;  // the same failure every 5 s is said once
  if (ok)
    info("Timecode: reading LTC from " +
         (s.ltc_device.empty() ? std::string("the default sound input") : escape_text(s.ltc_device)) + ", channel " +
         std::to_string(s.ltc_channel) + ".");
  else
    warn("Timecode: " + problem + " Trying again every 5 s.");
}

void InputService::Impl::read_ltc(double now) {
  if (!ltc_running || !ltc) return;
  samples.clear();
  sound_in.take_samples(samples);
  ltc_frames.clear();
  ltc->feed(samples.data(), samples.size(), ltc_frames);
  for (const Timecode& tc : ltc_frames) chase_timecode(tc, now, "LTC");
}

// Both timecode sources end here. The matcher gathers the actions due and tells whether the
// position followed on from the last; status and log are updated before the actions fire.
void InputService::Impl::chase_timecode(const Timecode& value, double now, const char* source) {
  std::vector<FiredAction> actions;
  const bool continuous = dispatch_timecode(matcher, timecode_seconds(value), value.rate, actions);
  const bool was_running = chasing;
  chasing = true;
  timecode_heard_at = now;
  const std::string text = timecode_text(value);
  {
    std::lock_guard lock(mutex);
    status.timecode_running = true;
    status.timecode_text = text;
    status.timecode_rate = value.rate;
  }
  // A start is logged as running and not as a jump, whatever the matcher said.
  if (!was_running) {
    info(std::string("Timecode: ") + source + " running from " + text + ".");
  } else if (!continuous && now - jump_noted_at > 2) {
    info("Timecode jumped to " + text + "; triggers in between were not fired.");
    // Jumps are logged more than 2 s apart, so scrubbing does not flood the log: after one at 10
    // s, another at 11.5 s is silent and one at 12.5 s is logged.
    jump_noted_at = now;
  }
  fire(actions);
}

void InputService::Impl::check_timecode_stopped(double now) {
  // Heard last at 20.0 s, timecode still counts as running at 20.5 s and stops just after.
  if (!chasing || now - timecode_heard_at <= 0.5) return;
  chasing = false;
  // Without this the next start would be compared with the old position. The status keeps the last
  // text and rate, and only its running flag drops.
  matcher.timecode_has_last = false;
  {
    std::lock_guard lock(mutex);
    status.timecode_running = false;
  }
  info("Timecode stopped.");
}

}  // namespace vh
