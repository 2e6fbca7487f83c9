/*
 * Turns MIDI bytes into messages, decodes show control from system exclusive ones, and matches
 * both against the triggers. MidiParser keeps its status, partial data and open system exclusive
 * message between calls, so bytes from different inputs must not be mixed in one parser.
 * decode_msc() fills a message, msc_for_us() tests its device, and dispatch_msc() reads its
 * command. The dispatchers only append actions or texts for the caller; dispatch_midi() also
 * updates the controller levels kept in the matcher.
 */
#include "io/midi_input.h"

#include "io/input_texts.h"

namespace vh {

int midi_data_bytes(std::uint8_t status) {
  // Channel messages carry the channel in the low half, so it is masked off. System messages
  // differ in that half and are compared whole.
  switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
      return 1;
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
      return 2;
    default:
      break;
  }
  if (status == 0xF2) return 2;
  if (status == 0xF1 || status == 0xF3) return 1;
  return 0;
}

// A message may be split across calls: 0x90 0x3C in one and 0x64 in the next give note 60 with
// value 100.
void MidiParser::feed(const std::uint8_t* bytes, std::size_t n, std::vector<MidiMessage>& messages) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if (b >= 0xF8) continue;  // real-time: clock, start, stop... never interrupt anything
    if (b == 0xF0) {
      in_sysex = true;
      sysex.clear();
      sysex.push_back(b);
      continue;
    }
    if (in_sysex) {
      if (b == 0xF7) {
        sysex.push_back(b);
        MidiMessage m;
        m.kind = midi_sysex;
        m.bytes = std::move(sysex);
        messages.push_back(std::move(m));
        // A moved-from vector has no promised content, so it is cleared before it is used again.
        sysex.clear();
        in_sysex = false;
        continue;
      }
      if (b < 0x80) {
        // Bytes past the limit are dropped, but the message is still delivered, cut short, when
        // its end byte comes.
        if (sysex.size() < midi_sysex_limit) sysex.push_back(b);
        continue;
      }
      // Any other status byte abandons the message and is read as itself below.
      sysex.clear();
      in_sysex = false;
    }
    if (b < 0x80) {
      const int needed = midi_data_bytes(status);
      // Data without a usable status is skipped, for example when listening starts in the middle
      // of a message.
      if (status == 0 || needed == 0) continue;
      data[static_cast<std::size_t>(count)] = b;
      if (++count < needed) continue;
      // The status is kept, so data may follow without repeating it: 90 3C 64 3E 64 gives two
      // note-ons.
      count = 0;
      MidiMessage m;
      // Channels count from 1: 0x90 is channel 1 and 0x9F is channel 16.
      m.channel = (status & 0x0F) + 1;
      switch (status & 0xF0) {
        case 0x80:
          m.kind = midi_note_off;
          m.number = data[0];
          m.value = data[1];
          break;
        case 0x90:
          // A note-on with velocity 0 means note-off in MIDI.
          m.kind = data[1] > 0 ? midi_note_on : midi_note_off;
          m.number = data[0];
          m.value = data[1];
          break;
        case 0xB0:
          m.kind = midi_control;
          m.number = data[0];
          m.value = data[1];
          break;
        case 0xC0:
          m.kind = midi_program;
          m.number = data[0];
          break;
        // Song position and song select end here too: their data is collected and dropped, so it
        // cannot be taken for note data.
        case 0xF0:
          if (status == 0xF1) {
            m.kind = midi_quarter_frame;
            m.channel = 0;
            m.value = data[0];
            messages.push_back(std::move(m));
          }
          status = 0;  // system common messages leave no running status
          continue;
        default:  // aftertouch and pitch bend are not used
          continue;
      }
      messages.push_back(std::move(m));
      continue;
    }
    status = b;
    count = 0;
    // A system message without data also ends running status, so stray data after it is ignored.
    if (b >= 0xF0 && midi_data_bytes(b) == 0) status = 0;
  }
}

const char* msc_command_name(std::uint8_t command) {
  static const char* const names[] = {"GO",  "STOP",  "RESUME",  "TIMED_GO", "LOAD", "SET",
                                      "FIRE", "ALL_OFF", "RESTORE", "RESET",    "GO_OFF"};
  if (command >= 1 && command <= 11) return names[command - 1];
  return "unknown";
}

bool decode_msc(const std::vector<std::uint8_t>& b, MscMessage& out) {
  const std::size_t n = b.size();
  // Seven bytes is the shortest form: start, 7F, device, 02, format, command, end. The size test
  // comes first and guards the indexes after it.
  if (n < 7 || b[0] != 0xF0 || b[1] != 0x7F || b[3] != 0x02 || b[n - 1] != 0xF7) return false;
  out = MscMessage{};
  out.device = b[2];
  out.format = b[4];
  out.command = b[5] >= 1 && b[5] <= 11 ? b[5] : msc_unknown;
  // TIMED_GO carries five time bytes before its data, which are not used.
  std::size_t at = b[5] == 4 ? 11 : 6;
  std::string* fields[] = {&out.q_number, &out.q_list, &out.q_path};
  std::size_t field = 0;
  // The bound leaves out the end byte, and a zero byte starts the next field: 31 32 00 33 gives
  // number "12" and list "3". Characters other than digits and points are skipped. A TIMED_GO too
  // short for its time leaves all fields empty.
  for (; at + 1 < n && field < 3; ++at) {
    const std::uint8_t c = b[at];
    if (c == 0x00) {
      ++field;
      continue;
    }
    if ((c >= '0' && c <= '9') || c == '.') fields[field]->push_back(static_cast<char>(c));
  }
  return true;
}

