#include "io/strings_input.h"

#include <climits>
#include <cmath>

#include "io/input_matcher.h"
#include "io/input_texts.h"

namespace vh {

void LineBuffer::feed(const std::uint8_t* data, std::size_t length, std::vector<std::string>& lines,
                      bool& overflow) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t byte = data[i];
    if (byte == 0 || byte == '\n' || byte == '\r') {
      if (!dropping) {
        std::string line = trim_blanks(pending);
        if (!line.empty()) lines.push_back(std::move(line));
      }
      pending.clear();
      dropping = false;
      continue;
    }
    if (dropping) continue;
    if (pending.size() < max_text_line) {
      pending.push_back(static_cast<char>(byte));
    } else {
      pending.clear();
      dropping = true;
      overflow = true;
    }
  }
}

void LineBuffer::flush(std::vector<std::string>& lines) {
  if (!dropping) {
    std::string line = trim_blanks(pending);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  pending.clear();
  dropping = false;
}

namespace {

enum class Command { none, go, go_cue, stop, back, pause, resume, fade, panic, devamp, devamp_cue, load, master,
                     blackout };

struct ParsedCommand {
  Command command = Command::none;
  std::string argument;  // n or p
  bool off = false;      // BLACKOUT n OFF
};

ParsedCommand parse_command(const std::vector<std::string>& w) {
  ParsedCommand c;
  if (w.size() == 1) {
    static const struct {
      const char* word;
      Command command;
    } single[] = {{"GO", Command::go},         {"STOP", Command::stop},   {"BACK", Command::back},
                  {"PAUSE", Command::pause},   {"RESUME", Command::resume}, {"FADE", Command::fade},
                  {"PANIC", Command::panic},   {"DEVAMP", Command::devamp}};
    for (const auto& s : single)
      if (w[0] == s.word) c.command = s.command;
  } else if (w.size() == 2) {
    c.argument = w[1];
    if (w[0] == "GO") c.command = Command::go_cue;
    else if (w[0] == "DEVAMP") c.command = Command::devamp_cue;
    else if (w[0] == "LOAD") c.command = Command::load;
    else if (w[0] == "MASTER") c.command = Command::master;
    else if (w[0] == "BLACKOUT") c.command = Command::blackout;
  } else if (w.size() == 3) {
    if (w[0] == "FADE" && w[1] == "OUT" && w[2] == "ALL") {
      c.command = Command::fade;
    } else if (w[0] == "BLACKOUT" && (w[2] == "ON" || w[2] == "OFF")) {
      c.command = Command::blackout;
      c.argument = w[1];
      c.off = w[2] == "OFF";
    }
  }
  return c;
}

// n of BLACKOUT: a whole number 1..2147483647 (2 and 2.0 alike). inf, nan and 1e300 are
// numbers to strtod but no output; nothing out of range is ever converted.
bool blackout_output(const std::string& word, std::int32_t& output) {
  double v = 0;
  if (!parse_number(word, v) || !std::isfinite(v) || v != std::floor(v)) return false;
  if (v < 1 || v > INT32_MAX) return false;
  output = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

bool is_strings_command(const std::string& line) {
  return parse_command(split_words(line)).command != Command::none;
}

void dispatch_strings(const InputMatcher& matcher, const std::string& line, const std::string& source,
                      std::vector<FiredAction>& actions, std::vector<std::string>& lines) {
  const std::string trimmed = trim_blanks(line);
  if (trimmed.empty()) return;
  const std::string label = source + " \"" + escape_text(trimmed) + "\"";
  DispatchContext context{matcher, lines, label, actions};
  const ParsedCommand c = parse_command(split_words(trimmed));
  auto plain = [&](std::uint8_t action) { add_cue_action(actions, action, "", label, ""); };
  switch (c.command) {
    case Command::go: plain(action_go); return;
    case Command::go_cue: context.go_cue_number(c.argument); return;
    case Command::stop: plain(action_stop); return;
    case Command::back: plain(action_back); return;
    case Command::pause: plain(action_pause); return;
    case Command::resume: plain(action_resume); return;
    case Command::fade: plain(action_fade_out_all); return;
    case Command::panic: plain(action_panic); return;
    case Command::devamp: plain(action_devamp); return;
    case Command::devamp_cue: context.cue_number_action(c.argument, action_devamp); return;
    case Command::load: context.cue_number_action(c.argument, action_load_cue); return;
    case Command::master: {
      double p = 0;
      // MASTER nan is refused like any other word: a NaN level must never reach the master.
      if (!parse_number(c.argument, p) || std::isnan(p))
        lines.push_back(label + ": MASTER needs a percentage, 0 to 100.");
      else
        add_value_action(actions, action_master, p / 100.0, 0, label);
      return;
    }
    case Command::blackout: {
      std::int32_t output = 0;
      if (!blackout_output(c.argument, output))
        lines.push_back(label + ": BLACKOUT needs an output number.");
      else
        add_value_action(actions, action_output_blackout, c.off ? 0.0 : 1.0, output, label);
      return;
    }
    case Command::none: break;
  }
  const std::string wanted = upper_copy(trimmed);
  for (const InputBinding& b : matcher.config.bindings) {
    if (b.kind != input_kind_string || upper_copy(trim_blanks(b.text)) != wanted) continue;
    if (b.action == action_master || b.action == action_output_blackout) {
      add_value_action(actions, b.action, 1.0, b.output, label);
    } else {
      if ((b.action == action_go_cue || b.action == action_load_cue) && b.cue.empty()) continue;
      add_cue_action(actions, b.action, b.cue, label, b.layer);
    }
  }
}

}  // namespace vh