bool msc_for_us(const MscMessage& message, std::int32_t msc_device) {
  // 127 on either side matches every device.
  return msc_device == 127 || message.device == 127 || message.device == msc_device;
}

void dispatch_midi(InputMatcher& matcher, const MidiMessage& message, const std::string& input_name,
                   std::vector<FiredAction>& actions) {
  std::int32_t type;
  const char* label;
  switch (message.kind) {
    case midi_note_on:
      type = 0;
      label = "note ";
      break;
    case midi_control:
      type = 1;
      label = "controller ";
      break;
    case midi_program:
      type = 2;
      label = "program ";
      break;
    // Note-offs, system exclusive and quarter frames fire no triggers here.
    default:
      return;
  }
  const std::string origin = (input_name.empty() ? std::string() : escape_text(input_name) + " ") + "MIDI ch " +
                             std::to_string(message.channel) + " " + label + std::to_string(message.number);
  auto matches = [&](const InputBinding& b) {
    return b.kind == input_kind_midi && b.midi_type == type && b.midi_number == message.number &&
           (b.midi_channel == 0 || b.midi_channel == message.channel);
  };

  if (type == 1) {
    // One memory per channel and controller, shared by every input, for the life of the service.
    const std::int32_t key = (message.channel << 7) | (message.number & 0x7F);
    // The key holds the controller in its low seven bits: channel 2, controller 7 is 263. A
    // controller not seen before counts as 0, so a first value of 64 or more is a rise.
    const auto found = matcher.midi_levels.find(key);
    const bool is_new = found == matcher.midi_levels.end();
    const std::int32_t previous = is_new ? 0 : found->second;
    const std::int32_t value = message.value;
    // Stored before any matching, so the level is remembered even when no trigger uses it.
    matcher.midi_levels[key] = static_cast<std::uint8_t>(value);
    for (const InputBinding& b : matcher.config.bindings) {
      if (!matches(b)) continue;
      // The first value is passed on even when it is 0; after that only changes are. 127 becomes
      // 1.0.
      if (b.action == action_master && (is_new || value != previous))
        add_value_action(actions, action_master, value / 127.0, 0, origin);
      // Fires on each crossing of 64, either way: 60 to 70 gives 1.0, and 70 to 60 gives 0.0.
      if (b.action == action_output_blackout && (value >= 64) != (previous >= 64))
        add_value_action(actions, action_output_blackout, value >= 64 ? 1.0 : 0.0, b.output, origin);
    }
    // Every other action fires only when the controller rises through 64.
    if (!(previous < 64 && value >= 64)) return;
  }
  for (const InputBinding& b : matcher.config.bindings) {
    // These two need a controller's value and were handled above, so a note or program change
    // never fires them.
    if (!matches(b) || b.action == action_master || b.action == action_output_blackout) continue;
    // A cue action that names no cue has nothing to aim at and is skipped.
    if ((b.action == action_go_cue || b.action == action_load_cue) && b.cue.empty()) continue;
    add_cue_action(actions, b.action, b.cue, origin, b.layer);
  }
}

void dispatch_msc(const InputMatcher& matcher, const MscMessage& message, std::vector<FiredAction>& actions,
                  std::vector<std::string>& texts) {
  const std::string label = std::string("MSC ") + msc_command_name(message.command) +
                            (message.q_number.empty() ? "" : " " + message.q_number);
  // Adds either an action or a text. The number is looked up when the message arrives, and an
  // unknown one is reported instead of fired.
  auto cue_action = [&](std::uint8_t action) {
    const std::string id = matcher.cue_id_for_number(message.q_number);
    if (id.empty())
      texts.push_back(label + ": there is no cue " + message.q_number + ".");
    else
      add_cue_action(actions, action, id, label, "");
  };
  switch (message.command) {
    case 1:  // GO
    case 4:  // TIMED_GO: the time is not used
      // A GO without a number is the plain GO; with one it aims at that cue.
      if (message.q_number.empty())
        add_cue_action(actions, action_go, "", label, "");
      else
        cue_action(action_go_cue);
      break;
    case 2:   // STOP
    case 8:   // ALL_OFF
    case 10:  // RESET
      add_cue_action(actions, action_stop, "", label, "");
      break;
    case 3:  // RESUME
      add_cue_action(actions, action_resume, "", label, "");
      break;
    case 5:  // LOAD
      if (message.q_number.empty())
        texts.push_back(label + ": LOAD names no cue; ignored.");
      else
        cue_action(action_load_cue);
      break;
    // Commands without an action here, unknown ones included, leave a text, so the sender's
    // message does not vanish silently.
    default:
      texts.push_back(label + ": not used by Cuevane; ignored.");
      break;
  }
}

}  // namespace vh
